#include "locations/citylist.h"

#include "base/conversions.h"
#include "base/regularfile.h"
#include "locations/inifile.h"

#include <QCollator>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include <unicode/uversion.h>

#include <gnu/libc-version.h>

#include <algorithm>
#include <numeric>
#include <optional>

namespace lumora {

namespace {

const QString kFileName = QStringLiteral("varosok.ini");

const QCollator &hungarianCollator()
{
    // Braces: with parentheses clang reads this line as a function declaration.
    static const QCollator collator { QLocale(QLocale::Hungarian) };
    return collator;
}

// A key of VAROS or KOORD as the file gives it, when it is an index in plain
// decimal without leading zeros (the only form the reads ask for).
std::optional<qint32> plainIndex(QByteArrayView key)
{
    if (key.isEmpty() || key.size() > 9 || (key.size() > 1 && key.front() == '0'))
        return std::nullopt;
    qint32 value = 0;
    for (const char c : key) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

qint32 listedCount(const IniFile &ini)
{
    const qint32 declared = ini.readInteger("OPTIONS", "VarosokSzama", 0);
    const qint32 limit = std::min(declared, kMaxCities);
    qint32 highest = -1;
    for (const char *section : { "VAROS", "KOORD" }) {
        for (const QByteArray &key : ini.keys(section)) {
            const auto index = plainIndex(key);
            if (index && *index < limit)
                highest = std::max(highest, *index);
        }
    }
    return highest + 1;
}

// Substring from a 1-based start, three bytes long, clipped to the string.
QByteArray field(QByteArrayView coords, qsizetype start)
{
    start = std::max<qsizetype>(start, 1);
    if (start > coords.size())
        return QByteArray();
    return coords.sliced(start - 1, std::min<qsizetype>(3, coords.size() - start + 1))
        .toByteArray();
}

CityList fileOrder(const IniFile &ini)
{
    const qint32 count = listedCount(ini);
    CityList list;
    list.names.reserve(count);
    list.coords.reserve(count);
    for (qint32 i = 0; i < count; ++i) {
        const QByteArray key = QByteArray::number(i);
        list.names.append(ini.readString("VAROS", key, QByteArrayLiteral("error")));
        list.coords.append(ini.readString("KOORD", key, QByteArrayLiteral("ERROR")));
    }
    return list;
}

// Sort the cities, not the two columns apart: a name must never end up
// beside another city's coordinates. Ties go by the coordinate strings'
// bytes, which keeps the columns as two separate sorts would leave them
// whenever the file's coordinate strings sort like its names.
QList<qint32> sortedOrder(const CityList &entries)
{
    const QList<QByteArray> &names = entries.names;
    const QList<QByteArray> &coords = entries.coords;
    const qint32 count = qint32(names.size());
    const QCollator &collator = hungarianCollator();
    QList<QCollatorSortKey> sortKeys;
    sortKeys.reserve(count);
    for (const QByteArray &name : std::as_const(names))
        sortKeys.append(collator.sortKey(fromCp1250(name)));
    QList<qint32> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](qint32 a, qint32 b) {
        if (const int c = sortKeys[a].compare(sortKeys[b]))
            return c < 0;
        if (const int c = names[a].compare(names[b]))
            return c < 0;
        return coordsLess(coords[a], coords[b]);
    });
    return order;
}

CityList inOrder(const CityList &entries, const QList<qint32> &order)
{
    CityList list;
    list.names.reserve(order.size());
    list.coords.reserve(order.size());
    for (const qint32 i : order) {
        list.names.append(entries.names[i]);
        list.coords.append(entries.coords[i]);
    }
    return list;
}

// What the cached order was made for: every entry, each field with its length.
QByteArray entriesKey(const CityList &entries)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (qsizetype i = 0; i < entries.names.size(); ++i) {
        for (const QByteArray &field : { entries.names[i], entries.coords[i] }) {
            hash.addData(QByteArray::number(field.size()) + ':');
            hash.addData(field);
        }
    }
    return hash.result().toHex();
}

const QByteArray kOrderCacheHeader = QByteArrayLiteral("lumora city order 2");

// The collation the order was sorted with: Qt's, and the ICU or C library
// behind it. An upgrade of any of them may move a name, so a cache made
// under another one is sorted again.
QByteArray collatorVersion()
{
    UVersionInfo icu;
    u_getVersion(icu);
    char icuText[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(icu, icuText);
    return QByteArrayLiteral("Qt ") + qVersion() + " ICU " + icuText + " glibc "
        + gnu_get_libc_version();
}

// The order the cache holds for these entries: the header, the collation's
// version, the entries' key and a permutation of every entry's index, each
// on its own line.
std::optional<QList<qint32>> cachedOrder(const QString &path, const CityList &entries)
{
    const RegularFileRead read = readRegularFile(path, 16 * (kMaxCities + 16));
    if (!read.content)
        return std::nullopt;
    const QList<QByteArray> lines = read.content->split('\n');
    if (lines.size() < 4 || lines[0] != kOrderCacheHeader || lines[1] != collatorVersion()
        || lines[2] != entriesKey(entries))
        return std::nullopt;
    const qsizetype count = entries.names.size();
    if (count == 0)
        return lines[3].isEmpty() ? std::optional(QList<qint32>()) : std::nullopt;
    const QList<QByteArray> fields = lines[3].split(' ');
    if (fields.size() != count)
        return std::nullopt;
    QList<qint32> order;
    QList<bool> seen(count, false);
    for (const QByteArray &field : fields) {
        const auto index = plainIndex(field);
        if (!index || *index >= count || seen[*index])
            return std::nullopt;
        seen[*index] = true;
        order.append(*index);
    }
    return order;
}

void writeOrderCache(const QString &path, const CityList &entries, const QList<qint32> &order)
{
    QByteArrayList indices;
    for (const qint32 index : order)
        indices.append(QByteArray::number(index));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(kOrderCacheHeader + '\n' + collatorVersion() + '\n' + entriesKey(entries) + '\n'
        + indices.join(' ') + '\n');
    file.commit();
}

} // namespace

CityList LoadCityList(const QString &iniPath)
{
    return cityListFromIni(IniFile::load(iniPath));
}

CityList cityListFromIni(const IniFile &ini)
{
    const CityList entries = fileOrder(ini);
    return inOrder(entries, sortedOrder(entries));
}

CityList LoadCityList(const QString &iniPath, const QString &orderCache)
{
    const CityList entries = fileOrder(IniFile::load(iniPath));
    if (const auto order = cachedOrder(orderCache, entries))
        return inOrder(entries, *order);
    const QList<qint32> order = sortedOrder(entries);
    writeOrderCache(orderCache, entries, order);
    return inOrder(entries, order);
}

bool cityNameLess(QByteArrayView a, QByteArrayView b)
{
    if (const int c = hungarianCollator().compare(fromCp1250(a), fromCp1250(b)))
        return c < 0;
    return a.compare(b) < 0;
}

bool coordsLess(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b) < 0;
}

QByteArray coordFieldTextX(QByteArrayView coords)
{
    return field(coords, coords.size() - 6);
}

QByteArray coordFieldTextY(QByteArrayView coords)
{
    return field(coords, coords.size() - 2);
}

qint32 CoordFieldX(QByteArrayView coords)
{
    return readInteger(QByteArrayView(coordFieldTextX(coords)));
}

qint32 CoordFieldY(QByteArrayView coords)
{
    return readInteger(QByteArrayView(coordFieldTextY(coords)));
}

QString cityListPath(const QString &appDir)
{
    const QString besideExecutable = appDir + u'/' + kFileName;
    if (QFileInfo::exists(besideExecutable))
        return besideExecutable;
    // An installation moved as a whole (a package unpacked elsewhere).
    const QString relative
        = QDir::cleanPath(appDir + QStringLiteral("/../share/lumora/") + kFileName);
    if (QFileInfo::exists(relative))
        return relative;
    const QString installed = QStringLiteral(LUMORA_INSTALL_DATADIR "/lumora/") + kFileName;
    if (QFileInfo::exists(installed))
        return installed;
    return besideExecutable;
}

} // namespace lumora
