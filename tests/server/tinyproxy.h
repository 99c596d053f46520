#pragma once

// Debian's tinyproxy, started for a test on a free port of 127.0.0.1 with a
// generated configuration, and stopped when the object goes.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace lumora::test {

class Tinyproxy
{
public:
    // The installed program, or an empty text when there is none.
    static QString binary();

    Tinyproxy();
    ~Tinyproxy();
    Tinyproxy(const Tinyproxy &) = delete;
    Tinyproxy &operator=(const Tinyproxy &) = delete;

    // True once it accepts connections.
    bool isReady() const { return m_ready; }
    quint16 port() const { return m_port; }
    // What it printed so far, for failure messages.
    QByteArray output();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    bool m_ready = false;
};

} // namespace lumora::test
