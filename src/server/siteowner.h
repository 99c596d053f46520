#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <optional>

#include <sys/types.h>

// Who may answer on a loopback address. Any account's process can listen
// there; the machine's own site listens on its address from boot through
// the system's service manager (root's socket). A listener of another
// account is not the machine's site, nor anything of the user's: the
// program does not talk to it. Every connection to a loopback address is
// checked right before it opens (a quick look at who listens there), and
// again once it has opened, before its first byte is sent: on the socket
// that accepted it, since the holder of a port can change at any moment.
namespace lumora {

// A TCP socket listening on this machine: its local address (4 bytes for
// an IPv4 socket, 16 for an IPv6 one, in network order), its owner, and
// for an IPv6 socket whether it takes IPv6 connections only (IPV6_V6ONLY).
struct TcpListener
{
    QByteArray address;
    uid_t uid = 0;
    bool v6only = false;
};

// The sockets listening on `port`, asked of the kernel's socket diagnostics
// (what `ss -l` asks): it walks the listening sockets only. Nothing when the
// kernel does not answer that question.
std::optional<QList<TcpListener>> kernelListeners(int port);

// The same from tables in the format of /proc/net/tcp and /proc/net/tcp6.
// Printing those walks every connection of the machine: a few milliseconds
// at every connection, so they are the second choice. They do not show
// IPV6_V6ONLY: every IPv6 socket there counts as one that takes IPv4 too.
QList<TcpListener> tableListeners(int port, const QString &netTcp, const QString &netTcp6);

// Where a connection to `address` goes when it stays on this machine: the
// address itself for 127.0.0.0/8 and ::1, 127.0.0.1 and ::1 for the
// unspecified addresses (the kernel connects those to loopback), each with
// ::ffff:a.b.c.d read as a.b.c.d. Nothing for any other address.
std::optional<QHostAddress> loopbackTarget(const QHostAddress &address);

// Why a program of the account `user` must not connect to address:port:
// a socket of another account than root's or the user's listens where that
// connection arrives. Empty when nothing stands in the way (no such socket,
// or an address off loopback). A connection to an IPv4 address arrives at
// an IPv4 socket on that address or on 0.0.0.0, and at an IPv6 socket on
// ::, on ::ffff:0.0.0.0 or on the mapped address, unless it takes IPv6
// only; one to ::1 arrives at an IPv6 socket on ::1 or ::.
QString listenerProblem(
    const QHostAddress &address, int port, uid_t user, const QList<TcpListener> &listening);

// The same for this machine's sockets as they are now: from the kernel,
// else from its tables.
QString listenerProblem(const QHostAddress &address, int port, uid_t user);

// The same for a host given as text: a numeric address as the socket reads
// it; empty for a host name (checked once it is looked up).
QString loopbackListenerProblem(const QByteArray &host, int port, uid_t user);

// One end of a TCP connection.
struct TcpEnd
{
    QHostAddress address;
    quint16 port = 0;
};

// The owner of the socket on this machine that holds the other end of our
// connection from `local` to `peer`, as the kernel tells it: the account
// whose process accepted it (root while it waits to be accepted), or, once
// it is gone, the listener there. Nothing when no socket of this machine
// holds that end, or the kernel cannot tell.
std::optional<uid_t> acceptingSocketOwner(const TcpEnd &local, const TcpEnd &peer);

// Why a program of the account `user` must not send on its open connection
// from `local` to `peer`: a listener of another account than root's or the
// user's is where it arrived, or the connection's socket was accepted by
// such an account with no listener of root's or the user's there. Empty
// when nothing stands in the way (a peer off loopback among them). Made
// after the connection opens and before its first byte: whoever listened
// when it was looked up, this is who got the connection.
QString acceptedConnectionProblem(const TcpEnd &local, const TcpEnd &peer, uid_t user);

// The same for a connected TCP socket's descriptor (its two ends as the
// kernel names them): for programs that hold the socket themselves.
QString acceptedConnectionProblem(int socketDescriptor, uid_t user);

} // namespace lumora
