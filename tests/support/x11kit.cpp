/*
 * Drives a program's windows by running X command-line tools, one blocking process per action, so
 * actions happen in the order of the calls. Lookups filter the program's viewable windows by kind
 * and give window ids, which the clicking, typing and closing functions take. Effects that show
 * later are awaited by polling with waitFor. An empty display leaves $DISPLAY as the test has it.
 */
#include "support/x11kit.h"

#include "support/programprocess.h"
#include "support/timing.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QtTest>

namespace lumora::test {

LateTrayDisplay::LateTrayDisplay()
    : m_server(QStringLiteral("1024x768x24"))
{
}

LateTrayDisplay::~LateTrayDisplay()
{
    // The tray host first; the server goes with m_server.
    if (m_tray.state() != QProcess::NotRunning) {
        m_tray.terminate();
        m_tray.waitForFinished(5000);
    }
}

void LateTrayDisplay::startTray()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the tray's own environment is changed, so the test and its other tools keep their
    // display.
    env.insert(QStringLiteral("DISPLAY"), name());
    m_tray.setProcessEnvironment(env);
    m_tray.start(QStringLiteral("trayer"), { QStringLiteral("--edge"), QStringLiteral("bottom") });
}

// Waits up to 10 seconds and returns what the tool wrote to its standard output. A tool that is
// missing or fails silently gives an empty result, so callers can't tell that from having found
// nothing.
QByteArray x11Tool(const QString &display, const QString &tool, const QStringList &arguments)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    p.start(tool, arguments);
    p.waitForFinished(10000);
    return p.readAllStandardOutput();
}

QStringList xdotool(const QString &display, const QStringList &arguments)
{
    // Empty lines are dropped, so the final newline adds no entry; shownWindows relies on this for
    // its count.
    return QString::fromLocal8Bit(x11Tool(display, QStringLiteral("xdotool"), arguments))
        .split(u'\n', Qt::SkipEmptyParts);
}

QList<QPair<QString, WindowKind>> visibleWindowKinds(qint64 pid, const QString &display)
{
    QList<QPair<QString, WindowKind>> result;
    for (const ProgramWindow &window : programWindowList(pid, display))
        if (window.viewable)
            result.append({ window.id, window.kind });
    return result;
}

// The condition is checked before the deadline, so it is tried at least once even with a limit of
// 0. The limit is not scaled here; callers on slow builds multiply it themselves, as
// openTrayMenuAt does.
bool waitFor(const std::function<bool()> &condition, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // qWait keeps the test's event loop running between looks, so its own timers and sockets
        // still work.
        QTest::qWait(100);
    }
    return true;
}

Windows visibleWindows(qint64 pid, const QString &display)
{
    Windows result;
    for (const auto &[id, kind] : visibleWindowKinds(pid, display)) {
        // A comparison adds 1 or 0; tray icons count as neither.
        result.main += kind == WindowKind::Main;
        result.boxes += kind == WindowKind::Box;
    }
    return result;
}

QStringList trayIcons(qint64 pid)
{
    QStringList icons;
    for (const auto &[id, kind] : visibleWindowKinds(pid, QString()))
        if (kind == WindowKind::TrayIcon)
            icons << id;
    return icons;
}

// The first main window found, or an empty text when none is viewable.
QString mainWindow(qint64 pid, const QString &display)
{
    for (const auto &[id, kind] : visibleWindowKinds(pid, display))
        if (kind == WindowKind::Main)
            return id;
    return QString();
}

// wmctrl -c asks the window to close, as its close box does, and -i makes it take the id as a
// number and not as a title. The boxes may still be there on return.
void closeBoxes(qint64 pid, const QString &display)
{
    for (const auto &[id, kind] : visibleWindowKinds(pid, display))
        if (kind == WindowKind::Box)
            x11Tool(display, QStringLiteral("wmctrl"),
                { QStringLiteral("-i"), QStringLiteral("-c"), id });
}

// Moves the pointer to 4, 4 inside the icon and clicks in the same xdotool run. With times 2 the
// clicks are 80 ms apart, as a double click.
void clickTray(const QString &icon, int button, int times)
{
    xdotool(QString(),
        { QStringLiteral("mousemove"), QStringLiteral("--window"), icon, QStringLiteral("4"),
            QStringLiteral("4"), QStringLiteral("click"), QStringLiteral("--repeat"),
            QString::number(times), QStringLiteral("--delay"), QStringLiteral("80"),
            QString::number(button) });
}

// Counts windows of any kind, unlike visibleWindowKinds, so that a popup menu shows up as an
// increase.
qsizetype shownWindows(qint64 pid)
{
    return xdotool(QString(),
        { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
            QString::number(pid) })
        .size();
}

bool openTrayMenuAt(qint64 pid, const QString &icon, int fromEnd)
{
    // Counted before the click, else a popup that opens quickly would already be included and the
    // wait would time out.
    const qsizetype before = shownWindows(pid);
    clickTray(icon, 3);
    if (!waitFor([&] { return shownWindows(pid) > before; }, 10000 * timeScale()))
        return false;
    // In a freshly opened menu the first Up goes to the last item, so fromEnd 1 sends one Up and 3
    // sends three, ending on the third from the end.
    QStringList keys { QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50") };
    for (int i = 0; i < fromEnd; ++i)
        keys << QStringLiteral("Up");
    xdotool(QString(), keys);
    return true;
}

void pressReturn()
{
    xdotool(QString(), { QStringLiteral("key"), QStringLiteral("Return") });
}

// --sync holds back the chained command until the window is active; without it the first keys
// could go to the window that had the focus before.
void keysToWindow(const QString &window, const QStringList &arguments, const QString &display)
{
    xdotool(display,
        QStringList { QStringLiteral("windowactivate"), QStringLiteral("--sync"), window }
            + arguments);
}

// Longitude comes before latitude, in the parameters and in the typing. Both are plain texts, so
// the compiler won't notice a swap.
void typeCoordinatesAndApply(
    const QString &window, const QString &longitude, const QString &latitude)
{
    // The second Tab lands on the longitude field, where the typing starts; one more Tab leads on
    // to the latitude.
    keysToWindow(window,
        { QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("--delay"),
            QStringLiteral("150"), QStringLiteral("ctrl+Prior"), QStringLiteral("ctrl+Prior"),
            QStringLiteral("Tab"), QStringLiteral("Tab") });
    keysToWindow(window,
        { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), longitude });
    keysToWindow(window, { QStringLiteral("key"), QStringLiteral("Tab") });
    keysToWindow(window,
        { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), latitude });
    keysToWindow(window,
        { QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+a") });
}

} // namespace lumora::test
