// Times the requests of one refresh (the average, five readings and three
// maps) against the demo site: our client in this process, directly and
// through each proxy our users sit behind (squid and tinyproxy, started on
// loopback with a configuration of their own), and curl fetching the same
// nine URLs directly, one curl process per run.
//
//   bench_http [runs]     (default 30; finds lumora-demo-site in
//                          $LUMORA_BIN_DIR or beside this program)

#include "base/failure.h"
#include "server/httpclient.h"
#include "server/weatherprotocol.h"
#include "support/demosite.h"
#include "support/localproxy.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <vector>

using namespace lumora;

namespace {

// One download of a refresh. The same list drives runOurs and runCurl, so both fetch the same URLs
// in the same order and differ only in where the bodies end up.
struct Request
{
    QByteArray url;
    QString file; // empty: a text kept in memory
};

// Builds the list in a fixed order: 1 average, 5 readings, 3 maps, 9 in all. Only the maps get a
// path, inside dir, so that folder has to exist for as long as the list is fetched.
QList<Request> refreshRequests(const QByteArray &base, const QDir &dir)
{
    const QByteArray location = cityLocationPart("Budapest");
    QList<Request> requests { { averageUrl(base), {} } };
    for (const char *mod :
        { kModWeatherText, kModWeatherCode, kModWindCode, kModWindText, kModTemperature })
        requests.append({ readingUrl(base, mod, location), {} });
    for (MapKind kind : { MapKind::Hoterkep, MapKind::Lumora, MapKind::Szelterkep })
        requests.append({ mapUrl(base, kind), dir.filePath(mapFileName(kind)) });
    return requests;
}

// Fetches the list one request after another and returns the wall time of the whole round in
// milliseconds, so 12,500,000 ns comes back as 12.5. The texts are dropped, since only the time
// counts.
double runOurs(HttpClient &client, const QList<Request> &requests)
{
    QElapsedTimer timer;
    timer.start();
    for (const Request &request : requests) {
        if (request.file.isEmpty())
            client.FetchText(request.url);
        else
            client.FetchToFile(request.url, request.file);
    }
    return timer.nsecsElapsed() / 1e6;
}

struct CurlRun
{
    double wallMs; // the whole curl process
    double transferMs; // the sum of curl's own time per URL, without its start-up
};

// Hands all URLs to a single curl process and throws Failure when it does not finish within 60 s
// or exits with an error, which ends the benchmark in main.
CurlRun runCurl(const QString &curl, const QList<Request> &requests, const QDir &dir)
{
    // The doubled backslash leaves \n for curl itself to expand, giving one time per line for the
    // loop below to split.
    QStringList arguments { QStringLiteral("-s"), QStringLiteral("-w"),
        QStringLiteral("%{time_total}\\n") };
    int text = 0;
    for (const Request &request : requests) {
        // Only the file name of a map is kept, so curl's copy lands in its own folder and does not
        // overwrite ours. Texts become text1.txt to text6.txt.
        const QString file = request.file.isEmpty()
            ? dir.filePath(QStringLiteral("text%1.txt").arg(++text))
            : dir.filePath(QFileInfo(request.file).fileName());
        arguments << QStringLiteral("-o") << file << QString::fromLatin1(request.url);
    }
    // Started before the process, so that wallMs includes launching curl and waiting for it to
    // exit.
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(curl, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        throw Failure(QStringLiteral("curl failed with exit code %1").arg(process.exitCode()));
    CurlRun run { timer.nsecsElapsed() / 1e6, 0 };
    // curl reports seconds: a line of 0.0042 adds 4.2 ms. The empty piece after the last line
    // break converts to 0 and adds nothing.
    for (const QByteArray &line : process.readAllStandardOutput().split('\n'))
        run.transferMs += line.trimmed().toDouble() * 1000;
    return run;
}

struct Summary
{
    double median, mean, min;
};

// Takes the samples by value, so sorting leaves the caller's list in run order. The list must not
// be empty: the mean divides by n and the minimum reads the first element.
Summary summarize(QList<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const qsizetype n = samples.size();
    // An even count averages the two middle values: 1, 2, 3, 4 gives (2 + 3) / 2 = 2.5.
    const double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    const double mean = std::accumulate(samples.begin(), samples.end(), 0.0) / n;
    return { median, mean, samples.front() };
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Text that is no number converts to 0 and is raised to 1, so every summary has at least one
    // sample.
    const int runs = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 30;

    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) {
        std::fprintf(stderr, "bench_http needs curl\n");
        return 2;
    }
    test::DemoSite site;
    if (!site.isRunning() || site.port() == 0) {
        std::fprintf(stderr, "bench_http cannot start lumora-demo-site (LUMORA_BIN_DIR)\n");
        return 2;
    }
    const QByteArray base = site.baseUrl();

    // Separate folders keep both sets of maps until their sizes are compared at the end.
    QTemporaryDir oursDir, curlDir;
    const QList<Request> requests = refreshRequests(base, QDir(oursDir.path()));
    // The direct client first, then one through each proxy.
    struct Route
    {
        QString label;
        // Declared before the client, so it is destroyed after it and the proxy outlives the
        // client that uses it.
        std::unique_ptr<test::LocalProxy> proxy;
        std::unique_ptr<HttpClient> client;
        QList<double> samples;
    };
    std::vector<Route> routes;
    // The direct route has no proxy and must stay first: the ratios read routes.front() and the
    // proxy comparison starts at index 1.
    routes.push_back({ QStringLiteral("lumora HttpClient"), nullptr, nullptr, {} });
    for (test::ProxyKind kind : test::LocalProxy::allKinds()) {
        auto proxy = test::LocalProxy::start(kind);
        if (!proxy->isReady()) {
            std::fprintf(stderr, "bench_http cannot start %s: %s\n",
                qPrintable(test::LocalProxy::name(kind)), proxy->output().constData());
            return 2;
        }
        routes.push_back({ QStringLiteral("lumora HttpClient via ") + test::LocalProxy::name(kind),
            std::move(proxy), nullptr, {} });
    }
    for (Route &route : routes) {
        // Each route keeps this one client for the warm-up and all runs, while curl starts afresh
        // every time.
        route.client = std::make_unique<HttpClient>();
        route.client->setReferer(base + "/");
        route.client->setTimeOut(HttpClient::kTransferTimeOut);
        if (route.proxy)
            route.client->setProxy("127.0.0.1", route.proxy->port());
    }

    int status = 0;
    try {
        // Warm up both (the site draws its maps once), then alternate them so
        // that a busy moment of the machine hits both alike.
        for (int i = 0; i < 2; ++i) {
            // The times of these two rounds are thrown away.
            for (Route &route : routes)
                runOurs(*route.client, requests);
            runCurl(curl, requests, QDir(curlDir.path()));
        }
        QList<double> theirs, theirTransfers;
        for (int i = 0; i < runs; ++i) {
            for (Route &route : routes)
                route.samples.append(runOurs(*route.client, requests));
            const CurlRun run = runCurl(curl, requests, QDir(curlDir.path()));
            theirs.append(run.wallMs);
            theirTransfers.append(run.transferMs);
        }
        const Summary a = summarize(routes.front().samples);
        const Summary b = summarize(theirs);
        const Summary c = summarize(theirTransfers);
        std::printf(
            "refresh requests (6 texts, 3 maps) x %d runs against %s\n", runs, base.constData());
        for (const Route &route : routes) {
            const Summary r = summarize(route.samples);
            std::printf("  %-32s median %8.2f ms  mean %8.2f ms  min %8.2f ms\n",
                qPrintable(route.label), r.median, r.mean, r.min);
        }
        std::printf("  %-32s median %8.2f ms  mean %8.2f ms  min %8.2f ms\n",
            "curl (one process per run)", b.median, b.mean, b.min);
        std::printf("  %-32s median %8.2f ms  mean %8.2f ms  min %8.2f ms\n",
            "curl, transfers only", c.median, c.mean, c.min);
        // Below 1 means our client was faster: 8 ms against curl's 20 ms prints 0.40.
        std::printf("  ratio ours/curl (medians): %.2f; against curl's transfers only: %.2f\n",
            a.median / b.median, a.median / c.median);
        // The sign is always printed: a proxy median of 10.5 ms against 8.0 ms direct shows as
        // +2.50.
        for (std::size_t i = 1; i < routes.size(); ++i)
            std::printf("  %s: %+.2f ms beside the direct line (medians)\n",
                qPrintable(routes[i].label), summarize(routes[i].samples).median - a.median);
        // Equal sizes show that both clients fetched the same maps; a file that does not exist
        // counts as 0 bytes.
        for (MapKind kind : { MapKind::Hoterkep, MapKind::Lumora, MapKind::Szelterkep }) {
            const QString name = mapFileName(kind);
            std::printf("  %-20s ours %lld bytes, curl %lld bytes\n", qPrintable(name),
                QFileInfo(QDir(oursDir.path()).filePath(name)).size(),
                QFileInfo(QDir(curlDir.path()).filePath(name)).size());
        }
    } catch (const Failure &failure) {
        std::fprintf(stderr, "bench_http: %s\n", failure.what());
        status = 1;
    }
    return status;
}
