#pragma once

// wlroots sessions, whose background is drawn by swaybg, a client of the
// compositor. sway starts swaybg itself and is told through `swaymsg output
// * bg FILE MODE`; other wlroots compositors (river, Hyprland, labwc, ...)
// leave starting it to the user's own session scripts, so there we run our
// own swaybg in place of the user's. Neither says over IPC what it shows:
// the user's background is read from the command line of the swaybg that
// runs on our Wayland display (/proc/PID/cmdline).

#include "wallpaper/wallpaper_profile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumora {

// One output's part of a swaybg command line ("*" for every output).
struct SwaybgOutput
{
    QString output;
    QString image;
    QString mode;
    QString color;
};

// The ways swaybg fits a picture: stretch, fill, fit, center, tile and
// solid_color. Nothing else is ever put into a sway command.
bool isSwaybgMode(const QString &mode);

// The parts of a swaybg command line (without the program's name), in order;
// options before the first -o belong to "*". A mode that is none of
// swaybg's reads as none given.
QList<SwaybgOutput> parseSwaybgArguments(const QStringList &arguments);

// A swaybg process of this session: one that talks to the same Wayland
// socket as we do.
struct SwaybgProcess
{
    qint64 pid = 0;
    QStringList arguments; // without the program's name
};
// The Wayland socket a process with these variables connects to:
// WAYLAND_DISPLAY ("wayland-0" when unset) within XDG_RUNTIME_DIR unless it
// is an absolute path.
QString waylandSocketPath(const QString &waylandDisplay, const QString &runtimeDir);
// Oldest first. `procDir` is /proc but for the tests.
QList<SwaybgProcess> findSwaybgProcesses(const QString &procDir, const QString &waylandSocket);
QList<SwaybgProcess> sessionSwaybgProcesses();

// A file name as one argument of a sway command: sway splits the command at
// blanks and then expands the file name as a shell word would (variables,
// even commands), so every character that means something there is escaped.
QString swayFileArgument(const QString &path);

// sway: the background lives in sway's output configuration (not stored by
// sway; a reload or the next session brings the user's configuration back).
class SwayDesktop final : public ProfileDesktop
{
public:
    QString id() const override { return QStringLiteral("sway"); }
    // {"<output>": {"image", "mode", "color"}} as swaybg shows it now.
    std::optional<QJsonObject> current() override;
    void show(const QString &imagePath) override;
    bool restore(const QJsonObject &saved, const QStringList &ourFiles) override;

protected:
    QString imageOf(const QJsonValue &value) const override;

private:
    static bool command(const QString &text);

    QString m_mode; // the user's way of fitting a picture, kept for ours
};

// Other wlroots compositors: swaybg runs from the user's own session
// scripts. Ours replaces it (the user's is ended once ours is up) and at the
// end the user's is started again as it was, and ours ended.
class SwaybgDesktop final : public ProfileDesktop
{
public:
    QString id() const override { return QStringLiteral("swaybg"); }
    // {"commands": [[arguments of each swaybg running now]]}; nullopt
    // without a Wayland socket.
    std::optional<QJsonObject> current() override;
    void show(const QString &imagePath) override;
    bool restore(const QJsonObject &saved, const QStringList &ourFiles) override;
    // The user's swaybg commands now, if any runs that shows none of ours.
    QJsonObject userSettings(const QJsonObject &saved, const QJsonObject &current,
        const QStringList &ourFiles) const override;

private:
    QString m_mode;
};

// The colour sway shows where no background is set.
inline constexpr char kSwayBareColor[] = "#3f3f3f";

} // namespace lumora
