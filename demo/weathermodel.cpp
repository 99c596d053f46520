/*
 * Computes the weather as a function of a moment and a grid position. The constructor reduces the
 * moment to hours since the epoch, hour of day, season and three moving pressure systems, and the
 * other methods only read these. Pressure shapes wind, cloud and rain; cloud damps the daily
 * temperature swing, and rain then cools the air in sky. Cloud and rain noise is sampled at a
 * position shifted by one common drift, so these fields travel together.
 */
#include "weathermodel.h"

#include "geography.h"
#include "mapgrid.h"
#include "noise.h"

#include <QTimeZone>

#include <cmath>
#include <numbers>

namespace lumora::demo {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
// Clouds drift from the west-north-west, in grid pixels per hour.
constexpr double kDriftX = 38;
constexpr double kDriftY = 7;
// UTC keeps m_hours free of jumps when local clocks change, while m_hourOfDay follows the moment's
// own local time.
const QDateTime kEpoch(QDate(2000, 1, 1), QTime(0, 0), QTimeZone::utc());

double gaussian(double dx, double dy, double radius)
{
    return std::exp(-(dx * dx + dy * dy) / (2 * radius * radius));
}

} // namespace

WeatherModel::WeatherModel(const QDateTime &moment)
    : m_moment(moment)
{
    m_hours = kEpoch.secsTo(moment) / 3600.0;
    const QTime time = moment.time();
    m_hourOfDay = time.hour() + time.minute() / 60.0 + time.second() / 3600.0;
    const int day = moment.date().dayOfYear();
    const double season = std::cos(kTwoPi * (day - 18) / 365.25); // 1 in mid January
    // Day 18 has season 1 and a mean of -0.8; half a year later season is -1, the mean 22.4 and
    // m_summer 1.
    m_seasonMean = 10.8 - 11.6 * season;
    m_summer = (1 - season) / 2;
    m_diurnal = 4.0 + 2.5 * m_summer;
    m_basePressure = 1014 + 4 * std::sin(kTwoPi * m_hours / (24 * 9.3));

    // Two lows and a high travel eastwards across the region, each on its
    // own period, so the pattern never quite repeats.
    for (int k = 0; k < 3; ++k) {
        const double speed = 8 + 3.5 * k;
        const double span = 2600;
        System &s = m_systems[k];
        // From the epoch on, x runs from -800 up to 1800 and then starts again. The first system
        // moves 8 pixels an hour and takes 325 hours for the span.
        s.x = -800 + std::fmod(speed * m_hours + 700.0 * k, span);
        s.y = 306 + 420 * std::sin(kTwoPi * m_hours / (24 * (4.7 + 1.3 * k)) + 2.1 * k);
        const bool high = k == 1;
        const double swing = std::sin(m_hours / (31.0 + 7 * k) + k);
        // The high stays between 6 and 14 and the lows between -16 and -6, so the sign, which
        // centres reads, never flips.
        s.amplitude = high ? 10 + 4 * swing : -(11 + 5 * swing);
        s.radius = 380 + 90 * k;
    }
}

double WeatherModel::pressureAt(double x, double y) const
{
    double p = m_basePressure + 2.5 * (y - 306) / 612; // a little higher in the south
    for (const System &s : m_systems)
        p += s.amplitude * gaussian(x - s.x, y - s.y, s.radius);
    return p;
}

QPointF WeatherModel::windAt(double x, double y) const
{
    constexpr double h = 2;
    // Central differences across 4 pixels give the slope in hPa per pixel. Grid y points south,
    // hence the minus sign in the northward slope.
    const double gx = (pressureAt(x + h, y) - pressureAt(x - h, y)) / (2 * h);
    const double gNorth = -(pressureAt(x, y + h) - pressureAt(x, y - h)) / (2 * h);
    // Along the isobars with the high on the right, turned 25 degrees
    // towards the low as friction near the ground does.
    double u = -gNorth, v = gx;
    const double turn = 25 * std::numbers::pi / 180;
    const double ru = u * std::cos(turn) - v * std::sin(turn);
    const double rv = u * std::sin(turn) + v * std::cos(turn);
    const double gust = 0.75 + 0.5 * fractalNoise(x / 80, y / 80, m_hours / 3, 2, 17);
    // A slope of 0.02 hPa per pixel gives 25 km/h before the gust factor of 0.75 to 1.25.
    const double scale = 1250 * gust;
    double east = ru * scale, north = rv * scale;
    const double speed = std::hypot(east, north);
    // Both parts shrink by the same factor, so the cap keeps the direction.
    if (speed > 110) {
        east *= 110 / speed;
        north *= 110 / speed;
    }
    return QPointF(east, -north);
}

double WeatherModel::cloudAt(double x, double y) const
{
    const double dx = kDriftX * m_hours, dy = kDriftY * m_hours;
    const double base = fractalNoise((x - dx) / 170, (y - dy) / 170, m_hours / 9, 5, 11);
    // Low pressure thickens cloud: at 1004 hPa the bias is 0.2, which lifts a base of 0.45 to
    // 0.65, nearly full cover. At 1022 hPa the same base falls to 0.25 and, in high summer, to a
    // clear layer.
    const double pressureBias = (1013 - pressureAt(x, y)) / 45;
    const double winterBias = 0.06 * (1 - m_summer);
    const double layer = smoothStep(0.43, 0.66, base + pressureBias + winterBias);
    // A shower brings its own cloud: from a strength of about 0.71 the sky is fully covered.
    return std::max(layer, std::min(1.0, 1.4 * showerCells(x, y)));
}

double WeatherModel::showerCells(double x, double y) const
{
    // Summer afternoons grow showers and thunderstorms in small cells.
    const double afternoon
        = smoothStep(10, 13, m_hourOfDay) * (1 - smoothStep(20, 23, m_hourOfDay));
    // The season factor below rises from 0 at 0.3, so this early exit leaves no jump in the field.
    if (afternoon <= 0 || m_summer < 0.3)
        return 0;
    const double dx = kDriftX * m_hours, dy = kDriftY * m_hours;
    const double cells = fractalNoise((x - dx) / 45, (y - dy) / 45, m_hours / 1.5, 3, 31);
    return afternoon * smoothStep(0.3, 0.9, m_summer) * smoothStep(0.68, 0.84, cells);
}

double WeatherModel::cloudDetail(double x, double y) const
{
    const double dx = kDriftX * m_hours, dy = kDriftY * m_hours;
    return fractalNoise((x - dx) / 28, (y - dy) / 28, m_hours / 2, 4, 13);
}

double WeatherModel::rainAt(
    double x, double y, double cloud, double temperature, bool *convective) const
{
    const double dx = kDriftX * m_hours, dy = kDriftY * m_hours;
    const double wet = fractalNoise((x - dx) / 110, (y - dy) / 110, m_hours / 5, 3, 23);
    const double wetness = wet + (1011 - pressureAt(x, y)) / 40;
    const double patch = smoothStep(0.62, 0.8, wetness) * smoothStep(0.8, 1.0, cloud);
    // Heavy rain only in the cores of the patches, and less of it in winter.
    const double core = fractalNoise((x - dx) / 50, (y - dy) / 50, m_hours / 2, 3, 29);
    // At full patch strength rain is 0.2 outside the cores; inside them it reaches 1 in high
    // summer but 0.65 in midwinter.
    const double rain = patch * (0.2 + (0.45 + 0.35 * m_summer) * smoothStep(0.4, 0.75, core));
    const double shower = showerCells(x, y) * smoothStep(17, 24, temperature);
    // The pointer may be null when the caller needs only the intensity.
    if (convective)
        *convective = shower > rain && shower > 0.05;
    return std::max(rain, shower);
}

double WeatherModel::temperatureAt(double x, double y, double cloud) const
{
    // Warmest at three in the afternoon, coldest before dawn; clouds damp
    // the swing.
    const double daily = m_diurnal * std::cos(kTwoPi * (m_hourOfDay - 15) / 24) * (1 - 0.6 * cloud);
    double elevation = 0;
    for (const Highland &h : highlands()) {
        const QPointF c = gridPoint(h.longitude, h.latitude);
        // Highlands add up as bell-shaped hills, and a summed height of 1000 takes 6.5 degrees off
        // the result.
        elevation += h.height * gaussian(x - c.x(), y - c.y(), h.radius);
    }
    const double airMass = 8 * (fractalNoise(x / 520, y / 520, m_hours / 40, 2, 41) - 0.5);
    const double local = 3 * (fractalNoise(x / 90, y / 90, m_hours / 8, 3, 43) - 0.5);
    const double south = 1.3 * (y - 306) / 306;
    return m_seasonMean + daily + airMass + local + south - 0.0065 * elevation;
}

Reading WeatherModel::sky(double x, double y) const
{
    Reading r;
    // The order matters: temperature needs the cloud, and rain needs both. Cooling comes last, so
    // showers are judged by the air before the rain.
    r.cloud = cloudAt(x, y);
    r.temperature = temperatureAt(x, y, r.cloud);
    r.rain = rainAt(x, y, r.cloud, r.temperature, &r.convective);
    r.temperature -= 2.5 * r.rain; // rain cools the air
    return r;
}

Reading WeatherModel::at(double x, double y) const
{
    Reading r = sky(x, y);
    r.pressure = pressureAt(x, y);
    const QPointF wind = windAt(x, y);
    r.windSpeed = std::hypot(wind.x(), wind.y());
    // Meteorological direction: where the wind comes from.
    double from = std::atan2(-wind.x(), wind.y()) * 180 / std::numbers::pi;
    // Wind blowing due east gives -90, which becomes 270, a west wind.
    r.windFrom = from < 0 ? from + 360 : from;

    const double morning = smoothStep(1, 4, m_hourOfDay) * (1 - smoothStep(9, 11.5, m_hourOfDay));
    const double calm = 1 - smoothStep(6, 16, r.windSpeed);
    const double cold = 1 - smoothStep(6, 16, r.temperature);
    const double humid = fractalNoise(x / 120, y / 120, m_hours / 5, 3, 53);
    // The factors multiply, so one at 0 rules fog out, as wind from 16 km/h does. Warm air still
    // leaves 40 percent of it, and full cloud half.
    r.fog
        = morning * calm * (0.4 + 0.6 * cold) * smoothStep(0.36, 0.54, humid) * (1 - 0.5 * r.cloud);
    return r;
}

double WeatherModel::nationalAverage() const
{
    double sum = 0;
    int count = 0;
    for (const Town &t : towns()) {
        sum += at(gridX(t.longitude), gridY(t.latitude)).temperature;
        ++count;
    }
    // Towns count equally, and the list must not be empty, or this divides 0 by 0.
    return sum / count;
}

QList<PressureCentre> WeatherModel::centres() const
{
    QList<PressureCentre> list;
    for (const System &s : m_systems)
        list.append({ QPointF(s.x, s.y), s.amplitude > 0 });
    return list;
}

} // namespace lumora::demo
