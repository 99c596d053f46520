/*
 * Drives wallpaper settings by running the gsettings tool, with a small key table choosing the
 * desktop. current() stores each key's printed GVariant text untouched, show() writes a freshly
 * quoted path or URL to the keys, and restore() reads each saved key again before it writes the
 * old text back. Unquoting serves only to compare a value with our files; what is stored stays
 * quoted.
 */
#include "wallpaper/wallpaper_gnome.h"

#include <QUrl>

namespace lumora {

GSettingsWallpaperKeys gnomeWallpaperKeys()
{
    return { QStringLiteral("gnome"), QStringLiteral("org.gnome.desktop.background"),
        { QStringLiteral("picture-uri"), QStringLiteral("picture-uri-dark") }, true };
}

GSettingsWallpaperKeys cinnamonWallpaperKeys()
{
    return { QStringLiteral("cinnamon"), QStringLiteral("org.cinnamon.desktop.background"),
        { QStringLiteral("picture-uri") }, true };
}

GSettingsWallpaperKeys mateWallpaperKeys()
{
    return { QStringLiteral("mate"), QStringLiteral("org.mate.background"),
        { QStringLiteral("picture-filename") }, false };
}

GSettingsDesktop::GSettingsDesktop(GSettingsWallpaperKeys keys)
    : m_keys(std::move(keys))
{
}

std::optional<QString> GSettingsDesktop::get(const QString &key) const
{
    const std::optional<QByteArray> out = runDesktopTool(
        QStringLiteral("gsettings"), { QStringLiteral("get"), m_keys.schema, key });
    if (!out)
        return std::nullopt;
    // Trimming drops the line end the tool prints, leaving text that set() can pass back as it is.
    return QString::fromUtf8(*out).trimmed();
}

bool GSettingsDesktop::set(const QString &key, const QString &valueText) const
{
    return runDesktopTool(
        QStringLiteral("gsettings"), { QStringLiteral("set"), m_keys.schema, key, valueText })
        .has_value();
}

std::optional<QJsonObject> GSettingsDesktop::current()
{
    QJsonObject saved;
    for (const QString &key : m_keys.keys) {
        const std::optional<QString> value = get(key);
        if (!value) {
            // Without the first key the desktop counts as unreachable, and setWallpaper() then
            // changes nothing.
            if (key == m_keys.keys.first())
                return std::nullopt;
            continue; // an older desktop without the dark-style key
        }
        saved.insert(key, *value); // kept as GVariant text, given back verbatim
    }
    return saved;
}

void GSettingsDesktop::show(const QString &imagePath)
{
    const QString value
        = m_keys.fileUrl ? QUrl::fromLocalFile(imagePath).toString(QUrl::FullyEncoded) : imagePath;
    for (const QString &key : m_keys.keys)
        set(key, gvariantQuote(value));
}

bool GSettingsDesktop::restore(const QJsonObject &saved, const QStringList &ourFiles)
{
    // With nothing saved there is nothing to give back, so this counts as done and the caller can
    // drop the memory.
    bool reached = saved.isEmpty();
    for (auto it = saved.begin(); it != saved.end(); ++it) {
        const std::optional<QString> now = get(it.key());
        if (!now)
            continue;
        reached = true;
        const std::optional<QString> value = gvariantUnquote(*now);
        // The saved text already carries its quotes, so gvariantQuote() here would quote it twice.
        if (value && namesOneOf(*value, ourFiles))
            set(it.key(), it.value().toString());
    }
    return reached;
}

QString GSettingsDesktop::imageOf(const QJsonValue &value) const
{
    // Text that is not a quoted string becomes empty, which namesOneOf() rejects, so
    // userSettings() takes it for the user's own value.
    return gvariantUnquote(value.toString()).value_or(QString());
}

QString gvariantQuote(const QString &text)
{
    QString quoted = QStringLiteral("'");
    for (const QChar c : text) {
        // Both characters would otherwise end or alter the literal: it's becomes 'it\'s'.
        if (c == u'\\' || c == u'\'')
            quoted += u'\\';
        if (c == u'\n')
            quoted += QStringLiteral("\\n");
        else
            quoted += c;
    }
    return quoted + u'\'';
}

std::optional<QString> gvariantUnquote(const QString &text)
{
    const QString t = text.trimmed();
    // The length test comes first because a lone quote would pass as both opening and closing
    // quote.
    if (t.size() < 2 || (t.front() != u'\'' && t.front() != u'"') || t.back() != t.front())
        return std::nullopt;
    QString value;
    for (qsizetype i = 1; i < t.size() - 1; ++i) {
        QChar c = t.at(i);
        if (c != u'\\') {
            value += c;
            continue;
        }
        // A backslash right before the last quote escapes that quote, so the string has no end.
        if (++i >= t.size() - 1)
            return std::nullopt;
        c = t.at(i);
        switch (c.unicode()) {
        case 'n':
            value += u'\n';
            break;
        case 't':
            value += u'\t';
            break;
        case 'r':
            value += u'\r';
            break;
        case 'u':
        case 'U': {
            const qsizetype digits = c == u'u' ? 4 : 8;
            bool ok = false;
            const uint code = t.mid(i + 1, digits).toUInt(&ok, 16);
            if (!ok || i + digits >= t.size() - 1)
                return std::nullopt;
            value += QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
            i += digits;
            break;
        }
        default:
            value += c; // \\ \' \" and the rest stand for themselves
        }
    }
    return value;
}

} // namespace lumora
