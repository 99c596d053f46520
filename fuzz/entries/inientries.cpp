// The city list file: the INI reader and the list built from it.

#include "entries/fuzzentries.h"

#include "base/conversions.h"
#include "base/failure.h"
#include "locations/citylist.h"
#include "locations/inifile.h"

#include <QSet>

#include <optional>

namespace lumora::fuzz {

namespace {

void checkSection(const IniFile &ini, QByteArrayView section)
{
    // A line end can never be part of a value, so it marks "missing".
    const QByteArray missing("\n");
    for (const QByteArray &key : ini.keys(section)) {
        fuzzCheck(ini.hasKey(section, key), "a listed key is missing");
        const QByteArray value = ini.readString(section, key, missing);
        fuzzCheck(value != missing, "a listed key reads as missing");
        fuzzCheck(value.size() <= IniFile::kMaxValueLength, "a value is longer than the limit");
        fuzzCheck(ini.readInteger(section, key, -7) == tryReadInteger(value).value_or(-7),
            "a value reads as another integer than the integer rule gives");
    }
}

void checkCoordinates(const QByteArray &coords)
{
    const QByteArray textX = coordFieldTextX(coords);
    const QByteArray textY = coordFieldTextY(coords);
    fuzzCheck(textX.size() <= 3 && textY.size() <= 3, "a pixel field is longer than 3 bytes");
    fuzzCheck(coords.contains(textX) && coords.contains(textY),
        "a pixel field is not part of the coordinate string");
    checkSameAsOptional(
        tryReadInteger(textX), [&] { return CoordFieldX(coords); },
        "the x field reads otherwise than the integer rule gives");
    checkSameAsOptional(
        tryReadInteger(textY), [&] { return CoordFieldY(coords); },
        "the y field reads otherwise than the integer rule gives");
}

} // namespace

void fuzzIniFile(QByteArrayView data)
{
    const IniFile ini = IniFile::parse(data);
    for (const char *section : { "OPTIONS", "VAROS", "KOORD" })
        checkSection(ini, section);

    const CityList list = cityListFromIni(ini);
    fuzzCheck(list.names.size() == list.coords.size(), "names and coordinates differ in number");
    fuzzCheck(list.names.size() <= kMaxCities, "more cities than the limit");
    for (qsizetype i = 0; i + 1 < list.names.size(); ++i) {
        // Equal neighbours (the "error" of every missing name) are in order.
        fuzzCheck(
            list.names[i] == list.names[i + 1] || !cityNameLess(list.names[i + 1], list.names[i]),
            "the city list is not sorted");
    }
    // Most of a long list is the same "ERROR" again; each string once.
    for (const QByteArray &coords : QSet<QByteArray>(list.coords.cbegin(), list.coords.cend()))
        checkCoordinates(coords);
}

} // namespace lumora::fuzz
