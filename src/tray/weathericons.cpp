#include "tray/weathericons.h"

#include "resources/pictures.h"

#include <array>
#include <utility>

namespace lumora {

namespace {

// Weather code -> picture. The site's codes group by tens (1x sunny spells,
// 2x cloud cover, 3x fog, 4x rain, 5x showers, 6x snow, 8x mixed and
// freezing, 9x thunder); the pictures are not in code order. What each
// picture shows:
constexpr std::array<std::pair<qint32, int>, 20> kWeatherPictures { {
    { 0, 0 }, //   clear sky: the sun
    { 10, 1 }, //  mostly clear: the sun with a small cloud
    { 21, 2 }, //  partly cloudy: the sun half behind a cloud
    { 22, 3 }, //  mostly cloudy: two clouds, a little sun
    { 23, 4 }, //  overcast: grey clouds, no sun
    { 30, 5 }, //  fog: a grey cloud over bands of mist
    { 41, 6 }, //  drizzle: a grey cloud with fine dots
    { 43, 7 }, //  rain: a grey cloud with streaks
    { 44, 9 }, //  heavy rain: a dark cloud with dense streaks
    { 51, 10 }, // rain showers: sun, cloud and streaks
    { 52, 8 }, //  snow showers: sun, cloud and flakes
    { 61, 11 }, // light snow: one flake
    { 62, 12 }, // snow: two flakes
    { 63, 13 }, // heavy snow: a dark cloud with many flakes
    { 81, 16 }, // sleet: streaks and a flake
    { 83, 15 }, // freezing rain: streaks falling onto ice
    { 90, 18 }, // thunderstorm: a dark cloud with lightning
    { 92, 17 }, // thunderstorm with rain
    { 93, 19 }, // thunderstorm with hail
    { 100, 14 }, // hail: ice stones
} };

} // namespace

int weatherPictureIndex(qint32 code)
{
    for (const auto &[tableCode, picture] : kWeatherPictures) {
        if (tableCode == code)
            return picture;
    }
    return kUnknownPictureIndex;
}

QList<QIcon> conditionPictures()
{
    QList<QIcon> pictures;
    pictures.reserve(kConditionPictureCount);
    for (int index = 0; index < kConditionPictureCount; ++index)
        pictures.append(iconFromPicture(conditionPicturePath(index), trayIconSizes()));
    return pictures;
}

} // namespace lumora
