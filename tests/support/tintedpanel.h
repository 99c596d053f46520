#pragma once

// A panel of one colour with an XEmbed tray: trayer along the bottom edge,
// its background the tint alone (`--transparent true --alpha 0`), reserving
// its height as a panel does (the work area ends above it). Its height sets
// the icons' size: 18 gives 16 px icons, 26 gives 24 px; the slot is as wide
// as Qt's icon window.

#include <QColor>
#include <QString>
#include <QStringList>

namespace lumora::test {

inline QStringList tintedPanelArguments(const QColor &tint, int height)
{
    return { QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
        QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
        QStringLiteral("--height"), QString::number(height), QStringLiteral("--transparent"),
        QStringLiteral("true"), QStringLiteral("--alpha"), QStringLiteral("0"),
        QStringLiteral("--tint"), QStringLiteral("0x") + tint.name().mid(1),
        QStringLiteral("--SetDockType"), QStringLiteral("true"),
        QStringLiteral("--SetPartialStrut"), QStringLiteral("true") };
}

} // namespace lumora::test
