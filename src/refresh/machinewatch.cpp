/*
 * Turns two outside sources into Qt signals: logind's PrepareForSleep becomes goingToSleep or
 * wokeUp, and Qt's network reachability becomes onlineChanged. Nothing is heard until start() has
 * run; it records the network's present state without a signal, so a caller reads online()
 * afterwards. Without a system bus neither source is tried.
 */
#include "refresh/machinewatch.h"

#include <QDBusConnection>
#include <QNetworkInformation>

namespace lumora {

namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kPrepareForSleep = QStringLiteral("PrepareForSleep");

bool isOnline(QNetworkInformation::Reachability reachability)
{
    // Local, Site, Disconnected and Unknown all count as offline.
    return reachability == QNetworkInformation::Reachability::Online;
}

} // namespace

MachineWatch::MachineWatch(QObject *parent)
    : QObject(parent)
{
}

MachineWatch::~MachineWatch()
{
    if (m_listening)
        QDBusConnection::systemBus().disconnect(kLogind, kLogindPath, kLogindManager,
            kPrepareForSleep, this, SLOT(prepareForSleep(bool)));
}

bool MachineWatch::start()
{
    if (m_listening)
        return true;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    // A match on logind's name: nothing arrives while it is not there.
    m_listening = bus.connect(
        kLogind, kLogindPath, kLogindManager, kPrepareForSleep, this, SLOT(prepareForSleep(bool)));
    // Only NetworkManager's back end: it reads the same bus. Loaded once per
    // process; it refuses when NetworkManager is not on the bus.
    if (QNetworkInformation::loadBackendByName(u"networkmanager")) {
        if (QNetworkInformation *information = QNetworkInformation::instance()) {
            m_knowsNetwork = true;
            m_online = isOnline(information->reachability());
            connect(information, &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability reachability) {
                    const bool online = isOnline(reachability);
                    // Reachability also moves between offline values, say from Site to Local;
                    // comparing the reduced state keeps such steps silent.
                    if (online == m_online)
                        return;
                    // Stored before the signal, so a directly connected slot that calls online()
                    // sees the new state.
                    m_online = online;
                    emit onlineChanged(online);
                });
        }
    }
    // True even when the logind match or the network back end failed; knowsNetwork() tells about
    // the latter.
    return true;
}

void MachineWatch::prepareForSleep(bool sleeping)
{
    // logind sends true just before the sleep and false after the resume.
    if (sleeping)
        emit goingToSleep();
    else
        emit wokeUp();
}

} // namespace lumora
