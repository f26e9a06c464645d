#pragma once
// Hears when the network comes back, from Windows' network list manager: its
// INetworkListManagerEvents connection point reports every change of the machine's connectivity
// (Windows Vista on, so every Windows 10 and 11 build; the connectivity hint of iphlpapi needs
// Windows 10 2004, and the interface notifications report addresses, not connectivity). What a
// window does about it is the host core's decision (PageCare::network_back).

#include <windows.h>

#include <netlistmgr.h>
#include <ocidl.h>
#include <wrl/client.h>

#include <functional>
#include <memory>
#include <utility>

namespace tavro::host::win32 {

// Whether the connectivity reported counts as a network to load over: a route past the local
// subnet (a gateway) for IPv4 or IPv6, whether or not Windows' own internet probe answered (a
// network that blocks the probe may still reach the game; a retry that fails costs one page).
bool network_available(NLM_CONNECTIVITY connectivity);

// One registration with a connection point of INetworkListManagerEvents, removed when the watch
// goes. `on_change` hears each change's availability on the thread that delivers the event.
class NetworkWatch {
 public:
  using OnChange = std::function<void(bool available)>;

  // Registers with `manager`'s connection point (the system's network list manager, or anything
  // that offers the same points). nullptr when it cannot be reached or refuses the registration.
  static std::unique_ptr<NetworkWatch> start(IUnknown* manager, OnChange on_change);
  // The system's network list manager (CoCreateInstance on this thread's apartment), watched.
  static std::unique_ptr<NetworkWatch> start_system(OnChange on_change);

  NetworkWatch(const NetworkWatch&) = delete;
  NetworkWatch& operator=(const NetworkWatch&) = delete;
  ~NetworkWatch();

 private:
  NetworkWatch(Microsoft::WRL::ComPtr<IConnectionPoint> point, DWORD cookie)
      : point_(std::move(point)), cookie_(cookie) {}

  Microsoft::WRL::ComPtr<IConnectionPoint> point_;
  DWORD cookie_;
};

}  // namespace tavro::host::win32
