#pragma once
// The images the windows show, compiled into the window helpers' library.

namespace kestu {

// Registers the compiled-in images; a program or test that shows a window calls it first.
void initResources();

}  // namespace kestu
