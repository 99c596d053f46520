#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace lumora {

class Lifecycle;

// One running copy per user session. The first start takes a lock file
// named after the lock name and listens on a local socket of the same name;
// a later start finds the lock taken and asks the first, through that
// socket, to bring its window forward.
//
// Both live in the user's runtime folder (XDG_RUNTIME_DIR, private to the
// user) or, without one, in a folder of the user's own in the temporary
// folder ("lumora-<uid>", mode 0700). A folder that is not the user's alone
// (another account made it first, a link, open to others) is not used: the
// claim is Unavailable with the reason. The lock file records the holder's
// process, so a lock left by a crashed copy is taken over by the next start.
class InstanceLock : public QObject
{
    Q_OBJECT

public:
    explicit InstanceLock(const QString &name, QObject *parent = nullptr);
    ~InstanceLock() override;

    enum class Claim {
        Taken, // ours: later starts knock on our socket
        HeldElsewhere, // another live copy holds it: hand over to it
        Unavailable, // the lock file cannot be made (permissions, a
                     // read-only or missing folder, a folder not the
                     // user's alone): no copy is known
    };
    // Takes the lock and starts listening for later starts. Of any number
    // of processes trying at once, exactly one gets Taken.
    Claim claim();
    // The reason of the last Unavailable claim, for a warning.
    QString claimError() const { return m_claimError; }
    // True only when claim() gives Taken.
    bool tryLock() { return claim() == Claim::Taken; }
    bool isLocked() const;

    // For a start that did not get the lock: asks the holder to come
    // forward. Waits at most timeoutMs (running a local event loop), and
    // not at all once `life` is closing; returns whether the holder answered.
    // A holder that is ending does not answer; when it has gone within the
    // wait, the lock is taken for this start (isLocked()).
    bool notifyRunningInstance(int timeoutMs = 5000, const Lifecycle *life = nullptr);

    // The holder's side, as it ends: later starts are no longer answered
    // (they take the lock over once it is free).
    void stopAnswering();

    QString lockFilePath() const { return m_lockFilePath; }
    QString socketPath() const { return m_socketPath; }

signals:
    // The holder's side: a later start asked this copy to come forward.
    void activationRequested();

private:
    void acceptConnections();
    void readRequest(QLocalSocket *socket);

    QString m_folder;
    QString m_lockFilePath;
    QString m_claimError;
    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lockFile;
    QLocalServer *m_server = nullptr;
    bool m_answering = true;
};

} // namespace lumora
