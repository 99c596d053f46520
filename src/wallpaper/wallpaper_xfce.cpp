/*
 * Saves, changes and puts back Xfce's desktop images by running the xfconf tool once for each
 * listing, read or write. current(), show() and restore() each list the image properties afresh,
 * so they act on the monitors and workspaces stored at that moment. What current() returns,
 * property name to image path, is what restore() later takes; nothing is kept between the calls.
 */
#include "wallpaper/wallpaper_xfce.h"

namespace lumora {

namespace {

const QString kTool = QStringLiteral("xfconf-query");
const QString kChannel = QStringLiteral("xfce4-desktop");

} // namespace

std::optional<QStringList> XfceDesktop::imageProperties()
{
    const std::optional<QByteArray> out
        = runDesktopTool(kTool, { QStringLiteral("-c"), kChannel, QStringLiteral("-l") });
    // nullopt means the listing failed, while an empty list means no image is stored yet: with
    // that, restore() still returns true.
    if (!out)
        return std::nullopt;
    QStringList properties;
    for (const QByteArray &line : out->split('\n')) {
        const QString property = QString::fromUtf8(line.trimmed());
        if (property.startsWith(QLatin1String("/backdrop/"))
            && property.endsWith(QLatin1String("/last-image")))
            properties << property;
    }
    return properties;
}

std::optional<QString> XfceDesktop::get(const QString &property)
{
    const std::optional<QByteArray> out
        = runDesktopTool(kTool, { QStringLiteral("-c"), kChannel, QStringLiteral("-p"), property });
    if (!out)
        return std::nullopt;
    QString value = QString::fromUtf8(*out);
    // Only the one closing newline goes; trimming would also take blanks that belong to a file
    // name.
    if (value.endsWith(u'\n'))
        value.chop(1);
    return value;
}

void XfceDesktop::set(const QString &property, const QString &value)
{
    runDesktopTool(kTool,
        { QStringLiteral("-c"), kChannel, QStringLiteral("-p"), property, QStringLiteral("-s"),
            value });
}

std::optional<QJsonObject> XfceDesktop::current()
{
    const std::optional<QStringList> properties = imageProperties();
    if (!properties)
        return std::nullopt;
    QJsonObject saved;
    for (const QString &property : *properties) {
        // A property that cannot be read is left out, so restore() will not touch it.
        if (const std::optional<QString> value = get(property))
            saved.insert(property, *value);
    }
    return saved;
}

// Monitors and workspaces that xfdesktop has not stored yet have no property
// to change; they keep xfdesktop's default.
void XfceDesktop::show(const QString &imagePath)
{
    const std::optional<QStringList> properties = imageProperties();
    if (!properties)
        return;
    for (const QString &property : *properties)
        set(property, imagePath);
}

bool XfceDesktop::restore(const QJsonObject &saved, const QStringList &ourFiles)
{
    const std::optional<QStringList> properties = imageProperties();
    if (!properties)
        return false;
    for (auto it = saved.begin(); it != saved.end(); ++it) {
        if (!properties->contains(it.key()))
            continue; // a monitor that is gone
        const std::optional<QString> now = get(it.key());
        // A picture chosen since then stays: the saved value goes back only where the present one
        // still matches ourFiles.
        if (now && namesOneOf(*now, ourFiles))
            set(it.key(), it.value().toString());
    }
    return true;
}

} // namespace lumora
