#include "shell/instancelock.h"

#include "shell/lifecycle.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora {

namespace {

const QByteArray activateRequest = "activate\n";
const QByteArray activateAnswer = "ok\n";
// A request is one short line; anything longer is not one of ours.
constexpr qint64 maxRequestLength = 64;
// A peer that connects and says nothing is dropped after this long.
constexpr int idlePeerMs = 5000;
// How often a later start tries again while the holder is not listening
// yet (it takes the lock first and starts listening right after).
constexpr int connectRetryMs = 50;

QString fileSafe(const QString &name)
{
    QString safe;
    for (const QChar c : name)
        safe += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'-' || c == u'_' ? c : u'_';
    return safe.isEmpty() ? QStringLiteral("lumora") : safe;
}

// Why the folder cannot hold the lock, empty when it is the user's alone:
// a folder, no link, owned by the user, that no one else may enter.
QString privateFolderProblem(const QString &path)
{
    struct stat status
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("cannot create the folder %1: %2")
            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(status.st_mode))
        return QStringLiteral("%1 is no folder").arg(path);
    if (status.st_uid != ::getuid())
        return QStringLiteral("the folder %1 belongs to another account (uid %2)")
            .arg(path)
            .arg(status.st_uid);
    if ((status.st_mode & 077) != 0)
        return QStringLiteral("other accounts may use the folder %1 (mode %2)")
            .arg(path)
            .arg(status.st_mode & 0777, 3, 8, QLatin1Char('0'));
    return {};
}

// The user's private runtime folder; without one, a folder of the user's
// own in the temporary folder, made private and named after the user id.
// Its name is known to everyone, so it is checked before use.
QString lockFolder()
{
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty() && privateFolderProblem(runtimeDir).isEmpty())
        return runtimeDir;
    return QDir(QDir::tempPath()).filePath(QStringLiteral("lumora-%1").arg(::getuid()));
}

} // namespace

InstanceLock::InstanceLock(const QString &name, QObject *parent)
    : QObject(parent)
    , m_folder(lockFolder())
    , m_lockFilePath(QDir(m_folder).filePath(fileSafe(name) + QStringLiteral(".lock")))
    , m_socketPath(QDir(m_folder).filePath(fileSafe(name) + QStringLiteral(".socket")))
{
}

InstanceLock::~InstanceLock()
{
    if (m_server)
        m_server->close();
}

bool InstanceLock::isLocked() const
{
    return m_lockFile && m_lockFile->isLocked();
}

InstanceLock::Claim InstanceLock::claim()
{
    if (isLocked())
        return Claim::Taken;
    // Made here, so only a start that needs it makes it; mode 0700 from the
    // start, so no other account can slip anything in.
    ::mkdir(QFile::encodeName(m_folder).constData(), 0700);
    if (const QString problem = privateFolderProblem(m_folder); !problem.isEmpty()) {
        m_claimError = problem;
        return Claim::Unavailable;
    }
    auto lockFile = std::make_unique<QLockFile>(m_lockFilePath);
    // The lock is held for the whole run, so its age means nothing: only a
    // holder that no longer runs makes it stale.
    lockFile->setStaleLockTime(0);
    if (!lockFile->tryLock(0)) {
        // Only a lock another copy really holds means one runs; a file we
        // cannot make says nothing about other copies.
        if (lockFile->error() == QLockFile::LockFailedError)
            return Claim::HeldElsewhere;
        m_claimError = lockFile->error() == QLockFile::PermissionError
            ? QStringLiteral("permission denied")
            : QStringLiteral("cannot create the file");
        return Claim::Unavailable;
    }
    m_lockFile = std::move(lockFile);

    // A socket left by a crashed holder would make listen() fail; holding
    // the lock makes it ours to remove.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceLock::acceptConnections);
    if (!m_server->listen(m_socketPath)) {
        // Still the only copy; later starts just cannot bring it forward.
        qWarning("Cannot listen on %s: %s", qPrintable(m_socketPath),
            qPrintable(m_server->errorString()));
    }
    return Claim::Taken;
}

void InstanceLock::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        QTimer::singleShot(idlePeerMs, socket, [socket] { socket->abort(); });
        readRequest(socket);
    }
}

void InstanceLock::stopAnswering()
{
    m_answering = false;
    if (m_server)
        m_server->close();
}

void InstanceLock::readRequest(QLocalSocket *socket)
{
    if (!m_answering) {
        socket->abort();
        return;
    }
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > maxRequestLength)
            socket->abort();
        return;
    }
    const QByteArray request = socket->readLine(maxRequestLength);
    if (request != activateRequest) {
        socket->abort();
        return;
    }
    // Answer first: whatever the window does on the signal, the later start
    // may end now.
    socket->write(activateAnswer);
    socket->flush();
    socket->disconnectFromServer();
    emit activationRequested();
}

bool InstanceLock::notifyRunningInstance(int timeoutMs, const Lifecycle *life)
{
    QLocalSocket socket;
    QEventLoop loop;
    QTimer retry;
    QDeadlineTimer deadline(timeoutMs);
    QByteArray reply;
    bool done = false;
    bool answered = false;

    // The holder answers and closes at once, so the answer may come with
    // the close: read what is left before deciding.
    const auto finish = [&] {
        if (socket.isOpen())
            reply += socket.readAll();
        answered = reply == activateAnswer;
        done = true;
        loop.quit();
    };
    // No answer: the holder is not listening yet (it takes the lock first),
    // or no longer (it is ending). Each try first looks whether the lock
    // has become free.
    const auto tryAgain = [&] {
        if (deadline.remainingTime() > connectRetryMs)
            retry.start(connectRetryMs);
        else
            finish();
    };
    retry.setSingleShot(true);
    connect(&retry, &QTimer::timeout, &loop, [&] {
        if (claim() == Claim::Taken) {
            finish();
            return;
        }
        socket.abort();
        reply.clear();
        socket.connectToServer(m_socketPath);
    });
    connect(&socket, &QLocalSocket::connected, &loop, [&] { socket.write(activateRequest); });
    connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
        if (socket.canReadLine() || socket.bytesAvailable() > maxRequestLength)
            finish();
    });
    // Closed by the holder: with the answer, or without it (it was ending).
    const auto closed = [&] {
        if (socket.isOpen())
            reply += socket.readAll();
        if (reply == activateAnswer)
            finish();
        else
            tryAgain();
    };
    connect(&socket, &QLocalSocket::disconnected, &loop, closed);
    connect(
        &socket, &QLocalSocket::errorOccurred, &loop, [&](QLocalSocket::LocalSocketError error) {
            if (error == QLocalSocket::ServerNotFoundError
                || error == QLocalSocket::ConnectionRefusedError)
                tryAgain();
            else if (error == QLocalSocket::PeerClosedError)
                closed();
            else if (socket.state() != QLocalSocket::ConnectedState)
                finish();
        });
    QTimer::singleShot(qMax(timeoutMs, 0), &loop, finish);
    if (life)
        connect(life, &Lifecycle::closing, &loop, finish);

    socket.connectToServer(m_socketPath);
    if (!done && !(life && life->isClosing()))
        loop.exec();
    QObject::disconnect(&socket, nullptr, &loop, nullptr);
    socket.abort();
    return answered;
}

} // namespace lumora
