#pragma once

// Work too long for the window's thread (decoding a map, scaling it, writing
// the wallpaper's bitmap) runs on the program's one worker thread, started
// with the first piece and kept for the process's life, while the caller waits
// in a nested event loop, as it waits for a transfer: the window keeps
// painting and answering, and the refresh still goes step by step in its
// order. The work must not touch widgets or objects of the caller's thread;
// what it returns is handed back to the caller. A failure it throws is
// thrown again in the caller.

#include <functional>
#include <optional>
#include <utility>

namespace lumora {

// Runs work on the worker thread and returns once it has finished; work
// handed over meanwhile (from a handler run during the wait) runs after it. The events
// of the caller's thread are handled meanwhile; should the application quit
// during the wait (which ends every event loop), it waits for the work
// without them.
void runOffThread(const std::function<void()> &work);

// Hands work to the worker thread and returns at once; it runs after the
// work handed over before. It must catch what it throws, and it hands its
// result back by a means that is safe across threads and outlives the caller
// (a QPromise watched on the caller's thread).
void handOffThread(std::function<void()> work);

// Returns once the work handed over before has finished and the results it
// posted to the caller's thread have been handled there; the caller's events
// are handled meanwhile, as in runOffThread.
void waitForWorker();

template<typename Result> Result runOffThread(const std::function<Result()> &work)
{
    std::optional<Result> result;
    runOffThread(std::function<void()>([&] { result.emplace(work()); }));
    return std::move(*result);
}

} // namespace lumora
