/*
 * Asks the program's windows to close over a separate X connection, and judges how the process
 * ends. Window ids come as decimal text from programWindows(), go out as client messages to the
 * root window, and the exit is then awaited through QProcess. The display is the one in the test's
 * own DISPLAY.
 */
#include "support/programprocess.h"

#include <QElapsedTimer>

// Xlib's macros (None, Bool, Status ...) would clash with Qt's names: it is
// included here only, after every Qt header.
#include <X11/Xlib.h>

namespace lumora::test {

namespace {

// Sends _NET_CLOSE_WINDOW for each window; the request has left once this
// returns. Returns how many were sent.
int sendCloseRequests(const QStringList &windows)
{
    if (windows.isEmpty())
        return 0;
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        qWarning("requestClose: cannot open the display %s", qgetenv("DISPLAY").constData());
        return 0;
    }
    const Atom closeWindow = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    int sent = 0;
    for (const QString &id : windows) {
        bool ok = false;
        const Window window = id.toULong(&ok);
        // An id that is not a number is skipped and not counted.
        if (!ok)
            continue;
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = closeWindow;
        event.xclient.format = 32;
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = 2; // source: a pager, as wmctrl says
        // The message names the program's window but goes to the root with these masks, which is
        // how a window manager receives it. A counted send does not mean that the window manager
        // acted on it.
        if (XSendEvent(display, DefaultRootWindow(display), False,
                SubstructureRedirectMask | SubstructureNotifyMask, &event))
            ++sent;
    }
    // Waits until the server has taken the requests, so none is still in Xlib's buffer when a
    // caller starts to wait.
    XSync(display, False);
    XCloseDisplay(display);
    return sent;
}

} // namespace

bool requestClose(const QProcess &process)
{
    // false takes in windows that are not viewable, such as a hidden main window.
    return sendCloseRequests(programWindows(process, false)) > 0;
}

qint64 closeAndTime(QProcess &process, int timeoutMs)
{
    // Looked up before the clock starts, so that walking the window tree is not counted in the
    // result.
    const QStringList windows = programWindows(process, false);
    QElapsedTimer clock;
    clock.start();
    if (sendCloseRequests(windows) == 0)
        return -1;
    if (!process.waitForFinished(timeoutMs))
        return -1;
    return clock.elapsed();
}

QString endedCleanly(
    ProgramProcess &program, const QElapsedTimer &since, int limitMs, const QString &what)
{
    // Waits beyond the limit so that a late exit is reported with its time: with a limit of 2000
    // and a scale of 1, an exit at 3000 ms gives "3000 ms", not "still running".
    if (!program.process.waitForFinished(limitMs + 5000 * timeScale()))
        return what + QStringLiteral(": still running");
    const qint64 took = since.elapsed();
    qInfo("%s: ended in %lld ms", qPrintable(what), took);
    // Reaching the limit exactly already counts as too late.
    if (took >= limitMs)
        return what + QStringLiteral(": %1 ms").arg(took);
    if (program.process.exitStatus() != QProcess::NormalExit || program.process.exitCode() != 0)
        return what + QStringLiteral(": exit code %1").arg(program.process.exitCode());
    // Reads what is left on standard error first; an empty report makes the whole result empty,
    // which means fine.
    return QString::fromLocal8Bit(program.sanitizerReport());
}

} // namespace lumora::test
