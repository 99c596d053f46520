#pragma once

// Proof that the window manager has nothing pending for the test's windows:
// a small window of the test's own, mapped after everything already asked,
// shows only once the window manager has handled the requests before it
// (it takes them in order), and its exposure reaches this process after the
// answers to them. Header-only, for the tests that link Qt Gui.

#include <QTest>
#include <QWindow>

namespace lumora::test {

inline bool windowManagerCaughtUp()
{
    QWindow marker;
    marker.setGeometry(0, 0, 8, 8);
    marker.show();
    return QTest::qWaitForWindowExposed(&marker);
}

} // namespace lumora::test
