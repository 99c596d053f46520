#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace lumora {

class HttpClient;

// The national average and the five readings at the user's place, as the
// tray shows them. Texts are the site's Windows-1250 bytes, untouched.
struct LocalReadings
{
    // Never fetched: the temperature icon and menu show the average instead
    // once it is known.
    static constexpr qint32 kNeverFetched = -65536;

    double AverageTemperature = 0;
    QByteArray LocalWeatherText;
    // Never fetched: the condition icon shows the unknown picture until the
    // site names a condition.
    qint32 WeatherCode = kNeverFetched;
    qint32 WindCode = 0;
    QByteArray LocalWindText;
    qint32 LocalTemperature = kNeverFetched;
};

struct ReadingsRequest
{
    QByteArray baseUrl;
    // Built anew for every reading request, so a location the user picks in
    // the middle of the sequence takes effect at the next request.
    std::function<QByteArray()> locationPart;
    // Receives the caption of the average item before its number is read, so
    // the menu shows the answer even when it is not a number.
    std::function<void(const QString &caption)> averageCaption;
};

// Runs the six requests in order, storing each answer as soon as it is read.
// A failed transfer or an average that is not a number ends the sequence
// silently; what was stored before stays.
void fetchReadings(HttpClient &client, const ReadingsRequest &request, LocalReadings &readings);

} // namespace lumora
