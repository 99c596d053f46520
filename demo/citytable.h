#pragma once

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QString>

#include <optional>

// The cities the site answers for: the program's city list file (names and
// coordinate strings in Windows-1250, the pixel in the last seven bytes)
// and, behind it, the towns the site draws on its maps.
namespace lumora::demo {

struct City
{
    QByteArray name; // Windows-1250
    QByteArray coordinates; // Windows-1250, ends in "XXX YYY"
    QPoint pixel;
};

class CityTable
{
public:
    // Reads the city list file; a missing or broken file leaves only the
    // site's own towns and says why in *warning.
    static CityTable load(const QString &path, QString *warning);

    const QList<City> &cities() const { return m_cities; }

    const City *byName(const QByteArray &name) const;
    const City *byCoordinates(const QByteArray &coordinates) const;

    // The grid pixel in the last seven bytes "XXX YYY" of a coordinate string.
    static std::optional<QPoint> pixelOfCoordinates(const QByteArray &coordinates);
    // A town's pixel picked by the name's hash, so an unknown name still
    // answers for a real place, the same one every time.
    QPoint standInFor(const QByteArray &key) const;
    // The known city nearest to a pixel within a few pixels, if any.
    const City *near(QPoint pixel) const;

private:
    QList<City> m_cities;
};

} // namespace lumora::demo
