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
    void loadsOffLoopbackNeedNoCheck_data();
    void loadsOffLoopbackNeedNoCheck();
};

void TestArchiveLinks::routes_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("clicked");
    QTest::addColumn<bool>("mainFrame");
    QTest::addColumn<LinkRoute>("route");

    const QString site = QStringLiteral("http://localhost:8470/archive.php?varos=E&ev=2005");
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
    row("port 80 written out", "http://site.example:80/a", true, true, LinkRoute::InTab,
        QStringLiteral("http://site.example/archive.php"));
    row("a frame's empty page", "about:blank", false, false, LinkRoute::InTab);
    // Another host, port or scheme is another site: a click opens it in the
    // user's browser; nothing else takes it anywhere.
    row("another host, clicked", "http://example.org/", true, true, LinkRoute::UserBrowser);
    row("another host over https, clicked", "https://example.org/x?y=1", true, true,
        LinkRoute::UserBrowser);
    row("another port, clicked", "http://localhost:8471/", true, true, LinkRoute::UserBrowser);
    row("https on the site's host, clicked", "https://localhost:8470/", true, true,
        LinkRoute::UserBrowser);
    row("a host ending like the site's", "http://evillocalhost:8470/", true, true,
        LinkRoute::UserBrowser);
    row("another host, redirected or by a script", "http://example.org/", false, true,
        LinkRoute::Refused);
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
    // When a person acted (ms; -1: never), then when links ask to go out,
    // and which of them may.
    QTest::addColumn<qint64>("actedAt");
    QTest::addColumn<QList<qint64>>("asks");
    QTest::addColumn<QList<bool>>("allowed");
    using Times = QList<qint64>;
    using Answers = QList<bool>;
    QTest::newRow("no person at all") << qint64(-1) << Times { 10, 20 } << Answers { false, false };
    QTest::newRow("one link at once after a click")
        << qint64(100) << Times { 150 } << Answers { true };
    QTest::newRow("a second link for the same click")
        << qint64(100) << Times { 150, 160, 170 } << Answers { true, false, false };
    QTest::newRow("a link a second after the click")
        << qint64(100) << Times { 1100 } << Answers { true };
    QTest::newRow("a link more than a second after the click")
        << qint64(100) << Times { 1101 } << Answers { false };
    QTest::newRow("a link before the click") << qint64(100) << Times { 99 } << Answers { false };
}

void TestArchiveLinks::personsActions()
{
    QFETCH(qint64, actedAt);
    QFETCH(QList<qint64>, asks);
    QFETCH(QList<bool>, allowed);
    lumora::UserActionGate gate;
    if (actedAt >= 0)
        gate.acted(actedAt);
    QList<bool> answers;
    for (const qint64 at : asks)
        answers.append(gate.take(at));
    QCOMPARE(answers, allowed);
}

void TestArchiveLinks::loadsOffLoopbackNeedNoCheck_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("a data address") << QStringLiteral("data:text/html,x");
    QTest::newRow("the engine's empty page") << QStringLiteral("about:blank");
    QTest::newRow("an address off this machine") << QStringLiteral("http://192.0.2.10:8470/x");
}

// Whatever listens here, these go to no socket on loopback.
void TestArchiveLinks::loadsOffLoopbackNeedNoCheck()
{
    QFETCH(QString, url);
    QVERIFY(lumora::archiveLoadProblem(QUrl(url), {}, 0, 1000).isEmpty());
}

QTEST_APPLESS_MAIN(TestArchiveLinks)
#include "test_archivelinks.moc"
