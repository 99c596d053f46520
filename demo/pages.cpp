/*
 * Builds complete HTML documents as Windows-1250 bytes. Fixed text is written as QString and
 * converted by cp, while city names and request targets arrive as bytes and go through escaped
 * before they are joined in. Each public function assembles a body and hands it with a title to
 * page, which adds the head and the styles. Nothing here keeps state or reads the clock:
 * archivePage prints just the rows it is given.
 */
#include "pages.h"

#include "base/conversions.h"
#include "weathertexts.h"

#include <cmath>

namespace lumora::demo {

namespace {

QByteArray cp(const QString &text)
{
    return toCp1250(text);
}

// Works byte by byte, which holds because Windows-1250 has one byte per character and its lower
// half is ASCII. The single quote stays as it is, so the result belongs in text or in
// double-quoted attributes.
QByteArray escaped(const QByteArray &bytes)
{
    QByteArray out;
    for (char c : bytes) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Title and body go in unescaped, since the body carries markup, so text from outside has to pass
// through escaped first. The charset named in the meta tag must match the bytes that cp produces.
QByteArray page(const QByteArray &title, const QByteArray &body)
{
    return "<!DOCTYPE html>\r\n<html lang=\"hu\">\r\n<head>\r\n"
           "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1250\">\r\n"
           "<title>"
        + title
        + "</title>\r\n<style>\r\n"
          "body{font-family:Verdana,Arial,sans-serif;font-size:13px;margin:16px;color:#1c2434;"
          "background:#f4f6f8}\r\n"
          "h1{font-size:20px;margin:0 0 4px}h2{font-size:15px;font-weight:normal;margin:0 0 "
          "12px}\r\n"
          "table{border-collapse:collapse;background:#fff}th,td{border:1px solid "
          "#c8d0da;padding:3px 9px}\r\n"
          "th{background:#dde6f0}td.n{text-align:right}a{color:#1d4f91}\r\n"
          "</style>\r\n</head>\r\n<body>\r\n"
        + body + "</body>\r\n</html>\r\n";
}

// The coordinates are decoded bytes and are percent-encoded again here, so a space becomes %20 and
// an ampersand cannot end the parameter early.
QByteArray archiveLink(const QByteArray &coordinates, const QDate &date, const QString &caption)
{
    return "<a href=\"/archive.php?varos=" + coordinates.toPercentEncoding() + "&amp;ev="
        + QByteArray::number(date.year()) + "&amp;honap=" + QByteArray::number(date.month())
        + "&amp;nap=" + QByteArray::number(date.day()) + "\">" + cp(caption) + "</a>";
}

QByteArray siteLinks()
{
    return cp(QStringLiteral(
        "<p><a href=\"/\">Főoldal</a> | <a href=\"/?oldal=download\">Letöltés</a></p>\r\n"));
}

} // namespace

QByteArray archivePage(const ArchiveDay &day)
{
    const QByteArray city = escaped(day.cityName);
    // An impossible date leaves before the neighbour links, which need a real day to count from.
    if (!day.date.isValid()) {
        return page(city + cp(QStringLiteral(" - Időjárás archívum")),
            "<h1>" + city + "</h1>\r\n"
                + cp(QStringLiteral("<p>Hibás dátum: ilyen nap nincs a naptárban.</p>\r\n"))
                + siteLinks());
    }
    const QString date = hungarianDate(day.date);
    QByteArray body = "<h1>" + city + "</h1>\r\n<h2>" + cp(date) + "</h2>\r\n";
    if (day.rows.isEmpty()) {
        body += cp(QStringLiteral("<p>Erre a napra még nincs adat.</p>\r\n"));
    } else {
        body += cp(QStringLiteral("<table>\r\n<tr><th>Idő</th><th>Hőmérséklet</th><th>Időjárás</th>"
                                  "<th>Szél</th><th>Légnyomás</th></tr>\r\n"));
        // Both extremes start far outside real temperatures, so the first row replaces them; this
        // branch has at least one row.
        double low = 1e9, high = -1e9;
        for (const ArchiveRow &row : day.rows) {
            const Reading &r = row.reading;
            low = std::min(low, r.temperature);
            high = std::max(high, r.temperature);
            // Each arg call fills the lowest marker left, so the order must follow %1 to %6. The
            // two texts share one call, which keeps a percent sign in the first from being taken
            // for a marker. lround gives an integer, so -0.4 prints as 0 and not as -0.
            body += cp(QStringLiteral("<tr><td>%1:00</td><td class=\"n\">%2 °C</td><td>%3</td>"
                                      "<td>%4 (%5 km/h)</td><td class=\"n\">%6 hPa</td></tr>\r\n")
                           .arg(row.hour)
                           .arg(std::lround(r.temperature))
                           .arg(conditionText(conditionCode(r)), windText(r))
                           .arg(std::lround(r.windSpeed))
                           .arg(std::lround(r.pressure)));
        }
        body += "</table>\r\n"
            + cp(QStringLiteral(
                "<p>A nap legalacsonyabb hőmérséklete %1 °C, legmagasabb %2 °C.</p>\r\n")
                     .arg(std::lround(low))
                     .arg(std::lround(high)));
    }
    // addDays crosses month and year ends, so 1 March leads back to the last day of February. A
    // day without rows gets the links too, so a visitor can step back from it.
    body += "<p>"
        + archiveLink(day.coordinates, day.date.addDays(-1), QStringLiteral("« Előző nap")) + " | "
        + archiveLink(day.coordinates, day.date.addDays(1), QStringLiteral("Következő nap »"))
        + "</p>\r\n" + siteLinks();
    return page(city + " - " + cp(date) + cp(QStringLiteral(" - Időjárás archívum")), body);
}

QByteArray downloadPage(const QByteArray &version)
{
    return page(cp(QStringLiteral("Letöltés")),
        cp(QStringLiteral("<h1>Letöltés</h1>\r\n<h2>Az időjárás-figyelő program</h2>\r\n"
                          "<p>A program legújabb kiadásának száma: "))
            + escaped(version)
            + cp(QStringLiteral(".</p>\r\n<p>A program a három időjárási térképet, a "
                                "helyi adatokat és az archívumot mutatja.</p>\r\n"))
            + siteLinks());
}

QByteArray homePage()
{
    return page(cp(QStringLiteral("Időjárás")),
        cp(QStringLiteral(
            "<h1>Időjárás</h1>\r\n<h2>Térképek</h2>\r\n<ul>\r\n"
            "<li><a href=\"/kep.php?kep=hoterkep\">Hőtérkép</a></li>\r\n"
            "<li><a href=\"/kep.php?kep=felhokep\">Felhőkép</a></li>\r\n"
            "<li><a href=\"/kep.php?kep=legnyomasterkep\">Szél és légnyomás</a></li>\r\n"
            "</ul>\r\n<p><a href=\"/atlag.php\">Országos átlaghőmérséklet</a> | "
            "<a href=\"/?oldal=download\">Letöltés</a></p>\r\n")));
}

// The target is echoed back to the browser, so it must be escaped or its markup would become part
// of the page.
QByteArray notFoundPage(const QByteArray &target)
{
    return page(cp(QStringLiteral("404 - Az oldal nem található")),
        cp(QStringLiteral("<h1>404 - Az oldal nem található</h1>\r\n<p>A kért cím: "))
            + escaped(target) + "</p>\r\n" + siteLinks());
}

QByteArray errorPage()
{
    return page(cp(QStringLiteral("Hiba")),
        cp(QStringLiteral("<h1>Hiba</h1>\r\n<p>A kép pillanatnyilag nem érhető el.</p>\r\n")));
}

} // namespace lumora::demo
