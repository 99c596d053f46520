#pragma once

#include <QDateTime>
#include <QList>
#include <QPointF>

// The weather of one moment over the map grid: smooth fields of pressure,
// wind, cloud, rain and temperature that follow the season and the time of
// day and drift slowly, so the maps and the readings tell one story.
namespace lumora::demo {

struct Reading
{
    double temperature = 0; // °C
    double cloud = 0; // cover, 0..1
    double rain = 0; // intensity, 0..1
    bool convective = false;
    double fog = 0; // 0..1
    double pressure = 0; // hPa
    double windSpeed = 0; // km/h
    double windFrom = 0; // degrees the wind blows from, 0 = north, clockwise
};

struct PressureCentre
{
    QPointF position; // grid pixels, may lie off the map
    bool high = false;
};

class WeatherModel
{
public:
    explicit WeatherModel(const QDateTime &moment);

    const QDateTime &moment() const { return m_moment; }

    Reading at(double x, double y) const;
    // Only cloud, rain and temperature of a reading, for the maps.
    Reading sky(double x, double y) const;
    double pressureAt(double x, double y) const;
    // Wind as a vector on the grid (east, south) in km/h.
    QPointF windAt(double x, double y) const;
    double cloudAt(double x, double y) const;
    // Fine texture of the cloud tops, in 0..1, drifting with the clouds.
    double cloudDetail(double x, double y) const;
    double rainAt(double x, double y, double cloud, double temperature, bool *convective) const;
    // The air before rain cools it.
    double temperatureAt(double x, double y, double cloud) const;

    // Mean temperature of the county towns: the national average.
    double nationalAverage() const;
    QList<PressureCentre> centres() const;

private:
    double showerCells(double x, double y) const;

    struct System
    {
        double x, y, amplitude, radius;
    };

    QDateTime m_moment;
    double m_hours = 0; // hours since the model's epoch
    double m_hourOfDay = 0;
    double m_seasonMean = 0; // climate mean of the day, °C
    double m_diurnal = 0; // half the day's swing, °C
    double m_summer = 0; // 0 in winter, 1 in high summer
    double m_basePressure = 0;
    System m_systems[3];
};

} // namespace lumora::demo
