#pragma once
// Links and text dropped on the page never navigate the window (see drop_guard.cpp).

namespace tavro::host::gtk {

void install_drop_guard();

}  // namespace tavro::host::gtk
