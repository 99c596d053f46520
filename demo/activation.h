#pragma once

#include <QList>

// Listening sockets handed over by the service manager (systemd's socket
// activation: LISTEN_PID names this process, LISTEN_FDS counts the sockets,
// which start at descriptor 3). The site started by the user's socket unit
// on its first connection serves on them instead of binding its own port.
namespace lumora::demo {

// The handed-over descriptors, none when the service manager passed none or
// passed them to another process. The variables are removed, so nothing the
// site starts takes them for its own; the descriptors are closed on exec.
QList<int> takeActivatedSockets();

} // namespace lumora::demo
