#pragma once
// COM objects of our own: IUnknown for any set of interfaces (each named with __uuidof).

#include <windows.h>

#include <atomic>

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

}  // namespace tavro::host::win32
