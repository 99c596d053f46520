/*
 * Turns a weather reading into numeric codes and Hungarian phrases through fixed ladders of
 * thresholds. Rain is judged first, then fog, then cloud, so the first match decides the condition
 * code, and its wording is looked up separately from that code. The wind code and the wind phrase
 * rest on the same two helpers, one for strength and one for direction, so they agree for any one
 * reading. Nothing is kept between calls but constant word tables, built on first use.
 */
#include "weathertexts.h"

#include <array>

namespace lumora::demo {

namespace {

// Upper bounds are exclusive, so 12 is already class 2 and 75 is class 5; the tests rely on their
// rising order.
int strengthClass(double speed)
{
    if (speed < 2)
        return 0;
    if (speed < 12)
        return 1;
    if (speed < 29)
        return 2;
    if (speed < 50)
        return 3;
    if (speed < 75)
        return 4;
    return 5;
}

int sector(double from)
{
    // Adding half a sector centres each one on its compass point: 350 gives 372.5 / 45, cut to 8,
    // and the modulo wraps it to sector 1. Bearings must not be negative, or the result can drop
    // below 1, which windText cannot index.
    return static_cast<int>((from + 22.5) / 45) % 8 + 1;
}

int rainCode(const Reading &r)
{
    const double t = r.temperature;
    if (r.convective) {
        if (t < 2)
            return 83; // snow shower
        // At 16 degrees or more, rain of 0.7 gives 92 and 0.9 gives 93; at 0.45 or less it stays a
        // plain shower.
        if (t >= 16 && r.rain > 0.45)
            return r.rain > 0.85 ? 93 : (r.rain > 0.65 ? 92 : 90);
        return 51;
    }
    if (t <= -0.5)
        return r.rain < 0.3 ? 61 : (r.rain < 0.7 ? 62 : 63);
    // Light rain near freezing must be caught before the wider test below: at 0 degrees, rain 0.2
    // gives 52 but rain 0.5 falls through to 81.
    if (t < 0.4 && r.rain < 0.4)
        return 52;
    if (t < 1.5)
        return 81;
    return r.rain < 0.2 ? 41 : (r.rain < 0.55 ? 43 : 44);
}

} // namespace

int conditionCode(const Reading &r)
{
    if (r.rain > 0.05)
        return rainCode(r);
    if (r.fog > 0.6)
        return 30;
    if (r.fog > 0.35)
        return 100;
    if (r.cloud < 0.12)
        return 0;
    if (r.cloud < 0.35)
        return 10;
    if (r.cloud < 0.6)
        return 21;
    if (r.cloud < 0.85)
        return 22;
    return 23;
}

QString conditionText(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("Derült");
    case 10:
        return QStringLiteral("Gyengén felhős");
    case 21:
        return QStringLiteral("Közepesen felhős");
    case 22:
        return QStringLiteral("Erősen felhős");
    case 23:
        return QStringLiteral("Borult");
    case 30:
        return QStringLiteral("Ködös");
    case 41:
        return QStringLiteral("Szitálás");
    case 43:
        return QStringLiteral("Gyenge eső");
    case 44:
        return QStringLiteral("Eső");
    case 51:
        return QStringLiteral("Zápor");
    case 52:
        return QStringLiteral("Ónos eső");
    case 61:
        return QStringLiteral("Gyenge havazás");
    case 62:
        return QStringLiteral("Havazás");
    case 63:
        return QStringLiteral("Erős havazás");
    case 81:
        return QStringLiteral("Havas eső");
    case 83:
        return QStringLiteral("Hózápor");
    case 90:
        return QStringLiteral("Zivatar");
    case 92:
        return QStringLiteral("Zivatar záporral");
    case 93:
        return QStringLiteral("Zivatar jégesővel");
    case 100:
        return QStringLiteral("Párás");
    }
    // Reached only for a code that conditionCode does not return; each of its codes has a case
    // above.
    return QStringLiteral("Nincs adat");
}

int windCode(const Reading &r)
{
    const int strength = strengthClass(r.windSpeed);
    // Speed 30 from 270 is class 3 and sector 7, so 37. Calm drops the direction altogether.
    return strength == 0 ? 0 : strength * 10 + sector(r.windFrom);
}

QString windText(const Reading &r)
{
    static const std::array<QString, 6> strengths {
        QString(),
        QStringLiteral("Gyenge"),
        QStringLiteral("Mérsékelt"),
        QStringLiteral("Élénk"),
        QStringLiteral("Erős"),
        QStringLiteral("Viharos"),
    };
    static const std::array<QString, 8> directions {
        QStringLiteral("északi"),
        QStringLiteral("északkeleti"),
        QStringLiteral("keleti"),
        QStringLiteral("délkeleti"),
        QStringLiteral("déli"),
        QStringLiteral("délnyugati"),
        QStringLiteral("nyugati"),
        QStringLiteral("északnyugati"),
    };
    // Calm returns early, so the empty first entry of strengths only keeps the indexes equal to
    // the classes.
    const int strength = strengthClass(r.windSpeed);
    if (strength == 0)
        return QStringLiteral("Szélcsend");
    return strengths[strength] + u' ' + directions[sector(r.windFrom) - 1]
        + QStringLiteral(" szél");
}

QString hungarianDate(const QDate &date)
{
    static const std::array<QString, 12> months {
        QStringLiteral("január"),
        QStringLiteral("február"),
        QStringLiteral("március"),
        QStringLiteral("április"),
        QStringLiteral("május"),
        QStringLiteral("június"),
        QStringLiteral("július"),
        QStringLiteral("augusztus"),
        QStringLiteral("szeptember"),
        QStringLiteral("október"),
        QStringLiteral("november"),
        QStringLiteral("december"),
    };
    static const std::array<QString, 7> days {
        QStringLiteral("hétfő"),
        QStringLiteral("kedd"),
        QStringLiteral("szerda"),
        QStringLiteral("csütörtök"),
        QStringLiteral("péntek"),
        QStringLiteral("szombat"),
        QStringLiteral("vasárnap"),
    };
    // QDate counts months and weekdays from 1, with Monday first, hence the - 1. The date must be
    // valid: an invalid one gives 0 for both and would index before the tables.
    return QStringLiteral("%1. %2 %3., %4")
        .arg(date.year())
        .arg(months[date.month() - 1])
        .arg(date.day())
        .arg(days[date.dayOfWeek() - 1]);
}

QString hungarianTimestamp(const QDateTime &moment)
{
    // Case matters in the pattern: MM is the month, mm the minutes, and HH the 24-hour clock.
    return moment.toString(QStringLiteral("yyyy. MM. dd. HH:mm"));
}

} // namespace lumora::demo
