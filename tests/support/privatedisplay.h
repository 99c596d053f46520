#pragma once

// An X display of a test's own: Xvfb on a display number it picks itself
// (-displayfd), reached only through its socket (-nolisten tcp), and never
// reset (-noreset): otherwise the server resets whenever its last client
// goes, say a short xprop before the others connect, and a tray host or
// window manager connecting just then dies. The server goes with the object,
// woken first should the test have stopped it. scripts/virtual-display.sh
// starts the test command's own display the same way.

#include <QProcess>
#include <QString>

namespace lumora::test {

class PrivateDisplay
{
public:
    explicit PrivateDisplay(const QString &screen = QStringLiteral("1280x1024x24"));
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay &) = delete;
    PrivateDisplay &operator=(const PrivateDisplay &) = delete;

    // ":N", empty when the server did not start.
    QString name() const { return m_name; }
    qint64 serverPid() const { return m_server.processId(); }

private:
    QProcess m_server;
    QString m_name;
};

} // namespace lumora::test
