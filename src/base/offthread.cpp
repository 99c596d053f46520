#include "base/offthread.h"

#include <QEventLoop>
#include <QMetaObject>

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace lumora {

namespace {

// The one thread that runs every piece of work, started with the first and
// kept until the process ends. A thread started per step waited for the
// scheduler at each step (a new thread queues behind the running ones, a
// sleeper that wakes does not): on a busy machine that wait was most of a
// refresh. The work runs in the order it was handed over.
class Worker
{
public:
    Worker()
        : m_thread([this] { run(); })
    {
        pthread_setname_np(m_thread.native_handle(), "lumora-worker");
    }
    ~Worker()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    void hand(std::function<void()> work)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(work));
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                work = std::move(m_queue.front());
                m_queue.pop_front();
            }
            work();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    std::thread m_thread; // last: it starts once the rest is there
};

Worker &worker()
{
    static Worker instance;
    return instance;
}

// What the worker hands back; shared, so the worker may still signal it
// after the caller has gone on.
struct Handback
{
    std::mutex mutex;
    std::condition_variable signal;
    bool finished = false;
    std::exception_ptr failure;
};

} // namespace

void handOffThread(std::function<void()> work)
{
    worker().hand(std::move(work));
}

void waitForWorker()
{
    // The worker keeps the order of the work, and this thread the order of
    // what is posted to it: the last handed over comes back last.
    runOffThread([] {});
}

void runOffThread(const std::function<void()> &work)
{
    bool quitSent = false; // on the caller's thread only
    QEventLoop loop;
    const auto handback = std::make_shared<Handback>();
    worker().hand([&work, &loop, &quitSent, handback] {
        std::exception_ptr failure;
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // Queued: runs on the caller's thread, in whichever of its event
        // loops is turning then, and not at all once the loop is gone.
        QMetaObject::invokeMethod(
            &loop,
            [&loop, &quitSent] {
                quitSent = true;
                loop.quit();
            },
            Qt::QueuedConnection);
        {
            const std::lock_guard lock(handback->mutex);
            handback->failure = failure;
            handback->finished = true;
        }
        handback->signal.notify_one();
    });
    // An event handled during the wait may run a nested loop of its own;
    // ours ends once that one has returned. A loop that returned for any
    // other reason (the application quits) is entered again only while the
    // work lasts and the application still turns loops.
    while (!quitSent) {
        if (loop.exec() != 0)
            break;
    }
    std::unique_lock lock(handback->mutex);
    handback->signal.wait(lock, [&handback] { return handback->finished; });
    if (handback->failure)
        std::rethrow_exception(handback->failure);
}

} // namespace lumora
