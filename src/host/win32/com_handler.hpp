#pragma once
// An object for one WebView2 callback interface around a C++ callable (the SDK's samples use
// WRL's Callback<>, which mingw-w64 does not have; Invoke's signature is taken from the
// interface).

#include <utility>

#include "host/win32/com_object.hpp"
#include "host/win32/webview2_uuids.hpp"

namespace tavro::host::win32 {

template <class Interface, class Fn, class Signature>
class ComHandler;

template <class Interface, class Fn, class... Args>
class ComHandler<Interface, Fn, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final
    : public ComObject<Interface> {
 public:
  explicit ComHandler(Fn fn) : fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  Fn fn_;
};

// A new handler with one reference, owned by the ComPtr it is put in (use .Attach()).
template <class Interface, class Fn>
Interface* make_handler(Fn fn) {
  return new ComHandler<Interface, Fn, decltype(&Interface::Invoke)>(std::move(fn));
}

}  // namespace tavro::host::win32
