#pragma once
// An owned reference to a GObject, given back when the holder goes.

#include <memory>

#include <glib-object.h>

namespace tavro::host::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Holds a reference the caller already owns (a *_new() result, a g_object_ref()).
template <class T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}

}  // namespace tavro::host::gtk
