#pragma once

// A connection of the test's own to an X display, closed with the object.
// Include after Qt's headers: Xlib's macros clash with names in them.

#include <QString>

#include <memory>

#include <X11/Xlib.h>

namespace lumora::test {

struct XDisplayCloser
{
    void operator()(Display *display) const { XCloseDisplay(display); }
};
using XDisplayHandle = std::unique_ptr<Display, XDisplayCloser>;

inline XDisplayHandle openXDisplay(const QString &display)
{
    return XDisplayHandle(XOpenDisplay(display.toLocal8Bit().constData()));
}

} // namespace lumora::test
