/*
 * Checks the rules that hold the archive's browser to its own site: how a host is read, which
 * requests belong to the site's origin, and which loopback endpoints the engine may connect to.
 * Each test is a table whose rows run through one short body. connectionOrigin turns a site's URL
 * into the origin that both the request check and ArchiveConnection take. Addresses found by name
 * lookup are given as data in the rows.
 */
#include "archive/archiverequests.h"

#include <QTest>

using lumora::ArchiveConnection;
using lumora::connectionOrigin;

using Endpoints = QList<std::pair<QHostAddress, int>>;

class TestArchiveRequests : public QObject
{
    Q_OBJECT

private slots:
    void hostsAsTheEngineReadsThem_data();
    void hostsAsTheEngineReadsThem();
    void onlyTheSitesOrigin_data();
    void onlyTheSitesOrigin();
    void loopbackFromTheHostAlone_data();
    void loopbackFromTheHostAlone();
    void whereTheEngineConnects_data();
    void whereTheEngineConnects();
};

void TestArchiveRequests::hostsAsTheEngineReadsThem_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("read");
    // The host is a QString because some rows hold letters outside Latin-1; the expected readings
    // are plain ASCII.
    const auto row = [](const char *name, const QString &host, const char *read) {
        QTest::newRow(name) << host << QString::fromLatin1(read);
    };
    row("capitals", QStringLiteral("LOCALHOST"), "localhost");
    // The dot is kept for names but dropped for IPv4 addresses, as the rows with a trailing dot
    // below show.
    row("a name keeps its trailing dot", QStringLiteral("localhost."), "localhost.");
    row("IPv4 as one decimal number", QStringLiteral("2130706433"), "127.0.0.1");
    // 0x7f000001 holds the four bytes 7f, 00, 00, 01, that is 127, 0, 0, 1.
    row("IPv4 as one hexadecimal number", QStringLiteral("0x7f000001"), "127.0.0.1");
    row("IPv4 in two parts, hexadecimal", QStringLiteral("0x7f.1"), "127.0.0.1");
    // In a short form the last part fills the bytes that are left: here 1 covers three of them and
    // gives 0.0.1.
    row("IPv4 in two parts", QStringLiteral("127.1"), "127.0.0.1");
    // A leading zero marks octal: 0177 is 1 * 64 + 7 * 8 + 7 = 127.
    row("IPv4 in octal", QStringLiteral("0177.0.0.1"), "127.0.0.1");
    row("IPv4 with a trailing dot", QStringLiteral("127.0.0.1."), "127.0.0.1");
    row("IPv4 in two parts with a trailing dot", QStringLiteral("127.1."), "127.0.0.1");
    // The brackets go and the zeros are shortened, so different spellings of one address compare
    // equal.
    row("IPv6 in brackets, written long", QStringLiteral("[0:0:0::1]"), "::1");
    row("IPv6 without brackets", QStringLiteral("0::1"), "::1");
    row("IPv4-mapped IPv6, as the engine writes it", QStringLiteral("[::ffff:7f00:1]"),
        "::ffff:127.0.0.1");
    // %6c is "l" and %6f is "o": escapes are decoded before the host is read.
    row("percent escapes", QStringLiteral("%6c%6fcalhost"), "localhost");
    row("full-width letters", QStringLiteral("ＬＯＣＡＬＨＯＳＴ"), "localhost");
    // The full stops are mapped to dots first, and only then is the host recognised as IPv4. In
    // the other order it would pass for a name.
    row("ideographic full stops", QStringLiteral("127。0。0。1"), "127.0.0.1");
    // International names come out in their ASCII (Punycode) form, with the capital lowered.
    row("an international name", QStringLiteral("Bücher.example"), "xn--bcher-kva.example");
    row("a blank", QStringLiteral("a b"), "");
    row("nothing", QString(), "");
}

void TestArchiveRequests::hostsAsTheEngineReadsThem()
{
    QFETCH(QString, host);
    QFETCH(QString, read);
    QCOMPARE(lumora::engineHost(host), read);
}

void TestArchiveRequests::onlyTheSitesOrigin_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    const QString demo = QStringLiteral("http://127.0.0.1:8470/archive.php?varos=E&ev=2005");
    // Rows that name no site are checked against the demo site on port 8470.
    const auto row = [&](const char *name, const char *url, bool allowed,
                         const QString &site = QString()) {
        QTest::newRow(name) << (site.isEmpty() ? demo : site) << QString::fromUtf8(url) << allowed;
    };
    // The site's own origin, however written.
    row("the page", "http://127.0.0.1:8470/archive.php?varos=E&ev=2006", true);
    row("a picture of the site", "http://127.0.0.1:8470/kep.php?x=1", true);
    row("the site's address as one number", "http://2130706433:8470/x", true);
    row("the site's address with a trailing dot", "http://127.0.0.1.:8470/x", true);
    // ws counts as http here, and wss below is refused just as https is.
    row("a WebSocket to the site", "ws://127.0.0.1:8470/socket", true);
    // Whatever needs no connection.
    row("data", "data:image/png;base64,AAAA", true);
    row("the engine's empty page", "about:blank", true);
    row("a frame's own document", "about:srcdoc", true);
    // A blob's origin is the URL after "blob:". Here it is the site's; the blob on port 8471
    // further down is refused.
    row("a blob of the site", "blob:http://127.0.0.1:8470/1b4f0e98", true);
    // Everything else, on this machine or off it.
    row("another port of loopback", "http://127.0.0.1:8471/img", false);
    // No port means 80 for http, which is not the site's 8470.
    row("port 80 of the site's address", "http://127.0.0.1/img", false);
    row("another loopback address", "http://127.0.0.2:8470/img", false);
    row("https to the site's port", "https://127.0.0.1:8470/", false);
    row("a secure WebSocket", "wss://127.0.0.1:8470/socket", false);
    row("localhost on the site's port", "http://localhost:8470/", false);
    row("localhost. on the site's port", "http://localhost.:8470/dot", false);
    row("IPv6 loopback on the site's port", "http://[::1]:8470/", false);
    // The mapped form reaches the same IPv4 address, yet it is a different host and so a different
    // origin.
    row("the mapped site address", "http://[::ffff:7f00:1]:8470/", false);
    row("the unspecified address", "http://0.0.0.0:8470/", false);
    row("a name never looked up", "http://never-answers.example/dot.png", false);
    row("a blob of another origin", "blob:http://127.0.0.1:8471/1b4f0e98", false);
    row("a file", "file:///etc/passwd", false);
    row("the engine's pages", "chrome://gpu", false);
    row("another about page", "about:config", false);
    row("ftp on the site's address", "ftp://127.0.0.1:8470/", false);
    // Unlike a blob, this is refused although the URL inside it is the site's.
    row("the file system scheme", "filesystem:http://127.0.0.1:8470/temporary/x", false);
    // A site named in capitals, and one on the default port.
    const QString named = QStringLiteral("http://LOCALHOST:8470/archive.php");
    // The site's own URL is normalised as well, so capitals on either side make no difference.
    row("localhost, the site in capitals", "http://localhost:8470/", true, named);
    row("localhost. beside localhost", "http://localhost.:8470/", false, named);
    row("127.0.0.1 beside localhost", "http://127.0.0.1:8470/", false, named);
    const QString plain = QStringLiteral("http://site.example/archive.php");
    row("the default port written out", "http://site.example:80/a", true, plain);
    row("the host in capitals", "http://SITE.example/a", true, plain);
    row("another port of the site's host", "http://site.example:8080/a", false, plain);
    row("a name under the site's", "http://a.site.example/a", false, plain);
    // No site yet: nothing at all.
    row("no site", "http://127.0.0.1:8470/", false, QStringLiteral("about:blank"));
}

void TestArchiveRequests::onlyTheSitesOrigin()
{
    QFETCH(QString, site);
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    // The site goes through connectionOrigin first; about:blank has no host, and with such a site
    // even a loopback URL is refused.
    QCOMPARE(lumora::isArchiveSiteRequest(connectionOrigin(QUrl(site)), QUrl(url)), allowed);
}

void TestArchiveRequests::loopbackFromTheHostAlone_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QStringList>("targets");
    // The lists are compared in order, so IPv4 must come before IPv6.
    const QStringList both { QStringLiteral("127.0.0.1"), QStringLiteral("::1") };
    const auto row = [](const char *name, const char *host, const QStringList &targets) {
        QTest::newRow(name) << QString::fromLatin1(host) << targets;
    };
    row("127.0.0.1", "127.0.0.1", { QStringLiteral("127.0.0.1") });
    row("one decimal number", "2130706433", { QStringLiteral("127.0.0.1") });
    // The whole of 127/8 is loopback, and the address is kept as it is, not replaced by 127.0.0.1.
    row("another address of 127/8", "127.0.0.2", { QStringLiteral("127.0.0.2") });
    row("::1 in brackets", "[::1]", { QStringLiteral("::1") });
    // A connection to a mapped address is made over IPv4, so the target is given in that form.
    row("the mapped 127.0.0.1", "::ffff:127.0.0.1", { QStringLiteral("127.0.0.1") });
    // Connecting to the unspecified address can reach this machine, so it counts as loopback of
    // its own family.
    row("the unspecified IPv4 address", "0.0.0.0", { QStringLiteral("127.0.0.1") });
    row("the unspecified IPv6 address", "[::]", { QStringLiteral("::1") });
    // The name may lead to either family, so both addresses are given without a lookup.
    row("localhost", "localhost", both);
    row("localhost with a trailing dot", "localhost.", both);
    row("localhost in capitals", "LOCALHOST", both);
    row("a name under localhost", "a.localhost.", both);
    row("an address off this machine", "192.0.2.10", {});
    // Only the whole last label counts: a.localhost. matches, while localhost.example and
    // evillocalhost do not.
    row("a name that starts like localhost", "localhost.example", {});
    row("a name that ends like localhost", "evillocalhost", {});
}

void TestArchiveRequests::loopbackFromTheHostAlone()
{
    QFETCH(QString, host);
    QFETCH(QStringList, targets);
    QStringList given;
    // The host is passed as written; loopbackTargetsOf itself copes with brackets, capitals and
    // number forms.
    for (const QHostAddress &address : lumora::loopbackTargetsOf(host))
        given << address.toString();
    QCOMPARE(given, targets);
}

void TestArchiveRequests::whereTheEngineConnects_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QStringList>("siteAddresses"); // as looked up beforehand
    // An empty host stands for no proxy.
    QTest::addColumn<QByteArray>("proxyHost");
    QTest::addColumn<QStringList>("proxyAddresses");
    QTest::addColumn<QStringList>("endpoints");
    const QStringList none;
    const QString demo = QStringLiteral("http://127.0.0.1:8470/archive.php");
    const QString named = QStringLiteral("http://site.example/archive.php");
    QTest::newRow("the site on loopback, no proxy")
        << demo << none << QByteArray() << none << QStringList { "127.0.0.1:8470" };
    // The engine may go straight to loopback or through the proxy: both.
    QTest::newRow("the site on loopback, a proxy on loopback")
        << demo << none << QByteArray("127.0.0.1") << none
        << QStringList { "127.0.0.1:8470", "127.0.0.1:3128" };
    // The site gives one endpoint for each loopback family, both on its own port; the proxy lies
    // off this machine and adds none.
    QTest::newRow("the site at localhost., a proxy off loopback")
        << QStringLiteral("http://localhost.:8470/") << none << QByteArray("192.0.2.1") << none
        << QStringList { "127.0.0.1:8470", "::1:8470" };
    // The site has no looked-up address here, so only the proxy's endpoint appears.
    QTest::newRow("a named site through a proxy on loopback")
        << named << none << QByteArray("127.0.0.1") << none << QStringList { "127.0.0.1:3128" };
    QTest::newRow("a named site through a proxy at localhost.")
        << named << none << QByteArray("localhost.") << none
        << QStringList { "127.0.0.1:3128", "::1:3128" };
    QTest::newRow("a named site through a named proxy looked up to loopback")
        << named << QStringList { "192.0.2.5" } << QByteArray("proxy.lan")
        << QStringList { "192.0.2.7", "127.0.0.1" } << QStringList { "127.0.0.1:3128" };
    QTest::newRow("a named site looked up to loopback, no proxy")
        << named << QStringList { "192.0.2.5", "127.0.1.1" } << QByteArray() << none
        << QStringList { "127.0.1.1:80" };
    QTest::newRow("a named site off loopback, no proxy")
        << named << QStringList { "192.0.2.5" } << QByteArray() << none << QStringList {};
    QTest::newRow("a named site through a proxy off loopback")
        << named << none << QByteArray("192.0.2.1") << none << QStringList {};
    QTest::newRow("no site yet") << QStringLiteral("about:blank") << none << QByteArray() << none
                                 << QStringList {};
}

void TestArchiveRequests::whereTheEngineConnects()
{
    QFETCH(QString, site);
    QFETCH(QStringList, siteAddresses);
    QFETCH(QByteArray, proxyHost);
    QFETCH(QStringList, proxyAddresses);
    QFETCH(QStringList, endpoints);
    ArchiveConnection connection;
    connection.site = connectionOrigin(QUrl(site));
    for (const QString &address : siteAddresses)
        connection.siteAddresses << QHostAddress(address);
    connection.proxyHost = proxyHost;
    // Set for every row, even without a proxy: the port alone must not add an endpoint.
    connection.proxyPort = 3128;
    for (const QString &address : proxyAddresses)
        connection.proxyAddresses << QHostAddress(address);
    QStringList given;
    for (const auto &[address, port] : lumora::loopbackEndpoints(connection))
        given << address.toString() + u':' + QString::number(port);
    // Order counts here too: the site's endpoints come before the proxy's.
    QCOMPARE(given, endpoints);
}

QTEST_APPLESS_MAIN(TestArchiveRequests)
#include "test_archiverequests.moc"
