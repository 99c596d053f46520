#pragma once

// KDE Plasma: the wallpaper of every desktop containment, set through the
// shell's D-Bus scripting interface.

#include "wallpaper/wallpaper_profile.h"

#include <QString>

#include <optional>

namespace lumora {

class PlasmaDesktop final : public ProfileDesktop
{
public:
    QString id() const override { return QStringLiteral("plasma"); }
    std::optional<QJsonObject> current() override;
    void show(const QString &imagePath) override;
    bool restore(const QJsonObject &saved, const QStringList &ourFiles) override;
    // Per desktop (containment), by its id.
    QJsonObject userSettings(const QJsonObject &saved, const QJsonObject &current,
        const QStringList &ourFiles) const override;

private:
    // The script's printed output; nullopt when the shell does not answer.
    static std::optional<QString> evaluate(const QString &script);
};

} // namespace lumora
