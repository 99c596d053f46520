#include "wallpaper/desktoptool.h"

#include <QProcess>
#include <QThread>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace lumora {

namespace {

constexpr int kToolTimeoutMs = 5000;
// A killed tool is gone within milliseconds; it is waited for this long at
// most (a fifth of it even when the limit has passed).
constexpr int kKilledToolMs = 500;

// The limits set by DesktopToolLimits on this thread.
thread_local const std::atomic<bool> *t_cancel = nullptr;
thread_local QDeadlineTimer t_deadline(QDeadlineTimer::Forever);

// How often a wait looks whether it is called off.
constexpr int kPollMs = 20;

bool calledOff(const QDeadlineTimer &limit)
{
    return limit.hasExpired() || (t_cancel && t_cancel->load());
}

// Tools that did not end when killed; kept (not freed while they run)
// until the process ends.
void leaveBehind(std::unique_ptr<QProcess> process)
{
    static std::mutex mutex;
    static std::vector<std::unique_ptr<QProcess>> *leftBehind
        = new std::vector<std::unique_ptr<QProcess>>;
    const std::lock_guard lock(mutex);
    leftBehind->push_back(std::move(process));
}

QDeadlineTimer toolLimit(int timeoutMs)
{
    const QDeadlineTimer own(timeoutMs);
    return t_deadline < own ? t_deadline : own;
}

} // namespace

DesktopToolLimits::DesktopToolLimits(const std::atomic<bool> *cancel, QDeadlineTimer deadline)
    : m_previousCancel(t_cancel)
    , m_previousDeadline(t_deadline)
{
    t_cancel = cancel;
    t_deadline = deadline;
}

DesktopToolLimits::~DesktopToolLimits()
{
    t_cancel = m_previousCancel;
    t_deadline = m_previousDeadline;
}

std::optional<QByteArray> runDesktopTool(const QString &program, const QStringList &arguments)
{
    const QDeadlineTimer limit = toolLimit(kToolTimeoutMs);
    if (calledOff(limit))
        return std::nullopt;
    auto owned = std::make_unique<QProcess>();
    QProcess &process = *owned;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(int(std::max<qint64>(limit.remainingTime(), 1))))
        return std::nullopt;
    while (!process.waitForFinished(kPollMs)) {
        if (process.state() == QProcess::NotRunning)
            break;
        if (calledOff(limit)) {
            process.kill();
            // Killed, a tool is gone at once, unless the kernel holds it
            // (a hung file system): then it is left behind, never waited for
            // past the limit (QProcess would wait for it as it goes).
            const qint64 reap
                = std::clamp<qint64>(limit.remainingTime(), kKilledToolMs / 5, kKilledToolMs);
            if (!process.waitForFinished(int(reap)))
                leaveBehind(std::move(owned));
            return std::nullopt;
        }
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

bool waitForDesktop(const std::function<bool()> &done, int timeoutMs)
{
    const QDeadlineTimer limit = toolLimit(timeoutMs);
    while (!done()) {
        if (calledOff(limit))
            return false;
        QThread::msleep(kPollMs / 2);
    }
    return true;
}

} // namespace lumora
