#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The site's command line.
namespace lumora::demo {

struct Options
{
    int port = 8470;
    int controlPort = -1; // none; 0 = any free port (--control)
    QString cities; // empty: varosok.ini beside the executable
    QString log;
    int delay = 0;
    QList<QByteArray> faults; // "mode[@prefix]"
    int slotSeconds = 60;
    std::optional<QDateTime> time;
    bool exitWithParent = false;
};

enum class CommandLine { Run, Help, Version, Error };

CommandLine parseCommandLine(const QStringList &arguments, Options *options, QString *error);
QString helpText();

} // namespace lumora::demo
