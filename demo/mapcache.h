#pragma once

#include "maps/maptable.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QThreadPool>

#include <array>

// The maps of each time slot, drawn once and then served from memory. The
// next slot is drawn ahead on a worker thread, so a request rarely waits.
namespace lumora::demo {

class MapCache
{
public:
    explicit MapCache(int slotSeconds);
    ~MapCache();

    int slotSeconds() const { return m_slotSeconds; }
    qint64 slotOf(const QDateTime &moment) const;
    QDateTime slotStart(qint64 slot) const;

    // The JPEG of a map for a slot; draws it here when it is not ready.
    QByteArray map(MapKind kind, qint64 slot);
    // Starts drawing a slot on the worker unless it is ready or under way.
    void prepare(qint64 slot);

private:
    using Maps = std::array<QByteArray, 3>;
    Maps render(qint64 slot) const;
    void store(qint64 slot, const Maps &maps);

    int m_slotSeconds;
    QThreadPool m_pool;
    mutable QMutex m_mutex;
    QHash<qint64, Maps> m_ready; // guarded by m_mutex
    QSet<qint64> m_underWay; // guarded by m_mutex
};

} // namespace lumora::demo
