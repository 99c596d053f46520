#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

#include <sys/types.h>

// Who may answer for the default site. Its address is on loopback, where any
// account's process can listen; the machine's own site listens there from
// boot through the system's service manager (root's socket). A listener of
// another account there is not the machine's site: the program does not
// talk to it.
namespace lumora {

// A TCP socket listening on this machine: its local address (4 bytes for
// IPv4, 16 for IPv6, in network order) and its owner.
struct TcpListener
{
    QByteArray address;
    uid_t uid = 0;
};

// The sockets listening on `port`, asked of the kernel's socket diagnostics
// (what `ss -l` asks): it walks the listening sockets only. Nothing when the
// kernel does not answer that question.
std::optional<QList<TcpListener>> kernelListeners(int port);

// The same from tables in the format of /proc/net/tcp and /proc/net/tcp6.
// Printing those walks every connection of the machine: a few milliseconds
// at every refresh, so they are the second choice.
QList<TcpListener> tableListeners(int port, const QString &netTcp, const QString &netTcp6);

// Why the listener at host:port (a numeric IPv4 address on loopback) is not
// to be trusted by a program of the account `user`: empty when every socket
// that listens there belongs to root or to that account, or when none
// listens. `listening` are the sockets listening on that port.
QString loopbackListenerProblem(const QByteArray &host, int port, uid_t user,
                                const QList<TcpListener> &listening);

// The same for this machine's sockets, from the kernel, else from its tables.
QString loopbackListenerProblem(const QByteArray &host, int port, uid_t user);

} // namespace lumora
