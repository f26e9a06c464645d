// The system's network list manager as the program reaches it through COM: the test registers
// this DLL as CLSID_NetworkListManager's in-process server in the prefix, so the program's
// CoCreateInstance makes this object. Only its connection point for INetworkListManagerEvents is
// modelled; a scenario's `connectivity` step calls the sinks registered there.

#include <netlistmgr.h>
#include <ocidl.h>
#include <olectl.h>

#include <map>
#include <mutex>

#include "standin.hpp"

namespace standin {
namespace {

// Every sink advised on any connectivity point, keyed by cookie. `last` only counts up, so cookies
// start at 1 and none is handed out twice in one process.
struct Sinks {
  std::mutex lock;
  std::map<DWORD, ComPtr<INetworkListManagerEvents>> by_cookie;
  DWORD last = 0;
};

Sinks& the_sinks() {
  // Made on first use and never destroyed, so it stays valid until the process ends.
  static Sinks* sinks = new Sinks;
  return *sinks;
}

// FindConnectionPoint makes a new point each time it is called. All points share the_sinks(), so a
// cookie from one point can be unadvised on another.
class ConnectivityPoint final : public Object<IConnectionPoint, IConnectionPoint> {
 public:
  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override {
    if (iid == nullptr) return E_POINTER;
    *iid = __uuidof(INetworkListManagerEvents);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer**) override {
    return not_modelled("NetworkList.GetConnectionPointContainer");
  }
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
    if (sink == nullptr || cookie == nullptr) return E_POINTER;
    if (const auto failed = injected_failure("NetworkList.Advise")) {
      log_call("NetworkList.Advise", {{"failed", hresult_text(*failed)}});
      return *failed;
    }
    ComPtr<INetworkListManagerEvents> events;
    // The sink is kept as the events interface that raise_connectivity calls; a sink without it is
    // refused and gets no cookie.
    if (FAILED(sink->QueryInterface(__uuidof(INetworkListManagerEvents), &events))) {
      log_call("NetworkList.Advise", {{"failed", "the sink is no INetworkListManagerEvents"}});
      return CONNECT_E_CANNOTCONNECT;
    }
    Sinks& sinks = the_sinks();
    std::lock_guard guard(sinks.lock);
    *cookie = ++sinks.last;
    sinks.by_cookie.emplace(*cookie, std::move(events));
    log_call("NetworkList.Advise", {{"cookie", *cookie}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
    Sinks& sinks = the_sinks();
    std::lock_guard guard(sinks.lock);
    // erase reports how many entries went, so a cookie that was never given, or was already
    // unadvised, gets CONNECT_E_NOCONNECTION.
    const bool known = sinks.by_cookie.erase(cookie) == 1;
    log_call("NetworkList.Unadvise", {{"cookie", cookie}, {"known", known}});
    return known ? S_OK : CONNECT_E_NOCONNECTION;
  }
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections**) override {
    return not_modelled("NetworkList.EnumConnections");
  }
};

class NetworkList final : public Object<IConnectionPointContainer, IConnectionPointContainer> {
 public:
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints**) override {
    return not_modelled("NetworkList.EnumConnectionPoints");
  }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
    if (point == nullptr) return E_POINTER;
    *point = nullptr;
    // The manager's other point (INetworkEvents, INetworkConnectionEvents) are not modelled.
    if (!IsEqualIID(iid, __uuidof(INetworkListManagerEvents))) {
      return not_modelled("NetworkList.FindConnectionPoint (another interface)");
    }
    *point = make<ConnectivityPoint>().Detach();
    return S_OK;
  }
};

class Factory final : public Object<IClassFactory, IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Aggregation is refused before anything is made or logged.
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    log_call("NetworkList.CreateInstance");
    // The result is whatever the new object's QueryInterface gives for `iid`.
    return make<NetworkList>()->QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

}  // namespace

void raise_connectivity(int connectivity) {
  // The sinks are copied under the lock and called after it is released. A sink that advises or
  // unadvises from inside ConnectivityChanged therefore does not block on this mutex.
  std::vector<ComPtr<INetworkListManagerEvents>> now;
  {
    Sinks& sinks = the_sinks();
    std::lock_guard guard(sinks.lock);
    for (const auto& entry : sinks.by_cookie) now.push_back(entry.second);
  }
  for (const auto& sink : now)
    sink->ConnectivityChanged(static_cast<NLM_CONNECTIVITY>(connectivity));
  // Logged after every sink has returned; `sinks` counts the sinks called, 0 when none were
  // advised.
  log_event("connectivity_changed", {{"value", connectivity}, {"sinks", now.size()}});
}

}  // namespace standin

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Only the network list manager's class is served from this DLL.
  if (!IsEqualCLSID(clsid, CLSID_NetworkListManager)) return CLASS_E_CLASSNOTAVAILABLE;
  return standin::make<standin::Factory>()->QueryInterface(iid, out);
}

// Loaded as the engine's loader too: never unloaded while the program runs.
extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  // S_FALSE answers that the DLL is still in use, so COM keeps it loaded.
  return S_FALSE;
}
