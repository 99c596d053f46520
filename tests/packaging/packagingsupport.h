#pragma once

#include "support/filebytes.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace lumora::test {

// What a finished command left behind.
struct CommandResult
{
    bool started = false;
    bool finished = false; // false: still running after the time-out (then killed)
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QString describe() const; // for failure messages: exit code and both outputs
};

CommandResult runCommand(const QString &program, const QStringList &arguments,
    int timeoutMs = 60000,
    const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

// The keys of a desktop entry's [Desktop Entry] group.
QMap<QString, QString> desktopEntry(const QString &path);

// Where the build put things and the tools it was made with.
QString buildDir();
QString cmakeCommand();
QString cpackCommand();

// The icon sizes menus and panels ask for: each must be installed.
inline const QList<int> kIconSizes { 16, 22, 24, 32, 48, 64, 128, 256 };

// The installed files, one row each, for the installation and the package
// alike: "relative" (to the installation prefix), "source" (the source file
// it is a copy of, when it is one) and "executable".
void addInstalledFileRows();

} // namespace lumora::test
