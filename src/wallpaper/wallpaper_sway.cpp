/*
 * Finds out from /proc what swaybg is showing, swaps in our picture and later puts the user's
 * background back, both under sway and under other wlroots compositors. The process search yields
 * command lines, oldest first, and the parser splits each into parts per output; both desktop
 * classes build on these two. SwayDesktop then changes the background through swaymsg, while
 * SwaybgDesktop starts and ends swaybg processes itself. In both, current() also notes the fitting
 * mode in use in m_mode, which show() reads, so current() has to run before show() for that mode
 * to carry over.
 */
#include "wallpaper/wallpaper_sway.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <csignal>

namespace lumora {

namespace {

QByteArray readProcFile(const QString &path)
{
    QFile file(path);
    // A process can end between the listing of /proc and this read; its files then read as empty,
    // which the callers treat as "not there".
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// NUL-separated fields of /proc/PID/cmdline and /proc/PID/environ.
QList<QByteArray> nulFields(const QByteArray &bytes)
{
    // Each field ends in a NUL, so "swaybg\0-i\0a\0" splits into four pieces, the last one empty
    // and dropped. An empty argument in the middle stays, and empty input gives an empty list.
    QList<QByteArray> fields = bytes.split('\0');
    if (!fields.isEmpty() && fields.last().isEmpty())
        fields.removeLast();
    return fields;
}

// Start time in clock ticks since boot: the 22nd field of /proc/PID/stat,
// counted after the name in brackets (which may hold blanks).
qulonglong startTime(const QByteArray &stat)
{
    // The name may hold brackets too, hence the last ')'; + 2 skips it and the blank. What follows
    // begins with the 3rd field, so the 22nd is at index 19. A stat that could not be read gives 0
    // and sorts as the oldest.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 19 ? fields.at(19).toULongLong() : 0;
}

QString environmentValue(const char *name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

QJsonObject outputObject(const SwaybgOutput &part)
{
    return { { QStringLiteral("image"), part.image }, { QStringLiteral("mode"), part.mode },
        { QStringLiteral("color"), part.color } };
}

// A name in a sway command, quoted: output names can hold blanks.
QString swayQuoted(const QString &text)
{
    QString quoted = text;
    // Backslashes are doubled first; the other way round, the ones just put before the quotes
    // would be doubled as well.
    quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return u'"' + quoted + u'"';
}

} // namespace

bool isSwaybgMode(const QString &mode)
{
    static const QStringList modes { QStringLiteral("stretch"), QStringLiteral("fill"),
        QStringLiteral("fit"), QStringLiteral("center"), QStringLiteral("tile"),
        QStringLiteral("solid_color") };
    return modes.contains(mode);
}

QList<SwaybgOutput> parseSwaybgArguments(const QStringList &arguments)
{
    // "*" is there from the start so that options before any -o have a part to go to. "-i a.png -o
    // DP-1 -m fit" gives "*" the image a.png and DP-1 the mode fit; DP-1 does not inherit the
    // image.
    QList<SwaybgOutput> parts { SwaybgOutput { QStringLiteral("*"), {}, {}, {} } };
    qsizetype current = 0;
    // The bound keeps i + 1 valid, so an option at the very end without its value is ignored.
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        const QString &option = arguments.at(i);
        const QString &value = arguments.at(i + 1);
        if (option == QLatin1String("-o") || option == QLatin1String("--output")) {
            // An output named again takes up its earlier settings.
            current = std::find_if(parts.cbegin(), parts.cend(), [&](const SwaybgOutput &part) {
                return part.output == value;
            }) - parts.cbegin();
            // When the name is new, the search ends at cend() and current equals the size, which
            // is just the index the appended part gets.
            if (current == parts.size())
                parts << SwaybgOutput { value, {}, {}, {} };
        } else if (option == QLatin1String("-i") || option == QLatin1String("--image")) {
            parts[current].image = value;
        } else if (option == QLatin1String("-m") || option == QLatin1String("--mode")) {
            // An unknown mode also clears a valid one given earlier for the same output.
            parts[current].mode = isSwaybgMode(value) ? value : QString();
        } else if (option == QLatin1String("-c") || option == QLatin1String("--color")) {
            parts[current].color = value;
        } else {
            continue; // a switch without a value
        }
        // Steps over the value, so that one that looks like an option is not read as one.
        ++i;
    }
    // "*" with nothing set said nothing.
    parts.erase(std::remove_if(parts.begin(), parts.end(),
                    [](const SwaybgOutput &part) {
                        return part.image.isEmpty() && part.mode.isEmpty() && part.color.isEmpty();
                    }),
        parts.end());
    return parts;
}

QString waylandSocketPath(const QString &waylandDisplay, const QString &runtimeDir)
{
    const QString name = waylandDisplay.isEmpty() ? QStringLiteral("wayland-0") : waylandDisplay;
    // The paths are later compared as text, so "/run/user/1000/" and "/run/user/1000" must both
    // lead to "/run/user/1000/wayland-1"; cleanPath removes the doubled slash. Links are not
    // resolved.
    return QDir::cleanPath(QDir::isAbsolutePath(name) ? name : runtimeDir + u'/' + name);
}

QList<SwaybgProcess> findSwaybgProcesses(const QString &procDir, const QString &waylandSocket)
{
    struct Found
    {
        qulonglong started;
        SwaybgProcess process;
    };
    QList<Found> found;
    const QDir proc(procDir);
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QString dir = proc.filePath(entry);
        // The kernel ends comm with a newline, which has to go before the comparison.
        if (readProcFile(dir + QStringLiteral("/comm")).trimmed() != "swaybg")
            continue;
        // A process that has ended (a zombie) has no command line left.
        const QList<QByteArray> argv = nulFields(readProcFile(dir + QStringLiteral("/cmdline")));
        if (argv.isEmpty())
            continue;
        QString theirWayland, theirRuntime;
        // Both prefixes are 16 bytes long with their "=", hence mid(16). A variable that is
        // missing, or an environ that cannot be read, leaves its string empty.
        for (const QByteArray &variable :
            nulFields(readProcFile(dir + QStringLiteral("/environ")))) {
            if (variable.startsWith("WAYLAND_DISPLAY="))
                theirWayland = QString::fromLocal8Bit(variable.mid(16));
            else if (variable.startsWith("XDG_RUNTIME_DIR="))
                theirRuntime = QString::fromLocal8Bit(variable.mid(16));
        }
        if (waylandSocketPath(theirWayland, theirRuntime) != waylandSocket)
            continue;
        SwaybgProcess process { pid, {} };
        for (qsizetype i = 1; i < argv.size(); ++i)
            process.arguments << QString::fromLocal8Bit(argv.at(i));
        found << Found { startTime(readProcFile(dir + QStringLiteral("/stat"))), process };
    }
    // Sorted by start time, since pids wrap round and a newer process can have the lower one.
    // SwayDesktop::current() relies on the newest being last; two started in the same tick may
    // come in either order.
    std::sort(found.begin(), found.end(),
        [](const Found &a, const Found &b) { return a.started < b.started; });
    QList<SwaybgProcess> processes;
    for (const Found &f : found)
        processes << f.process;
    return processes;
}

QList<SwaybgProcess> sessionSwaybgProcesses()
{
    return findSwaybgProcesses(QStringLiteral("/proc"),
        waylandSocketPath(
            environmentValue("WAYLAND_DISPLAY"), environmentValue("XDG_RUNTIME_DIR")));
}

QString swayFileArgument(const QString &path)
{
    QString escaped;
    for (const QChar c : path) {
        const bool plain = c.unicode() >= 0x80 || (c >= u'a' && c <= u'z')
            || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'/' || c == u'.'
            || c == u'_' || c == u'-';
        if (!plain)
            escaped += u'\\';
        escaped += c;
    }
    // The quotes keep blanks inside one argument of the command.
    return u'"' + escaped + u'"';
}

std::optional<QJsonObject> SwayDesktop::current()
{
    // Only asks whether sway answers; the version is not used. This sets nullopt (no sway) apart
    // from an empty object (sway without a swaybg).
    if (!runDesktopTool(
            QStringLiteral("swaymsg"), { QStringLiteral("-t"), QStringLiteral("get_version") }))
        return std::nullopt;
    // sway runs one swaybg for all outputs, a new one at every change.
    const QList<SwaybgProcess> processes = sessionSwaybgProcesses();
    // Only the newest counts: during a change the one before it may still be running.
    const QList<SwaybgOutput> parts = processes.isEmpty()
        ? QList<SwaybgOutput>()
        : parseSwaybgArguments(processes.last().arguments);
    QJsonObject now;
    m_mode.clear();
    for (const SwaybgOutput &part : parts) {
        now.insert(part.output, outputObject(part));
        // "*" comes first in the list if it is there at all, and a later output's mode counts only
        // while m_mode is still empty. Parts in solid_color show no picture and so say nothing
        // about fitting one.
        if (!part.image.isEmpty() && part.mode != QLatin1String("solid_color")
            && (m_mode.isEmpty() || part.output == QLatin1String("*")))
            m_mode = part.mode;
    }
    return now;
}

void SwayDesktop::show(const QString &imagePath)
{
    // The mode goes in unquoted; this holds because the parser lets only swaybg's own modes into
    // m_mode.
    command(QStringLiteral("output * bg ") + swayFileArgument(imagePath) + u' '
        + (m_mode.isEmpty() ? QStringLiteral("fill") : m_mode));
}

bool SwayDesktop::restore(const QJsonObject &saved, const QStringList &ourFiles)
{
    // This also sets m_mode anew, from whatever is on the screen now. The true at the end means
    // that sway answered, not that it took each command.
    const std::optional<QJsonObject> now = current();
    if (!now)
        return false;
    // Keys come sorted, "*" before any output's name: the outputs' own
    // settings go back after the one for all of them, which would cover them.
    for (auto it = now->begin(); it != now->end(); ++it) {
        if (!namesOneOf(imageOf(it.value()), ourFiles))
            continue; // the user has chosen anew here
        // An output without its own setting showed the one for all of them.
        const QJsonObject theirs = saved.value(it.key()).isObject()
            ? saved.value(it.key()).toObject()
            : saved.value(QStringLiteral("*")).toObject();
        const QString image = theirs.value(QStringLiteral("image")).toString();
        // The memory is a file in the user's folder: a mode read back from it
        // is one of swaybg's, or none.
        QString mode = theirs.value(QStringLiteral("mode")).toString();
        if (!isSwaybgMode(mode))
            mode.clear();
        const QString color = theirs.value(QStringLiteral("color")).toString();
        QString background;
        if (!image.isEmpty() && mode != QLatin1String("solid_color"))
            background = swayFileArgument(image) + u' '
                + (mode.isEmpty() ? QStringLiteral("stretch") : mode)
                + (color.isEmpty() ? QString() : u' ' + swayQuoted(color));
        else
            background = swayQuoted(color.isEmpty() ? QString::fromLatin1(kSwayBareColor) : color)
                + QStringLiteral(" solid_color");
        command(
            QStringLiteral("output ") + swayQuoted(it.key()) + QStringLiteral(" bg ") + background);
    }
    return true;
}

QString SwayDesktop::imageOf(const QJsonValue &value) const
{
    // A value that is no object, or has no image, gives an empty string.
    return value.toObject().value(QStringLiteral("image")).toString();
}

bool SwayDesktop::command(const QString &text)
{
    return runDesktopTool(QStringLiteral("swaymsg"), { text }).has_value();
}

namespace {

// The key under which current() saves and userSettings() and restore() look; settings saved under
// another key would start nothing.
const QString kCommands = QStringLiteral("commands");

// The images a swaybg command line shows.
QStringList imagesOf(const QStringList &arguments)
{
    QStringList images;
    for (const SwaybgOutput &part : parseSwaybgArguments(arguments))
        images << part.image;
    return images;
}

bool showsOneOf(const QStringList &arguments, const QStringList &files)
{
    // One image is enough: a swaybg with our picture on one output and the user's on another
    // counts as ours.
    const QStringList images = imagesOf(arguments);
    return std::any_of(images.begin(), images.end(),
        [&](const QString &image) { return namesOneOf(image, files); });
}

// A new swaybg draws over the old one once it is up; until then the old one
// keeps the screen from going bare.
constexpr int kSwaybgStartMs = 300;

void endSwaybg(qint64 pid)
{
    ::kill(pid_t(pid), SIGTERM);
}

} // namespace

std::optional<QJsonObject> SwaybgDesktop::current()
{
    const QString socket = waylandSocketPath(
        environmentValue("WAYLAND_DISPLAY"), environmentValue("XDG_RUNTIME_DIR"));
    // Only the socket's presence is checked; without any swaybg running the result is an empty
    // list of commands, not nullopt.
    if (!QFileInfo(socket).exists())
        return std::nullopt;
    QJsonArray commands;
    m_mode.clear();
    for (const SwaybgProcess &process : sessionSwaybgProcesses()) {
        // The arguments are kept whole, so that restore() can start the same command again.
        commands.append(QJsonArray::fromStringList(process.arguments));
        for (const SwaybgOutput &part : parseSwaybgArguments(process.arguments)) {
            // The last picture wins here, so the newest process decides the mode, unlike in
            // SwayDesktop, where "*" goes first.
            if (!part.image.isEmpty() && part.mode != QLatin1String("solid_color"))
                m_mode = part.mode;
        }
    }
    return QJsonObject { { kCommands, commands } };
}

QJsonObject SwaybgDesktop::userSettings(
    const QJsonObject &saved, const QJsonObject &current, const QStringList &ourFiles) const
{
    // With one swaybg showing our file and another showing /a.png, only the second is kept. If
    // nothing is left and there are no saved commands either, the result holds an empty list.
    QJsonArray theirs;
    for (const QJsonValue &command : current.value(kCommands).toArray()) {
        if (!showsOneOf(command.toVariant().toStringList(), ourFiles))
            theirs.append(command);
    }
    // None of the user's runs: what was remembered stands.
    return theirs.isEmpty() && saved.contains(kCommands) ? saved
                                                         : QJsonObject { { kCommands, theirs } };
}

void SwaybgDesktop::show(const QString &imagePath)
{
    qint64 ours = 0;
    // If swaybg cannot be started, we leave before ending anything, and the background in place
    // stays.
    if (!QProcess::startDetached(QStringLiteral("swaybg"),
            { QStringLiteral("-o"), QStringLiteral("*"), QStringLiteral("-i"), imagePath,
                QStringLiteral("-m"), m_mode.isEmpty() ? QStringLiteral("fill") : m_mode },
            QString(), &ours))
        return;
    QThread::msleep(kSwaybgStartMs);
    // Ends each other swaybg of the session, our own earlier one included, so only the one just
    // started remains.
    for (const SwaybgProcess &process : sessionSwaybgProcesses()) {
        if (process.pid != ours)
            endSwaybg(process.pid);
    }
}

bool SwaybgDesktop::restore(const QJsonObject &saved, const QStringList &ourFiles)
{
    // Ours are picked out before the user's commands start, so the processes started below cannot
    // end up in this list.
    QList<qint64> ours;
    for (const SwaybgProcess &process : sessionSwaybgProcesses()) {
        if (showsOneOf(process.arguments, ourFiles))
            ours << process.pid;
    }
    if (ours.isEmpty())
        return true; // the user has put up another background meanwhile
    // One successful start is enough to call for the pause. The |= still runs each command after a
    // success, which || would not.
    bool started = false;
    for (const QJsonValue &command : saved.value(kCommands).toArray())
        started |= QProcess::startDetached(
            QStringLiteral("swaybg"), command.toVariant().toStringList());
    if (started)
        QThread::msleep(kSwaybgStartMs);
    // Ours end even when no command was saved; there is then nothing to wait for.
    for (qint64 pid : ours)
        endSwaybg(pid);
    return true;
}

} // namespace lumora
