#pragma once

// A stand-in gsettings for tests of the GNOME back end and of the program on
// a GNOME session: one file per key in $FAKE_GSETTINGS_DIR ("key-<name>");
// while the file "hang" exists there every call waits, as a tool does whose
// desktop service has hung; while "held" is a named pipe there, every call
// first opens it to write (a pipe the test keeps locked in the kernel holds
// the call where not even SIGKILL ends it). Each call is logged in "calls"
// with its process id. A key never set reads as the user's own picture,
// 'file:///home/user/own.png'.
// (Plain literals: moc cannot read a raw string holding "#" lines.)

#include <QDir>
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace lumora::test {

inline constexpr char kFakeGsettings[] = "#!/bin/sh\n"
                                         "dir=\"$FAKE_GSETTINGS_DIR\"\n"
                                         "echo \"$$ $*\" >> \"$dir/calls\"\n"
                                         "if [ -p \"$dir/held\" ]; then : > \"$dir/held\"; fi\n"
                                         "while [ -e \"$dir/hang\" ]; do sleep 0.02; done\n"
                                         "file=\"$dir/key-$3\"\n"
                                         "case \"$1\" in\n"
                                         "  get) if [ -f \"$file\" ]; then cat \"$file\";\n"
                                         "       else echo \"'file:///home/user/own.png'\"; fi ;;\n"
                                         "  set) printf '%s\\n' \"$4\" > \"$file\" ;;\n"
                                         "  *) exit 1 ;;\n"
                                         "esac\n";

// Writes the stand-in as "gsettings" into binDir (made when missing), runnable
// by its owner; true when that worked.
inline bool installFakeGsettings(const QString &binDir)
{
    QDir().mkpath(binDir);
    QFile script(binDir + QStringLiteral("/gsettings"));
    const bool written = script.open(QIODevice::WriteOnly) && script.write(kFakeGsettings) > 0;
    script.close();
    return written && script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
}

// A GNOME session as the real program meets it, with the stand-in as its
// gsettings (in the folder's "bin", its state in "tool").
class FakeGnome
{
public:
    explicit FakeGnome(const QTemporaryDir &dir)
        : m_bin(dir.filePath(QStringLiteral("bin")))
        , m_tool(dir.filePath(QStringLiteral("tool")))
        , m_ready(installFakeGsettings(m_bin) && QDir().mkpath(m_tool))
    {
    }
    bool isReady() const { return m_ready; }
    // For the program's environment: the stand-in first on its PATH, and a
    // GNOME session.
    QHash<QString, QString> variables() const
    {
        return { { QStringLiteral("PATH"), m_bin + u':' + qEnvironmentVariable("PATH") },
            { QStringLiteral("FAKE_GSETTINGS_DIR"), m_tool },
            { QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME") } };
    }
    // Every call waits while on; true when that holds now.
    bool hang(bool on) const
    {
        QFile file(m_tool + QStringLiteral("/hang"));
        return on ? file.open(QIODevice::WriteOnly) : (file.remove() || !file.exists());
    }
    // The calls begun so far (hung ones too), one a line: "<pid> <arguments>".
    QStringList calls() const
    {
        QFile file(m_tool + QStringLiteral("/calls"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // Where a named pipe the test keeps locked makes every call wait for good.
    QString heldPipe() const { return m_tool + QStringLiteral("/held"); }
    // A key's value as last set ("" when never set).
    QString key(const QString &name) const
    {
        QFile file(m_tool + QStringLiteral("/key-") + name);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().trimmed())
                                              : QString();
    }

private:
    QString m_bin;
    QString m_tool;
    bool m_ready = false;
};

} // namespace lumora::test
