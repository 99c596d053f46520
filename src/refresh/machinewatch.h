#pragma once

// What the machine says of itself on the system bus: logind's word that it
// goes to sleep or has woken (PrepareForSleep), and NetworkManager's whether
// the network reaches the internet (through Qt's network information and its
// NetworkManager back end). Without a system bus, logind or NetworkManager
// the watch stays silent and the network counts as online; nothing is said
// to the user.

#include <QObject>

namespace lumora {

class MachineWatch : public QObject
{
    Q_OBJECT

public:
    explicit MachineWatch(QObject *parent = nullptr);
    ~MachineWatch() override;

    // Starts listening. True when the system bus was there.
    bool start();
    // Whether NetworkManager tells the network's state; online() is true
    // without it.
    bool knowsNetwork() const { return m_knowsNetwork; }
    bool online() const { return m_online; }

signals:
    void goingToSleep();
    void wokeUp();
    void onlineChanged(bool online);

private slots:
    void prepareForSleep(bool sleeping);

private:
    bool m_listening = false;
    bool m_knowsNetwork = false;
    bool m_online = true;
};

} // namespace lumora
