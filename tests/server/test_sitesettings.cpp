/*
 * Checks how the site's address, referer and lock name come about: compiled values, replaced by
 * environment variables where these are set and valid. parseServerAddress is tested on its own and
 * then helps to judge what SiteSettings::fromEnvironment returns. The environment is shared by the
 * whole process, so the variables a test sets have to be gone before the next one starts.
 */
#include "server/sitesettings.h"

#include <QtTest>

using namespace lumora;

class TestSiteSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void serverAddresses_data();
    void serverAddresses();
    void compiledDefaults();
    void environmentOverrides();
    void invalidServerAddressKeepsDefault();
};

// Qt Test calls this by its name after each test function, also after a failed one. Without it the
// values set in environmentOverrides would leak into the tests that run later.
void TestSiteSettings::cleanup()
{
    qunsetenv("LUMORA_BASE_URL");
    qunsetenv("LUMORA_SERVER_ADDRESS");
    qunsetenv("LUMORA_REFERER");
}

void TestSiteSettings::serverAddresses_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("port");

    // An address without a port gets port 80.
    QTest::newRow("address") << QByteArray("192.168.1.20") << true << QByteArray("192.168.1.20")
                             << 80;
    QTest::newRow("with port") << QByteArray("127.0.0.1:8470") << true << QByteArray("127.0.0.1")
                               << 8470;
    // 65535 is the last port accepted; 65536 and 0 are refused below.
    QTest::newRow("highest port") << QByteArray("10.0.0.1:65535") << true << QByteArray("10.0.0.1")
                                  << 65535;
    // Names are refused, even localhost: the host has to be four numbers from 0 to 255.
    QTest::newRow("host name") << QByteArray("localhost") << false << QByteArray() << 0;
    QTest::newRow("three parts") << QByteArray("10.0.1") << false << QByteArray() << 0;
    QTest::newRow("part too big") << QByteArray("10.0.0.256") << false << QByteArray() << 0;
    QTest::newRow("empty part") << QByteArray("10..0.1") << false << QByteArray() << 0;
    QTest::newRow("port 0") << QByteArray("10.0.0.1:0") << false << QByteArray() << 0;
    QTest::newRow("port too big") << QByteArray("10.0.0.1:65536") << false << QByteArray() << 0;
    QTest::newRow("empty port") << QByteArray("10.0.0.1:") << false << QByteArray() << 0;
    // Blanks are not trimmed; one at the end spoils the whole text.
    QTest::newRow("blank") << QByteArray("10.0.0.1 ") << false << QByteArray() << 0;
    QTest::newRow("empty") << QByteArray() << false << QByteArray() << 0;
}

void TestSiteSettings::serverAddresses()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(QByteArray, host);
    QFETCH(int, port);

    const auto address = parseServerAddress(text);
    QCOMPARE(address.has_value(), ok);
    // Refused rows carry an empty host and port 0 only as fillers, and there is no address to
    // compare.
    if (ok) {
        QCOMPARE(address->host, host);
        QCOMPARE(address->port, port);
    }
}

void TestSiteSettings::compiledDefaults()
{
    const SiteSettings settings = SiteSettings::fromEnvironment();
    QCOMPARE(settings.baseUrl, QByteArray(COMPILED_BASE_URL));
    QCOMPARE(settings.referer, QByteArray(COMPILED_REFERER));
    QCOMPARE(settings.instanceLockName, QStringLiteral(COMPILED_LOCK_NAME));
    const auto address = parseServerAddress(COMPILED_SERVER_ADDRESS);
    QVERIFY(address.has_value());
    QCOMPARE(settings.serverHost, address->host);
    QCOMPARE(settings.serverPort, address->port);
    QVERIFY(settings.baseUrl.contains("://"));
    // Paths are appended with their own leading slash, so one at the end here would give two.
    QVERIFY(!settings.baseUrl.endsWith('/'));
    // A default site on this machine is named by the number its socket
    // listens on: a name could lead to another address (::1) first.
    if (address->host.startsWith("127.")) {
        // The port is always written out, so a default on port 80 must be named with ":80" too.
        const QByteArray site = "http://" + address->host + ':' + QByteArray::number(address->port);
        QCOMPARE(settings.baseUrl, site);
        // The slash ends the port: without it, port 8470 would also match a referer on 84700.
        QVERIFY(settings.referer.startsWith(site + '/'));
    }
}

void TestSiteSettings::environmentOverrides()
{
    // The slash at the end is expected to be dropped. Port 8080 does not pass over to serverPort
    // either, which comes from the address alone and is 80 here.
    qputenv("LUMORA_BASE_URL", "http://weather.example:8080/");
    qputenv("LUMORA_SERVER_ADDRESS", "10.1.2.3");
    qputenv("LUMORA_REFERER", "http://weather.example/lumora.html");

    const SiteSettings settings = SiteSettings::fromEnvironment();
    QCOMPARE(settings.baseUrl, QByteArray("http://weather.example:8080"));
    QCOMPARE(settings.serverHost, QByteArray("10.1.2.3"));
    QCOMPARE(settings.serverPort, 80);
    QCOMPARE(settings.referer, QByteArray("http://weather.example/lumora.html"));
    // Stays at the compiled name while the other values are replaced.
    QCOMPARE(settings.instanceLockName, QStringLiteral(COMPILED_LOCK_NAME));
}

void TestSiteSettings::invalidServerAddressKeepsDefault()
{
    qputenv("LUMORA_SERVER_ADDRESS", "weather.example:80");
    // Has to come before the call that warns. The test also fails if the warning never arrives, so
    // a silent fallback would be noticed.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("weather.example:80"));
    const SiteSettings settings = SiteSettings::fromEnvironment();
    const SiteSettings defaults = SiteSettings::compiledDefaults();
    QCOMPARE(settings.serverHost, defaults.serverHost);
    QCOMPARE(settings.serverPort, defaults.serverPort);
}

QTEST_GUILESS_MAIN(TestSiteSettings)
#include "test_sitesettings.moc"
