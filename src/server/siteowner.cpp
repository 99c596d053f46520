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

// One family's listening sockets on the port, or nothing when the kernel
// does not answer.
std::optional<QList<TcpListener>> askKernel(int family, int port)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };

    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message {};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = quint8(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = 1u << kListenState;
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(
            fd, &message, sizeof message, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel)
        != ssize_t(sizeof message))
        return std::nullopt;

    QList<TcpListener> found;
    alignas(nlmsghdr) std::array<char, 16384> buffer;
    for (;;) {
        sockaddr_nl from {};
        socklen_t fromSize = sizeof from;
        ssize_t size = ::recvfrom(
            fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr *>(&from), &fromSize);
        if (size < 0 && errno == EINTR)
            continue;
        // Only the kernel (port 0) answers for sockets.
        if (size <= 0 || from.nl_pid != 0)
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

QString listenerProblem(
    const QHostAddress &address, int port, uid_t user, const QList<TcpListener> &listening)
{
    const std::optional<QHostAddress> target = loopbackTarget(address);
    if (!target)
        return {};
    const bool toIpv4 = target->protocol() == QAbstractSocket::IPv4Protocol;
    const QByteArray any6(16, '\0');
    QByteArray exact;
    if (toIpv4) {
        const quint32 network = qToBigEndian(target->toIPv4Address());
        exact = QByteArray(reinterpret_cast<const char *>(&network), sizeof network);
    } else {
        const Q_IPV6ADDR bytes = target->toIPv6Address();
        exact = QByteArray(reinterpret_cast<const char *>(bytes.c), sizeof bytes.c);
    }
    const QByteArray mappedPrefix = QByteArray(10, '\0') + QByteArray(2, '\xff');
    const auto reaches = [&](const TcpListener &socket) {
        if (socket.address.size() == 4) // an IPv4 socket takes IPv4 only
            return toIpv4 && (socket.address == exact || socket.address == QByteArray(4, '\0'));
        if (socket.address.size() != 16)
            return false;
        if (!toIpv4) // the mapped addresses take IPv4 only
            return socket.address == exact || socket.address == any6;
        return !socket.v6only
            && (socket.address == any6 || socket.address == mappedPrefix + exact
                || socket.address == mappedPrefix + QByteArray(4, '\0'));
    };
    for (const TcpListener &socket : listening) {
        if (reaches(socket) && socket.uid != 0 && socket.uid != user) {
            const QString shown = toIpv4 ? target->toString()
                                         : QLatin1Char('[') + target->toString() + QLatin1Char(']');
            return QStringLiteral("%1:%2 is held by a process of another account (uid %3), not by "
                                  "this machine's site")
                .arg(shown)
                .arg(port)
                .arg(socket.uid);
        }
    }
    return {};
}

QString listenerProblem(const QHostAddress &address, int port, uid_t user)
{
    if (!loopbackTarget(address))
        return {};
    std::optional<QList<TcpListener>> listening = kernelListeners(port);
    if (!listening)
        listening = tableListeners(
            port, QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6"));
    return listenerProblem(address, port, user, *listening);
}

QString loopbackListenerProblem(const QByteArray &host, int port, uid_t user)
{
    QHostAddress address;
    if (!address.setAddress(QString::fromLatin1(host)))
        return {};
    return listenerProblem(address, port, user);
}

} // namespace lumora
