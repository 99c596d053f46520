/*
 * Checks how IniFile turns the bytes of an INI text into sections, keys and values, and what its
 * readers return when a key is absent. The first four tests hand a text straight to
 * IniFile::parse; the last two go through IniFile::load and a temporary folder. Names and values
 * are compared as bytes, and a caller that wants a QString decodes them itself. Qt Test runs a
 * _data slot first, then its partner once per row.
 */
#include "base/conversions.h"
#include "locations/inifile.h"

#include <QtTest>

using namespace lumora;

namespace {

// Passed as the fallback, so that a missing key can be told from an empty value. No row may use
// this text as a real value.
const QByteArray kDefault = QByteArrayLiteral("<default>");

// IniFile takes bytes, so accented text is written as UTF-16 and encoded here. In a UTF-8 narrow
// literal, á would be two bytes, not one.
QByteArray cp1250(const char16_t *text)
{
    return toCp1250(QStringView(text));
}

} // namespace

class TestIniFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readString_data();
    void readString();
    void readInteger_data();
    void readInteger();
    void valuesAreCutAt2047Bytes();
    void keysInFileOrder();
    void missingFileIsEmpty();
    void loadsFileBytes();
};

void TestIniFile::readString_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");

    const QByteArray plain = "[VAROS]\n0=Budapest\n1=Szeged\n";
    QTest::newRow("plain") << plain << QByteArray("VAROS") << QByteArray("1")
                           << QByteArray("Szeged");
    QTest::newRow("missing key") << plain << QByteArray("VAROS") << QByteArray("2") << kDefault;
    QTest::newRow("missing section") << plain << QByteArray("KOORD") << QByteArray("0") << kDefault;
    QTest::newRow("section case") << plain << QByteArray("varos") << QByteArray("0")
                                  << QByteArray("Budapest");
    QTest::newRow("key case") << QByteArray("[OPTIONS]\nvarosokszama=3\n") << QByteArray("options")
                              << QByteArray("VarosokSzama") << QByteArray("3");
    // Á and Ő lie outside ASCII, so a comparison that folds only A to Z would miss both the
    // section and the key.
    QTest::newRow("accented name case")
        << cp1250(u"[VÁROS]\nŐsz=1\n") << cp1250(u"város") << cp1250(u"ősz") << QByteArray("1");
    QTest::newRow("blanks around names and value")
        << QByteArray("  [ VAROS ]  \n \t 0 \t=  Budapest  \t\n") << QByteArray("VAROS")
        << QByteArray("0") << QByteArray("Budapest");
    QTest::newRow("blanks inside value kept")
        << QByteArray("[K]\n0=03 Budapest  431 257\n") << QByteArray("K") << QByteArray("0")
        << QByteArray("03 Budapest  431 257");
    // A key with nothing after the equals sign still exists: the result is empty, not the
    // fallback.
    QTest::newRow("empty value") << QByteArray("[K]\n0=\n") << QByteArray("K") << QByteArray("0")
                                 << QByteArray("");
    QTest::newRow("equals in value")
        << QByteArray("[K]\na=b=c\n") << QByteArray("K") << QByteArray("a") << QByteArray("b=c");
    QTest::newRow("quotes kept") << QByteArray("[K]\na=\"x y\"\n") << QByteArray("K")
                                 << QByteArray("a") << QByteArray("\"x y\"");
    QTest::newRow("duplicate key: first wins")
        << QByteArray("[K]\n0=first\n0=second\n") << QByteArray("K") << QByteArray("0")
        << QByteArray("first");
    QTest::newRow("duplicate key in other case")
        << QByteArray("[K]\nabc=first\nABC=second\n") << QByteArray("K") << QByteArray("Abc")
        << QByteArray("first");
    QTest::newRow("duplicate section: first wins")
        << QByteArray("[K]\n0=first\n[L]\n0=other\n[k]\n0=second\n") << QByteArray("K")
        << QByteArray("0") << QByteArray("first");
    QTest::newRow("duplicate section: later keys found")
        << QByteArray("[K]\n0=first\n[L]\n0=other\n[K]\n1=second\n") << QByteArray("K")
        << QByteArray("1") << QByteArray("second");
    QTest::newRow("comment line") << QByteArray("[K]\n;0=comment\n0=value\n") << QByteArray("K")
                                  << QByteArray("0") << QByteArray("value");
    QTest::newRow("comment only") << QByteArray("[K]\n  ; 0=comment\n") << QByteArray("K")
                                  << QByteArray("0") << kDefault;
    QTest::newRow("semicolon in value kept") << QByteArray("[K]\n0=a ; b\n") << QByteArray("K")
                                             << QByteArray("0") << QByteArray("a ; b");
    QTest::newRow("key before any section")
        << QByteArray("0=lost\n[K]\n") << QByteArray("K") << QByteArray("0") << kDefault;
    QTest::newRow("line without equals") << QByteArray("[K]\nnothing\n0=x\n") << QByteArray("K")
                                         << QByteArray("nothing") << kDefault;
    // A line without a name stores nothing, so even a lookup of the empty name gives the fallback.
    QTest::newRow("empty key name")
        << QByteArray("[K]\n=x\n") << QByteArray("K") << QByteArray("") << kDefault;
    QTest::newRow("CRLF") << QByteArray("[K]\r\n0=a\r\n1=b\r\n") << QByteArray("K")
                          << QByteArray("1") << QByteArray("b");
    QTest::newRow("CR only") << QByteArray("[K]\r0=a\r1=b\r") << QByteArray("K") << QByteArray("0")
                             << QByteArray("a");
    QTest::newRow("no final newline")
        << QByteArray("[K]\n0=last") << QByteArray("K") << QByteArray("0") << QByteArray("last");
    // Left in place, the three mark bytes would stand before the bracket, and the first line would
    // not begin as a header.
    QTest::newRow("UTF-8 mark skipped") << QByteArray("\xEF\xBB\xBF[K]\n0=a\n") << QByteArray("K")
                                        << QByteArray("0") << QByteArray("a");
    QTest::newRow("Windows-1250 bytes kept")
        << cp1250(u"[VAROS]\n0=Székesfehérvár\n") << QByteArray("VAROS") << QByteArray("0")
        << cp1250(u"Székesfehérvár");
    // Without its closing bracket, [L neither opens a section nor ends K, so the next key still
    // belongs to K.
    QTest::newRow("broken header ignored")
        << QByteArray("[K]\n[L\n0=a\n") << QByteArray("K") << QByteArray("0") << QByteArray("a");
    QTest::newRow("text after header") << QByteArray("[K] ; cities\n0=a\n") << QByteArray("K")
                                       << QByteArray("0") << QByteArray("a");
}

// One expected value drives both checks: a row that expects kDefault also demands that hasKey() is
// false.
void TestIniFile::readString()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);

    const IniFile ini = IniFile::parse(text);
    QCOMPARE(ini.readString(section, key, kDefault), value);
    QCOMPARE(ini.hasKey(section, key), value != kDefault);
}

// The rows that expect -7 are those whose text is refused: it is the fallback in readInteger(),
// and no row holds it as a number.
void TestIniFile::readInteger_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("result");

    QTest::newRow("plain") << QByteArray("38") << 38;
    QTest::newRow("blanks around") << QByteArray("  38  ") << 38;
    QTest::newRow("negative") << QByteArray("-5") << -5;
    QTest::newRow("hex") << QByteArray("$1F") << 31;
    QTest::newRow("two billion") << QByteArray("2000000000") << 2000000000;
    // One more than the largest 32-bit int: it gives the fallback and does not wrap to a negative
    // number.
    QTest::newRow("too large") << QByteArray("2147483648") << -7;
    QTest::newRow("not a number") << QByteArray("sok") << -7;
    QTest::newRow("trailing text") << QByteArray("38 db") << -7;
    QTest::newRow("empty") << QByteArray("") << -7;
}

void TestIniFile::readInteger()
{
    QFETCH(QByteArray, value);
    QFETCH(int, result);

    const IniFile ini = IniFile::parse("[OPTIONS]\nVarosokSzama=" + value + "\n");
    QCOMPARE(ini.readInteger("OPTIONS", "VarosokSzama", -7), result);
    QCOMPARE(ini.readInteger("OPTIONS", "Missing", -7), -7);
}

// The long value has 2046 + 2 + 1000 = 3048 bytes, and its 2047th is the b, so the result must end
// in b without the c. The two blanks in front must not count towards the limit, or only 2045 of
// the a's would be left. The key "next" shows that the cut does not disturb the lines after it.
void TestIniFile::valuesAreCutAt2047Bytes()
{
    const QByteArray longValue = QByteArray(2046, 'a') + "bc" + QByteArray(1000, 'd');
    const IniFile ini = IniFile::parse(
        "[K]\nlong=  " + longValue + "  \nexact=" + QByteArray(2047, 'e') + "\nnext=1\n");
    const QByteArray value = ini.readString("K", "long", kDefault);
    QCOMPARE(value.size(), 2047);
    QCOMPARE(value, QByteArray(2046, 'a') + "b");
    QCOMPARE(ini.readString("K", "exact", kDefault), QByteArray(2047, 'e'));
    QCOMPARE(ini.readString("K", "next", kDefault), QByteArray("1"));
}

// Names come back trimmed and in the order of their first appearance. The second 2 adds nothing;
// [k] continues [K], where abc repeats Abc and the first spelling stays, and 7 is added at the
// end. That leaves 2, 0, Abc, 7.
void TestIniFile::keysInFileOrder()
{
    const IniFile ini = IniFile::parse("[K]\n 2 =a\n0=b\n2=c\nAbc=d\n[k]\nabc=e\n7=f\n");
    QCOMPARE(ini.keys("K"), (QList<QByteArray> { "2", "0", "Abc", "7" }));
    QVERIFY(ini.keys("missing").isEmpty());
}

void TestIniFile::missingFileIsEmpty()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const IniFile ini = IniFile::load(dir.filePath("varosok.ini"));
    QCOMPARE(ini.readString("VAROS", "0", kDefault), kDefault);
    QCOMPARE(ini.readInteger("OPTIONS", "VarosokSzama", 0), 0);
    QVERIFY(ini.keys("VAROS").isEmpty());
    // A folder in place of the file reads as empty as well.
    QCOMPARE(IniFile::load(dir.path()).readString("VAROS", "0", kDefault), kDefault);
}

void TestIniFile::loadsFileBytes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("varosok.ini"));
    // Opened without QIODevice::Text, so the CRLF is written as given on any platform. The file is
    // closed before loading because QFile buffers what it writes.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(cp1250(u"[VAROS]\r\n0=Hódmezővásárhely\r\n"));
    file.close();
    const IniFile ini = IniFile::load(file.fileName());
    QCOMPARE(ini.readString("VAROS", "0", kDefault), cp1250(u"Hódmezővásárhely"));
    QCOMPARE(
        fromCp1250(ini.readString("VAROS", "0", kDefault)), QStringLiteral("Hódmezővásárhely"));
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "test_inifile.moc"
