#include "citytable.h"

#include "geography.h"
#include "mapgrid.h"
#include "noise.h"
#include "shell/conversions.h"

#include <QFile>
#include <QHash>

namespace lumora::demo {

namespace {

// The longest value the program reads from its list.
constexpr qsizetype kMaxValue = 2047;

using IniSections = QHash<QByteArray, QHash<QByteArray, QByteArray>>;

// A forgiving reader of the INI layout: sections and keys ignore case,
// blanks around them are dropped, the first of repeated keys counts.
IniSections readIni(const QByteArray &bytes)
{
    IniSections sections;
    QByteArray section;
    for (QByteArray line : bytes.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            const qsizetype end = line.indexOf(']');
            section = line.mid(1, end < 0 ? -1 : end - 1).trimmed().toLower();
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq).trimmed().toLower();
        auto &keys = sections[section];
        if (!keys.contains(key))
            keys.insert(key, line.mid(eq + 1).trimmed().left(kMaxValue));
    }
    return sections;
}

} // namespace

CityTable CityTable::load(const QString &path, QString *warning)
{
    CityTable table;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const IniSections ini = readIni(file.read(4 * 1024 * 1024));
        const int count = tryReadInteger(ini.value("options").value("varosokszama")).value_or(0);
        for (int i = 0; i < count && i < 100000; ++i) {
            const QByteArray key = QByteArray::number(i);
            City city;
            city.name = ini.value("varos").value(key, "error");
            city.coordinates = ini.value("koord").value(key, "ERROR");
            const auto pixel = pixelOfCoordinates(city.coordinates);
            if (!pixel) {
                if (warning)
                    *warning = QStringLiteral("%1: city %2 has no pixel in its coordinates")
                                   .arg(path)
                                   .arg(i);
                continue;
            }
            city.pixel = *pixel;
            table.m_cities.append(city);
        }
        if (count <= 0 && warning)
            *warning = QStringLiteral("%1 lists no cities").arg(path);
    } else if (warning) {
        *warning = QStringLiteral(
            "cannot read the city list %1; answering for the site's own towns only")
                       .arg(path);
    }
    table.m_fileCities = static_cast<int>(table.m_cities.size());
    for (const Town &t : towns()) {
        City city;
        city.name = toCp1250(QString::fromUtf8(t.name));
        city.pixel = QPoint(gridX(t.longitude), gridY(t.latitude));
        city.coordinates = city.name + ' '
            + QByteArray::number(city.pixel.x()).rightJustified(3, '0') + ' '
            + QByteArray::number(city.pixel.y()).rightJustified(3, '0');
        table.m_cities.append(city);
    }
    return table;
}

const City *CityTable::byName(const QByteArray &name) const
{
    for (const City &c : m_cities) {
        if (c.name == name)
            return &c;
    }
    return nullptr;
}

const City *CityTable::byCoordinates(const QByteArray &coordinates) const
{
    for (const City &c : m_cities) {
        if (c.coordinates == coordinates)
            return &c;
    }
    return nullptr;
}

std::optional<QPoint> CityTable::pixelOfCoordinates(const QByteArray &coordinates)
{
    const qsizetype n = coordinates.size();
    if (n < 7)
        return std::nullopt;
    const auto x = tryReadInteger(QByteArrayView(coordinates).sliced(n - 7, 3));
    const auto y = tryReadInteger(QByteArrayView(coordinates).sliced(n - 3, 3));
    if (!x || !y)
        return std::nullopt;
    return QPoint(*x, *y);
}

QPoint CityTable::standInFor(const QByteArray &key) const
{
    const auto all = towns();
    const Town &t = all[hashBytes(key.constData(), key.size()) % all.size()];
    return QPoint(gridX(t.longitude), gridY(t.latitude));
}

const City *CityTable::near(QPoint pixel) const
{
    const City *best = nullptr;
    int bestDistance = 8 * 8 + 1;
    for (const City &c : m_cities) {
        const QPoint d = c.pixel - pixel;
        const int distance = d.x() * d.x() + d.y() * d.y();
        if (distance < bestDistance) {
            best = &c;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace lumora::demo
