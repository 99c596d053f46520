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
#include <QString>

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

} // namespace lumora::test
