// The network list manager's connectivity events: which levels count as a network to load over,
// a watch's registration, delivery and removal against a connection point of the test's own, a
// refused registration left harmless, and the registration with the system's own manager.

#include "host/win32/network_watch.hpp"

#include <gtest/gtest.h>

#include <ocidl.h>
#include <olectl.h>

#include <vector>

#include "host/win32/com_object.hpp"

namespace tavro::host::win32 {
namespace {

using Microsoft::WRL::ComPtr;

TEST(NetworkAvailable, RoutedLevelsOnly) {
  struct Case {
    int connectivity;
    bool available;
  };
  const Case cases[] = {
      {NLM_CONNECTIVITY_DISCONNECTED, false},
      {NLM_CONNECTIVITY_IPV4_NOTRAFFIC | NLM_CONNECTIVITY_IPV6_NOTRAFFIC, false},
      {NLM_CONNECTIVITY_IPV4_SUBNET, false},
      {NLM_CONNECTIVITY_IPV6_SUBNET | NLM_CONNECTIVITY_IPV4_NOTRAFFIC, false},
      {NLM_CONNECTIVITY_IPV4_LOCALNETWORK, true},
      {NLM_CONNECTIVITY_IPV4_INTERNET, true},
      {NLM_CONNECTIVITY_IPV6_LOCALNETWORK, true},
      {NLM_CONNECTIVITY_IPV6_INTERNET | NLM_CONNECTIVITY_IPV4_NOTRAFFIC, true},
      {NLM_CONNECTIVITY_IPV4_SUBNET | NLM_CONNECTIVITY_IPV6_INTERNET, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(network_available(static_cast<NLM_CONNECTIVITY>(c.connectivity)), c.available)
        << "connectivity 0x" << std::hex << c.connectivity;
  }
}

// A manager with one connection point for INetworkListManagerEvents, as the system's offers:
// keeps the sink it is given, raises its event, and records the removals.
class FakeManager final : public ComObject<IConnectionPointContainer, IConnectionPoint> {
 public:
  HRESULT advise_result = S_OK;
  bool has_point = true;
  ComPtr<INetworkListManagerEvents> sink;
  std::vector<DWORD> removed;

  void raise(int connectivity) {
    ASSERT_TRUE(sink);
    EXPECT_EQ(sink->ConnectivityChanged(static_cast<NLM_CONNECTIVITY>(connectivity)), S_OK);
  }

  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** point) override {
    *point = nullptr;
    if (!has_point || !IsEqualIID(riid, __uuidof(INetworkListManagerEvents))) {
      return CONNECT_E_NOCONNECTION;
    }
    *point = this;
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* given, DWORD* cookie) override {
    if (FAILED(advise_result)) return advise_result;
    if (FAILED(given->QueryInterface(__uuidof(INetworkListManagerEvents), &sink))) {
      return CONNECT_E_CANNOTCONNECT;
    }
    *cookie = kCookie;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
    removed.push_back(cookie);
    sink.Reset();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

  static constexpr DWORD kCookie = 41;
};

ComPtr<FakeManager> fake_manager() {
  ComPtr<FakeManager> made;
  made.Attach(new FakeManager);
  return made;
}

TEST(NetworkWatch, DeliversEachChangeUntilItGoes) {
  auto manager = fake_manager();
  std::vector<bool> heard;
  auto watch = NetworkWatch::start(static_cast<IConnectionPointContainer*>(manager.Get()),
                                   [&](bool available) { heard.push_back(available); });
  ASSERT_TRUE(watch != nullptr);
  ASSERT_TRUE(manager->sink);
  manager->raise(NLM_CONNECTIVITY_DISCONNECTED);
  manager->raise(NLM_CONNECTIVITY_IPV4_LOCALNETWORK);
  manager->raise(NLM_CONNECTIVITY_IPV4_INTERNET | NLM_CONNECTIVITY_IPV6_SUBNET);
  EXPECT_EQ(heard, (std::vector<bool>{false, true, true}));
  EXPECT_TRUE(manager->removed.empty());
  watch.reset();
  // Removed once, with the cookie the point gave; the point holds no sink any more.
  EXPECT_EQ(manager->removed, std::vector<DWORD>{FakeManager::kCookie});
  EXPECT_FALSE(manager->sink);
}

TEST(NetworkWatch, RefusedRegistrationGivesNoWatch) {
  struct Case {
    const char* name;
    HRESULT advise_result;
    bool has_point;
  };
  const Case cases[] = {
      {"advise refused", E_ACCESSDENIED, true},
      {"no such connection point", S_OK, false},
  };
  for (const Case& c : cases) {
    auto manager = fake_manager();
    manager->advise_result = c.advise_result;
    manager->has_point = c.has_point;
    bool called = false;
    auto watch = NetworkWatch::start(static_cast<IConnectionPointContainer*>(manager.Get()),
                                     [&](bool) { called = true; });
    EXPECT_TRUE(watch == nullptr) << c.name;
    EXPECT_FALSE(manager->sink) << c.name;
    EXPECT_TRUE(manager->removed.empty()) << c.name;
    EXPECT_FALSE(called) << c.name;
  }
  EXPECT_TRUE(NetworkWatch::start(nullptr, [](bool) {}) == nullptr);
}

// The system's manager (Wine's netprofm here) takes the registration on a single-threaded
// apartment, as the program's UI thread is.
TEST(NetworkWatch, RegistersWithTheSystemsManager) {
  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  {
    auto watch = NetworkWatch::start_system([](bool) {});
    EXPECT_TRUE(watch != nullptr);
  }
  ::CoUninitialize();
}

}  // namespace
}  // namespace tavro::host::win32
