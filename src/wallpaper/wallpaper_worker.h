#pragma once

// The desktops' tools (gsettings, xfconf-query, swaymsg, the Plasma shell
// over D-Bus) answer in milliseconds, but a desktop service that hangs keeps
// them waiting up to their time limit. They run here, on a thread of their
// own, one job after another, so the window never waits for them:
//
//   - at start, the wallpaper a crashed run left is given back first;
//   - each change is queued; a change still waiting when a newer one comes
//     is dropped (the newer bitmap is the one to show);
//   - at the end, a change not yet begun is dropped, a tool still running
//     is stopped, and the user's wallpaper is given back within a budget:
//     the program may wait for that, but not for ever.

#include "wallpaper/wallpapersetter.h"

#include <QDeadlineTimer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace lumora {

class WallpaperWorker final : public WallpaperSetter
{
public:
    using SetterFactory = std::function<std::unique_ptr<WallpaperSetter>()>;

    // `makeSetter` runs on the worker at the first change. `recover` runs
    // first of all and `giveBack` at the end, on the worker as well.
    WallpaperWorker(SetterFactory makeSetter, std::function<void()> recover,
        std::function<void()> giveBack, int exitBudgetMs = kExitBudgetMs);
    // finish()
    ~WallpaperWorker() override;

    // Returns at once.
    void setWallpaper(const QString &bmpPath) override;
    // Waits until every queued job is done (tests, benchmarks); false when
    // that takes longer than `timeoutMs`.
    bool waitUntilIdle(int timeoutMs);
    // Drops what has not begun, stops a running tool, gives the user's
    // wallpaper back and ends the thread; waits at most about the exit
    // budget. Once only.
    void finish();

    // The time the end may take: the session may be ending too.
    static constexpr int kExitBudgetMs = 3000;
    // How long past the budget the end waits for the thread's last steps.
    static constexpr int kExitGraceMs = 200;

private:
    // Everything the thread touches. The thread holds it as long as it runs,
    // so a thread that the end stops waiting for (stuck where no deadline
    // reaches) still finds it whole when its call returns.
    struct State
    {
        SetterFactory makeSetter;
        std::function<void()> recover;
        std::function<void()> giveBack;
        std::unique_ptr<WallpaperSetter> setter; // the thread's own

        std::mutex mutex;
        std::condition_variable changed;
        std::optional<QString> pending;
        bool busy = true; // the recovery comes first
        bool finishing = false;
        bool ended = false;
        QDeadlineTimer exitDeadline; // set by finish()
        std::atomic<bool> cancel = false; // the job under way is to give up
    };
    static void run(const std::shared_ptr<State> &state);

    std::shared_ptr<State> m_state;
    int m_exitBudgetMs;
    std::thread m_thread;
};

} // namespace lumora
