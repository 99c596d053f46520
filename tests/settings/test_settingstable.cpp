// The settings held before the settings tab is made (the window makes it
// when it is first shown, so a start-up loads into these): they start as
// the tab is designed, and a load limits the refresh interval to what the
// spin edit can show, as the spin edit itself would. Links the core alone.

#include "base/messageboxes.h"
#include "settings/registrystore.h"
#include "settings/settingsform.h"
#include "settings/settingsio.h"
#include "support/storecontent.h"

#include <QTemporaryDir>
#include <QtTest>

#include <climits>

using namespace lumora;
using namespace lumora::test;

namespace {

class NoBoxes : public MessageBoxes
{
public:
    void error(const QString &) override { }
    void information(const QString &) override { }
    Answer question(const QString &) override { return Answer::No; }
};

} // namespace

class TestSettingsTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void designedBeforeTheTab();
    void intervalLimitedOnLoad_data();
    void intervalLimitedOnLoad();
};

void TestSettingsTable::designedBeforeTheTab()
{
    using Flag = SettingsForm::Flag;
    using Text = SettingsForm::Text;
    using List = SettingsForm::List;
    const SettingsValues values;
    // Proxy and rotation clear, every map ticked for download.
    QCOMPARE(values.flag(Flag::UseProxy), false);
    QCOMPARE(values.flag(Flag::Var), false);
    for (const MapRow &map : kMapRows)
        QVERIFY2(values.flag(mapFlag(map.kind)), map.settingsKey);
    for (const Text text : { Text::Longitude, Text::Latitude, Text::ProxyServer, Text::ProxyPort })
        QCOMPARE(values.text(text), QString());
    QCOMPARE(values.index(List::Location), -1);
    QCOMPARE(values.index(List::Wallpaper), -1);
    // "Kikapcsolva", the three maps, "Minden frissítéskor más".
    QCOMPARE(values.count(List::Wallpaper), 5);
    QCOMPARE(values.interval(), 0);
    QVERIFY(!values.applyEnabled());
    QVERIFY(!values.coordinateFieldsOpen());
}

void TestSettingsTable::intervalLimitedOnLoad_data()
{
    QTest::addColumn<int>("stored"); // units of 5 minutes
    QTest::addColumn<int>("minutes"); // what the spin edit would show
    QTest::newRow("3 shows 15") << 3 << 15;
    QTest::newRow("13107 shows 65535") << 13107 << 65535;
    QTest::newRow("13108 shows 65535") << 13108 << 65535;
    QTest::newRow("largest shows 65535") << INT_MAX << 65535;
    QTest::newRow("negative shows 0") << -1 << 0;
    QTest::newRow("smallest shows 0") << INT_MIN << 0;
}

void TestSettingsTable::intervalLimitedOnLoad()
{
    QFETCH(int, stored);
    QFETCH(int, minutes);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Lumora.reg"));
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(storeContent(0, stored));
    }
    SettingsValues values;
    qint32 autoUpdateInterval = 0;
    NoBoxes boxes;
    RegistryStore store(file, {});
    loadSettings(
        store, values, autoUpdateInterval, boxes,
        [](const QByteArray &, std::optional<qint32>) { QFAIL("no proxy is stored"); }, [] {});
    QCOMPARE(values.interval(), minutes);
    QCOMPARE(autoUpdateInterval, stored); // the refresh uses what is stored
}

QTEST_MAIN(TestSettingsTable)
#include "test_settingstable.moc"
