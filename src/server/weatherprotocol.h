#pragma once

// Every request the program sends to the weather site, and how its answers
// read. URLs are plain byte strings: the site takes city names unescaped,
// byte for byte as the city list holds them (Windows-1250).

#include "maps/maptable.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace lumora {

// --- maps ----------------------------------------------------------------
QByteArray mapUrl(const QByteArray &baseUrl, MapKind kind);
// "mo_hoterkep.jpg", "mo_lumora.jpg", "mo_szelterkep.jpg", kept in AppDir.
QString mapFileName(MapKind kind);

// --- readings ------------------------------------------------------------
QByteArray averageUrl(const QByteArray &baseUrl);

// The mod values of the five local readings.
inline constexpr char kModWeatherText[] = "idotext";
inline constexpr char kModWeatherCode[] = "ido";
inline constexpr char kModWindCode[] = "szel";
inline constexpr char kModWindText[] = "szeltext";
inline constexpr char kModTemperature[] = "hom";

QByteArray readingUrl(
    const QByteArray &baseUrl, const QByteArray &mod, const QByteArray &locationPart);
// "varos=<name>", the name as the city list holds it.
QByteArray cityLocationPart(const QByteArray &cityName);
// "x=<x>&y=<y>" in plain decimals.
QByteArray pixelLocationPart(qint32 x, qint32 y);

// --- the site itself ------------------------------------------------------
// The base URL without its scheme and "://".
QByteArray siteHost(const QByteArray &baseUrl);
// The version file is asked for without a scheme: "<site host>/rss/vavudu.ver".
QByteArray versionFileUrl(const QByteArray &baseUrl);
QByteArray downloadPageUrl(const QByteArray &baseUrl);

// --- answers ---------------------------------------------------------------
// The whole answer must be an integer (leading blanks, a sign, decimal or "$"
// / "0x" hexadecimal digits, 32 bits); anything else gives defaultValue.
qint32 readIntegerAnswer(QByteArrayView answer, qint32 defaultValue);

// The national average: the menu caption shows the whole answer; the number
// is what remains after cutting the unit ("12.5 °C" -> "12"), read in the
// user's number format.
struct AverageAnswer
{
    QString caption;
    std::optional<double> value;
    QString failure; // the conversion's message when value is empty
};
AverageAnswer readAverageAnswer(QByteArrayView answer);

} // namespace lumora
