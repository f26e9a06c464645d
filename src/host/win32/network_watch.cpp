/*
 * Registers a COM sink with the network list manager's INetworkListManagerEvents connection point
 * and turns each connectivity report into a yes or no for the caller. start finds the point
 * through IConnectionPointContainer and calls Advise with a ConnectivitySink that holds the
 * callback. The returned NetworkWatch keeps the point and the cookie until its destructor calls
 * Unadvise. start_system only creates the system's manager first.
 */
#include "host/win32/network_watch.hpp"

#include <utility>

#include "host/win32/com_object.hpp"

namespace tavro::host::win32 {
namespace {

using Microsoft::WRL::ComPtr;

// The levels that have a gateway: the local network beyond the subnet, or the internet.
constexpr int kRouted = NLM_CONNECTIVITY_IPV4_LOCALNETWORK | NLM_CONNECTIVITY_IPV4_INTERNET |
                        NLM_CONNECTIVITY_IPV6_LOCALNETWORK | NLM_CONNECTIVITY_IPV6_INTERNET;

class ConnectivitySink final : public ComObject<INetworkListManagerEvents> {
 public:
  explicit ConnectivitySink(NetworkWatch::OnChange on_change) : on_change_(std::move(on_change)) {}
  HRESULT STDMETHODCALLTYPE ConnectivityChanged(NLM_CONNECTIVITY connectivity) override {
    on_change_(network_available(connectivity));
    return S_OK;
  }

 private:
  NetworkWatch::OnChange on_change_;
};

}  // namespace

// Any one routed bit is enough: a report of IPv4 subnet plus IPv6 internet gives true, while
// subnet-only connectivity gives false.
bool network_available(NLM_CONNECTIVITY connectivity) {
  return (static_cast<int>(connectivity) & kRouted) != 0;
}

std::unique_ptr<NetworkWatch> NetworkWatch::start(IUnknown* manager, OnChange on_change) {
  if (manager == nullptr) return nullptr;
  ComPtr<IConnectionPointContainer> points;
  ComPtr<IConnectionPoint> point;
  if (FAILED(manager->QueryInterface(__uuidof(IConnectionPointContainer), &points)) ||
      FAILED(points->FindConnectionPoint(__uuidof(INetworkListManagerEvents), &point))) {
    return nullptr;
  }
  ComPtr<INetworkListManagerEvents> sink;
  // Attach adopts the new sink without an AddRef, and the ComPtr drops its reference on return;
  // after a successful Advise the point holds its own.
  sink.Attach(new ConnectivitySink(std::move(on_change)));
  DWORD cookie = 0;
  if (FAILED(point->Advise(sink.Get(), &cookie))) return nullptr;
  // The constructor is private, so make_unique cannot reach it.
  return std::unique_ptr<NetworkWatch>(new NetworkWatch(std::move(point), cookie));
}

std::unique_ptr<NetworkWatch> NetworkWatch::start_system(OnChange on_change) {
  ComPtr<IUnknown> manager;
  if (FAILED(::CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, __uuidof(IUnknown),
                                &manager))) {
    return nullptr;
  }
  return start(manager.Get(), std::move(on_change));
}

NetworkWatch::~NetworkWatch() {
  point_->Unadvise(cookie_);
}

}  // namespace tavro::host::win32
