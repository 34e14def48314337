// The standalone application needs a display for its window. Without one (a server session, an
// unset DISPLAY) the window system would fail deep inside the framework with a crash and no word;
// this check runs before the application starts and leaves with a message instead.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool displayReachable() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    XCloseDisplay(display);
    return true;
}

const bool checked = [] {
    if (displayReachable()) return true;
    const char* name = std::getenv("DISPLAY");
    std::fprintf(stderr,
                 "TorvikPreamp: cannot open the display %s%s%s; the standalone application needs one for its window "
                 "(the plug-in formats and torvik-render do not)\n",
                 name ? "\"" : "(DISPLAY is not set", name ? name : ")", name ? "\"" : "");
    std::_Exit(1);
}();

} // namespace
