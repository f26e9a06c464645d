#pragma once
// COM objects of our own: IUnknown for any set of interfaces, and an object for one WebView2
// callback interface around a C++ callable (the SDK's samples use WRL's Callback<>, which
// mingw-w64 does not have; Invoke's signature is taken from the interface).

#include <atomic>
#include <utility>

#include "host/win32/webview2_uuids.hpp"

namespace tavro::host::win32 {

// IUnknown for an object that implements First and Rest (IUnknown itself is reached through
// First). It starts with one reference and deletes itself on its last Release.
template <class First, class... Rest>
class ComObject : public First, public Rest... {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = IsEqualIID(riid, __uuidof(IUnknown)) ? static_cast<First*>(this)
                                                : find<First, Rest...>(riid);
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  // Virtual, after the interfaces' own slots: the COM vtables keep their layout.
  virtual ~ComObject() = default;

 private:
  template <class Interface, class... More>
  void* find(REFIID riid) {
    if (IsEqualIID(riid, __uuidof(Interface))) return static_cast<Interface*>(this);
    if constexpr (sizeof...(More) > 0) {
      return find<More...>(riid);
    } else {
      return nullptr;
    }
  }

  std::atomic<ULONG> refs_{1};
};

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
