/*
 * Loads stored settings into the settings tab and checks which controls, fields, message boxes and
 * proxy calls the load has touched. Each test prepares a store file through the fixture, runs the
 * load and compares the failure message, which is empty on success. observe() turns the visible
 * state into a list of strings in load order. Because a load stops at the first value it cannot
 * read, that list splits into a loaded front and an untouched tail, and the failure tests are
 * built on this.
 */
#include "settingsfixture.h"

#include <QtTest>

using namespace lumora;
using namespace lumora::test;

namespace {

// What a load touches, in load order; each entry shows one control, field,
// message box or proxy call.
QStringList observe(SettingsFixture &f)
{
    // The position of an entry matters: the failure tests use it as an index, for example 5 for
    // the message boxes, 6 for FirstRun and 14 for the proxy. A new entry in the middle shifts
    // their numbers.
    SettingsTab &tab = f.tab;
    QString firstRun = QStringLiteral("missing");
    try {
        // FirstRun is read from the file through a separate store, because the load writes this
        // value back and has no control for it. If it cannot be read, the entry stays "missing".
        RegistryStore store(f.file, {});
        store.openKey(QStringLiteral("\\SOFTWARE\\Kovrin Software\\Lumora"), false);
        firstRun = QString::number(store.readInteger(QStringLiteral("FirstRun")));
    } catch (const Failure &) {
    }
    return { QStringLiteral("ComboBox2 %1").arg(tab.ComboBox2()->currentIndex()),
        QStringLiteral("EditSzel %1").arg(tab.EditSzel()->text()),
        QStringLiteral("EditHossz %1").arg(tab.EditHossz()->text()),
        QStringLiteral("interval %1, spin %2").arg(f.interval).arg(tab.CSpinEdit1()->text()),
        QStringLiteral("ComboBox3 %1").arg(tab.ComboBox3()->currentIndex()),
        QStringLiteral("boxes %1").arg(f.boxes.shown.join(u'|')),
        QStringLiteral("FirstRun %1").arg(firstRun),
        QStringLiteral("CheckBox1 %1").arg(tab.CheckBox1()->isChecked()),
        QStringLiteral("Edit11 %1").arg(tab.Edit11()->text()),
        QStringLiteral("Edit12 %1").arg(tab.Edit12()->text()),
        QStringLiteral("CheckDlHom %1").arg(tab.CheckDlHom()->isChecked()),
        QStringLiteral("CheckDlLumora %1").arg(tab.CheckDlLumora()->isChecked()),
        QStringLiteral("CheckDlSzel %1").arg(tab.CheckDlSzel()->isChecked()),
        QStringLiteral("CheckBoxVar %1").arg(tab.CheckBoxVar()->isChecked()),
        QStringLiteral("proxy %1").arg(f.proxy.join(u'|')) };
}

} // namespace

class TestSettingsLoad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Fixes the decimal separator, so that texts such as 46.25 do not depend on the locale of the
    // machine; cleanup() takes the setting back after each test or row.
    void init() { setUserDecimalSeparatorForTesting(QChar('.')); }
    void cleanup() { setUserDecimalSeparatorForTesting(std::nullopt); }

    void loadsEveryValue();
    void failureCutOff_data();
    void failureCutOff();
    void firstRunWriteFails();
    void neitherFileNothingApplied();
    void firstRunNoticeOnce();
    void missingServerAndPortReadEmpty();
    void cityLocationSkipsCoordinates_data();
    void cityLocationSkipsCoordinates();
    void storedIntervalShownTimesFive_data();
    void storedIntervalShownTimesFive();
    void selectingEntriesRaisesNoChange();
    void clearedUseRemovesProxy();
};

void TestSettingsLoad::loadsEveryValue()
{
    SettingsFixture f;
    f.writeStore(storeFile(storedEntries()));
    QCOMPARE(f.load(), QString());
    // The stored FirstRun is set, so the load shows the notice and then saves the flag as 0. The
    // interval is kept as stored, 3, and shown times five, 15.
    QCOMPARE(observe(f),
        QStringList({ "ComboBox2 2", "EditSzel 46.25", "EditHossz 20.5", "interval 3, spin 15",
            "ComboBox3 3", "boxes information: " + kFirstRunNotice, "FirstRun 0", "CheckBox1 1",
            "Edit11 proxy.example.hu", "Edit12 8080", "CheckDlHom 0", "CheckDlLumora 0",
            "CheckDlSzel 0", "CheckBoxVar 1", "proxy apply proxy.example.hu:8080" }));
    // The loaded fields raised their change events.
    QVERIFY(f.tab.Button4()->isEnabled());
}

void TestSettingsLoad::failureCutOff_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("value"); // empty: the value is missing
    QTest::addColumn<QString>("message");
    // This equals the index in observe() of the first entry that the load does not reach.
    QTest::addColumn<int>("applied"); // observations that carry stored values
    const auto missing = [](const char *name) {
        return QStringLiteral("Failed to get data for '%1'").arg(QLatin1String(name));
    };
    const auto type = [](const char *name) {
        return QStringLiteral("Invalid data type for '%1'").arg(QLatin1String(name));
    };
    QTest::newRow("LocationIndex missing")
        << "LocationIndex" << QByteArray() << missing("LocationIndex") << 0;
    QTest::newRow("Szel missing") << "Szel" << QByteArray() << missing("Szel") << 1;
    // A dword has four bytes where a real needs eight; it fits but has the wrong type, hence the
    // type message.
    QTest::newRow("Szel a dword") << "Szel" << QByteArray("dword:2f") << type("Szel") << 1;
    QTest::newRow("Hossz missing") << "Hossz" << QByteArray() << missing("Hossz") << 2;
    QTest::newRow("interval missing")
        << "AutoUpdateInterval" << QByteArray() << missing("AutoUpdateInterval") << 3;
    QTest::newRow("interval a text")
        << "AutoUpdateInterval" << QByteArray("\"6\"") << type("AutoUpdateInterval") << 3;
    QTest::newRow("Wallpaper missing") << "Wallpaper" << QByteArray() << missing("Wallpaper") << 4;
    // The flag is read before the notice is shown, so without it not even the message box appears.
    QTest::newRow("FirstRun missing") << "FirstRun" << QByteArray() << missing("FirstRun") << 5;
    // Eight bytes are too long for the four of a flag, so the message is the one for data that
    // cannot be fetched, not the one for a wrong type.
    QTest::newRow("FirstRun 8 bytes") << "FirstRun" << realValue(1) << missing("FirstRun") << 5;
    // The count goes from 5 to 7 because a readable FirstRun settles two entries at once, the
    // notice and the flag saved as 0.
    QTest::newRow("Use missing") << "Use" << QByteArray() << missing("Use") << 7;
    QTest::newRow("Server a dword") << "Server" << QByteArray("dword:1") << type("Server") << 8;
    QTest::newRow("Port a dword") << "Port" << QByteArray("dword:1") << type("Port") << 9;
    QTest::newRow("Hoterkep missing") << "Hoterkep" << QByteArray() << missing("Hoterkep") << 10;
    QTest::newRow("Lumora missing") << "Lumora" << QByteArray() << missing("Lumora") << 11;
    QTest::newRow("Szelterkep missing")
        << "Szelterkep" << QByteArray() << missing("Szelterkep") << 12;
    QTest::newRow("Var missing") << "Var" << QByteArray() << missing("Var") << 13;
    QTest::newRow("Var a text") << "Var" << QByteArray("\"1\"") << type("Var") << 13;
    // The port is read as an integer only when the proxy is applied, last.
    QTest::newRow("Port no number") << "Port" << QByteArray("\"80a\"")
                                    << QStringLiteral("'80a' is not a valid integer value") << 14;
}

void TestSettingsLoad::failureCutOff()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, value);
    QFETCH(QString, message);
    QFETCH(int, applied);

    // A second fixture supplies both reference lists: the state before any load and the state
    // after a complete one.
    SettingsFixture design;
    design.writeStore(storeFile(storedEntries()));
    // Taken after the file is written, since observe() reads FirstRun from it, and before the load
    // changes anything.
    const QStringList designed = observe(design);
    QVERIFY(design.load().isEmpty());
    const QStringList stored = observe(design);

    SettingsFixture f;
    // An empty value takes the entry out of the file; any other value replaces the stored one.
    f.writeStore(storeFile(withValue(storedEntries(), name, value)));
    QCOMPARE(f.load(), message);
    QStringList expected = designed.mid(applied);
    // Joins the loaded front to the untouched tail. With 3 applied, entries 0 to 2 show stored
    // values and entries 3 to 14 are as designed.
    expected = stored.mid(0, applied) + expected;
    // Applies to the row with the text "80a" and not to the one with a dword, which already fails
    // when the port is read. The text is shown in its field first and fails later, when it is
    // turned into a number.
    if (name == QLatin1String("Port") && value.startsWith('"')) {
        expected[9] = QStringLiteral("Edit12 ") + QString::fromLatin1(value).remove(u'"');
        // The proxy the user asked for is on all the same, its port as it was.
        expected[14] = QStringLiteral("proxy apply proxy.example.hu:kept");
    }
    if (name == QLatin1String("FirstRun"))
        expected[6] = QStringLiteral("FirstRun missing"); // the broken value stays as it was
    QCOMPARE(observe(f), expected);
}

void TestSettingsLoad::firstRunWriteFails()
{
    SettingsFixture f;
    f.writeStore(storeFile(storedEntries()));
    // The first save fails, and the first save of a load is the one that clears FirstRun.
    FailingStore store(f.file, 1);
    QCOMPARE(f.load(store), QStringLiteral("Failed to set data for 'FirstRun'"));
    const QStringList seen = observe(f);
    // The notice comes before the flag is saved, so it has been shown even though the save failed.
    QCOMPARE(seen[5], "boxes information: " + kFirstRunNotice);
    QCOMPARE(seen[6], QStringLiteral("FirstRun 1")); // so the notice comes again next time
    // The load ends at the failed save: the proxy box keeps its designed state and no proxy call
    // is made.
    QCOMPARE(seen[7], QStringLiteral("CheckBox1 0"));
    QCOMPARE(seen[14], QStringLiteral("proxy "));
}

void TestSettingsLoad::neitherFileNothingApplied()
{
    SettingsFixture f;
    // A value set by hand, so that a load that wrongly reset the field would be noticed.
    f.tab.CSpinEdit1()->setValue(10);
    const QStringList before = observe(f);
    RegistryStore store(f.file, f.dir.filePath(QStringLiteral("no-defaults.reg")));
    QCOMPARE(f.load(store), QStringLiteral("Failed to get data for 'LocationIndex'"));
    QCOMPARE(observe(f), before);
    QCOMPARE(f.interval, 0);
    QVERIFY(!QFile::exists(f.file));
}

void TestSettingsLoad::firstRunNoticeOnce()
{
    SettingsFixture f;
    const QString defaults = f.dir.filePath(QStringLiteral("defaults.reg"));
    {
        // The block closes the file, which puts its content on disk before the first store reads
        // it.
        QFile out(defaults);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // FirstRun is 7 here to show that any value other than zero brings up the notice.
        out.write(storeFile(withValue(storedEntries(), QStringLiteral("FirstRun"), "dword:7")));
    }
    RegistryStore first(f.file, defaults);
    QCOMPARE(f.load(first), QString());
    QCOMPARE(f.boxes.shown, QStringList("information: " + kFirstRunNotice));
    QVERIFY(f.storeText().contains("\"FirstRun\"=dword:00000000\r\n"));
    // The first load saved a user file with the flag cleared. This store reads that file, not the
    // defaults that still hold 7, so the number of boxes stays at one.
    RegistryStore second(f.file, defaults);
    QCOMPARE(f.load(second), QString());
    QCOMPARE(f.boxes.shown.size(), 1);
}

void TestSettingsLoad::missingServerAndPortReadEmpty()
{
    SettingsFixture f;
    // Leftover text, to prove that a missing server empties the field rather than leaving it
    // alone.
    f.tab.Edit11()->setText(QStringLiteral("old"));
    auto entries = withValue(storedEntries(), QStringLiteral("Server"), {});
    entries = withValue(entries, QStringLiteral("Port"), {});
    // Use is switched off in this file only; entries itself keeps it on for the second half of the
    // test.
    f.writeStore(storeFile(withValue(entries, QStringLiteral("Use"), "dword:0")));
    QCOMPARE(f.load(), QString());
    QCOMPARE(f.tab.Edit11()->text(), QString());
    QCOMPARE(f.tab.Edit12()->text(), QString());
    QCOMPARE(f.proxy, QStringList("clear"));
    // With "Use" ticked, an empty port is no number: the proxy is on with
    // the port it had (none yet), so nothing goes around it.
    f.writeStore(storeFile(entries));
    QCOMPARE(f.load(), QStringLiteral("'' is not a valid integer value"));
    // The fixture collects proxy calls over both loads, so the "clear" from the first one is still
    // at the front.
    QCOMPARE(f.proxy, QStringList({ "clear", "apply :kept" }));
}

void TestSettingsLoad::cityLocationSkipsCoordinates_data()
{
    QTest::addColumn<QByteArray>("index");
    QTest::addColumn<int>("selected");
    QTest::newRow("a city") << QByteArray("dword:1") << 1;
    // An index past the end of the list selects nothing, and neither does ffffffff in the next
    // row, which reads as -1. Neither is a failure.
    QTest::newRow("beyond the list") << QByteArray("dword:5") << -1;
    QTest::newRow("nothing") << QByteArray("dword:ffffffff") << -1;
}

void TestSettingsLoad::cityLocationSkipsCoordinates()
{
    QFETCH(QByteArray, index);
    QFETCH(int, selected);
    SettingsFixture f;
    // Neither the designed text nor a stored one, so it shows whether the load touched the field.
    f.tab.EditSzel()->setText(QStringLiteral("47.1"));
    auto entries = withValue(storedEntries(), QStringLiteral("LocationIndex"), index);
    // Reading the missing Szel would end the load with a failure, so the successful load below
    // proves that it is skipped.
    entries = withValue(entries, QStringLiteral("Szel"), {}); // not read at all
    f.writeStore(storeFile(entries));
    QCOMPARE(f.load(), QString());
    QCOMPARE(f.tab.ComboBox2()->currentIndex(), selected);
    QCOMPARE(f.tab.EditSzel()->text(), QStringLiteral("47.1"));
    // Hossz is still in the file, yet its field stays empty: both coordinates are skipped, not
    // just the missing one.
    QCOMPARE(f.tab.EditHossz()->text(), QString());
}

void TestSettingsLoad::storedIntervalShownTimesFive_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QString>("shown");
    QTest::newRow("3 shows 15") << QByteArray("dword:3") << 3 << "15";
    QTest::newRow("0 shows 0") << QByteArray("dword:0") << 0 << "0";
    // 13107 times five is exactly 65535, the largest value shown. The next row would give 65540
    // and is held at the limit.
    QTest::newRow("13107 shows 65535") << QByteArray("dword:3333") << 13107 << "65535";
    QTest::newRow("13108 shows 65535") << QByteArray("dword:3334") << 13108 << "65535";
    // Five times this value does not fit in 32 bits; a product that wrapped around would show
    // something other than the limit.
    QTest::newRow("largest shows 65535") << QByteArray("dword:7fffffff") << 2147483647 << "65535";
    // The dword reads as -1, and minus five is raised to the lower limit, 0.
    QTest::newRow("negative shows 0") << QByteArray("dword:ffffffff") << -1 << "0";
}

void TestSettingsLoad::storedIntervalShownTimesFive()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, interval);
    QFETCH(QString, shown);
    SettingsFixture f;
    // Differs from the expected text in each row, so the field has to change for the row to pass.
    f.tab.CSpinEdit1()->setValue(40);
    f.writeStore(
        storeFile(withValue(storedEntries(), QStringLiteral("AutoUpdateInterval"), stored)));
    QCOMPARE(f.load(), QString());
    QCOMPARE(f.interval, interval); // the field keeps the stored value
    QCOMPARE(f.tab.CSpinEdit1()->text(), shown);
}

void TestSettingsLoad::selectingEntriesRaisesNoChange()
{
    // Every field and box already shows its stored value; only the two lists
    // change their selection, and that is no change event.
    SettingsFixture f;
    SettingsTab &tab = f.tab;
    tab.EditSzel()->setText(QStringLiteral("46.25"));
    tab.EditHossz()->setText(QStringLiteral("20.5"));
    tab.CSpinEdit1()->setValue(15);
    tab.CheckBox1()->setChecked(true);
    tab.Edit11()->setText(QStringLiteral("proxy.example.hu"));
    tab.Edit12()->setText(QStringLiteral("8080"));
    tab.CheckDlHom()->setChecked(false);
    tab.CheckDlLumora()->setChecked(false);
    tab.CheckDlSzel()->setChecked(false);
    tab.CheckBoxVar()->setChecked(true);
    // Must come after the lines above, because setting the fields raises change events and these
    // enable the button.
    tab.Button4()->setEnabled(false);
    f.writeStore(storeFile(storedEntries()));
    QCOMPARE(f.load(), QString());
    // Both selections did move during the load, so the button that is still disabled below shows
    // that they raised no change event.
    QCOMPARE(tab.ComboBox2()->currentIndex(), 2);
    QCOMPARE(tab.ComboBox3()->currentIndex(), 3);
    QVERIFY(!tab.Button4()->isEnabled());
}

void TestSettingsLoad::clearedUseRemovesProxy()
{
    SettingsFixture f;
    // The byte f3 is ó in Windows-1250; the proxy call below has to receive it as that letter.
    f.writeStore(
        storeFile(withValue(storedEntries(), QStringLiteral("Server"), "\"pr\xf3xy.example.hu\"")));
    QCOMPARE(f.load(), QString());
    QCOMPARE(f.proxy, QStringList("apply próxy.example.hu:8080"));
    f.writeStore(storeFile(withValue(storedEntries(), QStringLiteral("Use"), "dword:0")));
    QCOMPARE(f.load(), QString());
    // The stored server and port are shown, not applied; the earlier proxy goes.
    QCOMPARE(f.tab.Edit11()->text(), QStringLiteral("proxy.example.hu"));
    // The calls of both loads in order: the first switched the proxy on, the second made a single
    // call, to remove it.
    QCOMPARE(f.proxy, QStringList({ "apply próxy.example.hu:8080", "clear" }));
}

// The settings tab is a widget, so this needs the full application object and not the one without
// a user interface.
QTEST_MAIN(TestSettingsLoad)
#include "test_settingsload.moc"
