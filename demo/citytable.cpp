/*
 * Builds one list of cities, those of the file first and the drawn towns after them, and searches
 * it from the front. A name or coordinate string found in both therefore answers with the file's
 * entry. The lookups return pointers into the list, good only while the table lives and is not
 * changed.
 */
#include "citytable.h"

#include "base/conversions.h"
#include "geography.h"
#include "locations/citylist.h"
#include "mapgrid.h"
#include "noise.h"

#include <QFileInfo>

namespace lumora::demo {

CityTable CityTable::load(const QString &path, QString *warning)
{
    // The program's own reader, so the site pairs names and coordinate
    // strings exactly as the program does.
    CityTable table;
    const CityList list = LoadCityList(path);
    if (!QFileInfo::exists(path) && warning)
        *warning = QStringLiteral("no city list at %1; answering for the site's own towns only")
                       .arg(path);
    else if (list.names.isEmpty() && warning)
        *warning = QStringLiteral("%1 lists no cities").arg(path);
    for (qsizetype i = 0; i < list.names.size(); ++i) {
        const auto pixel = pixelOfCoordinates(list.coords[i]);
        if (!pixel) {
            if (warning)
                *warning = QStringLiteral("%1: the coordinates of city %2 hold no pixel")
                               .arg(path)
                               .arg(i);
            // Only this entry is dropped; the rest of the file is still read.
            continue;
        }
        table.m_cities.append(City { list.names[i], list.coords[i], *pixel });
    }
    for (const Town &t : towns()) {
        City city;
        city.name = toCp1250(QString::fromUtf8(t.name));
        city.pixel = QPoint(gridX(t.longitude), gridY(t.latitude));
        // Padding to three digits gives the seven bytes the coordinate lookup reads: pixel 45, 7
        // ends in "045 007".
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
    const auto x = tryReadInteger(coordFieldTextX(coordinates));
    const auto y = tryReadInteger(coordFieldTextY(coordinates));
    if (!x || !y)
        return std::nullopt;
    return QPoint(*x, *y);
}

QPoint CityTable::standInFor(const QByteArray &key) const
{
    const auto all = towns();
    // The remainder needs at least one town.
    const Town &t = all[hashBytes(key.constData(), key.size()) % all.size()];
    return QPoint(gridX(t.longitude), gridY(t.latitude));
}

const City *CityTable::near(QPoint pixel) const
{
    const City *best = nullptr;
    // Squared distances spare the root. Starting at 65 lets in a distance of exactly 8 pixels: an
    // offset of 8, 0 gives 64 and counts, 6, 6 gives 72 and does not.
    int bestDistance = 8 * 8 + 1;
    for (const City &c : m_cities) {
        const QPoint d = c.pixel - pixel;
        const int distance = d.x() * d.x() + d.y() * d.y();
        // Strictly less, so of two equally near cities the earlier one stays.
        if (distance < bestDistance) {
            best = &c;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace lumora::demo
