#pragma once

// GNOME and the desktops that share its settings store: the wallpaper is a
// GSettings key, changed through the `gsettings` tool. GNOME has a second key
// for its dark style; Cinnamon and MATE keep their own schemas.

#include "wallpaper/wallpaper_profile.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace lumora {

struct GSettingsWallpaperKeys
{
    QString id; // "gnome", "cinnamon", "mate"
    QString schema; // "org.gnome.desktop.background"
    QStringList keys; // the first must exist; later ones may be missing
    bool fileUrl; // the keys hold file URLs, not paths
};

GSettingsWallpaperKeys gnomeWallpaperKeys();
GSettingsWallpaperKeys cinnamonWallpaperKeys();
GSettingsWallpaperKeys mateWallpaperKeys();

class GSettingsDesktop final : public ProfileDesktop
{
public:
    explicit GSettingsDesktop(GSettingsWallpaperKeys keys);

    QString id() const override { return m_keys.id; }
    std::optional<QJsonObject> current() override;
    void show(const QString &imagePath) override;
    bool restore(const QJsonObject &saved, const QStringList &ourFiles) override;

protected:
    QString imageOf(const QJsonValue &value) const override;

private:
    std::optional<QString> get(const QString &key) const;
    bool set(const QString &key, const QString &valueText) const;

    GSettingsWallpaperKeys m_keys;
};

// GVariant text of a string, as `gsettings set` reads it, and back from what
// `gsettings get` prints.
QString gvariantQuote(const QString &text);
std::optional<QString> gvariantUnquote(const QString &text);

} // namespace lumora
