#pragma once

// Hundreds of scheduled refreshes against the demo site, driven through the
// clock seam: each tick is a five-minute schedule minute, the gate is
// reopened between refreshes as its timer would, and the event loop gets its
// turn between them as the program's own loop would give it.

#include "../shell/formharness.h"
#include "base/conversions.h"
#include "shell/picturebox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <functional>

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace lumora::test {

struct LongRunResult
{
    int refreshes = 0; // asked for
    int completed = 0; // each with a new LastRefreshTime and no error box
    qint64 rssAfterWarmUpKiB = 0;
    qint64 rssAtEndKiB = 0;
    qint64 heapAfterWarmUpKiB = 0; // allocated and not yet freed
    qint64 heapAtEndKiB = 0;
    qint64 elapsedMs = 0;
    int mapRequests = 0; // maps the site was asked for during the run
    QStringList errors; // the first few error boxes, if any
    QString failure; // the first refresh that did not complete, if any
};

// VmRSS of this process in KiB.
inline qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Heap bytes in use (malloc's view, in KiB): unlike the resident size it does
// not keep what was freed into a fragmented arena, so a leak shows plainly.
inline qint64 heapInUseKiB()
{
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's allocator stands in for malloc's and keeps its own count.
    return qint64(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    const struct mallinfo2 info = mallinfo2();
    return qint64((info.uordblks + info.hblkhd) / 1024);
#endif
}

inline LongRunResult runLongRun(
    int refreshes, int warmUp, const std::function<void(int, qint64)> &progress = {})
{
    LongRunResult result;
    result.refreshes = refreshes;
    // The maps and the readings change every second.
    DemoSite site({ QStringLiteral("--slot"), QStringLiteral("1") });
    FormHarness h(site.localhostUrl(), site.serverAddress(), {}, storeContent(0, 1));
    h.clock.time = QDateTime(QDate(2026, 12, 15), QTime(8, 1, 0));
    TForm1 &form = h.create();
    form.AutoUpdateInterval = 1; // a refresh at every schedule minute
    h.boxes.clear();

    auto mapRequestCount = [&site] {
        int count = 0;
        for (const auto &request : site.requests())
            count += request.target.startsWith("/kep.php");
        return count;
    };
    const int mapRequestsBefore = mapRequestCount();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < refreshes; ++i) {
        if (i == warmUp) {
            result.rssAfterWarmUpKiB = residentKiB();
            result.heapAfterWarmUpKiB = heapInUseKiB();
        }
        h.clock.time = h.clock.time.addSecs(300);
        form.Timer2Timer();
        const double before = form.LastRefreshTime;
        form.guard([&] { form.Timer1Timer(); });
        // Back in the main loop: what the refresh left for later is done now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        const bool done = form.LastRefreshTime > before
            && form.LastRefreshTime == toDateTimeValue(h.clock.time) && h.boxes.errors.isEmpty()
            && !form.Image1->isEmpty() && !form.ImageFelho->isEmpty() && !form.Image2->isEmpty();
        if (done) {
            ++result.completed;
        } else {
            if (result.failure.isEmpty())
                result.failure = QStringLiteral("refresh %1 did not complete").arg(i + 1);
            if (result.errors.size() < 5)
                result.errors << h.boxes.errors;
            h.boxes.clear();
        }
        if (progress && (i + 1) % 50 == 0)
            progress(i + 1, residentKiB());
    }
    result.elapsedMs = clock.elapsed();
    result.rssAtEndKiB = residentKiB(); // before the site's log is read in
    result.heapAtEndKiB = heapInUseKiB();
    result.mapRequests = mapRequestCount() - mapRequestsBefore;
    if (warmUp >= refreshes) {
        result.rssAfterWarmUpKiB = result.rssAtEndKiB;
        result.heapAfterWarmUpKiB = result.heapAtEndKiB;
    }
    return result;
}

} // namespace lumora::test
