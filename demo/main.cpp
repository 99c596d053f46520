// lumora-demo-site: the weather site on loopback, for the program, its tests
// and a person with curl. See --help.

#include "activation.h"
#include "base/version.h"
#include "citytable.h"
#include "commandline.h"
#include "demoserver.h"
#include "locations/citylist.h"
#include "requestlog.h"
#include "site.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

using namespace lumora::demo;

namespace {

int g_signalPipe[2] = { -1, -1 };

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP end the event loop, so the site shuts down
// in order; a killed site leaves nothing behind either: it starts nothing.
void quitOnSignals(QCoreApplication &app)
{
    if (::pipe(g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] { app.quit(); });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int s : { SIGTERM, SIGINT, SIGHUP })
        sigaction(s, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    Options options;
    QString error;
    switch (parseCommandLine(arguments, &options, &error)) {
    case CommandLine::Help:
        std::fputs(helpText().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Version:
        std::printf("lumora-demo-site %s\n", lumora::kVersion);
        return 0;
    case CommandLine::Error:
        std::fprintf(stderr, "lumora-demo-site: %s\nTry --help.\n", qPrintable(error));
        return 2;
    case CommandLine::Run:
        break;
    }
    // Started by the machine's socket unit: the port is the unit's, --port is
    // not used. Taken before anything could start a process that inherits them.
    const QList<int> activated = takeActivatedSockets();
    if (options.exitWithParent) {
        const pid_t parent = ::getppid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            return 0; // the parent is already gone
    }

    // The maps are drawn into images; the site never opens a window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    quitOnSignals(app);

    // The program's own lookup, so an installed site finds the installed list.
    const QString citiesPath = options.cities.isEmpty()
        ? lumora::cityListPath(QCoreApplication::applicationDirPath())
        : options.cities;
    QString warning;
    CityTable cities = CityTable::load(citiesPath, &warning);
    if (!warning.isEmpty())
        std::fprintf(stderr, "lumora-demo-site: %s\n", qPrintable(warning));

    // Only the control port reads the log back: without one, nothing of
    // the requests is kept in memory.
    RequestLog log(options.controlPort >= 0);
    if (!log.open(options.log, &error)) {
        std::fprintf(stderr, "lumora-demo-site: %s\n", qPrintable(error));
        return 1;
    }
    Site site(std::move(cities), options.slotSeconds);
    if (options.time)
        site.setClock(options.time);
    DemoServer server(site, log);
    for (const QByteArray &fault : options.faults) {
        const qsizetype at = fault.indexOf('@');
        if (!server.apply("fault", at < 0 ? fault : fault.left(at),
                at < 0 ? QByteArray() : fault.mid(at + 1), &error)) {
            std::fprintf(stderr, "lumora-demo-site: %s\nTry --help.\n", qPrintable(error));
            return 2;
        }
    }
    server.apply("delay", QByteArray::number(options.delay), {}, &error);
    const bool listening = activated.isEmpty()
        ? server.listen(static_cast<quint16>(options.port), options.controlPort, &error)
        : server.adopt(activated, options.controlPort, &error);
    if (!listening) {
        std::fprintf(stderr, "lumora-demo-site: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("lumora-demo-site listening on 127.0.0.1:%u\n", server.port());
    if (server.controlPort() != 0)
        std::printf("lumora-demo-site control on 127.0.0.1:%u\n", server.controlPort());
    std::fflush(stdout);
    site.prepareMaps();
    return app.exec();
}
