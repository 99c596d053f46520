#pragma once

// How the wallpaper's back ends reach a desktop's command-line tools and
// services. The rule for every back end: a desktop's tool is run through
// runDesktopTool, never through a QProcess of its own, and a wait for a
// desktop service goes through waitForDesktop. Only these keep the limits
// that the program's exit relies on: every tool ends within a few seconds,
// at once when the exit calls it off (DesktopToolLimits), and a tool that
// cannot be killed is left behind rather than waited for.
// (swaybg is the exception: it is the background itself, started detached.)

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

namespace lumora {

// Runs a desktop's command-line tool and returns its output; nullopt when it
// cannot be started, fails, hangs past its time limit (a few seconds) or is
// called off (DesktopToolLimits).
std::optional<QByteArray> runDesktopTool(const QString &program, const QStringList &arguments);

// Waits for `done` (a reply from a desktop service) within the same limits;
// false when they end the wait first.
bool waitForDesktop(const std::function<bool()> &done, int timeoutMs);

// While it lives, the desktop's tools on this thread give up as soon as
// `cancel` is raised or `deadline` passes (at exit, where the user's
// wallpaper must come back but the program may not wait long).
class DesktopToolLimits
{
public:
    explicit DesktopToolLimits(
        const std::atomic<bool> *cancel, QDeadlineTimer deadline = QDeadlineTimer::Forever);
    ~DesktopToolLimits();
    DesktopToolLimits(const DesktopToolLimits &) = delete;
    DesktopToolLimits &operator=(const DesktopToolLimits &) = delete;

private:
    const std::atomic<bool> *m_previousCancel;
    QDeadlineTimer m_previousDeadline;
};

} // namespace lumora
