/*
 * Finds out which accounts hold the TCP sockets that would answer at a loopback address, and words
 * a complaint when one belongs to neither root nor the given user. The question goes to the kernel
 * over netlink first, once per address family; if either round fails, the text tables under /proc
 * are parsed instead. Both ways yield the same list of addresses in network byte order with their
 * owners, so one comparison serves both.
 */
#include "shell/siteowner.h"

#include <QFile>
#include <QtEndian>

#include <array>
#include <cerrno>
#include <cstring>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumora {

namespace {

constexpr int kListenState = 0x0A; // TCP_LISTEN

// Takes four decimal parts of 0 to 255, else gives nothing, so a host name, "127.1" or an empty
// part gets no address.
std::optional<quint32> ipv4(const QByteArray &host)
{
    const QList<QByteArray> parts = host.split('.');
    if (parts.size() != 4)
        return std::nullopt;
    quint32 address = 0;
    for (const QByteArray &part : parts) {
        bool ok = false;
        const uint value = part.toUInt(&ok);
        if (!ok || value > 255)
            return std::nullopt;
        address = address << 8 | value;
    }
    return address;
}

QByteArray networkOrder(quint32 hostOrder)
{
    const quint32 network = qToBigEndian(hostOrder);
    return QByteArray(reinterpret_cast<const char *>(&network), sizeof network);
}

// One family's listening sockets on the port, or nothing when the kernel
// does not answer.
std::optional<QList<TcpListener>> askKernel(int family, int port)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
    // Closes the descriptor on every return below, the early ones included.
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = quint8(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    // The states are a bit mask: 1 shifted by 10 is 0x400, so connections in other states are not
    // sent at all.
    message.request.idiag_states = 1u << kListenState;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr *>(&kernel),
                 sizeof kernel)
        != ssize_t(sizeof message))
        return std::nullopt;

    QList<TcpListener> found;
    alignas(nlmsghdr) std::array<char, 16384> buffer;
    for (;;) {
        sockaddr_nl from{};
        socklen_t fromSize = sizeof from;
        ssize_t size = ::recvfrom(fd, buffer.data(), buffer.size(), 0,
                                  reinterpret_cast<sockaddr *>(&from), &fromSize);
        if (size < 0 && errno == EINTR)
            continue;
        // Only the kernel (port 0) answers for sockets.
        if (size <= 0 || from.nl_pid != 0)
            return std::nullopt;
        // One datagram can carry several messages and the answer can span several datagrams;
        // NLMSG_NEXT takes each message off size, and only NLMSG_DONE ends the list.
        for (auto *part = reinterpret_cast<nlmsghdr *>(buffer.data()); NLMSG_OK(part, size);
             part = NLMSG_NEXT(part, size)) {
            if (part->nlmsg_type == NLMSG_DONE)
                return found;
            // A partial list could miss the socket that matters, so an error or a short message
            // drops what was found and the caller turns to the tables.
            if (part->nlmsg_type == NLMSG_ERROR
                || part->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                return std::nullopt;
            const auto *socket = static_cast<const inet_diag_msg *>(NLMSG_DATA(part));
            // The request named no port, so sockets of all ports arrive and are sorted out here;
            // the port comes in network order.
            if (socket->idiag_state != kListenState || qFromBigEndian(socket->id.idiag_sport) != port)
                continue;
            found.append({QByteArray(reinterpret_cast<const char *>(socket->id.idiag_src),
                                     family == AF_INET ? 4 : 16),
                          uid_t(socket->idiag_uid)});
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
        // On a little-endian machine "0100007F" is read as 0x0100007F and stored as 7F 00 00 01,
        // network order again. An IPv6 address takes four such rounds.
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
        // Once the blanks are squeezed, field 1 is the local address and port, 3 the state and 7
        // the owner's uid; in the sample the port 2116 is hexadecimal for 8470.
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
            found.append({address, uid_t(uid)});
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

QString loopbackListenerProblem(const QByteArray &host, int port, uid_t user,
                                const QList<TcpListener> &listening)
{
    const std::optional<quint32> address = ipv4(host);
    if (!address || (*address >> 24) != 127)
        return {};
    // A connection to 127.x.y.z reaches a socket bound to that address or to
    // any address, of IPv4 or (mapped) of IPv6.
    const QByteArray exact = networkOrder(*address);
    const QList<QByteArray> reaching{exact, QByteArray(4, '\0'), QByteArray(16, '\0'),
                                     QByteArray(10, '\0') + QByteArray(2, '\xff') + exact};
    for (const TcpListener &socket : listening) {
        if (reaching.contains(socket.address) && socket.uid != 0 && socket.uid != user)
            return QStringLiteral("%1:%2 is held by a process of another account (uid %3), not by "
                                  "this machine's site")
                .arg(QString::fromLatin1(host))
                .arg(port)
                .arg(socket.uid);
    }
    return {};
}

QString loopbackListenerProblem(const QByteArray &host, int port, uid_t user)
{
    // Tested here too, so that a host off loopback costs no question to the kernel.
    const std::optional<quint32> address = ipv4(host);
    if (!address || (*address >> 24) != 127)
        return {};
    // An empty list is an answer too; the tables are read only when there is no list at all.
    std::optional<QList<TcpListener>> listening = kernelListeners(port);
    if (!listening)
        listening = tableListeners(port, QStringLiteral("/proc/net/tcp"),
                                   QStringLiteral("/proc/net/tcp6"));
    return loopbackListenerProblem(host, port, user, *listening);
}

} // namespace lumora
