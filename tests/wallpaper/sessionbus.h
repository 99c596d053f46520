#pragma once

#include <QByteArray>
#include <QProcess>

namespace lumora::test {

// A D-Bus session bus of the test's own (dbus-daemon, started with the
// environment the test has set up); DBUS_SESSION_BUS_ADDRESS names it from
// start() on. Stopped when the object goes.
class PrivateSessionBus
{
public:
    ~PrivateSessionBus();
    bool start();
    QByteArray address() const { return m_address; }

private:
    QProcess m_daemon;
    QByteArray m_address;
};

} // namespace lumora::test
