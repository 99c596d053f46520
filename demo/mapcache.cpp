/*
 * Turns moments into numbered time slots and hands out each slot's finished JPEGs. Callers get a
 * number from slotOf(); map() then returns a stored picture, waits for the worker, or draws on the
 * calling thread. Both ways of drawing end in store(), and m_mutex guards the two containers but
 * is never held while drawing.
 */
#include "mapcache.h"

#include "maprenderer.h"
#include "weathermodel.h"

#include <QMutexLocker>

namespace lumora::demo {

namespace {
constexpr int kSlotsKept = 4;
}

MapCache::MapCache(int slotSeconds)
    : m_slotSeconds(std::max(1, slotSeconds))
{
    m_pool.setMaxThreadCount(1);
}

MapCache::~MapCache()
{
    // Queued jobs are dropped and a running one is awaited, since it uses this object's members.
    m_pool.clear();
    m_pool.waitForDone();
}

qint64 MapCache::slotOf(const QDateTime &moment) const
{
    const qint64 secs = moment.toSecsSinceEpoch();
    // Rounds down before 1970 too: with 600-second slots, -1 gives -600 / 600 = -1, not 0.
    return secs >= 0 ? secs / m_slotSeconds : (secs - m_slotSeconds + 1) / m_slotSeconds;
}

QDateTime MapCache::slotStart(qint64 slot) const
{
    return QDateTime::fromSecsSinceEpoch(slot * m_slotSeconds);
}

QByteArray MapCache::map(MapKind kind, qint64 slot)
{
    const auto index = static_cast<size_t>(kind);
    {
        QMutexLocker lock(&m_mutex);
        if (auto it = m_ready.constFind(slot); it != m_ready.constEnd())
            return (*it)[index];
        if (m_underWay.contains(slot)) {
            // The worker's store() needs this mutex, so waiting with it held would never end.
            lock.unlock();
            m_pool.waitForDone();
            lock.relock();
            if (auto it = m_ready.constFind(slot); it != m_ready.constEnd())
                return (*it)[index];
        }
    }
    // Also reached when the awaited slot was evicted before this thread looked.
    const Maps maps = render(slot);
    store(slot, maps);
    return maps[index];
}

void MapCache::prepare(qint64 slot)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_ready.contains(slot) || m_underWay.contains(slot))
            return;
        m_underWay.insert(slot);
    }
    m_pool.start([this, slot] { store(slot, render(slot)); });
}

MapCache::Maps MapCache::render(qint64 slot) const
{
    const WeatherModel model(slotStart(slot));
    Maps maps;
    for (int k = 0; k < 3; ++k)
        maps[static_cast<size_t>(k)] = encodeJpeg(renderMap(static_cast<MapKind>(k), model));
    return maps;
}

void MapCache::store(qint64 slot, const Maps &maps)
{
    QMutexLocker lock(&m_mutex);
    m_underWay.remove(slot);
    m_ready.insert(slot, maps);
    // Keep the slots nearest the one just drawn; the clock only moves on,
    // and a clock a test sets elsewhere simply draws its slots again.
    while (m_ready.size() > kSlotsKept) {
        // The new slot has distance 0, so it is never the one removed.
        qint64 farthest = slot;
        for (auto it = m_ready.constBegin(); it != m_ready.constEnd(); ++it) {
            if (std::abs(it.key() - slot) > std::abs(farthest - slot))
                farthest = it.key();
        }
        m_ready.remove(farthest);
    }
}

} // namespace lumora::demo
