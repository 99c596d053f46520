#include "wallpaper/wallpaper_worker.h"

#include "wallpaper/wallpaper_profile.h"

#include <exception>

#include <pthread.h>

namespace lumora {

WallpaperWorker::WallpaperWorker(SetterFactory makeSetter, std::function<void()> recover,
    std::function<void()> giveBack, int exitBudgetMs)
    : m_state(std::make_shared<State>())
    , m_exitBudgetMs(exitBudgetMs)
{
    m_state->makeSetter = std::move(makeSetter);
    m_state->recover = std::move(recover);
    m_state->giveBack = std::move(giveBack);
    m_thread = std::thread([state = m_state] {
        pthread_setname_np(pthread_self(), "wallpaper");
        run(state);
    });
}

WallpaperWorker::~WallpaperWorker()
{
    finish();
}

void WallpaperWorker::setWallpaper(const QString &bmpPath)
{
    const std::lock_guard lock(m_state->mutex);
    if (m_state->finishing)
        return;
    m_state->pending = bmpPath;
    m_state->changed.notify_all();
}

bool WallpaperWorker::waitUntilIdle(int timeoutMs)
{
    std::unique_lock lock(m_state->mutex);
    return m_state->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
        [this] { return !m_state->busy && !m_state->pending; });
}

void WallpaperWorker::finish()
{
    if (!m_thread.joinable())
        return;
    // The end has the budget, counted from here: the change under way gives
    // up, and the giving back stops when the budget is spent.
    const QDeadlineTimer deadline(m_exitBudgetMs);
    bool ended = false;
    {
        std::unique_lock lock(m_state->mutex);
        m_state->finishing = true;
        m_state->exitDeadline = deadline;
        m_state->pending.reset();
        m_state->cancel = true;
        m_state->changed.notify_all();
        // A little past the budget: the thread's own last steps after its
        // tools were called off.
        ended = m_state->changed.wait_for(lock,
            std::chrono::milliseconds(deadline.remainingTime() + kExitGraceMs),
            [this] { return m_state->ended; });
    }
    // A thread still running now is stuck where no deadline reaches (in the
    // kernel, in a library call): it keeps its state and goes with the
    // process.
    if (ended)
        m_thread.join();
    else
        m_thread.detach();
}

void WallpaperWorker::run(const std::shared_ptr<State> &state)
{
    const auto guarded = [](const std::function<void()> &job) {
        try {
            job();
        } catch (const std::exception &) {
            // A desktop that refuses goes unnoticed.
        }
    };
    {
        const DesktopToolLimits limits(&state->cancel);
        guarded(state->recover);
    }
    QDeadlineTimer exitDeadline;
    for (;;) {
        QString bitmap;
        {
            std::unique_lock lock(state->mutex);
            state->busy = false;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->finishing || state->pending; });
            if (state->finishing) {
                exitDeadline = state->exitDeadline;
                break;
            }
            bitmap = *state->pending;
            state->pending.reset();
            state->busy = true;
            state->cancel = false;
        }
        const DesktopToolLimits limits(&state->cancel);
        guarded([&] {
            if (!state->setter)
                state->setter = state->makeSetter();
            if (state->setter)
                state->setter->setWallpaper(bitmap);
        });
    }
    state->setter.reset();
    {
        const std::atomic<bool> notCalledOff = false;
        const DesktopToolLimits limits(&notCalledOff, exitDeadline);
        guarded(state->giveBack);
    }
    const std::lock_guard lock(state->mutex);
    state->ended = true;
    state->changed.notify_all();
}

} // namespace lumora
