#include "refresh/localreadings.h"

#include "base/failure.h"
#include "server/httpclient.h"
#include "server/weatherprotocol.h"

#include <cmath>

namespace lumora {

void fetchReadings(HttpClient &client, const ReadingsRequest &request, LocalReadings &readings)
{
    try {
        const QByteArray average = client.FetchText(averageUrl(request.baseUrl));
        const AverageAnswer answer = readAverageAnswer(average);
        if (request.averageCaption)
            request.averageCaption(answer.caption);
        if (!answer.value)
            return;
        readings.AverageTemperature = *answer.value;

        auto fetch = [&](const char *mod) {
            return client.FetchText(readingUrl(request.baseUrl, mod, request.locationPart()));
        };
        readings.LocalWeatherText = fetch("idotext");
        readings.WeatherCode = readIntegerAnswer(fetch("ido"), 0);
        readings.WindCode = readIntegerAnswer(fetch("szel"), -1);
        readings.LocalWindText = fetch("szeltext");
        const QByteArray temperature = fetch("hom");
        // Until a first temperature arrives, a non-number falls back to the
        // national average (cut toward zero); afterwards to the last reading.
        qint32 fallback = readings.LocalTemperature;
        if (fallback == LocalReadings::kNeverFetched) {
            const double cut = std::trunc(readings.AverageTemperature);
            fallback = cut >= -2147483648.0 && cut <= 2147483647.0 ? qint32(cut)
                                                                   : LocalReadings::kNeverFetched;
        }
        readings.LocalTemperature = readIntegerAnswer(temperature, fallback);
    } catch (const Failure &) {
        // The readings keep what they had; the refresh goes on with the maps.
    }
}

} // namespace lumora
