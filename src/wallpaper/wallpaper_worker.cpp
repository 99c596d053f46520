#include "wallpaper/wallpaper_worker.h"

#include "wallpaper/wallpaper_profile.h"

#include <QDeadlineTimer>
#include <QThread>

#include <exception>

namespace lumora {

WallpaperWorker::WallpaperWorker(SetterFactory makeSetter, std::function<void()> recover,
    std::function<void()> giveBack, int exitBudgetMs)
    : m_makeSetter(std::move(makeSetter))
    , m_recover(std::move(recover))
    , m_giveBack(std::move(giveBack))
    , m_exitBudgetMs(exitBudgetMs)
{
    m_thread = QThread::create([this] { run(); });
    m_thread->setObjectName(QStringLiteral("wallpaper"));
    m_thread->start(QThread::LowPriority);
}

WallpaperWorker::~WallpaperWorker()
{
    finish();
}

void WallpaperWorker::setWallpaper(const QString &bmpPath)
{
    const std::lock_guard lock(m_mutex);
    if (m_finishing)
        return;
    m_pending = bmpPath;
    m_changed.notify_all();
}

bool WallpaperWorker::waitUntilIdle(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
        [this] { return !m_busy && !m_pending; });
}

void WallpaperWorker::finish()
{
    if (!m_thread)
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_finishing = true;
        m_pending.reset();
        m_cancel = true; // the change under way gives up
        m_changed.notify_all();
    }
    // The giving back has the budget to itself, and stops when it is spent.
    // Every tool obeys the deadline; a thread still running after twice the
    // budget is stuck where none reaches (in the kernel) and is left to go
    // with the process.
    if (m_thread->wait(QDeadlineTimer(2 * m_exitBudgetMs)))
        delete m_thread;
    m_thread = nullptr;
}

void WallpaperWorker::run()
{
    const auto guarded = [](const std::function<void()> &job) {
        try {
            job();
        } catch (const std::exception &) {
            // A desktop that refuses goes unnoticed.
        }
    };
    {
        const DesktopToolLimits limits(&m_cancel);
        guarded(m_recover);
    }
    for (;;) {
        QString bitmap;
        {
            std::unique_lock lock(m_mutex);
            m_busy = false;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_finishing || m_pending; });
            if (m_finishing)
                break;
            bitmap = *m_pending;
            m_pending.reset();
            m_busy = true;
            m_cancel = false;
        }
        const DesktopToolLimits limits(&m_cancel);
        guarded([&] {
            if (!m_setter)
                m_setter = m_makeSetter();
            if (m_setter)
                m_setter->setWallpaper(bitmap);
        });
    }
    m_setter.reset();
    m_cancel = false;
    const DesktopToolLimits limits(&m_cancel, QDeadlineTimer(m_exitBudgetMs));
    guarded(m_giveBack);
}

} // namespace lumora
