/*
 * Checks RegistryStore against real files in a temporary directory, comparing both the bytes on
 * disk and the values read back. A typical test writes a file, opens a key, reads or writes
 * through the store, then looks at the file or at a second store opened on it. Reads and writes
 * act on the key opened last, so openKey() comes first except where its absence is the point.
 * Expected failures are caught and compared by message. The last test kills a separate writer
 * process in mid-save and checks that what it leaves behind is readable and in order.
 */
#include "base/conversions.h"
#include "base/failure.h"
#include "failingstore.h"
#include "settings/registrystore.h"
#include "settings/settingskeys.h"
#include "support/filebytes.h"
#include "support/testpaths.h"
#include "support/timing.h"

#include <QtTest>

#include <csignal>
#include <limits>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumora;
using lumora::test::FailingStore;
using lumora::test::readAll;
using lumora::test::writeAll;

namespace {

// The full path with its root, as currentKey() reports it and as the key line in the file spells
// it.
const QString kMainPath = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Kovrin Software\\Lumora");

// A store file with one main key holding the given value lines.
QByteArray mainKeyFile(const QByteArray &valueLines)
{
    return "REGEDIT4\r\n\r\n[" + kMainPath.toLatin1() + "]\r\n" + valueLines + "\r\n";
}

// Runs the action and returns the message of the Failure it throws, or an empty string when it
// throws none. Exceptions of other types pass through. A QVERIFY inside the action leaves just the
// lambda, not the test around it.
QString failureOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Failure &failure) {
        return failure.message();
    }
    return {};
}

} // namespace

// Qt Test calls the private slots by name: a slot ending in _data fills the table for its
// namesake, which then runs once per row.
class TestRegistryStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function and again before each data row, so rows cannot see one
    // another's files.
    void init();

    void integersRoundTrip_data();
    void integersRoundTrip();
    void realsRoundTrip_data();
    void realsRoundTrip();
    void textsRoundTrip_data();
    void textsRoundTrip();
    void flagStoredAsSevenReadsTrueAndSavesAsOne();

    void readFailures_data();
    void readFailures();
    void missingTextReadsEmpty();
    void writeWithoutKeyFails();
    void failedSaveKeepsFileAndValue();
    void openKeyKeepsPreviousKeyOnFailure();
    void createdKeyGoesBeforeItsSubkeys();

    void defaultsUsedUntilFirstWrite();
    void neitherFileFailsLikeMissingKey();
    void shippedDefaults();

    void acceptsHandWrittenFile();
    void unparsableFile_data();
    void unparsableFile();

    void userFileLocation();
    void killedSavesLeaveReadableStore();

private:
    QString m_file;
    // Held by pointer so that init() can replace it; destroying a QTemporaryDir removes the
    // directory with its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestRegistryStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Just a path: the file does not exist until a test or a store writes it, and several tests
    // rely on that.
    m_file = m_dir->filePath(QStringLiteral("Lumora.reg"));
}

void TestRegistryStore::integersRoundTrip_data()
{
    QTest::addColumn<qint32>("value");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("zero") << 0 << QByteArray("\"V\"=dword:00000000");
    QTest::newRow("six") << 6 << QByteArray("\"V\"=dword:00000006");
    // A dword is written as the unsigned 32-bit pattern in eight hex digits, so -1 becomes
    // ffffffff and the smallest integer 80000000.
    QTest::newRow("minus one") << -1 << QByteArray("\"V\"=dword:ffffffff");
    QTest::newRow("largest") << std::numeric_limits<qint32>::max()
                             << QByteArray("\"V\"=dword:7fffffff");
    QTest::newRow("smallest") << std::numeric_limits<qint32>::min()
                              << QByteArray("\"V\"=dword:80000000");
}

void TestRegistryStore::integersRoundTrip()
{
    QFETCH(qint32, value);
    QFETCH(QByteArray, line);
    {
        // The block destroys this store before the file is read, and a second store does the
        // reading, so the values compared come from disk and not from memory.
        RegistryStore store(m_file, {});
        QVERIFY(store.openKey(settingskeys::Main, true));
        store.writeInteger(QStringLiteral("V"), value);
        store.writeBool(QStringLiteral("F"), value != 0);
    }
    QVERIFY(readAll(m_file).contains(line + "\r\n"));
    RegistryStore store(m_file, {});
    QVERIFY(store.openKey(settingskeys::Main, false));
    QCOMPARE(store.readInteger(QStringLiteral("V")), value);
    QCOMPARE(store.readBool(QStringLiteral("F")), value != 0);
    // A flag is stored as an integer, 1 or 0, and so can be read as one.
    QCOMPARE(store.readInteger(QStringLiteral("F")), value != 0 ? 1 : 0);
}

void TestRegistryStore::realsRoundTrip_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("line");
    // A real is stored as the eight bytes of the double, lowest byte first. The next row shows it
    // best: 1.0 is 3ff0000000000000, which gives six zero bytes, then f0 and 3f.
    QTest::newRow("Budapest") << 47.4979 << QByteArray("\"V\"=hex:d6,56,ec,2f,bb,bf,47,40");
    QTest::newRow("one") << 1.0 << QByteArray("\"V\"=hex:00,00,00,00,00,00,f0,3f");
    QTest::newRow("negative") << -19.0402 << QByteArray("\"V\"=hex:98,4c,15,8c,4a,0a,33,c0");
    // The smallest positive double has just its lowest bit set, so the first byte is 01 and the
    // rest are zero.
    QTest::newRow("tiny") << 5e-324 << QByteArray("\"V\"=hex:01,00,00,00,00,00,00,00");
}

void TestRegistryStore::realsRoundTrip()
{
    QFETCH(double, value);
    QFETCH(QByteArray, line);
    {
        RegistryStore store(m_file, {});
        QVERIFY(store.openKey(settingskeys::Main, true));
        store.writeFloat(QStringLiteral("V"), value);
    }
    // This pins the exact bits. QCOMPARE on doubles, used below for the value read back, accepts a
    // tiny relative difference.
    QVERIFY2(readAll(m_file).contains(line + "\r\n"), readAll(m_file).constData());
    RegistryStore store(m_file, {});
    QVERIFY(store.openKey(settingskeys::Main, false));
    QCOMPARE(store.readFloat(QStringLiteral("V")), value);
}

void TestRegistryStore::textsRoundTrip_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("empty") << QByteArray() << QByteArray("\"V\"=\"\"");
    QTest::newRow("host") << QByteArray("proxy.example.hu")
                          << QByteArray("\"V\"=\"proxy.example.hu\"");
    // Without the C++ escaping, the value a"b\c stands in the file as a\"b\\c: quotes and
    // backslashes each get a backslash in front.
    QTest::newRow("quote and backslash")
        << QByteArray("a\"b\\c") << QByteArray("\"V\"=\"a\\\"b\\\\c\"");
    // The file holds single Windows-1250 bytes, not UTF-8: f5 for ő and e9 for é.
    QTest::newRow("Windows-1250") << toCp1250(u"Hőtérkép")
                                  << QByteArray("\"V\"=\"H\xf5t\xe9rk\xe9p\"");
    // A line break cannot stand between quotes; the bytes go as a typed hex list.
    QTest::newRow("line break") << QByteArray("a\r\nb")
                                << QByteArray("\"V\"=hex(1):61,0d,0a,62,00");
}

void TestRegistryStore::textsRoundTrip()
{
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, line);
    {
        RegistryStore store(m_file, {});
        QVERIFY(store.openKey(settingskeys::Proxy, true));
        store.writeString(QStringLiteral("V"), value);
    }
    QVERIFY2(readAll(m_file).contains(line + "\r\n"), readAll(m_file).constData());
    RegistryStore store(m_file, {});
    QVERIFY(store.openKey(settingskeys::Proxy, false));
    // In the line break row the file holds five bytes and four come back: the closing 00 ends the
    // text and is not part of it.
    QCOMPARE(store.readString(QStringLiteral("V")), value);
}

void TestRegistryStore::flagStoredAsSevenReadsTrueAndSavesAsOne()
{
    // Any value other than zero counts as true. Saving the flag again normalises it, so 7 turns
    // into 1 while the rest of the file stays as it was.
    QVERIFY(writeAll(m_file, mainKeyFile("\"FirstRun\"=dword:00000007\r\n")));
    RegistryStore store(m_file, {});
    QVERIFY(store.openKey(settingskeys::Main, false));
    const bool flag = store.readBool(QStringLiteral("FirstRun"));
    QVERIFY(flag);
    store.writeBool(QStringLiteral("FirstRun"), flag);
    QCOMPARE(readAll(m_file), mainKeyFile("\"FirstRun\"=dword:00000001\r\n"));
}

void TestRegistryStore::readFailures_data()
{
    QTest::addColumn<QByteArray>("valueLine");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    // Which message appears depends on size first, then type. Data longer than the value asked
    // for, or no data at all, gives the first message; data that fits but has the wrong length or
    // type gives the second.
    const QString getData = QStringLiteral("Failed to get data for 'V'");
    const QString type = QStringLiteral("Invalid data type for 'V'");
    QTest::newRow("integer missing") << QByteArray() << "integer" << getData;
    QTest::newRow("flag missing") << QByteArray() << "flag" << getData;
    QTest::newRow("real missing") << QByteArray() << "real" << getData;
    // Eight bytes do not fit a four-byte integer, so this is a failure to get the data, while the
    // two bytes in the next row fit and fail as a wrong type.
    QTest::newRow("integer from 8 bytes")
        << QByteArray("\"V\"=hex:00,00,00,00,00,00,f0,3f") << "integer" << getData;
    QTest::newRow("integer from 2 bytes") << QByteArray("\"V\"=hex:01,00") << "integer" << type;
    // The stored text counts its closing NUL: "abc" takes four bytes, fits an integer and fails on
    // type, whereas "abcd" in the next row takes five and does not fit.
    QTest::newRow("integer from short text") << QByteArray("\"V\"=\"abc\"") << "integer" << type;
    QTest::newRow("integer from long text") << QByteArray("\"V\"=\"abcd\"") << "integer" << getData;
    QTest::newRow("flag from text") << QByteArray("\"V\"=\"1\"") << "flag" << type;
    QTest::newRow("real from dword") << QByteArray("\"V\"=dword:00000001") << "real" << type;
    QTest::newRow("real from 7 bytes")
        << QByteArray("\"V\"=hex:00,00,00,00,00,f0,3f") << "real" << type;
    // Nine bytes are one too many for a double, so the message differs from the seven-byte row
    // above.
    QTest::newRow("real from 9 bytes")
        << QByteArray("\"V\"=hex:00,00,00,00,00,00,00,f0,3f") << "real" << getData;
    // The length is right here; it is the type number in hex(4) that makes the read fail, since a
    // real must be plain binary.
    QTest::newRow("real from typed 8 bytes")
        << QByteArray("\"V\"=hex(4):00,00,00,00,00,00,f0,3f") << "real" << type;
    QTest::newRow("text from dword") << QByteArray("\"V\"=dword:00000001") << "text" << type;
    QTest::newRow("text from binary") << QByteArray("\"V\"=hex:41,00") << "text" << type;
}

void TestRegistryStore::readFailures()
{
    QFETCH(QByteArray, valueLine);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    // An empty row means that the value is absent, so no line at all is written for it, not even a
    // line end.
    QVERIFY(writeAll(m_file, mainKeyFile(valueLine.isEmpty() ? QByteArray() : valueLine + "\r\n")));
    RegistryStore store(m_file, {});
    QVERIFY(store.openKey(settingskeys::Main, false));
    const QString name = QStringLiteral("V");
    QCOMPARE(failureOf([&] {
        if (kind == QLatin1String("integer"))
            store.readInteger(name);
        else if (kind == QLatin1String("flag"))
            store.readBool(name);
        else if (kind == QLatin1String("real"))
            store.readFloat(name);
        else
            store.readString(name);
    }),
        message);
}

void TestRegistryStore::missingTextReadsEmpty()
{
    // Unlike numbers and flags, a text that is missing reads as empty instead of failing. So does
    // a binary value without any bytes, although binary with content is a type failure, as the
    // "text from binary" row shows.
    QVERIFY(
        writeAll(m_file, mainKeyFile("\"Empty\"=hex:\r\n\"Expand\"=hex(2):61,62,00,63,00\r\n")));
    RegistryStore store(m_file, {});
    QVERIFY(store.openKey(settingskeys::Main, false));
    QCOMPARE(store.readString(QStringLiteral("Server")), QByteArray());
    QCOMPARE(store.readString(QStringLiteral("Empty")), QByteArray());
    // An expandable text reads as it stands, up to its first NUL.
    QCOMPARE(store.readString(QStringLiteral("Expand")), QByteArray("ab"));
}

void TestRegistryStore::writeWithoutKeyFails()
{
    RegistryStore store(m_file, {});
    // With no key open, writing and reading fail with the same messages as a failed save and a
    // missing value.
    QCOMPARE(failureOf([&] { store.writeInteger(QStringLiteral("LocationIndex"), 1); }),
        QStringLiteral("Failed to set data for 'LocationIndex'"));
    QCOMPARE(failureOf([&] { store.readInteger(QStringLiteral("LocationIndex")); }),
        QStringLiteral("Failed to get data for 'LocationIndex'"));
    // The failed write must not leave a file behind, since an existing user file would be read in
    // place of the defaults.
    QVERIFY(!QFile::exists(m_file));
}

void TestRegistryStore::failedSaveKeepsFileAndValue()
{
    QVERIFY(writeAll(m_file, mainKeyFile("\"A\"=dword:00000001\r\n")));
    // The 2 makes the second save fail. Opening an existing key saves nothing, so the write of A
    // succeeds and the write of Server is the one that fails.
    FailingStore store(m_file, 2);
    QVERIFY(store.openKey(settingskeys::Main, false));
    store.writeInteger(QStringLiteral("A"), 2);
    const QByteArray afterFirst = readAll(m_file);
    QCOMPARE(afterFirst, mainKeyFile("\"A\"=dword:00000002\r\n"));
    QCOMPARE(failureOf([&] { store.writeString(QStringLiteral("Server"), "x"); }),
        QStringLiteral("Failed to set data for 'Server'"));
    QCOMPARE(readAll(m_file), afterFirst);
    // A failed save must also be undone in memory; otherwise the store would report a value that
    // the file lacks and would write it out with the next save.
    QVERIFY(!store.valueExists(QStringLiteral("Server")));
    QCOMPARE(store.readInteger(QStringLiteral("A")), 2);
    // Lists hidden entries as well, so a temporary file left over from the failed save would show
    // up.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("Lumora.reg") });
}

void TestRegistryStore::openKeyKeepsPreviousKeyOnFailure()
{
    QVERIFY(writeAll(m_file, mainKeyFile("\"A\"=dword:00000005\r\n")));
    RegistryStore store(m_file, {});
    // A missing key that may not be created is reported by returning false, not by an exception,
    // and on a fresh store no key becomes current.
    QVERIFY(!store.openKey(settingskeys::Proxy, false));
    QVERIFY(store.currentKey().isEmpty());
    QVERIFY(store.openKey(settingskeys::Main, false));
    QVERIFY(!store.openKey(settingskeys::Refresh, false));
    QCOMPARE(store.currentKey(), kMainPath);
    QCOMPARE(store.readInteger(QStringLiteral("A")), 5);
    // Creating fails when the save fails; the key open before stays current.
    FailingStore failing(m_file, 1);
    // Opening the main key saves nothing, so the one save that fails is the creation of the
    // Refresh key below.
    QVERIFY(failing.openKey(settingskeys::Main, false));
    QVERIFY(!failing.openKey(settingskeys::Refresh, true));
    QCOMPARE(failing.currentKey(), kMainPath);
    QVERIFY(!readAll(m_file).contains("Refresh"));
}

void TestRegistryStore::createdKeyGoesBeforeItsSubkeys()
{
    // The file lists just the Proxy subkey and has no section for the main key itself.
    QVERIFY(writeAll(
        m_file, "REGEDIT4\r\n\r\n[" + kMainPath.toLatin1() + "\\Proxy]\r\n\"Use\"=dword:1\r\n"));
    RegistryStore store(m_file, {});
    // The main key exists because a key below it does.
    QVERIFY(store.openKey(settingskeys::Main, false));
    // This write has to add the missing section for the main key, and it must go above the Proxy
    // section already in the file.
    store.writeInteger(QStringLiteral("Wallpaper"), 2);
    const QByteArray text = readAll(m_file);
    QVERIFY(text.indexOf("\"Wallpaper\"") < text.indexOf("\\Proxy]"));
    QVERIFY(store.openKey(QStringLiteral("Proxy"), false)); // relative to the main key
    QVERIFY(store.readBool(QStringLiteral("Use")));
}

void TestRegistryStore::defaultsUsedUntilFirstWrite()
{
    const QString defaults = m_dir->filePath(QStringLiteral("defaults.reg"));
    const QByteArray shipped
        = mainKeyFile("\"AutoUpdateInterval\"=dword:00000006\r\n\"FirstRun\"=dword:00000001\r\n");
    QVERIFY(writeAll(defaults, shipped));
    // Neither of the two directories in this path exists yet; the first write has to create them.
    const QString user = m_dir->filePath(QStringLiteral("config/Kovrin Software/Lumora.reg"));
    {
        RegistryStore store(user, defaults);
        QVERIFY(store.openKey(settingskeys::Main, false));
        QCOMPARE(store.readInteger(QStringLiteral("AutoUpdateInterval")), 6);
        QVERIFY(store.readBool(QStringLiteral("FirstRun")));
        // Opening a key and reading from it must not create the user's file. Until something is
        // written, later changes to the defaults still take effect.
        QVERIFY(!QFile::exists(user));
        store.writeBool(QStringLiteral("FirstRun"), false);
    }
    // The first write saves the complete set of defaults with the one change in it, not just the
    // changed value, because the defaults are no longer consulted once this file exists.
    QCOMPARE(readAll(user),
        mainKeyFile("\"AutoUpdateInterval\"=dword:00000006\r\n"
                    "\"FirstRun\"=dword:00000000\r\n"));
    QCOMPARE(readAll(defaults), shipped);
    // From now on the user's file is read, not the defaults.
    QVERIFY(writeAll(defaults, mainKeyFile("\"AutoUpdateInterval\"=dword:00000009\r\n")));
    RegistryStore store(user, defaults);
    QVERIFY(store.openKey(settingskeys::Main, false));
    QCOMPARE(store.readInteger(QStringLiteral("AutoUpdateInterval")), 6);
    QVERIFY(!store.readBool(QStringLiteral("FirstRun")));
}

void TestRegistryStore::neitherFileFailsLikeMissingKey()
{
    RegistryStore store(m_file, m_dir->filePath(QStringLiteral("none.reg")));
    // Without either file, opening fails quietly, like a key that is not there; the failure comes
    // with the first read of a number.
    QVERIFY(!store.openKey(settingskeys::Main, false));
    QCOMPARE(failureOf([&] { store.readInteger(QStringLiteral("LocationIndex")); }),
        QStringLiteral("Failed to get data for 'LocationIndex'"));
    QVERIFY(!QFile::exists(m_file));
}

void TestRegistryStore::shippedDefaults()
{
    const QString source = test::sourceDir() + QStringLiteral("/src/settings/Lumora.reg");
    const QByteArray shipped = readAll(source);
    QVERIFY(!shipped.isEmpty());
    // The copy beside the test program must match the source byte for byte, so an outdated copy in
    // the build directory fails here.
    QCOMPARE(readAll(test::binDir() + QStringLiteral("/Lumora.reg")), shipped);
    // Written back unchanged: the file is in the store's own layout.
    QCOMPARE(writeRegistryFile(readRegistryFile(shipped, source)), shipped);

    // The user file does not exist, so the reads below come from the shipped file, used as the
    // defaults.
    RegistryStore store(m_file, source);
    QVERIFY(store.openKey(settingskeys::Main, false));
    QCOMPARE(store.readInteger(QStringLiteral("LocationIndex")), 0);
    QCOMPARE(store.readFloat(QStringLiteral("Szel")), 47.4979);
    QCOMPARE(store.readFloat(QStringLiteral("Hossz")), 19.0402);
    QCOMPARE(store.readInteger(QStringLiteral("AutoUpdateInterval")), 6);
    QCOMPARE(store.readInteger(QStringLiteral("Wallpaper")), 0);
    QVERIFY(store.readBool(QStringLiteral("FirstRun")));
    QVERIFY(store.openKey(settingskeys::Proxy, false));
    QVERIFY(!store.readBool(QStringLiteral("Use")));
    // Existence is checked separately because a missing text also reads as empty, so the two
    // comparisons below could not tell the difference.
    QVERIFY(
        store.valueExists(QStringLiteral("Server")) && store.valueExists(QStringLiteral("Port")));
    QCOMPARE(store.readString(QStringLiteral("Server")), QByteArray());
    QCOMPARE(store.readString(QStringLiteral("Port")), QByteArray());
    QVERIFY(store.openKey(settingskeys::Refresh, false));
    QVERIFY(store.readBool(QStringLiteral("Hoterkep")));
    QVERIFY(store.readBool(QStringLiteral("Lumora")));
    QVERIFY(store.readBool(QStringLiteral("Szelterkep")));
    QVERIFY(!store.readBool(QStringLiteral("Var")));
}

void TestRegistryStore::acceptsHandWrittenFile()
{
    // LF line ends, blanks, comments, a key listed twice, names in another
    // letter case and a hex list wrapped as the registry editor wraps it.
    QVERIFY(writeAll(m_file,
        "REGEDIT4\n"
        "; edited by hand\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kovrin Software\\Lumora\\]\n"
        "  \"szel\" = hex:d6,56,ec,2f,\\\n"
        "    bb,bf,47,40\n"
        "\"Wallpaper\"=dword:3\n"
        "@=\"default\"\n"
        "[hkey_local_machine\\software\\kovrin software\\lumora]\n"
        "\"Wallpaper\"=dword:4\n"));
    RegistryStore store(m_file, {});
    QVERIFY(store.openKey(settingskeys::Main, false));
    QCOMPARE(store.readFloat(QStringLiteral("Szel")), 47.4979);
    // The second listing of the key, in lower case, is merged into the first, and the later value
    // replaces the earlier: 4, not 3.
    QCOMPARE(store.readInteger(QStringLiteral("Wallpaper")), 4);
    // An empty name stands for the key's default value, which the file writes as @.
    QCOMPARE(store.readString(QString()), QByteArray("default"));
    // Any write saves the whole file again in the store's own layout, which is what the comparison
    // below looks at.
    store.writeInteger(QStringLiteral("LocationIndex"), 2);
    // The first spelling of key and value names is kept, and so is the order in which values first
    // appeared. The comment, the trailing backslash of the key and the wrapping of the hex list
    // are gone.
    QCOMPARE(readAll(m_file),
        mainKeyFile("\"szel\"=hex:d6,56,ec,2f,bb,bf,47,40\r\n"
                    "\"Wallpaper\"=dword:00000004\r\n"
                    "@=\"default\"\r\n"
                    "\"LocationIndex\"=dword:00000002\r\n"));
}

void TestRegistryStore::unparsableFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("line");
    QTest::newRow("empty file") << QByteArray() << 1;
    QTest::newRow("no header") << QByteArray("[HKEY_LOCAL_MACHINE\\X]\r\n") << 1;
    QTest::newRow("value before key") << QByteArray("REGEDIT4\r\n\"A\"=dword:1\r\n") << 2;
    QTest::newRow("unclosed key") << QByteArray("REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\X\r\n") << 2;
    QTest::newRow("bad dword") << mainKeyFile("\"A\"=dword:1\r\n\"B\"=dword:xyz\r\n") << 5;
    // Nine hex digits are more than the eight a 32-bit value can hold.
    QTest::newRow("long dword") << mainKeyFile("\"A\"=dword:123456789\r\n") << 4;
    QTest::newRow("bad byte") << mainKeyFile("\"A\"=hex:00,1g\r\n") << 4;
    QTest::newRow("unclosed text") << mainKeyFile("\"A\"=\"abc\r\n") << 4;
    // In the file the text is C:\temp, and a backslash there must be followed by a backslash or a
    // quote.
    QTest::newRow("single backslash") << mainKeyFile("\"A\"=\"C:\\temp\"\r\n") << 4;
    QTest::newRow("no equals sign") << mainKeyFile("\"A\" dword:1\r\n") << 4;
    QTest::newRow("unquoted name") << mainKeyFile("A=dword:1\r\n") << 4;
    QTest::newRow("unknown type") << mainKeyFile("\"A\"=qword:1\r\n") << 4;
    QTest::newRow("deletion") << mainKeyFile("\"A\"=-\r\n") << 4;
    // Trimming removes the line ends that mainKeyFile() adds, so the file ends right on the
    // backslash and the promised next line never comes.
    QTest::newRow("continued past the end")
        << QByteArray(mainKeyFile("\"A\"=hex:00,\\")).trimmed() << 4;
}

void TestRegistryStore::unparsableFile()
{
    QFETCH(QByteArray, content);
    QFETCH(int, line);
    QVERIFY(writeAll(m_file, content));
    RegistryStore store(m_file, {});
    // Creating is allowed here, yet the open must throw: treating a broken file as an empty one
    // would let the next save wipe out the user's values.
    const QString message = failureOf([&] { store.openKey(settingskeys::Main, true); });
    // Just the start is compared, so the wording of the reason after the line number is free to
    // change.
    QVERIFY2(message.startsWith(
                 QStringLiteral("Invalid settings file '%1', line %2: ").arg(m_file).arg(line)),
        qPrintable(message));
    // Nothing can be saved over the user's values.
    QCOMPARE(failureOf([&] { store.writeInteger(QStringLiteral("A"), 1); }),
        QStringLiteral("Failed to set data for 'A'"));
    // A second attempt reports the same failure again; the store does not fall back to an empty
    // state after the first.
    QCOMPARE(failureOf([&] { store.openKey(settingskeys::Main, true); }), message);
    QCOMPARE(readAll(m_file), content);
}

void TestRegistryStore::userFileLocation()
{
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing; the restoring loop below depends on that difference.
    const QByteArray oldStore = qgetenv("LUMORA_STORE");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // This variable takes precedence over the configuration directory, so it has to be out of the
    // way while the other rules are checked.
    qunsetenv("LUMORA_STORE");
    qputenv("XDG_CONFIG_HOME", "/tmp/cfg");
    QCOMPARE(RegistryStore::userFilePath(), QStringLiteral("/tmp/cfg/Kovrin Software/Lumora.reg"));
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(RegistryStore::userFilePath(),
        QDir::homePath() + QStringLiteral("/.config/Kovrin Software/Lumora.reg"));
    qputenv("LUMORA_STORE", "/tmp/elsewhere.reg");
    QCOMPARE(RegistryStore::userFilePath(), QStringLiteral("/tmp/elsewhere.reg"));
    QCOMPARE(RegistryStore().userFile(), QStringLiteral("/tmp/elsewhere.reg"));
    // A path given to the constructor wins over the environment variable, which is still set at
    // this point.
    QCOMPARE(RegistryStore(m_file).userFile(), m_file);
    for (const auto &[name, old] :
        { std::pair { "LUMORA_STORE", oldStore }, { "XDG_CONFIG_HOME", oldConfig } }) {
        // A variable that was unset is removed again rather than set to empty, so the tests that
        // follow see the environment as it was.
        if (old.isNull())
            qunsetenv(name);
        else
            qputenv(name, old);
    }
    // The defaults are looked for beside the program first.
    QCOMPARE(RegistryStore::defaultsFileCandidates().value(0),
        QCoreApplication::applicationDirPath() + QStringLiteral("/Lumora.reg"));
}

void TestRegistryStore::killedSavesLeaveReadableStore()
{
    // A writer saves all values round after round; it is killed at random
    // moments, many times, on the same file. Each time the file must read
    // whole, and every value must come from the same round as the values
    // written after it or from a later one.
    std::mt19937 random(20240611);
    // The round left by the previous kill. The writer resumes from the stored LocationIndex, so
    // this can only grow.
    int lastRound = 0;
    for (int kill = 0; kill < 30; ++kill) {
        QProcess writer;
        writer.start(QStringLiteral(STORE_WRITER), { m_file });
        QVERIFY(writer.waitForStarted());
        // The writer prints a number after each finished round, so the first output proves that
        // one full set of values is on disk before the kill.
        QVERIFY2(writer.waitForReadyRead(test::scaledMs(20000)),
            writer.readAllStandardError().constData());
        // Anywhere in the next round: a save takes a few milliseconds.
        QThread::usleep(std::uniform_int_distribution<int>(0, 150000)(random));
        ::kill(pid_t(writer.processId()), SIGKILL);
        // SIGKILL gives the writer no chance to finish or tidy up. Waiting until it is gone makes
        // sure nothing is still writing while the file is read.
        QVERIFY(writer.waitForFinished());

        RegistryStore store(m_file, {});
        QString failure = failureOf([&] { QVERIFY(store.openKey(settingskeys::Main, false)); });
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QList<qint64> rounds;
        failure = failureOf([&] {
            // The values are collected in the order in which the writer saves them, and the
            // comparison below depends on it. The fractions added by the writer are taken off
            // again: in round 7 Szel is 7.5 and gives 7.
            rounds << store.readInteger(QStringLiteral("LocationIndex"))
                   << store.readInteger(QStringLiteral("AutoUpdateInterval"))
                   << store.readInteger(QStringLiteral("Wallpaper"))
                   << qint64(store.readFloat(QStringLiteral("Szel")) - 0.5)
                   << qint64(store.readFloat(QStringLiteral("Hossz")) - 0.25);
            store.readBool(QStringLiteral("FirstRun"));
            QVERIFY(store.openKey(settingskeys::Proxy, false));
            store.readBool(QStringLiteral("Use"));
            const QByteArray server = store.readString(QStringLiteral("Server"));
            // The server text is the round number followed by 2000 letters x, so this finds a text
            // that was cut short; the digits before the first x are the round.
            QCOMPARE(server.size() - server.indexOf('x'), 2000);
            rounds << server.left(server.indexOf('x')).toLongLong()
                   << store.readString(QStringLiteral("Port")).toLongLong();
            QVERIFY(store.openKey(settingskeys::Refresh, false));
            // A flag holds just the parity of its round, so it is read to prove that it is present
            // and of the right type, not compared.
            for (const char *flag : { "Hoterkep", "Lumora", "Szelterkep", "Var" })
                store.readBool(QLatin1String(flag));
        });
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // A kill after the second save of round 8 leaves 8, 8, 7, 7, 7, 7, 7. A number that rises
        // along the list would mean that a later value reached the disk before an earlier one.
        for (qsizetype i = 1; i < rounds.size(); ++i)
            QVERIFY2(rounds[i] <= rounds[i - 1], qPrintable(QStringLiteral("kill %1").arg(kill)));
        QVERIFY(rounds.front() >= lastRound);
        lastRound = int(rounds.front());
    }
    // Each of the 30 runs completes at least one round before it is killed and continues from the
    // stored number, so the count reaches at least 30.
    QVERIFY(lastRound >= 30);
}

// The store needs no widgets, so the tests run on a QCoreApplication and without a display; the
// application object is still needed for applicationDirPath().
QTEST_GUILESS_MAIN(TestRegistryStore)
#include "test_registrystore.moc"
