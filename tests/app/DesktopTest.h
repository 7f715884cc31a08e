#pragma once
// The X server of the desktop tests (DesktopTestMain.cpp), for what it holds of the windows: their
// titles and places, the keyboard focus.
#include "app/X11Windows.h"

namespace zol::test {

X11Windows& DesktopX();

} // namespace zol::test
