// One refresh of the main window against the demo site.
//
// 1. With a fixed delay before every answer the nine requests cannot take
//    less than 9 x delay (the connection test sends nothing and waits for
//    no answer). What a refresh takes beyond that floor: the transfers' own
//    cost (loopback connections and the site's work, timed again on a bare
//    client), decoding the three JPEG maps (timed on its own), the tray
//    pictures and the labels. On a busy machine the wall-clock figures
//    carry the other processes' load; the CPU time of the window's thread
//    per refresh does not.
// 2. From a slow site that trickles every answer in ten pieces, with the
//    wallpaper on (the heat map to tmp.bmp at every refresh), the window
//    must stay live: a 1 ms timer records the gaps between turns of the
//    event loop while the refresh runs; the longest gap is the figure. The
//    thread's CPU time within each gap tells our blocking apart from the
//    machine's other load. Each gap is shared out among the refresh's steps
//    (instrument/refreshsteps.h: the innermost step running on the window's
//    thread at each moment); the longest share of each step is its longest
//    stretch, "other" the rest (transfers, labels, menus).
//
//   bench_refresh [runs] [delay ms] [trickle ms]     (defaults 10, 50, 100)
//
// Finds lumora-demo-site in $LUMORA_BIN_DIR or beside this program; runs
// offscreen when there is no display.

#include "../../tests/shell/formharness.h"
#include "support/statistics.h"

#include "base/conversions.h"
#include "instrument/refreshsteps.h"
#include "pictures/jpegimage.h"
#include "server/httpclient.h"
#include "server/weatherprotocol.h"
#include "settings/settingstab.h"
#include "shell/picturebox.h"
#include "wallpaper/wallpaperstep.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace lumora;
using namespace lumora::test;

namespace {

const QString kWeatherTime = QStringLiteral("2026-07-01T10:00");

double percentile(QList<double> values, double share)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[qsizetype(share * double(values.size() - 1))];
}

std::unique_ptr<FormHarness> windowFor(const DemoSite &site)
{
    auto harness = std::make_unique<FormHarness>(site.baseUrl(), site.serverAddress());
    harness->services.cityListPath = QStringLiteral(LUMORA_CITY_LIST);
    TForm1 &form = harness->create();
    form.show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    form.RefreshAllowed = true;
    return harness;
}

// CPU time of the calling thread: a gap in which the window's thread hardly
// ran was the machine's doing (another process had the cores), not ours.
double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Wall-clock and thread CPU time of one piece of work, in ms.
struct Timing
{
    double wall = -1;
    double cpu = 0;
};

template<typename Work> Timing timed(Work work)
{
    QElapsedTimer timer;
    const double cpu = threadCpuMs();
    timer.start();
    work();
    return Timing { timer.nsecsElapsed() / 1e6, threadCpuMs() - cpu };
}

// Times one press of the refresh button with the gate open; a wall time of
// -1 when the refresh did not fetch all nine answers.
Timing timedRefresh(FormHarness &harness, DemoSite &site)
{
    TForm1 &form = *harness.form;
    form.Timer2Timer();
    site.clearLog();
    harness.boxes.clear();
    const Timing timing = timed([&] { form.guard([&] { form.ToolButton1Click(); }); });
    if (site.requests().size() != 9 || harness.boxes.total() != 0 || form.Image2->isEmpty())
        return Timing {};
    return timing;
}

// Decoding the three maps as DownloadMap does, from the files the refresh wrote.
void decodeMaps(const QString &mapDir)
{
    for (MapKind kind : { MapKind::Hoterkep, MapKind::Lumora, MapKind::Szelterkep }) {
        const DecodedImage decoded = decodeJpegFile(QDir(mapDir).filePath(mapFileName(kind)));
        const QImage image(reinterpret_cast<const uchar *>(decoded.rgb.constData()), decoded.width,
            decoded.height, decoded.width * 3, QImage::Format_RGB888);
        const QImage copy = image.copy();
        Q_UNUSED(copy);
    }
}

// The nine transfers of a refresh alone, on a client of their own: what the
// transfers cost beyond the site's delays, without the window's work.
Timing bareTransfers(const DemoSite &site, const QString &city, const QString &mapDir)
{
    HttpClient client;
    return timed([&] {
        if (!client.TestConnection("127.0.0.1", site.port()))
            return;
        const QByteArray base = site.baseUrl();
        client.FetchText(averageUrl(base));
        for (const char *mod :
            { kModWeatherText, kModWeatherCode, kModWindCode, kModWindText, kModTemperature })
            client.FetchText(readingUrl(base, mod, cityLocationPart(toCp1250(city))));
        for (MapKind kind : { MapKind::Hoterkep, MapKind::Lumora, MapKind::Szelterkep })
            client.FetchToFile(mapUrl(base, kind), QDir(mapDir).filePath(mapFileName(kind)));
    });
}

bool floorBenchmark(int runs, int delay)
{
    DemoSite site({ QStringLiteral("--delay"), QString::number(delay), QStringLiteral("--time"),
        kWeatherTime });
    if (!site.isRunning())
        return false;
    auto harness = windowFor(site);
    if (timedRefresh(*harness, site).wall < 0) // warm-up: caches, first paint
        return false;
    const double floor = 9.0 * delay;
    QList<double> beyond, refreshCpu;
    for (int run = 0; run < runs; ++run) {
        const Timing timing = timedRefresh(*harness, site);
        if (timing.wall < 0)
            return false;
        beyond << timing.wall - floor;
        refreshCpu << timing.cpu;
    }
    QList<double> bare, bareCpu;
    QTemporaryDir bareDir;
    const QString city = harness->form->settingsTab()->ComboBox2()->currentText();
    for (int run = 0; run < runs; ++run) {
        const Timing timing = bareTransfers(site, city, bareDir.path());
        bare << timing.wall - floor;
        bareCpu << timing.cpu;
    }
    QList<double> decoding;
    for (int run = 0; run < std::max(runs, 20); ++run)
        decoding << timed([&] { decodeMaps(harness->services.mapDir); }).cpu;

    // What the window does beyond decoding: the shown map stretched to its
    // tab, as the refresh does it (RGB32 to RGB32, smooth).
    QImage shownMap;
    {
        const QByteArray jpeg = readJpegFileBytes(
            QDir(harness->services.mapDir).filePath(mapFileName(MapKind::Hoterkep)));
        decodeJpegRows(jpeg, ChannelOrder::Rgb32,
            { [&](int width, int height) {
                 shownMap = QImage(width, height, QImage::Format_RGB32);
             },
                [&](int y) { return shownMap.scanLine(y); } });
    }
    const QSize tab = harness->form->Image1->size();
    QList<double> stretching;
    for (int run = 0; run < std::max(runs, 20); ++run)
        stretching << timed([&] {
            const QImage stretched
                = shownMap.scaled(tab, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            Q_UNUSED(stretched);
        }).wall; // Qt shares a large picture's stretching among threads of its own

    const double decode = median(decoding);
    const double over = median(beyond);
    std::printf("refresh with a %d ms delay per request (%d runs; medians)\n", delay, runs);
    std::printf("  floor (9 answers x %d ms):       %8.1f ms\n", delay, floor);
    std::printf("  beyond the floor:                %8.1f ms  (min %.1f, max %.1f)\n", over,
        *std::min_element(beyond.begin(), beyond.end()),
        *std::max_element(beyond.begin(), beyond.end()));
    std::printf("  of which JPEG decoding (3 maps): %8.1f ms  (%.0f%%)\n", decode,
        over > 0 ? 100.0 * decode / over : 0.0);
    std::printf("  the nine transfers alone:        %8.1f ms  beyond the floor (bare client)\n",
        median(bare));
    std::printf("  the shown map stretched to its tab: %5.1f ms  (%d x %d)\n", median(stretching),
        tab.width(), tab.height());
    std::printf(
        "  CPU time of the refresh:         %8.1f ms  (bare transfers %.1f, decoding %.1f)\n",
        median(refreshCpu), median(bareCpu), decode);
    return true;
}

struct Gap
{
    double start = 0;
    double wall = 0;
    double cpu = 0;
    double cpuStart = 0;
};

// The steps' beginnings and ends on the window's thread, in ms of `g_stepClock`.
struct StepMark
{
    double at;
    double cpu; // the window's thread's CPU time then
    int step;
    bool begins;
};
QElapsedTimer g_stepClock;
QList<StepMark> g_stepMarks;

void recordStep(RefreshStep step, bool begins)
{
    if (QThread::currentThread() == qApp->thread())
        g_stepMarks << StepMark { g_stepClock.nsecsElapsed() / 1e6, threadCpuMs(), int(step),
            begins };
}

const char *const kStepNames[kRefreshStepCount + 1] = { "decoding the maps",
    "scaling the maps to the tabs", "tray pictures", "wallpaper bitmap (tmp.bmp)",
    "handing tmp.bmp to the desktop", "other (transfers, labels, menus)" };

// Each gap's time by the innermost step running then (index kRefreshStepCount:
// none), wall-clock and the window's thread's CPU; the longest share per
// step over all gaps, with the CPU time in it.
struct Share
{
    double wall = 0;
    double cpu = 0;
};

QList<Share> longestShares(const QList<Gap> &gaps)
{
    QList<Share> longest(kRefreshStepCount + 1);
    for (const Gap &gap : gaps) {
        const double end = gap.start + gap.wall;
        QList<Share> share(kRefreshStepCount + 1);
        QList<int> stack;
        double at = gap.start;
        double cpuAt = gap.cpuStart;
        const auto credit = [&](double until, double cpuUntil) {
            Share &s = share[stack.isEmpty() ? kRefreshStepCount : stack.constLast()];
            s.wall += until - at;
            s.cpu += cpuUntil - cpuAt;
            at = until;
            cpuAt = cpuUntil;
        };
        for (const StepMark &mark : std::as_const(g_stepMarks)) {
            if (mark.at > end)
                break;
            if (mark.at > at)
                credit(mark.at, mark.cpu);
            if (mark.begins)
                stack << mark.step;
            else if (const qsizetype i = stack.lastIndexOf(mark.step); i >= 0)
                stack.remove(i);
        }
        credit(end, gap.cpuStart + gap.cpu);
        for (int i = 0; i <= kRefreshStepCount; ++i)
            if (share[i].wall > longest[i].wall)
                longest[i] = share[i];
    }
    return longest;
}

bool livenessBenchmark(int runs, int trickle)
{
    DemoSite site({ QStringLiteral("--fault"), QStringLiteral("trickle=%1").arg(trickle),
        QStringLiteral("--time"), kWeatherTime });
    if (!site.isRunning())
        return false;
    auto harness = windowFor(site);
    TForm1 &form = *harness->form;
    form.settingsTab()->ComboBox3()->setCurrentIndex(mapRow(MapKind::Hoterkep).wallpaperChoice);

    QList<Gap> gaps;
    QElapsedTimer &clock = g_stepClock;
    qint64 last = 0;
    double lastCpu = 0;
    auto record = [&] {
        const qint64 now = clock.nsecsElapsed();
        const double cpu = threadCpuMs();
        gaps << Gap { last / 1e6, (now - last) / 1e6, cpu - lastCpu, lastCpu };
        last = now;
        lastCpu = cpu;
    };
    setRefreshStepObserver(recordStep);
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, record);

    double total = 0;
    QList<Gap> allGaps;
    QList<Share> longestByStep(kRefreshStepCount + 1);
    for (int run = 0; run < runs; ++run) {
        form.Timer2Timer();
        site.clearLog();
        harness->desktop.wallpapers.clear();
        gaps.clear();
        g_stepMarks.clear();
        clock.start();
        last = 0;
        lastCpu = threadCpuMs();
        ticker.start();
        form.guard([&] { form.ToolButton1Click(); });
        record(); // up to the refresh's end
        ticker.stop();
        total += clock.nsecsElapsed() / 1e6;
        if (site.requests().size() != 9 || harness->boxes.total() != 0 || form.Image2->isEmpty()
            || harness->desktop.wallpapers.size() != 1)
            return false;
        // Paints still due (the maps on the tab) belong to the refresh too.
        ticker.start();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 100)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ticker.stop();
        const QList<Share> shares = longestShares(gaps);
        for (int i = 0; i <= kRefreshStepCount; ++i)
            if (shares[i].wall > longestByStep[i].wall)
                longestByStep[i] = shares[i];
        allGaps += gaps;
    }
    setRefreshStepObserver(nullptr);
    gaps = allGaps;

    const Gap longest = *std::max_element(
        gaps.begin(), gaps.end(), [](const Gap &a, const Gap &b) { return a.wall < b.wall; });
    const Gap busiest = *std::max_element(
        gaps.begin(), gaps.end(), [](const Gap &a, const Gap &b) { return a.cpu < b.cpu; });
    QList<double> walls;
    for (const Gap &gap : gaps)
        walls << gap.wall;
    std::printf("refresh from a site trickling each answer in 10 pieces %d ms apart (%d runs)\n",
        trickle, runs);
    std::printf("  one refresh took:                %8.1f ms, %lld loop turns seen in all\n",
        total / runs, qlonglong(gaps.size()));
    std::printf("  longest event-loop gap:          %8.1f ms  (our thread ran %.1f ms of it)\n",
        longest.wall, longest.cpu);
    std::printf("  longest gap our thread was busy: %8.1f ms  (target < 50 ms: %s)\n", busiest.cpu,
        busiest.cpu < 50 ? "met" : "MISSED");
    std::printf("  99th percentile gap:             %8.1f ms\n", percentile(walls, 0.99));
    std::printf(
        "  longest stretch per step (wallpaper on; target <= 16 ms), our thread's CPU in it:\n");
    for (int i = 0; i <= kRefreshStepCount; ++i)
        std::printf("    %-34s %6.1f ms  (CPU %.1f ms)\n", kStepNames[i], longestByStep[i].wall,
            longestByStep[i].cpu);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 10;
    const int delay = args.size() > 2 ? std::max(0, args[2].toInt()) : 50;
    const int trickle = args.size() > 3 ? std::max(1, args[3].toInt()) : 100;

    if (!floorBenchmark(runs, delay)) {
        std::fprintf(stderr, "bench_refresh: the refresh against the demo site failed\n");
        return 1;
    }
    if (!livenessBenchmark(3, trickle)) {
        std::fprintf(stderr, "bench_refresh: the trickling refresh failed\n");
        return 1;
    }
    return 0;
}
