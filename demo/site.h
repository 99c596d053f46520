#pragma once

#include "base/version.h"
#include "citytable.h"
#include "httprequest.h"
#include "mapcache.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include <optional>

// The weather site's resources: maps, national average, local readings,
// version file, archive, download and home pages, and 404 for the rest.
namespace lumora::demo {

struct Answer
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    bool integer = false; // the body is an integer reading
};

class Site
{
public:
    Site(CityTable cities, int slotSeconds);

    Answer answer(const HttpRequest &request);

    void setVersion(const QByteArray &text) { m_version = text; }
    const QByteArray &version() const { return m_version; }
    // A fixed moment for the weather instead of the real time.
    void setClock(std::optional<QDateTime> fixed) { m_fixedClock = std::move(fixed); }
    QDateTime now() const;
    bool clockFixed() const { return m_fixedClock.has_value(); }
    const CityTable &cities() const { return m_cities; }
    // Draws the maps of the present slot ahead of the first request, and
    // from then on each coming slot ahead of time while maps are asked for.
    void prepareMaps();

    static Answer notFound(const QByteArray &target);
    static Answer text(const QByteArray &body);

private:
    Answer map(const HttpRequest &request);
    Answer average();
    Answer reading(const HttpRequest &request);
    Answer archive(const HttpRequest &request);
    void prepareNextSlot();
    QPoint placeOf(const HttpRequest &request) const;
    const City *cityNamed(const QByteArray &raw) const;
    static QList<QByteArray> spellings(const QByteArray &raw);

    CityTable m_cities;
    MapCache m_maps;
    QByteArray m_version = kVersionText;
    std::optional<QDateTime> m_fixedClock;
    QTimer m_prepareTimer;
    QElapsedTimer m_sinceMapRequest;
};

} // namespace lumora::demo
