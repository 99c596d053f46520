/*
 * Turns a parsed request into an Answer: answer picks a handler by path, and the handler reads the
 * query, settles a place or a slot and gets the content from the map cache, the weather model or
 * the page builders. Time comes from now, so a fixed clock governs maps, readings and archive
 * alike. The average and the readings are taken at the start of the current slot, while the
 * archive builds a model for each full hour. City names are tried in several spellings, and an
 * unknown one still gets a place.
 */
#include "site.h"

#include "base/conversions.h"
#include "mapgrid.h"
#include "pages.h"
#include "weathermodel.h"
#include "weathertexts.h"

#include <QStringDecoder>

#include <cmath>

namespace lumora::demo {

namespace {

const QByteArray kTextType = "text/plain; charset=windows-1250";
const QByteArray kHtmlType = "text/html; charset=windows-1250";
constexpr qint64 kWarmMs = 15 * 60 * 1000;
constexpr int kPrepareTickMs = 5000;
constexpr int kShortestPreparedSlot = 30; // seconds

Answer html(const QByteArray &body)
{
    return Answer { 200, kHtmlType, body, false };
}

} // namespace

Site::Site(CityTable cities, int slotSeconds)
    : m_cities(std::move(cities))
    , m_maps(slotSeconds)
{
}

QDateTime Site::now() const
{
    return m_fixedClock ? *m_fixedClock : QDateTime::currentDateTime();
}

// Call this once, as each call connects the timer again. A fixed clock has to be set before it, or
// the first slot drawn is that of the real time. The timer is a member, so the connection ends
// with the Site whose pointer the lambda holds.
void Site::prepareMaps()
{
    m_maps.prepare(m_maps.slotOf(now()));
    // A client refreshing every few minutes finds its slot drawn: while maps
    // are asked for, each slot is drawn shortly before it begins. An idle
    // site, a fixed clock or slots too short to be worth it draw nothing ahead.
    QObject::connect(&m_prepareTimer, &QTimer::timeout, [this] {
        if (m_sinceMapRequest.isValid() && m_sinceMapRequest.elapsed() < kWarmMs)
            prepareNextSlot();
    });
    m_prepareTimer.start(kPrepareTickMs);
}

void Site::prepareNextSlot()
{
    if (clockFixed() || m_maps.slotSeconds() < kShortestPreparedSlot)
        return;
    const QDateTime now = this->now();
    const qint64 next = m_maps.slotOf(now) + 1;
    if (now.msecsTo(m_maps.slotStart(next)) <= 2 * kPrepareTickMs)
        m_maps.prepare(next);
}

Answer Site::notFound(const QByteArray &target)
{
    return Answer { 404, kHtmlType, notFoundPage(target), false };
}

Answer Site::text(const QByteArray &body)
{
    return Answer { 200, kTextType, body, false };
}

Answer Site::answer(const HttpRequest &request)
{
    const QByteArray &path = request.path;
    if (path == "/kep.php")
        return map(request);
    if (path == "/atlag.php")
        return average();
    if (path == "/getdata.php")
        return reading(request);
    if (path == "/rss/vavudu.ver")
        return text(m_version);
    if (path == "/archive.php")
        return archive(request);
    if (path == "/" || path == "/index.php") {
        const QByteArray page = request.queryItem("oldal");
        if (page == "download")
            return html(downloadPage(m_version));
        if (page.isEmpty())
            return html(homePage());
    }
    // The root with an unknown oldal value falls through to here and gets a 404, just like an
    // unknown path.
    return notFound(request.target);
}

Answer Site::map(const HttpRequest &request)
{
    const QByteArray name = request.queryItem("kep");
    MapKind kind;
    if (name == "hoterkep")
        kind = MapKind::Hoterkep;
    else if (name == "felhokep")
        kind = MapKind::Lumora;
    else if (name == "legnyomasterkep")
        kind = MapKind::Szelterkep;
    else
        return notFound(request.target);
    // The slot is read once, so the picture and the slot prepared after it stay neighbours even if
    // the clock passes a boundary in between.
    const qint64 slot = m_maps.slotOf(now());
    Answer answer { 200, "image/jpeg", m_maps.map(kind, slot), false };
    m_maps.prepare(slot + 1);
    return answer;
}

Answer Site::average()
{
    const WeatherModel model(m_maps.slotStart(m_maps.slotOf(now())));
    // Rounding comes before the test for zero: -0.04 becomes negative zero, which compares equal
    // to 0 and is replaced by plain 0.
    double value = std::round(model.nationalAverage() * 10) / 10;
    if (value == 0)
        value = 0; // no "-0.0"
    return text(toCp1250(QStringLiteral("%1 °C").arg(value, 0, 'f', 1)));
}

// The program sends a name's bytes as they are, or percent-encoded through
// a proxy; a browser sends them percent-encoded, perhaps as UTF-8. The
// forms to try, in that order: the last is the name decoded as far as it goes.
QList<QByteArray> Site::spellings(const QByteArray &raw)
{
    // For Győr a browser may send Gy%C5%91r. The first form is that text, the second holds the two
    // bytes C5 91, and the third has the single Windows-1250 byte F5 instead. A plain ASCII name
    // gives one form, as the others would repeat it.
    QList<QByteArray> forms { raw };
    const QByteArray decoded = percentDecoded(raw, true);
    if (decoded != raw)
        forms.append(decoded);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(decoded);
    // Bytes that are not valid UTF-8 add no third form; they may already be Windows-1250.
    if (!utf8.hasError() && toCp1250(text) != decoded)
        forms.append(toCp1250(text));
    return forms;
}

const City *Site::cityNamed(const QByteArray &raw) const
{
    for (const QByteArray &form : spellings(raw)) {
        if (const City *c = m_cities.byName(form))
            return c;
    }
    return nullptr;
}

QPoint Site::placeOf(const HttpRequest &request) const
{
    // A varos parameter wins over x and y when a request carries both.
    if (request.hasQueryItem("varos")) {
        const QByteArray name = request.queryItem("varos");
        const City *city = cityNamed(name);
        // An unknown name stands in for the same town however it was spelt:
        // raw from the program, escaped through a proxy, or from a browser.
        return city ? city->pixel : m_cities.standInFor(spellings(name).constLast());
    }
    const auto x = tryReadInteger(request.queryItem("x"));
    const auto y = tryReadInteger(request.queryItem("y"));
    if (!x || !y)
        return m_cities.standInFor(request.query);
    return QPoint(std::clamp(*x, 0, kMapWidth - 1), std::clamp(*y, 0, kMapHeight - 1));
}

Answer Site::reading(const HttpRequest &request)
{
    const QByteArray mod = request.queryItem("mod");
    const QPoint place = placeOf(request);
    const WeatherModel model(m_maps.slotStart(m_maps.slotOf(now())));
    const Reading r = model.at(place.x(), place.y());
    // The two text forms return at once with the integer flag false; the numeric ones share this
    // answer and get the flag at the end.
    Answer answer;
    if (mod == "idotext")
        return text(toCp1250(conditionText(conditionCode(r))));
    if (mod == "szeltext")
        return text(toCp1250(windText(r)));
    if (mod == "ido")
        answer = text(QByteArray::number(conditionCode(r)));
    else if (mod == "szel")
        answer = text(QByteArray::number(windCode(r)));
    else if (mod == "hom")
        answer = text(QByteArray::number(std::lround(r.temperature)));
    else
        return notFound(request.target);
    answer.integer = true;
    return answer;
}

Answer Site::archive(const HttpRequest &request)
{
    ArchiveDay day;
    const QByteArray raw = request.queryItem("varos");
    const City *city = nullptr;
    // An exact match in the table comes first. Failing that, coordinates that can be read as a
    // pixel take the town near it, if there is one.
    for (const QByteArray &form : spellings(raw)) {
        if ((city = m_cities.byCoordinates(form)))
            break;
    }
    day.coordinates = city ? city->coordinates : percentDecoded(raw, true);
    std::optional<QPoint> pixel = CityTable::pixelOfCoordinates(day.coordinates);
    if (!city && pixel)
        city = m_cities.near(*pixel);
    // Without a city the page is headed by the decoded parameter, or by a fixed text when that is
    // empty.
    day.cityName = city ? city->name : day.coordinates;
    if (day.cityName.isEmpty())
        day.cityName = toCp1250(QStringLiteral("Ismeretlen város"));
    const QPoint place
        = city ? city->pixel : pixel.value_or(m_cities.standInFor(spellings(raw).constLast()));

    const auto year = tryReadInteger(request.queryItem("ev"));
    const auto month = tryReadInteger(request.queryItem("honap"));
    const auto dayOfMonth = tryReadInteger(request.queryItem("nap"));
    // QDate makes an impossible day such as 31 February invalid, and missing or out-of-range
    // numbers leave the date invalid too; archivePage answers both with the same message.
    if (year && month && dayOfMonth && *year >= 1900 && *year <= 9999)
        day.date = QDate(*year, *month, *dayOfMonth);
    const QDateTime now = this->now();
    // Rows end at the first hour still to come: at 14:30 today has hours 0 to 14, and a future day
    // has none.
    for (int hour = 0; day.date.isValid() && hour < 24; ++hour) {
        const QDateTime moment(day.date, QTime(hour, 0));
        if (moment > now)
            break;
        const WeatherModel model(moment);
        day.rows.append({ hour,
            model.at(std::clamp(place.x(), 0, kMapWidth - 1),
                std::clamp(place.y(), 0, kMapHeight - 1)) });
    }
    return html(archivePage(day));
}

} // namespace lumora::demo
