/*
 * Checks what saving the settings tab leaves in the store file and what the reload after it shows.
 * A test fills the file or the controls through the fixture, runs the save, then compares the file
 * with lists of thirteen values kept in save order. That shared order lets a save that stops
 * halfway be described by one number: how many new values come before the old ones. Effects of the
 * reload, such as the interval and the proxy calls, are read from the fixture.
 */
#include "settingsfixture.h"

#include <QtTest>

using namespace lumora;
using namespace lumora::test;

namespace {

// The names stand in the order the save writes them, so position k - 1 names write k and also
// tells how many values were written before it. The value lists below and the reads in
// storedValues must keep the same order.
const QStringList kSaveOrder { "LocationIndex", "AutoUpdateInterval", "Wallpaper", "Szel", "Hossz",
    "FirstRun", "Use", "Server", "Port", "Hoterkep", "Lumora", "Szelterkep", "Var" };

// The thirteen values as the file holds them, in save order.
QStringList storedValues(const QString &file)
{
    // If a read fails, the message is added after the values read so far, so a comparison fails
    // and shows the reason.
    QStringList values;
    try {
        RegistryStore store(file, {});
        store.openKey(QStringLiteral("\\SOFTWARE\\Kovrin Software\\Lumora"), false);
        for (const char *name : { "LocationIndex", "AutoUpdateInterval", "Wallpaper" })
            values << QString::number(store.readInteger(QLatin1String(name)));
        for (const char *name : { "Szel", "Hossz" })
            values << QString::number(store.readFloat(QLatin1String(name)));
        values << QString::number(store.readInteger(QStringLiteral("FirstRun")));
        // Without a leading backslash the key is taken below the one just opened; the next key is
        // given in full because Proxy is then the current one.
        store.openKey(QStringLiteral("Proxy"), false);
        values << QString::number(store.readInteger(QStringLiteral("Use")));
        values << QString::fromLatin1(store.readString(QStringLiteral("Server")));
        values << QString::fromLatin1(store.readString(QStringLiteral("Port")));
        store.openKey(QStringLiteral("\\SOFTWARE\\Kovrin Software\\Lumora\\Refresh"), false);
        for (const char *name : { "Hoterkep", "Lumora", "Szelterkep", "Var" })
            values << QString::number(store.readInteger(QLatin1String(name)));
    } catch (const Failure &failure) {
        values << failure.message();
    }
    return values;
}

// These must match what storedEntries puts in the file, which cutOff confirms before it saves.
const QStringList kOldValues { "2", "3", "3", "46.25", "20.5", "1", "1", "proxy.example.hu", "8080",
    "0", "0", "0", "1" };
// The interval is stored in units of five: the 60 set in editControls becomes 12. FirstRun is not
// set there; the save itself replaces the stored 1 with 0.
const QStringList kNewValues { "1", "12", "4", "47.5", "19.25", "0", "0", "uj.example.hu", "3128",
    "1", "1", "1", "0" };

// The controls as the user left them: every value differs from kOldValues.
void editControls(SettingsTab &tab)
{
    tab.ComboBox2()->setCurrentIndex(1);
    tab.EditSzel()->setText(QStringLiteral("47.5"));
    tab.EditHossz()->setText(QStringLiteral("19.25"));
    tab.CSpinEdit1()->setValue(60);
    tab.ComboBox3()->setCurrentIndex(4);
    tab.CheckBox1()->setChecked(false);
    tab.Edit11()->setText(QStringLiteral("uj.example.hu"));
    tab.Edit12()->setText(QStringLiteral("3128"));
    tab.CheckDlHom()->setChecked(true);
    tab.CheckDlLumora()->setChecked(true);
    tab.CheckDlSzel()->setChecked(true);
    tab.CheckBoxVar()->setChecked(false);
}

} // namespace

class TestSettingsSave : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A fixed separator makes "47.5" a valid number whatever the system's regional settings are;
    // cleanup removes the override again.
    void init() { setUserDecimalSeparatorForTesting(QChar('.')); }
    void cleanup() { setUserDecimalSeparatorForTesting(std::nullopt); }

    void writesAllThirteenInOrderThenReloads();
    void cutOff_data();
    void cutOff();
    void unparsableFileKeptAsItIs();
    void reloadShowsStoredText_data();
    void reloadShowsStoredText();
    void intervalSavedInFives_data();
    void intervalSavedInFives();
};

void TestSettingsSave::writesAllThirteenInOrderThenReloads()
{
    SettingsFixture f;
    editControls(f.tab);
    f.tab.Button4()->setEnabled(true);
    QCOMPARE(f.save(), QString());
    const QByteArray key("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kovrin Software\\Lumora");
    // The whole file is compared, so order, line ends and number format all count. The interval
    // appears in hexadecimal: 60 / 5 = 12 = 0000000c.
    QCOMPARE(f.storeText(),
        "REGEDIT4\r\n\r\n" + key
            + "]\r\n"
              "\"LocationIndex\"=dword:00000001\r\n"
              "\"AutoUpdateInterval\"=dword:0000000c\r\n"
              "\"Wallpaper\"=dword:00000004\r\n"
              "\"Szel\"="
            + realValue(47.5)
            + "\r\n"
              "\"Hossz\"="
            + realValue(19.25)
            + "\r\n"
              "\"FirstRun\"=dword:00000000\r\n\r\n"
            + key
            + "\\Proxy]\r\n"
              "\"Use\"=dword:00000000\r\n"
              "\"Server\"=\"uj.example.hu\"\r\n"
              "\"Port\"=\"3128\"\r\n\r\n"
            + key
            + "\\Refresh]\r\n"
              "\"Hoterkep\"=dword:00000001\r\n"
              "\"Lumora\"=dword:00000001\r\n"
              "\"Szelterkep\"=dword:00000001\r\n"
              "\"Var\"=dword:00000000\r\n\r\n");
    // The reload: the interval and the proxy take effect through it.
    QCOMPARE(f.interval, 12);
    // Use was saved as 0, so the reload clears the proxy and the new server and port are stored
    // without being applied.
    QCOMPARE(f.proxy, QStringList("clear"));
    QVERIFY(f.boxes.shown.isEmpty());
    QVERIFY(!f.tab.Button4()->isEnabled());
}

void TestSettingsSave::cutOff_data()
{
    QTest::addColumn<int>("failingSave"); // 0: every save succeeds
    QTest::addColumn<QString>("szel");
    QTest::addColumn<QString>("hossz");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("written");
    // One row for each write that can fail. For k = 4 the failing name is Szel and three values
    // come before it, so the file must hold 1, 12 and 4, followed by the old 46.25.
    for (int k = 1; k <= kSaveOrder.size(); ++k) {
        const QString name = kSaveOrder[k - 1];
        QTest::addRow("write of %s fails", qPrintable(name))
            << k << "47.5"
            << "19.25" << QStringLiteral("Failed to set data for '%1'").arg(name) << k - 1;
    }
    // A field is converted only when its turn comes, so a bad Szel still leaves the three earlier
    // values saved, and a bad Hossz leaves four.
    QTest::newRow("Szel no number") << 0 << "abc"
                                    << "19.25"
                                    << "'abc' is not a valid floating point value" << 3;
    QTest::newRow("Szel empty") << 0 << ""
                                << "19.25"
                                << "'' is not a valid floating point value" << 3;
    QTest::newRow("Szel two separators") << 0 << "47.5.1"
                                         << "19.25"
                                         << "'47.5.1' is not a valid floating point value" << 3;
    // The separator is the full stop in this test, so a comma makes the text invalid.
    QTest::newRow("Hossz other separator") << 0 << "47.5"
                                           << "19,25"
                                           << "'19,25' is not a valid floating point value" << 4;
}

void TestSettingsSave::cutOff()
{
    QFETCH(int, failingSave);
    QFETCH(QString, szel);
    QFETCH(QString, hossz);
    QFETCH(QString, message);
    QFETCH(int, written);
    SettingsFixture f;
    f.writeStore(storeFile(storedEntries()));
    // Confirms the starting content; otherwise a mismatch after the save could come from the
    // setup.
    QCOMPARE(storedValues(f.file), kOldValues);
    editControls(f.tab);
    // Replaces the valid texts from editControls. Text set by program is not filtered, which is
    // how "abc" gets into the field.
    f.tab.EditSzel()->setText(szel);
    f.tab.EditHossz()->setText(hossz);
    f.tab.Button4()->setEnabled(true);

    // 1000 lies far beyond the thirteen writes, so rows with 0 never reach a failing write and
    // stop only at the conversion.
    FailingStore store(f.file, failingSave > 0 ? failingSave : 1000);
    QCOMPARE(f.save(store), message);
    // The save is not all or nothing: values written before the failure stay in the file, and the
    // rest keep their old content.
    QCOMPARE(storedValues(f.file), kNewValues.mid(0, written) + kOldValues.mid(written));
    // Nothing is reloaded, and the button waits for the next edit.
    QCOMPARE(f.interval, 0);
    QVERIFY(f.proxy.isEmpty());
    QVERIFY(f.boxes.shown.isEmpty());
    QVERIFY(!f.tab.Button4()->isEnabled());
}

void TestSettingsSave::unparsableFileKeptAsItIs()
{
    SettingsFixture f;
    // The altered number cannot be parsed, so the save has to stop with a message naming the file
    // and line, before it changes a single byte.
    const QByteArray broken = storeFile(storedEntries()).replace("dword:00000003", "dword:0x3");
    f.writeStore(broken);
    editControls(f.tab);
    const QString message = f.save();
    QVERIFY2(message.startsWith(QStringLiteral("Invalid settings file '%1', line 7: ").arg(f.file)),
        qPrintable(message));
    QCOMPARE(f.storeText(), broken);
}

void TestSettingsSave::reloadShowsStoredText_data()
{
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("button4");
    // The typed 47,50 is stored as a number and comes back as 47,5. That differs from the text in
    // the field, so the reload itself counts as a change and enables Button4 again. A typed 47,5
    // comes back the same and leaves it disabled.
    QTest::newRow("47,50 comes back as 47,5") << QChar(',') << "47,50"
                                              << "47,5" << true;
    QTest::newRow("47,5 stays") << QChar(',') << "47,5"
                                << "47,5" << false;
    QTest::newRow("47.50 comes back as 47.5") << QChar('.') << "47.50"
                                              << "47.5" << true;
    QTest::newRow("047 comes back as 47") << QChar(',') << "047"
                                          << "47" << true;
}

void TestSettingsSave::reloadShowsStoredText()
{
    QFETCH(QChar, separator);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(bool, button4);
    // Overrides the full stop chosen in init, and does so before the fixture exists, so that load,
    // save and reload all use the row's separator.
    setUserDecimalSeparatorForTesting(separator);
    SettingsFixture f;
    auto entries = withValue(storedEntries(), QStringLiteral("FirstRun"), "dword:0");
    f.writeStore(storeFile(withValue(entries, QStringLiteral("Use"), "dword:0")));
    QCOMPARE(f.load(), QString());
    // As at start-up: the location handler opens the fields, then the button is disabled.
    f.tab.ComboBox2Change();
    f.tab.Button4()->setEnabled(false);

    QLineEdit *field = f.tab.EditSzel();
    // The typing replaces the loaded text. Only digits and separators are used, so the filter lets
    // each character through, as the comparison below confirms.
    field->selectAll();
    QTest::keyClicks(field, typed);
    QCOMPARE(field->text(), typed);
    QVERIFY(f.tab.Button4()->isEnabled());
    QCOMPARE(f.save(), QString());
    QCOMPARE(field->text(), shown);
    QCOMPARE(f.tab.Button4()->isEnabled(), button4);
}

void TestSettingsSave::intervalSavedInFives_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("saved");
    // 65535 / 5 = 13107, the largest value the control can save.
    QTest::newRow("65535 saves 13107") << QByteArray() << 65535 << "13107";
    // 0x3334 is 13108, which would show as 65540. The control stops at 65535, so saving without
    // any edit writes 13107.
    QTest::newRow("stored 13108 saves 13107") << QByteArray("dword:3334") << -1 << "13107";
    QTest::newRow("stored 3 saves 3") << QByteArray("dword:3") << -1 << "3";
    QTest::newRow("15 saves 3") << QByteArray() << 15 << "3";
    QTest::newRow("0 saves 0") << QByteArray() << 0 << "0";
}

void TestSettingsSave::intervalSavedInFives()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, shown);
    QFETCH(QString, saved);
    SettingsFixture f;
    // An empty entry in the table means the stored value does not matter, so 1 is used and the
    // control is set afterwards.
    f.writeStore(storeFile(withValue(storedEntries(), QStringLiteral("AutoUpdateInterval"),
        stored.isEmpty() ? QByteArray("dword:1") : stored)));
    QCOMPARE(f.load(), QString());
    // -1 leaves the control as loaded, which tests the way from file to control and back without
    // an edit.
    if (shown >= 0)
        f.tab.CSpinEdit1()->setValue(shown);
    QCOMPARE(f.save(), QString());
    // Position 1 is AutoUpdateInterval in save order. The same number must also reach the running
    // program through the reload.
    QCOMPARE(storedValues(f.file).value(1), saved);
    QCOMPARE(QString::number(f.interval), saved);
}

QTEST_MAIN(TestSettingsSave)
#include "test_settingssave.moc"
