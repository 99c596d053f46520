// The long run: hundreds of scheduled refreshes against the demo site through
// the clock seam; every refresh must complete and resident memory stay flat.
//   bench_longrun [refreshes, default 400] [warm-up, default 50]
// Prints one line "longrun: ..." and ends with 1 when a refresh failed, the
// heap in use grew by 256 KiB or more after the warm-up, or the resident size by
// 16 MiB or more (freed memory the allocator keeps counts there).
#include "proof/longrun.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int refreshes = args.size() > 1 ? args[1].toInt() : 400;
    const int warmUp = args.size() > 2 ? args[2].toInt() : 50;
    QTextStream out(stdout);
    const auto result = lumora::test::runLongRun(refreshes, warmUp, [&](int done, qint64 rss) {
        QTextStream(stderr) << "  " << done << " refreshes, VmRSS " << rss << " KiB, heap in use "
                            << lumora::test::heapInUseKiB() << " KiB\n";
    });
    const qint64 growth = result.rssAtEndKiB - result.rssAfterWarmUpKiB;
    out << "longrun: " << result.completed << "/" << result.refreshes << " refreshes completed in "
        << result.elapsedMs << " ms (" << double(result.elapsedMs) / qMax(1, result.refreshes)
        << " ms each); VmRSS after " << warmUp << " warm-up refreshes " << result.rssAfterWarmUpKiB
        << " KiB, at the end " << result.rssAtEndKiB << " KiB, growth " << growth
        << " KiB; heap in use " << result.heapAfterWarmUpKiB << " -> " << result.heapAtEndKiB
        << " KiB; " << result.mapRequests << " maps fetched\n";
    if (!result.failure.isEmpty())
        out << "  " << result.failure << ": " << result.errors.join(QStringLiteral(" | ")) << "\n";
    out.flush();
    const bool whole = result.completed == result.refreshes && result.mapRequests == 3 * refreshes;
    const qint64 heapGrowth = result.heapAtEndKiB - result.heapAfterWarmUpKiB;
    return whole && heapGrowth < 256 && growth < 16 * 1024 ? 0 : 1;
}
