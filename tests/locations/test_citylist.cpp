/*
 * Checks how the city list is read from INI text, sorted by name and kept in step with its
 * coordinate strings, which are paired with the names by index. Test files come from cityFile()
 * and go through cityListFromIni(), or through LoadCityList() when a path or the kept order
 * matters. Results are compared as windows-1250 bytes, the form in which the lists hold them. As a
 * second opinion, separatelySorted() sorts the two lists apart, which gives the same pairs just
 * when the coordinate strings sort like the names. The cache tests load once to get a cache, alter
 * it and load again.
 */
#include "base/conversions.h"
#include "base/failure.h"
#include "locations/citylist.h"
#include "locations/inifile.h"
#include "locations/projection.h"
#include "support/testpaths.h"

#include <QtTest>

#include <unicode/uversion.h>

#include <gnu/libc-version.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>

using namespace lumora;
using namespace Qt::StringLiterals;

namespace {

QByteArray cp1250(QStringView text)
{
    return toCp1250(text);
}

QList<QByteArray> cp1250List(const QStringList &texts)
{
    QList<QByteArray> out;
    for (const QString &text : texts)
        out.append(toCp1250(text));
    return out;
}

// A city list file with name i and coordinate string i under key i.
QByteArray cityFile(
    const QStringList &names, const QStringList &coords, const QByteArray &count = {})
{
    // An empty count stands for the number of names. A test can pass text such as "-3" or "sok" to
    // make the count disagree with the entries.
    QByteArray text = "[OPTIONS]\nVarosokSzama="
        + (count.isEmpty() ? QByteArray::number(names.size()) : count) + "\n[VAROS]\n";
    for (qsizetype i = 0; i < names.size(); ++i)
        text += QByteArray::number(i) + '=' + cp1250(names[i]) + '\n';
    text += "[KOORD]\n";
    for (qsizetype i = 0; i < coords.size(); ++i)
        text += QByteArray::number(i) + '=' + cp1250(coords[i]) + '\n';
    return text;
}

// The lists as two separate sorts leave them: names in list order, the
// coordinate strings in byte order, paired by position.
CityList separatelySorted(const QList<QByteArray> &names, QList<QByteArray> coords)
{
    // The names are sorted at once, the coordinates by the passes below. Each pass carries the
    // smallest remaining string to the front: c b a becomes a c b, then a b c. Equal strings are
    // not swapped.
    CityList list { names, {} };
    std::sort(list.names.begin(), list.names.end(),
        [](const QByteArray &a, const QByteArray &b) { return cityNameLess(a, b); });
    // Passes of neighbour swaps from the end, as the byte sort is described.
    for (qsizetype pass = 0; pass < coords.size(); ++pass)
        for (qsizetype j = coords.size() - 1; j >= 1; --j)
            if (coordsLess(coords[j], coords[j - 1]))
                std::swap(coords[j], coords[j - 1]);
    list.coords = coords;
    return list;
}

// Returns the message of the Failure that the call throws, or an empty string when it returns
// normally. Other exceptions pass through and fail the test.
QString failureOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const Failure &failure) {
        return failure.message();
    }
    return QString();
}

} // namespace

class TestCityList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this after each test function and each data row, also after a failed one, so
    // the separator set in cityStepShowsDegrees() doesn't leak into later tests.
    void cleanup() { setUserDecimalSeparatorForTesting(std::nullopt); }

    void coordFields_data();
    void coordFields();
    void cityStepShowsDegrees_data();
    void cityStepShowsDegrees();

    void byteOrder_data();
    void byteOrder();
    void hungarianOrder_data();
    void hungarianOrder();

    void load_data();
    void load();
    void missingFile();
    void orderCache_data();
    void orderCache();
    void orderCacheOfAnotherCollation_data();
    void orderCacheOfAnotherCollation();
    void orderCacheOfAnotherList();
    void hugeCountIsCapped();
    void pairingKeptWhenByteOrderDiffers();
    void sameAsSeparateSortsWhenFileFollowsPairingRule();

    void shippedList_data();
    void shippedList();
    void pathBesideExecutable();
};

// The rows count from the end of the string: Y is the last three bytes and X the three bytes that
// start seven from the end, with one byte of any kind between them. In "abcde123x456" X starts at
// 12 - 7 = 5 and reads 123. Counting is in windows-1250 bytes, where é takes one; two bytes would
// shift X.
void TestCityList::coordFields_data()
{
    QTest::addColumn<QString>("coords");
    QTest::addColumn<QString>("failure"); // empty when both fields read
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");

    QTest::newRow("12 characters") << "abcde123x456" << QString() << 123 << 456;
    QTest::newRow("433 296") << "Budapest 433 296" << QString() << 433 << 296;
    QTest::newRow("exactly seven") << "433 296" << QString() << 433 << 296;
    QTest::newRow("any separator") << u"Érd 412é280"_s << QString() << 412 << 280;
    QTest::newRow("leading zeros") << "Tokaj 045 007" << QString() << 45 << 7;
    QTest::newRow("leading blanks") << "Tokaj  45   7" << QString() << 45 << 7;
    QTest::newRow("signs") << "x-12 +34" << QString() << -12 << 34;
    // With fewer than seven bytes X starts at the first byte, so the fields overlap: "12345" gives
    // 123 and 345, and "42" gives 42 for both.
    QTest::newRow("five bytes") << "12345" << QString() << 123 << 345;
    QTest::newRow("two bytes") << "42" << QString() << 42 << 42;
    QTest::newRow("one byte") << "7" << QString() << 7 << 7;
    QTest::newRow("empty") << ""
                           << "'' is not a valid integer value" << 0 << 0;
    QTest::newRow("ERROR") << "ERROR"
                           << "'ERR' is not a valid integer value" << 0 << 0;
    // Blanks before the digits are accepted, as in the "leading blanks" row, but a blank after
    // them is not.
    QTest::newRow("trailing blank in X") << "Baja45  007"
                                         << "'45 ' is not a valid integer value" << 0 << 0;
    QTest::newRow("trailing blank in Y") << "Baja 45  7 "
                                         << "' 7 ' is not a valid integer value" << 45 << 0;
    QTest::newRow("accented field")
        << u"xÉ12 345"_s << u"'É12' is not a valid integer value"_s << 0 << 0;
    QTest::newRow("bad Y only") << "Szeged 582 5o6"
                                << "'5o6' is not a valid integer value" << 582 << 0;
}

void TestCityList::coordFields()
{
    QFETCH(QString, coords);
    QFETCH(QString, failure);
    QFETCH(int, x);
    QFETCH(int, y);

    const QByteArray bytes = cp1250(coords);
    if (failure.isEmpty()) {
        QCOMPARE(CoordFieldX(bytes), x);
        QCOMPARE(CoordFieldY(bytes), y);
        return;
    }
    // X is read first: when only Y fails, X has already come out.
    const QString xFailure = failureOf([&] { CoordFieldX(bytes); });
    if (xFailure.isEmpty()) {
        QCOMPARE(CoordFieldX(bytes), x);
        QCOMPARE(failureOf([&] { CoordFieldY(bytes); }), failure);
    } else {
        // When X fails, its message is the expected one and Y is not tried. For "ERROR" the Y
        // field would give another message, 'ROR'.
        QCOMPARE(xFailure, failure);
    }
}

void TestCityList::cityStepShowsDegrees_data()
{
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QByteArray>("coords");
    QTest::addColumn<QString>("longitude");
    QTest::addColumn<QString>("latitude");

    QTest::newRow("comma") << QChar(',') << QByteArray("03 Budapest 433 296") << "18,9596"
                           << "47,3178";
    QTest::newRow("comma, pixel 0") << QChar(',') << QByteArray("x000 000") << "16,0213"
                                    << "48,587";
    QTest::newRow("point") << QChar('.') << QByteArray("x433 296") << "18.9596"
                           << "47.3178";
}

void TestCityList::cityStepShowsDegrees()
{
    QFETCH(QChar, separator);
    QFETCH(QByteArray, coords);
    QFETCH(QString, longitude);
    QFETCH(QString, latitude);

    // Has to come before realToText(), whose text is expected to use this separator and not the
    // one of the machine that runs the test.
    setUserDecimalSeparatorForTesting(separator);
    QCOMPARE(realToText(PixelXToLongitude(CoordFieldX(coords))), longitude);
    QCOMPARE(realToText(PixelYToLatitude(CoordFieldY(coords))), latitude);
}

// Bytes are compared as unsigned values in windows-1250: Z is 5A and a is 61, while É is C9 and so
// comes after z at 7A. With signed bytes É would be negative and come first.
void TestCityList::byteOrder_data()
{
    QTest::addColumn<QString>("less");
    QTest::addColumn<QString>("greater");

    QTest::newRow("Z before a") << "Zalaegerszeg 120 394"
                                << "abc 000 000";
    QTest::newRow("B before a") << "B"
                                << "a";
    QTest::newRow("É after z") << "zzz 999 999" << u"Érd 412 280"_s;
    QTest::newRow("ő after o") << "oz" << u"ő"_s;
    QTest::newRow("prefix first") << "Szeged"
                                  << "Szeged 582 506";
    QTest::newRow("ERROR before lower case") << "ERROR"
                                             << "alma 000 000";
    // A two-digit rank at the start settles the order before the name is reached: 0 is less than
    // 1, though Zala comes after Baja.
    QTest::newRow("rank decides") << "09 Zala 000 000"
                                  << "10 Baja 000 000";
}

// Checks both directions and a string against itself. A sort needs a strict order, in which
// nothing is less than itself.
void TestCityList::byteOrder()
{
    QFETCH(QString, less);
    QFETCH(QString, greater);

    QVERIFY(coordsLess(cp1250(less), cp1250(greater)));
    QVERIFY(!coordsLess(cp1250(greater), cp1250(less)));
    QVERIFY(!coordsLess(cp1250(less), cp1250(less)));
}

// Digraphs count as letters of their own: "Cukor" comes before "Csongrád" although s precedes u,
// because cs follows c as a whole. Long vowels are first taken as their short ones, so "Érd" comes
// before "Esztergom" by r before sz. But ö is a letter after o, which puts "Ozora" before
// "Ököritófülpös".
void TestCityList::hungarianOrder_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");

    QTest::newRow("c before cs") << "Cukor" << u"Csongrád"_s;
    QTest::newRow("s before sz") << "Sopron"
                                 << "Szeged";
    QTest::newRow("g before gy") << u"Gödöllő"_s << u"Győr"_s;
    QTest::newRow("n before ny") << "Nagykanizsa" << u"Nyíregyháza"_s;
    QTest::newRow("z before zs") << "Zalaegerszeg" << u"Zsámbék"_s;
    QTest::newRow("accent only between equals") << "Eger" << u"Érd"_s;
    QTest::newRow("accent ignored first") << u"Érd"_s << "Esztergom";
    // The first three letters are alike once the accent is set aside: sz, e, k. The fourth
    // decides, e before sz, so the accent on the first name never matters.
    QTest::newRow("é before sz") << u"Székesfehérvár"_s << u"Szekszárd"_s;
    QTest::newRow("o before ö") << "Ozora" << u"Ököritófülpös"_s;
    QTest::newRow("Ó with o") << u"Ózd"_s << "Paks";
    QTest::newRow("case after letters") << "alma"
                                        << "Baja";
}

void TestCityList::hungarianOrder()
{
    QFETCH(QString, first);
    QFETCH(QString, second);

    QVERIFY(cityNameLess(cp1250(first), cp1250(second)));
    QVERIFY(!cityNameLess(cp1250(second), cp1250(first)));
}

// In the row with n = 10 the highest index present is 3, so four cities are read. Index 2 has no
// name and becomes "error" with the coordinates of Szeged; index 3 has no coordinates and becomes
// Zirc with "ERROR". After sorting, each pair is still together, so "error" stands second with its
// string.
void TestCityList::load_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("coords");

    QTest::newRow("n = 0") << cityFile({ "Baja" }, { "Baja 419 519" }, "0") << QStringList()
                           << QStringList();
    QTest::newRow("negative n") << cityFile({ "Baja" }, { "Baja 419 519" }, "-3") << QStringList()
                                << QStringList();
    // A count that is no integer gives an empty list, the same as a count of zero or less.
    QTest::newRow("n not an integer")
        << cityFile({ "Baja" }, { "Baja 419 519" }, "sok") << QStringList() << QStringList();
    // The count cuts the file before the sort: index 0 is Szeged, so Szeged stays, though Baja
    // would come first by name.
    QTest::newRow("n smaller than entries")
        << cityFile({ "Szeged", "Baja" }, { "Szeged 582 506", "Baja 419 519" }, "1")
        << QStringList { "Szeged" } << QStringList { "Szeged 582 506" };
    QTest::newRow("sorted by name")
        << cityFile(
               { "Szeged", "Baja", u"Érd"_s }, { "Szeged 582 506", "Baja 419 519", "Erd 412 280" })
        << QStringList { "Baja", u"Érd"_s, "Szeged" }
        << QStringList { "Baja 419 519", "Erd 412 280", "Szeged 582 506" };
    // Gaps below the highest index read "error" and "ERROR"; the tail past
    // the last entry is not listed.
    QTest::newRow("n larger than entries")
        << QByteArray("[OPTIONS]\nVarosokSzama=10\n[VAROS]\n0=Baja\n1=Pécs\n3=Zirc\n"
                      "[KOORD]\n0=Baja 419 519\n1=Pecs 318 539\n2=Szeged 582 506\n")
               .replace("Pécs", cp1250(u"Pécs"))
        << QStringList { "Baja", "error", u"Pécs"_s, "Zirc" }
        << QStringList { "Baja 419 519", "Szeged 582 506", "Pecs 318 539", "ERROR" };
    // The first value of a key wins: index 0 stays Baja despite Eger and Paks, and the count stays
    // 2. A repeated section still adds keys that are new, which is how Tokaj gets in.
    QTest::newRow("duplicate keys and sections")
        << QByteArray(
               "[OPTIONS]\nVarosokSzama=2\n[VAROS]\n0=Baja\n0=Eger\n[KOORD]\n0=Baja 419 519\n"
               "[VAROS]\n1=Tokaj\n0=Paks\n[OPTIONS]\nVarosokSzama=1\n[KOORD]\n1=Tokaj 749 117\n")
        << QStringList { "Baja", "Tokaj" } << QStringList { "Baja 419 519", "Tokaj 749 117" };
    QTest::newRow("blanks and case in names")
        << QByteArray("[ options ]\n varosokszama = 2 \n[Varos]\n 1 = Eger \n0=Baja\n"
                      "[kOoRd]\n0 =Baja 419 519 \n 1=Eger 614 166\n")
        << QStringList { "Baja", "Eger" } << QStringList { "Baja 419 519", "Eger 614 166" };
    // Keys are matched as text, so "01" is not index 1 and "03" is not index 3. The highest index
    // is then 0, and the list ends after Baja in spite of the count of 5.
    QTest::newRow("keys with leading zeros are not indices") << QByteArray(
        "[OPTIONS]\nVarosokSzama=5\n[VAROS]\n0=Baja\n01=Eger\n[KOORD]\n0=Baja 419 519\n"
        "03=Eger 614 166\n") << QStringList { "Baja" } << QStringList { "Baja 419 519" };
}

void TestCityList::load()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, names);
    QFETCH(QStringList, coords);

    const CityList list = cityListFromIni(IniFile::parse(file));
    QCOMPARE(list.names, cp1250List(names));
    QCOMPARE(list.coords, cp1250List(coords));
}

// A file that isn't there gives an empty list and no Failure.
void TestCityList::missingFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const CityList list = LoadCityList(dir.filePath("varosok.ini"));
    QVERIFY(list.names.isEmpty());
    QVERIFY(list.coords.isEmpty());
}

// The order kept between starts: used when it was made for these very
// entries, else the list is sorted as always and the order written anew.
void TestCityList::orderCache_data()
{
    QTest::addColumn<QByteArray>("order"); // the cache's last line, or a whole file
    QTest::addColumn<bool>("wholeFile");
    QTest::addColumn<QStringList>("expected");
    const QStringList sorted { u"Cegléd"_s, u"Csorna"_s, u"Sopron"_s, u"Szeged"_s };
    // An empty order with wholeFile false leaves the cache just as the first load wrote it. The
    // indices count cities in file order, Szeged 0, Cegléd 1, Sopron 2 and Csorna 3, so the sorted
    // order is 1 3 2 0.
    QTest::newRow("written by the first start") << QByteArray() << false << sorted;
    // The cache's own order wins (indices in the file's order): it is read,
    // not sorted again.
    QTest::newRow("the kept order") << QByteArray(
        "3 2 1 0") << false << QStringList { u"Csorna"_s, u"Sopron"_s, u"Cegléd"_s, u"Szeged"_s };
    // A kept order is used when it names each index from 0 to 3 exactly once. This one would show
    // Szeged twice and lose Csorna, so the list is sorted instead.
    QTest::newRow("an index twice") << QByteArray("0 0 1 2") << false << sorted;
    QTest::newRow("an index too few") << QByteArray("0 1 2") << false << sorted;
    QTest::newRow("an index too many") << QByteArray("0 1 2 3 3") << false << sorted;
    QTest::newRow("an index out of range") << QByteArray("0 1 2 4") << false << sorted;
    QTest::newRow("a negative index") << QByteArray("0 1 2 -3") << false << sorted;
    QTest::newRow("not numbers") << QByteArray("a b c d") << false << sorted;
    // Here the empty bytes are written over the cache, unlike in the first row, where wholeFile is
    // false.
    QTest::newRow("empty file") << QByteArray() << true << sorted;
    QTest::newRow("another header") << QByteArray("lumora city order 0\n") << true << sorted;
    QTest::newRow("the first cache's form (no collation line)")
        << QByteArray("lumora city order 1\nkey\n3 2 1 0\n") << true << sorted;
}

void TestCityList::orderCache()
{
    QFETCH(QByteArray, order);
    QFETCH(bool, wholeFile);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    const QString ini = dir.filePath(u"varosok.ini"_s);
    // Neither of the two folders exists yet, so the first load has to make them before it can
    // write the cache.
    const QString cache = dir.filePath(u"cache/Lumora/varosok.order"_s);
    const auto writeFile = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(bytes) == bytes.size();
    };
    // File order Szeged, Cegléd, Sopron, Csorna; "cs" after "c", "sz" after "s".
    QVERIFY(writeFile(ini,
        cityFile({ u"Szeged"_s, u"Cegléd"_s, u"Sopron"_s, u"Csorna"_s },
            { u"Szeged 582 506"_s, u"Cegléd 487 345"_s, u"Sopron 107 214"_s,
                u"Csorna 169 228"_s })));
    QCOMPARE(LoadCityList(ini, cache).names,
        cp1250List({ u"Cegléd"_s, u"Csorna"_s, u"Sopron"_s, u"Szeged"_s }));
    QVERIFY(QFile::exists(cache));

    // The cache as a later start finds it.
    QFile file(cache);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Four lines that each end in a newline split into five parts, the last one empty. The first
    // three are put back unchanged below, so that the order line alone is on trial.
    QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    QCOMPARE(lines.size(), 5); // four lines and the end
    if (wholeFile)
        QVERIFY(writeFile(cache, order));
    else if (!order.isEmpty())
        QVERIFY(
            writeFile(cache, lines[0] + '\n' + lines[1] + '\n' + lines[2] + '\n' + order + '\n'));

    const CityList list = LoadCityList(ini, cache);
    QCOMPARE(list.names, cp1250List(expected));
    for (qsizetype i = 0; i < list.names.size(); ++i) // each city keeps its own pixel
        QVERIFY(list.coords[i].startsWith(list.names[i]));
    // The next start finds the same order (a cache it could not use was made anew).
    QCOMPARE(LoadCityList(ini, cache).names, list.names);
}

// The collation the order was sorted with is part of the cache's key: after
// an upgrade of Qt, ICU or the C library the kept order is not trusted, the
// list is sorted again and the cache written anew.
void TestCityList::orderCacheOfAnotherCollation_data()
{
    QTest::addColumn<QByteArray>("from"); // replaced in the collation line
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<bool>("kept");
    UVersionInfo icu;
    u_getVersion(icu);
    char icuText[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(icu, icuText);
    // The words carry the blanks around them, so a version is matched whole and not as the start
    // of a longer one. The glibc word has no blank after it. The versions are asked for at run
    // time, so they are those of the libraries loaded now.
    const QByteArray qt = QByteArray("Qt ") + qVersion() + ' ';
    const QByteArray icuWord = QByteArray(" ICU ") + icuText + ' ';
    const QByteArray glibc = QByteArray(" glibc ") + gnu_get_libc_version();
    // Replacing the text with itself leaves the line as it was. This row shows that the altered
    // order is used when nothing else differs; without it, the other rows would also pass if the
    // cache were never read.
    QTest::newRow("the same collation") << qt << qt << true;
    QTest::newRow("another Qt") << qt << QByteArray("Qt 6.0.0 ") << false;
    QTest::newRow("another ICU") << icuWord << QByteArray(" ICU 1.0 ") << false;
    QTest::newRow("another C library") << glibc << QByteArray(" glibc 2.0") << false;
}

void TestCityList::orderCacheOfAnotherCollation()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(bool, kept);
    QTemporaryDir dir;
    const QString ini = dir.filePath(u"varosok.ini"_s);
    const QString cache = dir.filePath(u"varosok.order"_s);
    QFile iniFile(ini);
    QVERIFY(iniFile.open(QIODevice::WriteOnly));
    iniFile.write(cityFile({ u"Szeged"_s, u"Cegléd"_s, u"Sopron"_s, u"Csorna"_s },
        { u"Szeged 582 506"_s, u"Cegléd 487 345"_s, u"Sopron 107 214"_s, u"Csorna 169 228"_s }));
    iniFile.close();
    const QList<QByteArray> sorted
        = cp1250List({ u"Cegléd"_s, u"Csorna"_s, u"Sopron"_s, u"Szeged"_s });
    QCOMPARE(LoadCityList(ini, cache).names, sorted);

    // A cache that can't be opened gives an empty list, which the size check or value(1) below
    // then reports without an index out of range.
    const auto cacheLines = [&cache] {
        QFile file(cache);
        return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>();
    };
    QList<QByteArray> lines = cacheLines();
    QCOMPARE(lines.size(), 5);
    const QByteArray collation = lines[1];
    // The line names the versions in use.
    QVERIFY2(collation.contains(from), collation.constData());
    lines[1].replace(from, to);
    lines[3] = "3 2 1 0"; // Csorna, Sopron, Cegléd, Szeged: no collation's order
    {
        // The block closes the file, and so writes out its buffer, before the next load reads it.
        // The last part of the split was empty, so the join restores the final newline.
        QFile file(cache);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines.join('\n'));
    }
    const QList<QByteArray> keptOrder
        = cp1250List({ u"Csorna"_s, u"Sopron"_s, u"Cegléd"_s, u"Szeged"_s });
    // The order 3 2 1 0 differs from the sorted one, so the names tell whether the cache was read
    // or the list sorted again.
    QCOMPARE(LoadCityList(ini, cache).names, kept ? keptOrder : sorted);
    if (!kept) {
        // Written anew for the collation at hand.
        QCOMPARE(cacheLines().value(1), collation);
        // Loads once more from the cache that was just rewritten.
        QCOMPARE(LoadCityList(ini, cache).names, sorted);
    }
}

// A cache made for another list is not used for this one, and the list's
// order never depends on a cache that cannot be written.
void TestCityList::orderCacheOfAnotherList()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(u"varosok.ini"_s);
    const QString cache = dir.filePath(u"varosok.order"_s);
    // Writes a new list to the same path and loads it with the cache left by the call before, so
    // the order of the calls below matters. A file that can't be written gives an empty list and
    // fails the comparison.
    const auto load = [&](const QStringList &names, const QString &cachePath) {
        QStringList coords;
        for (const QString &name : names)
            coords << name + u" 100 100"_s;
        QFile file(ini);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QList<QByteArray>();
        file.write(cityFile(names, coords));
        file.close();
        return LoadCityList(ini, cachePath).names;
    };
    // Leaves the order 1 0 in the cache, since Baja is second in the file. The later calls keep
    // two cities each, so a count alone could not tell the lists apart; the third call has the
    // same names as the second with their places swapped.
    QCOMPARE(load({ u"Zalaegerszeg"_s, u"Baja"_s }, cache),
        cp1250List({ u"Baja"_s, u"Zalaegerszeg"_s }));
    // The same count, another city: the old order (1 0) would put Zirc first.
    QCOMPARE(load({ u"Ajka"_s, u"Zirc"_s }, cache), cp1250List({ u"Ajka"_s, u"Zirc"_s }));
    // A name changed in place.
    QCOMPARE(load({ u"Zirc"_s, u"Ajka"_s }, cache), cp1250List({ u"Ajka"_s, u"Zirc"_s }));
    // No folder can be made under a file.
    QCOMPARE(load({ u"Zirc"_s, u"Ajka"_s }, ini + u"/varosok.order"_s),
        cp1250List({ u"Ajka"_s, u"Zirc"_s }));
}

void TestCityList::hugeCountIsCapped()
{
    // Two billion cities would be gigabytes of "error": the list ends at
    // the last index present, and indices from 10 000 on are not read.
    CityList list = cityListFromIni(IniFile::parse(
        cityFile({ "Eger", "Baja" }, { "Eger 614 166", "Baja 419 519" }, "2000000000")));
    QCOMPARE(list.names, (QList<QByteArray> { "Baja", "Eger" }));
    QCOMPARE(list.coords, (QList<QByteArray> { "Baja 419 519", "Eger 614 166" }));

    // Both indices of "Messze" lie past the limit, 10000 being the first that is not read. The
    // highest index left is 0, so one city remains.
    list = cityListFromIni(
        IniFile::parse("[OPTIONS]\nVarosokSzama=2000000000\n[VAROS]\n0=Baja\n"
                       "1999999999=Messze\n10000=Messze\n[KOORD]\n0=Baja 419 519\n"));
    QCOMPARE(list.names, (QList<QByteArray> { "Baja" }));

    // Index 9999 is the last one read, and its coordinates alone stretch the list to 10,000
    // entries. The names from 1 to 9999 are all filled in as "error".
    list = cityListFromIni(IniFile::parse("[OPTIONS]\nVarosokSzama=2147483647\n[VAROS]\n0=Baja\n"
                                          "[KOORD]\n9999=Tokaj 749 117\n"));
    QCOMPARE(list.names.size(), 10000); // at most 10 000 cities are read
    QCOMPARE(list.coords.size(), 10000);
    QCOMPARE(list.names.first(), QByteArray("Baja"));
    QCOMPARE(list.coords.first(), QByteArray("ERROR"));
    QCOMPARE(list.names.last(), QByteArray("error"));
    // The "error" names are equal, and this entry still comes last among them: "ERROR" is less
    // than "Tokaj 749 117" byte by byte, and its index is the highest too.
    QCOMPARE(list.coords.last(), QByteArray("Tokaj 749 117"));
}

// As bytes É is C9 and S is 53, so the coordinate strings sort Budapest, Szeged, Érd, while the
// names sort Budapest, Érd, Szeged. Sorting whole pairs by name keeps each city with its own
// string.
void TestCityList::pairingKeptWhenByteOrderDiffers()
{
    // "Érd" sorts after "Szeged" byte by byte but before it in the list.
    const QStringList names { "Szeged", u"Érd"_s, "Budapest" };
    const QStringList coords { "Szeged 582 506", u"Érd 412 280"_s, "Budapest 431 257" };
    const CityList list = cityListFromIni(IniFile::parse(cityFile(names, coords)));
    QCOMPARE(list.names, cp1250List({ "Budapest", u"Érd"_s, "Szeged" }));
    QCOMPARE(list.coords, cp1250List({ "Budapest 431 257", u"Érd 412 280"_s, "Szeged 582 506" }));

    // Two sorts apart would have shown Érd with Szeged's pixel.
    const CityList apart = separatelySorted(cp1250List(names), cp1250List(coords));
    QCOMPARE(apart.names, list.names);
    QCOMPARE(apart.coords[1], QByteArray("Szeged 582 506"));
}

void TestCityList::sameAsSeparateSortsWhenFileFollowsPairingRule()
{
    // Files whose coordinate strings sort like their names: random names
    // (accents, digraphs, case, repeats) in random file order, each string
    // led by its name's rank in list order.
    const QStringList pieces { "a", u"á"_s, "B", "c", "cs", "Cs", "e", u"É"_s, "gy", "o", u"ö"_s,
        u"Ő"_s, "s", "sz", "Sz", "z", "zs", "error" };
    // The fixed seed gives the same names and file orders on each run, so a failure can be
    // repeated.
    QRandomGenerator random(20050309);
    for (int round = 0; round < 200; ++round) {
        // The upper limit is left out, so a round has 0 to 29 cities and an empty list can occur.
        // In the same way a name below has one to three pieces.
        const int count = random.bounded(0, 30);
        QList<QByteArray> names;
        for (int i = 0; i < count; ++i) {
            QString name;
            for (int k = random.bounded(1, 4); k > 0; --k)
                name += pieces[random.bounded(int(pieces.size()))];
            names.append(cp1250(name));
        }
        QList<QByteArray> ranked = names;
        std::sort(ranked.begin(), ranked.end(),
            [](const QByteArray &a, const QByteArray &b) { return cityNameLess(a, b); });
        QList<QByteArray> coords;
        QStringList fileNames;
        QStringList fileCoords;
        // Ranks start at 100 so that they all have three digits: the highest is 128, and byte
        // order is then number order. From 0 on, 10 would sort before 9. Equal names get different
        // ranks, so the comparison below also needs equal names to come out with their strings in
        // byte order, whatever their places in the file.
        for (qsizetype i = 0; i < ranked.size(); ++i)
            coords.append(QByteArray::number(100 + i) + ' ' + ranked[i] + " 001 002");
        // The indices are shuffled, not the two lists, so a name and its coordinates move to the
        // same place in the file.
        QList<qsizetype> fileOrder(count);
        std::iota(fileOrder.begin(), fileOrder.end(), 0);
        std::shuffle(fileOrder.begin(), fileOrder.end(), random);
        for (const qsizetype i : fileOrder) {
            fileNames.append(fromCp1250(ranked[i]));
            fileCoords.append(fromCp1250(coords[i]));
        }

        const CityList list = cityListFromIni(IniFile::parse(cityFile(fileNames, fileCoords)));
        const CityList apart = separatelySorted(cp1250List(fileNames), cp1250List(fileCoords));
        QCOMPARE(list.names, apart.names);
        QCOMPARE(list.coords, apart.coords);
    }
}

void TestCityList::shippedList_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("source") << test::sourceDir() + "/src/locations/varosok.ini";
    QTest::newRow("beside the executable") << test::binDir() + "/varosok.ini";
}

void TestCityList::shippedList()
{
    QFETCH(QString, path);

    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    const CityList list = LoadCityList(path);
    QVERIFY(list.names.size() >= 25);
    QCOMPARE(list.coords.size(), list.names.size());
    const QStringList required { "Budapest", u"Békéscsaba"_s, "Debrecen", "Eger", u"Győr"_s,
        u"Kaposvár"_s, u"Kecskemét"_s, "Miskolc", u"Nyíregyháza"_s, u"Pécs"_s, u"Salgótarján"_s,
        "Szeged", u"Szekszárd"_s, u"Székesfehérvár"_s, "Szolnok", "Szombathely", u"Tatabánya"_s,
        u"Veszprém"_s, "Zalaegerszeg" };
    for (const QString &name : required)
        QVERIFY2(list.names.contains(cp1250(name)), qPrintable(name));

    // The shipped file follows the pairing rule, and each pixel is on the map.
    const CityList apart = separatelySorted(list.names, list.coords);
    QCOMPARE(list.coords, apart.coords);
    for (qsizetype k = 0; k < list.names.size(); ++k) {
        const QByteArray &coords = list.coords[k];
        QVERIFY2(isOnMap(CoordFieldX(coords), CoordFieldY(coords)), coords.constData());
        // The fourth byte from the end separates X from Y, as in "433 296". The field reader takes
        // any byte there, so a shifted string could go unnoticed without this check.
        QVERIFY(coords.at(coords.size() - 4) == ' ');
    }
    // The index is valid because Budapest is among the required names checked above.
    const qsizetype budapest = list.names.indexOf("Budapest");
    QVERIFY(list.coords[budapest].contains("Budapest"));
    // Budapest's pixel shows coordinates within a pixel's step of its real ones.
    QVERIFY(qAbs(PixelXToLongitude(CoordFieldX(list.coords[budapest])) - 19.0402) < 0.007);
    // The limits differ because a pixel spans about 0.0068 degrees of longitude but about 0.0043
    // of latitude.
    QVERIFY(qAbs(PixelYToLatitude(CoordFieldY(list.coords[budapest])) - 47.4979) < 0.003);

    QFile source(test::sourceDir() + "/src/locations/varosok.ini");
    QFile copy(path);
    QVERIFY(source.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
    // For the first row this compares the file with itself. For the second it fails when the copy
    // beside the executable no longer matches the source.
    QCOMPARE(copy.readAll(), source.readAll());
}

void TestCityList::pathBesideExecutable()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString beside = dir.path() + "/varosok.ini";
    // The folder is still empty here. The path beside the executable may come back although no
    // file is there, but an installed path has to exist.
    const QString found = cityListPath(dir.path());
    // Without a file beside it the installed one serves, when there is one.
    QVERIFY(found == beside || (found.endsWith("/lumora/varosok.ini") && QFileInfo::exists(found)));

    QFile file(beside);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // An empty file is enough to be chosen: its presence decides, not its content, and it goes
    // before an installed list.
    QCOMPARE(cityListPath(dir.path()), beside);
}

QTEST_GUILESS_MAIN(TestCityList)
#include "test_citylist.moc"
