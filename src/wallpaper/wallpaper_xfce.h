#pragma once

// Xfce: xfdesktop keeps one image per monitor and workspace in the
// "xfce4-desktop" channel of xfconf (properties ending in "/last-image"),
// changed through the `xfconf-query` tool.

#include "wallpaper/wallpaper_profile.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace lumora {

class XfceDesktop final : public ProfileDesktop
{
public:
    QString id() const override { return QStringLiteral("xfce"); }
    std::optional<QJsonObject> current() override;
    void show(const QString &imagePath) override;
    bool restore(const QJsonObject &saved, const QStringList &ourFiles) override;

private:
    static std::optional<QStringList> imageProperties();
    static std::optional<QString> get(const QString &property);
    static void set(const QString &property, const QString &value);
};

} // namespace lumora
