#include "base/offthread.h"

#include <QEventLoop>
#include <QMetaObject>

#include <atomic>
#include <exception>
#include <thread>

namespace lumora {

void runOffThread(const std::function<void()> &work)
{
    QEventLoop loop;
    std::atomic<bool> finished = false;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        finished.store(true);
        // Queued: runs on the caller's thread, in whichever of its event
        // loops is turning then; the loop is alive until the worker is joined.
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    // An event handled during the wait may run a nested loop of its own;
    // ours ends once that one has returned. A loop that returned for any
    // other reason (the application quits) is entered again only while the
    // work lasts and the application still turns loops.
    while (!finished.load()) {
        if (loop.exec() != 0)
            break;
    }
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace lumora
