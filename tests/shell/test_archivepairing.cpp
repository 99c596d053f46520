// The archive asks for the city it shows: whatever order the city list is
// kept in between starts, each entry of the archive's list sends its own
// coordinate string when "Letöltés" is pressed, and the list shows the
// cities in the location list's order.
#include "archive/archiveview.h"
#include "base/conversions.h"
#include "formharness.h"
#include "locations/citylist.h"
#include "settings/settingstab.h"
#include "shell/tabcontrol.h"
#include "support/timing.h"

#include <QComboBox>
#include <QPushButton>
#include <QtTest>

using namespace lumora;
using namespace lumora::test;

namespace {

// Five cities in file order, each with its coordinate string. The strings
// sort byte by byte the other way round from the names in Hungarian order
// (Cegléd, Csongrád, Eger, Érd, Zirc), so no city could be paired with its
// own string by sorting the two columns apart.
struct City
{
    QString name;
    QByteArray coords;
};
const QList<City> kCities {
    { QStringLiteral("Zirc"), "a_300_230" },
    { QStringLiteral("Érd"), "b_400_250" },
    { QStringLiteral("Csongrád"), "d_520_380" },
    { QStringLiteral("Eger"), "c_500_200" },
    { QStringLiteral("Cegléd"), "e_487_345" },
};

QByteArray cityFile()
{
    QByteArray names = "[VAROS]\n";
    QByteArray coords = "[KOORD]\n";
    for (qsizetype i = 0; i < kCities.size(); ++i) {
        names += QByteArray::number(i) + '=' + toCp1250(kCities[i].name) + '\n';
        coords += QByteArray::number(i) + '=' + kCities[i].coords + '\n';
    }
    return "[OPTIONS]\nVarosokSzama=" + QByteArray::number(kCities.size()) + '\n' + names + coords;
}

QByteArray coordsOf(const QString &name)
{
    for (const City &city : kCities)
        if (city.name == name)
            return city.coords;
    return {};
}

QStringList entries(const QComboBox *list, int count)
{
    QStringList shown;
    for (int i = 0; i < count; ++i)
        shown << list->itemText(i);
    return shown;
}

} // namespace

class TestArchivePairing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void eachEntrySendsItsOwnCity_data();
    void eachEntrySendsItsOwnCity();

private:
    QList<QByteArray> archiveTargets() const;

    std::unique_ptr<DemoSite> m_site;
};

void TestArchivePairing::initTestCase()
{
    m_site = std::make_unique<DemoSite>();
    QVERIFY(m_site->isRunning());
}

QList<QByteArray> TestArchivePairing::archiveTargets() const
{
    QList<QByteArray> pages;
    for (const auto &request : m_site->requests())
        if (request.target.startsWith("/archive.php?"))
            pages << request.target;
    return pages;
}

void TestArchivePairing::eachEntrySendsItsOwnCity_data()
{
    QTest::addColumn<QByteArray>("keptOrder"); // the cache's order line; empty: no cache
    QTest::addColumn<QStringList>("shown"); // the lists' order then
    const QStringList collation { QStringLiteral("Cegléd"), QStringLiteral("Csongrád"),
        QStringLiteral("Eger"), QStringLiteral("Érd"), QStringLiteral("Zirc") };
    QTest::newRow("no cache") << QByteArray() << collation;
    QTest::newRow("a cache in collation order") << QByteArray("4 2 3 1 0") << collation;
    // A valid order, though no collation's: the file's own.
    QTest::newRow("a cache in another valid order")
        << QByteArray("0 1 2 3 4")
        << QStringList { QStringLiteral("Zirc"), QStringLiteral("Érd"), QStringLiteral("Csongrád"),
               QStringLiteral("Eger"), QStringLiteral("Cegléd") };
}

void TestArchivePairing::eachEntrySendsItsOwnCity()
{
    QFETCH(QByteArray, keptOrder);
    QFETCH(QStringList, shown);
    FormHarness harness(m_site->localhostUrl(), m_site->serverAddress());
    harness.services.cityListPath = harness.dir.filePath(QStringLiteral("varosok.ini"));
    FormHarness::writeFile(harness.services.cityListPath, cityFile());
    harness.services.cityOrderCache = harness.dir.filePath(QStringLiteral("cache/varosok.order"));
    if (!keptOrder.isEmpty()) {
        // The cache a start made, its order then set as the row has it.
        LoadCityList(harness.services.cityListPath, harness.services.cityOrderCache);
        QFile file(harness.services.cityOrderCache);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = file.readAll().split('\n');
        file.close();
        QVERIFY(lines.size() >= 2);
        lines[lines.size() - 2] = keptOrder;
        FormHarness::writeFile(harness.services.cityOrderCache, lines.join('\n'));
    }

    TForm1 &window = harness.create();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.TabControl1->tabButton(3), Qt::LeftButton);
    ArchiveView *archive = window.archiveView();
    QComboBox *list = archive->ComboBox1();
    QCOMPARE(list->count(), kCities.size());
    // Both city lists show the cities in the kept order.
    QCOMPARE(entries(list, list->count()), shown);
    QCOMPARE(entries(window.settingsTab()->ComboBox2(), list->count()), shown);

    auto *button = archive->findChild<QPushButton *>(QStringLiteral("Button3"));
    QVERIFY(button);
    QTRY_VERIFY_WITH_TIMEOUT(button->isVisible() && button->isEnabled(), scaledMs(10000));
    for (int i = 0; i < list->count(); ++i) {
        list->setCurrentIndex(i);
        const qsizetype before = archiveTargets().size();
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(archiveTargets().size(), before + 1, scaledMs(60000));
        const QByteArray target = archiveTargets().constLast();
        const QByteArray expected = "/archive.php?varos=" + coordsOf(list->itemText(i)) + '&';
        QVERIFY2(target.startsWith(expected),
            qPrintable(list->itemText(i) + QStringLiteral(": ") + QString::fromLatin1(target)));
    }
    QVERIFY2(harness.boxes.errors.isEmpty(), qPrintable(harness.boxes.errors.join(u'\n')));
}

QTEST_MAIN(TestArchivePairing)
#include "test_archivepairing.moc"
