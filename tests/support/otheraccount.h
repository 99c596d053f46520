#pragma once

// Another account on the machine, as a test plays it: a scratch folder of
// its own holding its home and XDG folders, and the environment a program
// it starts sees there.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

namespace lumora::test {

// root and, inside it, home, config, data, cache, state and runtime: each
// made (as needed) the account's own, mode 0700. False when one cannot be.
bool makeAccountFolders(const QString &root, uid_t uid, gid_t gid);

// A plain PATH, this display, C.UTF-8, HOME and the XDG folders under root,
// and the suite's sanitizer settings (a sanitizer build keeps them); nothing
// else of the test's own environment.
QProcessEnvironment accountEnvironment(const QString &root);

// Another account's listener (uid 65534, lumora-test-listener beside the
// tests) on `bound` (an address in any form: "127.0.0.1", "0.0.0.0",
// "::ffff:0.0.0.0") and `port` (0: a free one). It logs every connection
// it gets and what arrives on it; it ends with the object.
class OtherAccountListener
{
public:
    static constexpr uid_t kUid = 65534;

    explicit OtherAccountListener(const QString &bound, int port = 0);
    ~OtherAccountListener();
    OtherAccountListener(const OtherAccountListener &) = delete;
    OtherAccountListener &operator=(const OtherAccountListener &) = delete;

    // Listening, or why not (its first line).
    bool isListening() const { return m_port > 0; }
    const QByteArray &status() const { return m_status; }
    int port() const { return m_port; }
    // Whether any connection reached it, and the log of what arrived.
    bool wasReached() const;
    QByteArray log() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_status;
    int m_port = 0;
};

} // namespace lumora::test
