/*
 * Checks where a link of the archive page may go, and whether a person's own action lets it out.
 * Both tests are table-driven: routes() hands routeArchiveLink one request per row, while
 * personsActions() replays a script of timed steps on a UserActionGate and compares the answers in
 * order. The times are numbers written in the steps, so no clock or event loop takes part.
 */
#include "archive/archivelinks.h"

#include <QTest>

using lumora::LinkRequest;
using lumora::LinkRoute;
using lumora::routeArchiveLink;

Q_DECLARE_METATYPE(LinkRoute)

class TestArchiveLinks : public QObject
{
    Q_OBJECT

private slots:
    void routes_data();
    void routes();
    void personsActions_data();
    void personsActions();
};

void TestArchiveLinks::routes_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("clicked");
    QTest::addColumn<bool>("mainFrame");
    QTest::addColumn<LinkRoute>("route");

    const QString site = QStringLiteral("http://localhost:8470/archive.php?varos=E&ev=2005");
    // The row's last argument replaces the default site where the way the site itself is written
    // matters.
    const auto row = [&](const char *name, const char *url, bool clicked, bool mainFrame,
                         LinkRoute route, const QString &from = {}) {
        QTest::newRow(name) << (from.isEmpty() ? site : from) << QString::fromLatin1(url) << clicked
                            << mainFrame << route;
    };
    // The site's own pages, however reached.
    row("the archive page", "http://localhost:8470/archive.php?varos=E&ev=2006", false, true,
        LinkRoute::InTab);
    row("a link on the site", "http://localhost:8470/?oldal=elorejelzes", true, true,
        LinkRoute::InTab);
    row("a frame of the site", "http://localhost:8470/kep.php", false, false, LinkRoute::InTab);
    row("host in capitals", "http://LOCALHOST:8470/", true, true, LinkRoute::InTab);
    row("a numeric form of the site's address", "http://2130706433:8470/a", false, true,
        LinkRoute::InTab, QStringLiteral("http://127.0.0.1:8470/archive.php"));
    // The site's URL names no port, which for http means 80.
    row("port 80 written out", "http://site.example:80/a", true, true, LinkRoute::InTab,
        QStringLiteral("http://site.example/archive.php"));
    // Allowed as this exact page, not for its scheme: about:config below is refused.
    row("a frame's empty page", "about:blank", false, false, LinkRoute::InTab);
    // Another host, port or scheme is another site: a click opens it in the
    // user's browser; nothing else takes it anywhere.
    row("another host, clicked", "http://example.org/", true, true, LinkRoute::UserBrowser);
    row("another host over https, clicked", "https://example.org/x?y=1", true, true,
        LinkRoute::UserBrowser);
    row("another port, clicked", "http://localhost:8471/", true, true, LinkRoute::UserBrowser);
    row("https on the site's host, clicked", "https://localhost:8470/", true, true,
        LinkRoute::UserBrowser);
    // The host is compared whole; a test on its ending alone would take this for the site.
    row("a host ending like the site's", "http://evillocalhost:8470/", true, true,
        LinkRoute::UserBrowser);
    // A trailing dot makes the name a different host, so it is treated as any other site: out when
    // clicked, refused when not.
    row("the site's name with a trailing dot, clicked", "http://localhost.:8470/", true, true,
        LinkRoute::UserBrowser);
    row("the site's name with a trailing dot, by a script", "http://localhost.:8470/", false, true,
        LinkRoute::Refused);
    row("another host, redirected or by a script", "http://example.org/", false, true,
        LinkRoute::Refused);
    // Clicked and still refused: a click sends a link to the user's browser only from the main
    // frame.
    row("another host in a frame", "http://example.org/", true, false, LinkRoute::Refused);
    // Schemes other than the web's go nowhere, clicked or not.
    row("mailto", "mailto:someone@example.org", true, true, LinkRoute::Refused);
    row("file", "file:///etc/passwd", true, true, LinkRoute::Refused);
    row("a program's own scheme", "steam://run/1", true, true, LinkRoute::Refused);
    row("javascript", "javascript:alert(1)", true, true, LinkRoute::Refused);
    row("data", "data:text/html,<p>x</p>", true, true, LinkRoute::Refused);
    row("the engine's settings", "chrome://settings", true, true, LinkRoute::Refused);
    row("another about page", "about:config", true, true, LinkRoute::Refused);
    row("http without a host", "http:///x", true, true, LinkRoute::Refused);
}

void TestArchiveLinks::routes()
{
    QFETCH(QString, site);
    QFETCH(QString, url);
    QFETCH(bool, clicked);
    QFETCH(bool, mainFrame);
    QFETCH(LinkRoute, route);
    QCOMPARE(routeArchiveLink(QUrl(site), LinkRequest { QUrl(url), clicked, mainFrame }), route);
}

void TestArchiveLinks::personsActions_data()
{
    // What happens, in order, each "<what> <ms> [<link>]":
    //   acted   a person clicked the link, or pressed Enter (no link: not
    //           known yet)
    //   known   the link of that action became known
    //   take    the link asks to go out
    // and what each gives: take "yes" or "no"; known the link sent out
    // then, or "-"; acted "".
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("results");
    using Steps = QStringList;
    // Without a preceding "acted" step there is no permission to take.
    QTest::newRow("no person at all") << Steps { "take 10 A", "take 20 A" } << Steps { "no", "no" };
    // The first take uses the permission up, so the same link is refused 10 ms later.
    QTest::newRow("the clicked link, once")
        << Steps { "acted 100 A", "take 150 A", "take 160 A" } << Steps { "", "yes", "no" };
    // A refused take for B leaves A's permission in place.
    QTest::newRow("another link asks first, the clicked one still goes")
        << Steps { "acted 100 A", "take 150 B", "take 160 A" } << Steps { "", "no", "yes" };
    QTest::newRow("another link only")
        << Steps { "acted 100 A", "take 150 B", "take 160 B" } << Steps { "", "no", "no" };
    // The limit is inclusive: 1100 - 100 = 1000 ms still passes, and 1101 in the next row makes
    // 1001 and fails.
    QTest::newRow("a second after the click")
        << Steps { "acted 100 A", "take 1100 A" } << Steps { "", "yes" };
    QTest::newRow("more than a second after the click")
        << Steps { "acted 100 A", "take 1101 A" } << Steps { "", "no" };
    // An age of -1 ms is refused too, so checking the upper limit alone would not be enough.
    QTest::newRow("before the click") << Steps { "acted 100 A", "take 99 A" } << Steps { "", "no" };
    // At 120 the action's link is unknown, so take says no but the request is remembered. When A
    // becomes known at 130 it matches the waiting request, and linkKnown returns it to be sent
    // out.
    QTest::newRow("Enter, its link known after the link asked")
        << Steps { "acted 100", "take 120 A", "known 130 A" } << Steps { "", "no", "A" };
    // Nothing waits at 110, hence "-"; the permission is then bound to A, taken at 120 and used up
    // by 130.
    QTest::newRow("Enter, its link known before the link asks") << Steps { "acted 100",
        "known 110 A", "take 120 A", "take 130 A" } << Steps { "", "-", "yes", "no" };
    // The waiting B does not match A, so nothing is sent, and B stays refused once the action is
    // known to be A's.
    QTest::newRow("Enter, another link asked") << Steps { "acted 100", "take 120 B", "known 130 A",
        "take 140 B" } << Steps { "", "no", "-", "no" };
    // The time limit counts from the action, not from the request: 1101 - 100 = 1001 ms is too
    // late.
    QTest::newRow("Enter, its link known too late")
        << Steps { "acted 100", "take 120 A", "known 1101 A" } << Steps { "", "no", "-" };
    QTest::newRow("a second action forgets the first's waiting links") << Steps { "acted 100",
        "take 120 A", "acted 200", "known 210 A" } << Steps { "", "no", "", "-" };
}

void TestArchiveLinks::personsActions()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, results);
    const auto link = [](const QStringList &step) {
        return step.size() > 2 ? QUrl(QStringLiteral("http://") + step.at(2) + QStringLiteral("/"))
                               : QUrl();
    };
    // A new gate for each row, so no permission or waiting link carries over from another.
    lumora::UserActionGate gate;
    QStringList given;
    for (const QString &text : steps) {
        const QStringList step = text.split(u' ');
        const qint64 at = step.at(1).toLongLong();
        if (step.first() == QLatin1String("acted")) {
            gate.acted(at, link(step));
            // acted() answers nothing; the placeholder keeps the results in step with the steps.
            given << QString();
        } else if (step.first() == QLatin1String("known")) {
            const std::optional<QUrl> out = gate.linkKnown(at, link(step));
            // QUrl stores hosts in lower case, so the letter is raised again to match the table.
            given << (out ? out->host().toUpper() : QStringLiteral("-"));
        } else {
            given << (gate.take(at, link(step)) ? QStringLiteral("yes") : QStringLiteral("no"));
        }
    }
    QCOMPARE(given, results);
}

// No application object is created: the tests need neither events nor a display.
QTEST_APPLESS_MAIN(TestArchiveLinks)
#include "test_archivelinks.moc"
