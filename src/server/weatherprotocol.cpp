#include "server/weatherprotocol.h"

#include "base/conversions.h"
#include "base/failure.h"

namespace lumora {

QByteArray mapUrl(const QByteArray &baseUrl, MapKind kind)
{
    return baseUrl + "/kep.php?kep=" + mapRow(kind).siteName;
}

QString mapFileName(MapKind kind)
{
    return QString::fromLatin1(mapRow(kind).fileName);
}

QByteArray averageUrl(const QByteArray &baseUrl)
{
    return baseUrl + "/atlag.php";
}

QByteArray readingUrl(
    const QByteArray &baseUrl, const QByteArray &mod, const QByteArray &locationPart)
{
    return baseUrl + "/getdata.php?mod=" + mod + '&' + locationPart;
}

QByteArray cityLocationPart(const QByteArray &cityName)
{
    return "varos=" + cityName;
}

QByteArray pixelLocationPart(qint32 x, qint32 y)
{
    return "x=" + QByteArray::number(x) + "&y=" + QByteArray::number(y);
}

QByteArray siteHost(const QByteArray &baseUrl)
{
    const qsizetype schemeEnd = baseUrl.indexOf("://");
    return schemeEnd < 0 ? baseUrl : baseUrl.mid(schemeEnd + 3);
}

QByteArray versionFileUrl(const QByteArray &baseUrl)
{
    return siteHost(baseUrl) + "/rss/vavudu.ver";
}

QByteArray downloadPageUrl(const QByteArray &baseUrl)
{
    return baseUrl + "/?oldal=download";
}

qint32 readIntegerAnswer(QByteArrayView answer, qint32 defaultValue)
{
    return tryReadInteger(answer).value_or(defaultValue);
}

AverageAnswer readAverageAnswer(QByteArrayView answer)
{
    AverageAnswer result;
    // The caption shows the answer even when its number cannot be read.
    result.caption = QStringLiteral("Magyarország átlagos hőmérséklete: ") + fromCp1250(answer);

    // The site answers "<number> °C": the last three bytes are " °C", and two
    // more go with them when enough remains (the decimal part, "12.5" -> "12").
    QByteArrayView number = answer.chopped(qMin<qsizetype>(3, answer.size()));
    if (number.size() >= 3)
        number.chop(2);
    try {
        result.value = readReal(number);
    } catch (const Failure &failure) {
        result.failure = failure.message();
    }
    return result;
}

} // namespace lumora
