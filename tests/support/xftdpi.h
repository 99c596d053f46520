#pragma once

// The desktop's scale as GNOME, Xfce and Plasma set it on X11: `Xft.dpi` in
// the root window's resources (RESOURCE_MANAGER), 144 for 150 %, 192 for
// 200 %. Qt reads it when the program starts. The display's server must run
// with -noreset, or it forgets the resources when its last client leaves.

#include <QString>

namespace lumora::test {

// Sets Xft.dpi (replacing the other resources); true when it took.
bool setXftDpi(const QString &display, int dpi);

} // namespace lumora::test
