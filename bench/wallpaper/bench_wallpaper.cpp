// A wallpaper change in the main window, on a GNOME session whose settings
// tool answers at once, and on one whose tool hangs (a desktop service that
// does not answer: the tool would wait for ever).
//
// 1. The window must stay live: a 1 ms timer records the gaps between turns
//    of the event loop for a second after ApplyWallpaper has handed the
//    bitmap to the desktop; the longest gap of each run is the figure
//    (target < 50 ms), with our thread's CPU time in it, which tells our
//    blocking apart from the machine's other load. ApplyWallpaper itself
//    still turns the map into tmp.bmp on the window's thread; its time is
//    printed on its own.
// 2. The end of the program with the tool hanging: how long the wallpaper's
//    worker takes to stop and try to give the user's wallpaper back.
//
//   bench_wallpaper [runs]       (default 5)
//
// The stand-in gsettings is a shell script in a folder of its own put first
// on PATH; finds lumora-demo-site in $LUMORA_BIN_DIR or beside this program;
// runs offscreen when there is no display.

#include "../../tests/shell/formharness.h"

#include "settings/settingstab.h"
#include "shell/picturebox.h"
#include "shell/sessiondesktop.h"
#include "wallpaper/wallpaper_worker.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace lumora;
using namespace lumora::test;

namespace {

const char kFakeGsettings[]
    = "#!/bin/sh\n"
      "dir=\"$BENCH_GSETTINGS_DIR\"\n"
      "while [ -e \"$dir/hang\" ]; do sleep 0.05; done\n"
      "case \"$1\" in\n"
      "  get) cat \"$dir/value\" 2>/dev/null || echo \"'file:///own.png'\" ;;\n"
      "  set) printf '%s\\n' \"$4\" > \"$dir/value\" ;;\n"
      "esac\n";

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// CPU time of the calling thread: a gap in which the window's thread hardly
// ran was the machine's doing (other processes had the cores), not ours.
double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Stall
{
    double call = 0; // the gap that holds the call itself (tmp.bmp is written there)
    double after = 0; // the longest gap after the call returned: the desktop's tools
    double afterCpu = 0; // our thread's CPU time within that gap
};

// Gaps between turns of the event loop while `work` runs in it and for
// `watchMs` after.
Stall stallOf(const std::function<void()> &work, int watchMs)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    double lastCpu = threadCpuMs();
    bool called = false;
    Stall stall;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const double cpu = threadCpuMs();
        const double gap = (now - last) / 1e6;
        if (called && gap > stall.after) {
            stall.after = gap;
            stall.afterCpu = cpu - lastCpu;
        }
        last = now;
        lastCpu = cpu;
    });
    ticker.start();
    QTimer::singleShot(0, [&] {
        const qint64 before = clock.nsecsElapsed();
        work();
        stall.call = std::max(stall.call, (clock.nsecsElapsed() - before) / 1e6);
        last = clock.nsecsElapsed();
        lastCpu = threadCpuMs();
        called = true;
    });
    while (clock.elapsed() < watchMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return stall;
}

struct Setup
{
    QTemporaryDir home;
    QString toolDir;

    bool start()
    {
        toolDir = home.filePath(QStringLiteral("tool"));
        const QString bin = home.filePath(QStringLiteral("bin"));
        if (!QDir().mkpath(toolDir) || !QDir().mkpath(bin)
            || !writeFile(bin + QStringLiteral("/gsettings"), kFakeGsettings))
            return false;
        QFile::setPermissions(bin + QStringLiteral("/gsettings"),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));
        qputenv("BENCH_GSETTINGS_DIR", QFile::encodeName(toolDir));
        qputenv("XDG_STATE_HOME", QFile::encodeName(home.filePath(QStringLiteral("state"))));
        qputenv("XDG_CURRENT_DESKTOP", "GNOME");
        return true;
    }
    void hang(bool on) const
    {
        if (on)
            writeFile(toolDir + QStringLiteral("/hang"), "1");
        else
            QFile::remove(toolDir + QStringLiteral("/hang"));
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = app.arguments().size() > 1 ? std::max(1, app.arguments()[1].toInt()) : 5;

    Setup setup;
    if (!setup.start())
        return 1;
    DemoSite site;
    if (!site.isRunning()) {
        std::fprintf(stderr, "bench_wallpaper: the demo site did not start\n");
        return 1;
    }
    auto desktop = std::make_unique<SessionDesktop>();
    FormHarness harness(site.baseUrl(), site.serverAddress());
    harness.services.cityListPath = QStringLiteral(LUMORA_CITY_LIST);
    harness.services.desktop = desktop.get();
    TForm1 &form = harness.create();
    form.show();
    // The first refresh fetches the maps; the wallpaper is off until then.
    form.settingsTab()->ComboBox3()->setCurrentIndex(0);
    form.RefreshAllowed = true;
    form.guard([&] { form.ToolButton1Click(); });
    if (form.Image2->isEmpty()) {
        std::fprintf(stderr, "bench_wallpaper: the refresh brought no maps\n");
        return 1;
    }
    form.settingsTab()->ComboBox3()->setCurrentIndex(1);

    const auto apply = [&] { form.guard([&] { form.ApplyWallpaper(); }); };
    QList<Stall> answering, hanging;
    for (int run = 0; run < runs; ++run)
        answering << stallOf(apply, 1000);
    setup.hang(true);
    for (int run = 0; run < runs; ++run)
        hanging << stallOf(apply, 1000);

    // The end, with the tool still hanging: the window goes first, as in
    // the program, then the desktop with its worker.
    harness.form.reset();
    QElapsedTimer end;
    end.start();
    desktop.reset();
    const double endMs = end.nsecsElapsed() / 1e6;
    setup.hang(false);

    const auto column = [](const QList<Stall> &stalls, double Stall::*field) {
        QList<double> values;
        for (const Stall &stall : stalls)
            values << stall.*field;
        return values;
    };
    const QList<double> afterHanging = column(hanging, &Stall::after);
    const double worst = *std::max_element(afterHanging.begin(), afterHanging.end());
    std::printf("wallpaper change in the window, GNOME session (%d runs each; medians)\n", runs);
    std::printf(
        "  longest stall from the tools, answering:   %8.1f ms  (our thread ran %.1f ms of it)\n",
        median(column(answering, &Stall::after)), median(column(answering, &Stall::afterCpu)));
    std::printf("  longest stall from the tools, hanging:     %8.1f ms  (our thread ran %.1f ms of "
                "it; worst %.1f; target < 50 ms: %s)\n",
        median(afterHanging), median(column(hanging, &Stall::afterCpu)), worst,
        worst < 50 ? "met" : "MISSED");
    std::printf("  ApplyWallpaper itself (tmp.bmp written):   %8.1f ms  (tool hanging: %.1f ms)\n",
        median(column(answering, &Stall::call)), median(column(hanging, &Stall::call)));
    std::printf("  end of the program, tool hanging:          %8.1f ms  (budget %d ms)\n", endMs,
        WallpaperWorker::kExitBudgetMs);
    return worst < 50 ? 0 : 2;
}
