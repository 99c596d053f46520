#include "server/siteowner.h"

#include <QFile>
#include <QtEndian>

#include <array>
#include <cerrno>
#include <cstring>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumora {

namespace {

constexpr int kListenState = 0x0A; // TCP_LISTEN

// A question to the kernel's socket diagnostics (what `ss` asks), on a
// netlink socket of its own.
class SocketDiagnostics
{
public:
    SocketDiagnostics()
        : m_fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG))
    {
    }
    ~SocketDiagnostics()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SocketDiagnostics(const SocketDiagnostics &) = delete;
    SocketDiagnostics &operator=(const SocketDiagnostics &) = delete;

    bool ask(const void *message, size_t size)
    {
        sockaddr_nl kernel {};
        kernel.nl_family = AF_NETLINK;
        return m_fd >= 0
            && ::sendto(
                   m_fd, message, size, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel)
            == ssize_t(size);
    }
    // The next part of the answer; 0 or less when there is none. Only the
    // kernel (port 0) answers for sockets.
    ssize_t answer(char *buffer, size_t size)
    {
        for (;;) {
            sockaddr_nl from {};
            socklen_t fromSize = sizeof from;
            const ssize_t got
                = ::recvfrom(m_fd, buffer, size, 0, reinterpret_cast<sockaddr *>(&from), &fromSize);
            if (got < 0 && errno == EINTR)
                continue;
            return from.nl_pid == 0 ? got : -1;
        }
    }

private:
    int m_fd;
};

// One family's listening sockets on the port, or nothing when the kernel
// does not answer.
std::optional<QList<TcpListener>> askKernel(int family, int port)
{
    if (port < 0 || port > 65535)
        return QList<TcpListener>(); // no socket has such a port
    SocketDiagnostics kernel;

    // The kernel walks only the sockets on the port: a filter of two
    // comparisons, port >= P and port <= P (each an operation and the port
    // in the `no` field of the one after it). A comparison that holds steps
    // to the next one; one that fails jumps past the end, which rejects.
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
        rtattr filterHeader;
        inet_diag_bc_op filter[4];
    } message {};
    static_assert(sizeof message.filter == 16);
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = quint8(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = 1u << kListenState;
    message.filterHeader.rta_type = INET_DIAG_REQ_BYTECODE;
    message.filterHeader.rta_len = RTA_LENGTH(sizeof message.filter);
    message.filter[0] = { INET_DIAG_BC_S_GE, 8, 20 };
    message.filter[1] = { 0, 0, quint16(port) };
    message.filter[2] = { INET_DIAG_BC_S_LE, 8, 12 };
    message.filter[3] = { 0, 0, quint16(port) };
    if (!kernel.ask(&message, sizeof message))
        return std::nullopt;

    QList<TcpListener> found;
    alignas(nlmsghdr) std::array<char, 16384> buffer;
    for (;;) {
        ssize_t size = kernel.answer(buffer.data(), buffer.size());
        if (size <= 0)
            return std::nullopt;
        for (auto *part = reinterpret_cast<nlmsghdr *>(buffer.data()); NLMSG_OK(part, size);
             part = NLMSG_NEXT(part, size)) {
            if (part->nlmsg_type == NLMSG_DONE)
                return found;
            if (part->nlmsg_type == NLMSG_ERROR
                || part->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                return std::nullopt;
            const auto *socket = static_cast<const inet_diag_msg *>(NLMSG_DATA(part));
            if (socket->idiag_state != kListenState
                || qFromBigEndian(socket->id.idiag_sport) != port)
                continue;
            TcpListener listener { QByteArray(reinterpret_cast<const char *>(socket->id.idiag_src),
                                       family == AF_INET ? 4 : 16),
                uid_t(socket->idiag_uid) };
            // The kernel adds whether an IPv6 socket takes IPv6 only.
            int attributesSize = int(part->nlmsg_len - NLMSG_LENGTH(sizeof(inet_diag_msg)));
            for (auto *attribute = reinterpret_cast<const rtattr *>(
                     reinterpret_cast<const char *>(socket) + NLMSG_ALIGN(sizeof(inet_diag_msg)));
                 RTA_OK(attribute, attributesSize);
                 attribute = RTA_NEXT(attribute, attributesSize)) {
                if (attribute->rta_type == INET_DIAG_SKV6ONLY
                    && RTA_PAYLOAD(attribute) >= sizeof(quint8))
                    listener.v6only = *static_cast<const quint8 *>(RTA_DATA(attribute)) != 0;
            }
            found.append(listener);
        }
    }
}

// "0100007F" for 127.0.0.1: the tables print the address as it lies in
// memory, a 32-bit word at a time in the machine's byte order.
QByteArray fromKernelHex(const QByteArray &hex)
{
    QByteArray address;
    for (qsizetype at = 0; at + 8 <= hex.size(); at += 8) {
        bool ok = false;
        const quint32 word = hex.mid(at, 8).toUInt(&ok, 16);
        if (!ok)
            return {};
        address.append(reinterpret_cast<const char *>(&word), sizeof word);
    }
    return address;
}

void readTable(const QString &table, int port, QList<TcpListener> &found)
{
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = file.readAll().split('\n');
    // "  0: 0100007F:2116 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0 ..."
    for (qsizetype row = 1; row < lines.size(); ++row) {
        const QList<QByteArray> fields = lines[row].simplified().split(' ');
        if (fields.size() < 8)
            continue;
        const QList<QByteArray> local = fields[1].split(':');
        bool portOk = false;
        bool stateOk = false;
        bool uidOk = false;
        const int localPort = local.size() == 2 ? local[1].toInt(&portOk, 16) : -1;
        const int state = fields[3].toInt(&stateOk, 16);
        const uint uid = fields[7].toUInt(&uidOk);
        const QByteArray address = local.size() == 2 ? fromKernelHex(local[0]) : QByteArray();
        if (portOk && stateOk && uidOk && state == kListenState && localPort == port
            && (address.size() == 4 || address.size() == 16))
            found.append({ address, uid_t(uid) });
    }
}

// An end as the kernel keeps it: the family, and the address in network
// order (4 bytes for IPv4, an IPv4-mapped IPv6 address read as IPv4).
struct KernelEnd
{
    int family = AF_INET;
    QByteArray address;
    quint16 port = 0;
};

std::optional<KernelEnd> kernelEnd(const TcpEnd &end)
{
    KernelEnd kernel;
    kernel.port = end.port;
    bool isIpv4 = false;
    const quint32 ipv4 = end.address.toIPv4Address(&isIpv4); // a mapped one too
    if (isIpv4) {
        const quint32 network = qToBigEndian(ipv4);
        kernel.address = QByteArray(reinterpret_cast<const char *>(&network), sizeof network);
    } else if (end.address.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR bytes = end.address.toIPv6Address();
        kernel.family = AF_INET6;
        kernel.address = QByteArray(reinterpret_cast<const char *>(bytes.c), sizeof bytes.c);
    } else {
        return std::nullopt;
    }
    return kernel;
}

// What the kernel said of one socket.
struct KernelAnswer
{
    bool answered = false; // false: the kernel does not answer that question
    bool found = false; // false: it has no such socket
    uid_t owner = 0;
};

// The owner of the socket whose own end is `own` and whose other end is
// `other`, as the kernel finds it for an incoming packet: the connection's
// socket, else a listener on `own`.
KernelAnswer askKernelExact(const KernelEnd &own, const KernelEnd &other)
{
    SocketDiagnostics kernel;

    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message {};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST; // one socket, no dump
    message.request.sdiag_family = quint8(own.family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = qToBigEndian(own.port);
    message.request.id.idiag_dport = qToBigEndian(other.port);
    std::memcpy(message.request.id.idiag_src, own.address.constData(), size_t(own.address.size()));
    std::memcpy(
        message.request.id.idiag_dst, other.address.constData(), size_t(other.address.size()));
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (!kernel.ask(&message, sizeof message))
        return {};

    alignas(nlmsghdr) std::array<char, 4096> buffer;
    {
        const ssize_t size = kernel.answer(buffer.data(), buffer.size());
        if (size <= 0)
            return {};
        const auto *part = reinterpret_cast<const nlmsghdr *>(buffer.data());
        if (!NLMSG_OK(part, size))
            return {};
        if (part->nlmsg_type == NLMSG_ERROR) {
            if (part->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)))
                return {};
            const auto *error = static_cast<const nlmsgerr *>(NLMSG_DATA(part));
            return { error->error == -ENOENT, false, 0 };
        }
        if (part->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            return {};
        const auto *socket = static_cast<const inet_diag_msg *>(NLMSG_DATA(part));
        return { true, true, uid_t(socket->idiag_uid) };
    }
}

// The same from tables in the format of /proc/net/tcp: the socket whose
// local end is `own` and remote end `other`, else a listener on `own`.
std::optional<uid_t> tableOwner(const QString &table, const KernelEnd &own, const KernelEnd &other)
{
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto parseEnd = [](const QByteArray &field, KernelEnd &end) {
        const QList<QByteArray> parts = field.split(':');
        bool ok = false;
        end.port = parts.size() == 2 ? quint16(parts[1].toUInt(&ok, 16)) : 0;
        end.address = parts.size() == 2 ? fromKernelHex(parts[0]) : QByteArray();
        return ok && !end.address.isEmpty();
    };
    std::optional<uid_t> listener;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype row = 1; row < lines.size(); ++row) {
        const QList<QByteArray> fields = lines[row].simplified().split(' ');
        if (fields.size() < 8)
            continue;
        KernelEnd local;
        KernelEnd remote;
        bool stateOk = false;
        bool uidOk = false;
        const int state = fields[3].toInt(&stateOk, 16);
        const uint uid = fields[7].toUInt(&uidOk);
        if (!parseEnd(fields[1], local) || !parseEnd(fields[2], remote) || !stateOk || !uidOk
            || local.port != own.port)
            continue;
        // A socket on every address takes the connection to any of them.
        const bool ownAddress = local.address == own.address
            || local.address == QByteArray(local.address.size(), '\0');
        if (state == kListenState && ownAddress)
            listener = uid_t(uid);
        else if (local.address == own.address && remote.address == other.address
            && remote.port == other.port)
            return uid_t(uid);
    }
    return listener;
}

QString heldByAnotherAccount(const QHostAddress &target, int port, uid_t owner)
{
    const QString shown = target.protocol() == QAbstractSocket::IPv4Protocol
        ? target.toString()
        : QLatin1Char('[') + target.toString() + QLatin1Char(']');
    return QStringLiteral("%1:%2 is held by a process of another account (uid %3), not by "
                          "this machine's site")
        .arg(shown)
        .arg(port)
        .arg(owner);
}

} // namespace

std::optional<QList<TcpListener>> kernelListeners(int port)
{
    std::optional<QList<TcpListener>> found = askKernel(AF_INET, port);
    if (!found)
        return std::nullopt;
    const std::optional<QList<TcpListener>> found6 = askKernel(AF_INET6, port);
    if (!found6)
        return std::nullopt;
    *found += *found6;
    return found;
}

QList<TcpListener> tableListeners(int port, const QString &netTcp, const QString &netTcp6)
{
    QList<TcpListener> found;
    readTable(netTcp, port, found);
    readTable(netTcp6, port, found);
    return found;
}

std::optional<QHostAddress> loopbackTarget(const QHostAddress &address)
{
    std::optional<quint32> ipv4;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        ipv4 = address.toIPv4Address();
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        const QByteArray raw(reinterpret_cast<const char *>(bytes.c), sizeof bytes.c);
        if (raw.startsWith(QByteArray(10, '\0') + QByteArray(2, '\xff')))
            ipv4 = qFromBigEndian<quint32>(bytes.c + 12);
        else if (raw == QByteArray(16, '\0') || raw == QByteArray(15, '\0') + '\1')
            return QHostAddress(QHostAddress::LocalHostIPv6);
        else
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (*ipv4 == 0)
        return QHostAddress(QHostAddress::LocalHost);
    if (*ipv4 >> 24 == 127)
        return QHostAddress(*ipv4);
    return std::nullopt;
}

namespace {

// Whether a connection to `target` (a loopback address, as loopbackTarget
// gives it) arrives at `socket`.
bool reaches(const QHostAddress &target, const TcpListener &socket)
{
    const bool toIpv4 = target.protocol() == QAbstractSocket::IPv4Protocol;
    const QByteArray any6(16, '\0');
    QByteArray exact;
    if (toIpv4) {
        const quint32 network = qToBigEndian(target.toIPv4Address());
        exact = QByteArray(reinterpret_cast<const char *>(&network), sizeof network);
    } else {
        const Q_IPV6ADDR bytes = target.toIPv6Address();
        exact = QByteArray(reinterpret_cast<const char *>(bytes.c), sizeof bytes.c);
    }
    const QByteArray mappedPrefix = QByteArray(10, '\0') + QByteArray(2, '\xff');
    if (socket.address.size() == 4) // an IPv4 socket takes IPv4 only
        return toIpv4 && (socket.address == exact || socket.address == QByteArray(4, '\0'));
    if (socket.address.size() != 16)
        return false;
    if (!toIpv4) // the mapped addresses take IPv4 only
        return socket.address == exact || socket.address == any6;
    return !socket.v6only
        && (socket.address == any6 || socket.address == mappedPrefix + exact
            || socket.address == mappedPrefix + QByteArray(4, '\0'));
}

std::optional<QList<TcpListener>> listenersNow(int port)
{
    std::optional<QList<TcpListener>> listening = kernelListeners(port);
    if (!listening)
        listening = tableListeners(
            port, QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6"));
    return listening;
}

} // namespace

QString listenerProblem(
    const QHostAddress &address, int port, uid_t user, const QList<TcpListener> &listening)
{
    const std::optional<QHostAddress> target = loopbackTarget(address);
    if (!target)
        return {};
    for (const TcpListener &socket : listening) {
        if (reaches(*target, socket) && socket.uid != 0 && socket.uid != user)
            return heldByAnotherAccount(*target, port, socket.uid);
    }
    return {};
}

QString listenerProblem(const QHostAddress &address, int port, uid_t user)
{
    if (!loopbackTarget(address))
        return {};
    return listenerProblem(address, port, user, *listenersNow(port));
}

QString loopbackListenerProblem(const QByteArray &host, int port, uid_t user)
{
    QHostAddress address;
    if (!address.setAddress(QString::fromLatin1(host)))
        return {};
    return listenerProblem(address, port, user);
}

} // namespace lumora

namespace lumora {

std::optional<uid_t> acceptingSocketOwner(const TcpEnd &local, const TcpEnd &peer)
{
    const std::optional<KernelEnd> ours = kernelEnd(local);
    const std::optional<KernelEnd> theirs = kernelEnd(peer);
    if (!ours || !theirs || ours->family != theirs->family)
        return std::nullopt;
    // The accepting socket's own end is our peer, its other end is us.
    const KernelAnswer kernel = askKernelExact(*theirs, *ours);
    if (kernel.answered)
        return kernel.found ? std::optional<uid_t>(kernel.owner) : std::nullopt;
    return tableOwner(theirs->family == AF_INET ? QStringLiteral("/proc/net/tcp")
                                                : QStringLiteral("/proc/net/tcp6"),
        *theirs, *ours);
}

QString acceptedConnectionProblem(const TcpEnd &local, const TcpEnd &peer, uid_t user)
{
    // Checked on the open connection, before a byte of ours leaves: the
    // look-up before connecting is a fast path, but the port may change
    // hands in between (a site restarting, an "ssh -L" tunnel, another
    // account quick to take a freed port). First the listeners where the
    // connection arrives, asked again now: a listener that took our
    // connection cannot close without resetting it, so one of another
    // account that got it is still there, unless it has already accepted
    // it. Then the connection's own socket, asked of the kernel by its four
    // numbers (the peer's address and port, ours): once accepted, it names
    // the account that accepted it (before that, root). Accepted by another
    // account while no listener of root's or the user's is there, it went
    // to that account. A listener of root's may hand its connections to a
    // service's own user (socket activation, a proxy's workers): the
    // machine's own.
    const std::optional<QHostAddress> target = loopbackTarget(peer.address);
    if (!target)
        return {};
    const QList<TcpListener> listening = *listenersNow(peer.port);
    const QString problem = listenerProblem(peer.address, peer.port, user, listening);
    if (!problem.isEmpty())
        return problem;
    const std::optional<uid_t> owner = acceptingSocketOwner(local, peer);
    if (!owner || *owner == 0 || *owner == user)
        return {};
    for (const TcpListener &socket : listening) {
        if (reaches(*target, socket) && (socket.uid == 0 || socket.uid == user))
            return {};
    }
    return heldByAnotherAccount(*target, peer.port, *owner);
}

QString acceptedConnectionProblem(int socketDescriptor, uid_t user)
{
    sockaddr_storage local {};
    sockaddr_storage peer {};
    socklen_t localSize = sizeof local;
    socklen_t peerSize = sizeof peer;
    if (::getsockname(socketDescriptor, reinterpret_cast<sockaddr *>(&local), &localSize) != 0
        || ::getpeername(socketDescriptor, reinterpret_cast<sockaddr *>(&peer), &peerSize) != 0)
        return QStringLiteral("the connection's ends cannot be read: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    const auto end = [](const sockaddr_storage &address) {
        TcpEnd result;
        QHostAddress host(reinterpret_cast<const sockaddr *>(&address));
        result.address = host;
        result.port = address.ss_family == AF_INET6
            ? qFromBigEndian(reinterpret_cast<const sockaddr_in6 *>(&address)->sin6_port)
            : qFromBigEndian(reinterpret_cast<const sockaddr_in *>(&address)->sin_port);
        return result;
    };
    return acceptedConnectionProblem(end(local), end(peer), user);
}

} // namespace lumora
