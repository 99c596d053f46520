#pragma once

// The city list file "varosok.ini": section OPTIONS key VarosokSzama holds
// the number of cities n; sections VAROS and KOORD hold city i's display
// name and coordinate string under the key i ("0", "1", ... "n-1"). The
// last seven bytes of a coordinate string are "XXX YYY", the city's pixel on
// the map; the text before them is the city's name for the archive page.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace lumora {

class IniFile;

// The cities in list order: names[k] is entry k of the city lists and
// coords[k] its coordinate string.
struct CityList
{
    QList<QByteArray> names;
    QList<QByteArray> coords;
};

// Entries listed at the most. A combo box of more cities is of no use, and
// a count of billions must not eat the memory at start-up.
inline constexpr qint32 kMaxCities = 10000;

// Reads the file at iniPath (a missing file gives no cities). A missing name
// reads "error" and a missing coordinate string "ERROR". The list ends at
// the highest index below n that the file gives a name or coordinate string
// for, so a count larger than the entries present lists no empty tail.
// Each city keeps its own coordinate string; the list is in Hungarian
// alphabetical order of the names.
CityList LoadCityList(const QString &iniPath);
CityList cityListFromIni(const IniFile &ini);

// The same list, its order taken from the file orderCache when that was
// written for exactly these entries under the collation at hand (the
// versions of Qt, ICU and the C library), else sorted and the order written
// there for the next start. Sorting loads the Hungarian collation, about
// half a MiB that stays with the process for its whole life, for a list that
// seldom changes. A cache that cannot be read or written only costs that
// sort.
CityList LoadCityList(const QString &iniPath, const QString &orderCache);

// The order of the city lists: Hungarian alphabetical order (cs after c,
// sz after s, accents counting only between otherwise equal names), then
// the bytes. True when name a comes before name b.
bool cityNameLess(QByteArrayView a, QByteArrayView b);

// Byte order of Windows-1250 texts, unsigned: "Z" before "a", "É" after "z".
bool coordsLess(QByteArrayView a, QByteArrayView b);

// The pixel fields of a coordinate string of length L: bytes L-6 to L-4 and
// L-2 to L (1-based); a start below the first byte counts as the first, so a
// short string yields fields from its start. Each field is read with the
// program's integer rule; throws Failure "'<field>' is not a valid integer
// value" when it is none.
QByteArray coordFieldTextX(QByteArrayView coords);
QByteArray coordFieldTextY(QByteArrayView coords);
qint32 CoordFieldX(QByteArrayView coords);
qint32 CoordFieldY(QByteArrayView coords);

// The city list file: beside the executable, else in the data folder of the
// installation the executable is in (../share/lumora), else in the data folder
// of the configured installation; the path beside the executable when none
// exists.
QString cityListPath(const QString &appDir);

} // namespace lumora
