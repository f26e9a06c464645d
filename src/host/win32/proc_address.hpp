#pragma once

#include <windows.h>

namespace tavro::host::win32 {

// A DLL's function as its real type (GetProcAddress hands out a generic function pointer; the
// detour through void* keeps -Wcast-function-type quiet about a cast that is meant).
template <class Fn>
Fn proc_address(HMODULE module, const char* name) {
  return module == nullptr
             ? nullptr
             : reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

}  // namespace tavro::host::win32
