/*
 * Reads and changes the wallpaper by sending small JavaScript programs to the Plasma shell over
 * D-Bus. Data crosses as JSON: current() has the script print one entry per desktop and parses the
 * output, and restore() writes those entries back into a script as a literal. userSettings() works
 * on the same array without asking the shell, matching entries by desktop id. The scripts share a
 * loop variable named d, on which the common config group line relies.
 */
#include "wallpaper/wallpaper_plasma.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <algorithm>

namespace lumora {

namespace {

// Limits both the D-Bus call and the local wait for its reply.
constexpr int kCallTimeoutMs = 5000;

// JSON is a JavaScript literal, but for two line separators older engines reject.
QString scriptLiteral(const QJsonValue &value)
{
    // A document holds only an array or an object, so a value that is neither becomes {}. In the
    // restore script such a "saved" has no length, and its inner loop does not run.
    const QJsonDocument doc
        = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return QString::fromUtf8(doc.toJson(QJsonDocument::Compact))
        .replace(QChar(0x2028), QStringLiteral("\\u2028"))
        .replace(QChar(0x2029), QStringLiteral("\\u2029"));
}

// A JavaScript string literal: the one element of a JSON array, brackets cut.
QString scriptString(const QString &text)
{
    const QString array = scriptLiteral(QJsonArray { text });
    // Compact output has no spaces around the element, so cutting one character at each end is
    // exact: ["abc"] has 7 characters and the middle 5 are "abc" with its quotes.
    return array.mid(1, array.size() - 2);
}

// readConfig and writeConfig act on the group selected here, so this must stand inside the loop,
// after d is assigned and before either call.
const QString kImageGroup
    = QStringLiteral("d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n");

} // namespace

std::optional<QString> PlasmaDesktop::evaluate(const QString &script)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.plasmashell"),
        QStringLiteral("/PlasmaShell"), QStringLiteral("org.kde.PlasmaShell"),
        QStringLiteral("evaluateScript"));
    call << script;
    // The reply comes in on D-Bus's own thread; this one only looks.
    const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, kCallTimeoutMs);
    if (!waitForDesktop([&pending] { return pending.isFinished(); }, kCallTimeoutMs))
        return std::nullopt;
    const QDBusMessage reply = pending.reply();
    // An error reply also finishes the call, for instance when no shell is running, so the type
    // has to be checked as well.
    if (reply.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    const QList<QVariant> args = reply.arguments();
    // A reply without arguments gives an empty string, not nullopt: the shell did answer, and
    // restore() depends on that difference.
    return args.isEmpty() ? QString() : args.first().toString();
}

std::optional<QJsonObject> PlasmaDesktop::current()
{
    const std::optional<QString> out
        = evaluate(QStringLiteral("var out = [];\n"
                                  "var all = desktops();\n"
                                  "for (var i = 0; i < all.length; ++i) {\n"
                                  "var d = all[i];\n")
            + kImageGroup
            + QStringLiteral("out.push({ id: d.id, plugin: String(d.wallpaperPlugin),\n"
                             "          image: String(d.readConfig(\"Image\", \"\")) });\n"
                             "}\n"
                             "print(JSON.stringify(out));\n"));
    if (!out)
        return std::nullopt;
    // Cuts away whatever was printed around the array. Output of "[]" and a line end gives from 0
    // and to 1, so two characters are parsed and an empty list is still a valid answer.
    const qsizetype from = out->indexOf(u'['), to = out->lastIndexOf(u']');
    if (from < 0 || to < from)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(out->mid(from, to - from + 1).toUtf8());
    if (!doc.isArray())
        return std::nullopt;
    // The remembered settings are an object, so the array is wrapped; restore() and userSettings()
    // look it up under the same key.
    return QJsonObject { { QStringLiteral("desktops"), doc.array() } };
}

void PlasmaDesktop::show(const QString &imagePath)
{
    const QString url = QUrl::fromLocalFile(imagePath).toString(QUrl::FullyEncoded);
    // The image plug-in is selected on each desktop too, since one running a slideshow, for
    // example, would not use the image setting. The earlier plug-in is part of what current()
    // reported.
    evaluate(QStringLiteral("var all = desktops();\n"
                            "for (var i = 0; i < all.length; ++i) {\n"
                            "var d = all[i];\n"
                            "d.wallpaperPlugin = \"org.kde.image\";\n")
        + kImageGroup + QStringLiteral("d.writeConfig(\"Image\", ") + scriptString(url)
        + QStringLiteral(");\n}\n"));
}

bool PlasmaDesktop::restore(const QJsonObject &saved, const QStringList &ourFiles)
{
    // The script compares text exactly, without the path cleaning of namesOneOf(), so each file is
    // listed both as a plain path and as the encoded URL that show() writes.
    QJsonArray ours;
    for (const QString &file : ourFiles) {
        ours.append(file);
        ours.append(QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded));
    }
    // Only desktops still showing one of our files get theirs back; the
    // plug-in goes back too (a slideshow keeps its own settings).
    const std::optional<QString> out = evaluate(QStringLiteral("var saved = ")
        + scriptLiteral(saved.value(QStringLiteral("desktops"))) + QStringLiteral(";\nvar ours = ")
        + scriptLiteral(ours)
        + QStringLiteral(";\n"
                         "var all = desktops();\n"
                         "for (var i = 0; i < all.length; ++i) {\n"
                         "var d = all[i];\n")
        + kImageGroup
        + QStringLiteral("var now = String(d.readConfig(\"Image\", \"\"));\n"
                         "if (d.wallpaperPlugin != \"org.kde.image\" || ours.indexOf(now) < 0)\n"
                         "  continue;\n"
                         "for (var j = 0; j < saved.length; ++j) {\n"
                         "  if (saved[j].id != d.id)\n"
                         "    continue;\n"
                         "  if (saved[j].plugin == \"org.kde.image\")\n"
                         "    d.writeConfig(\"Image\", saved[j].image);\n"
                         "  d.wallpaperPlugin = saved[j].plugin;\n"
                         "}\n"
                         "}\n"));
    // Success means that the shell replied, even if no desktop still showed our picture; the
    // caller may then forget the memory.
    return out.has_value();
}

QJsonObject PlasmaDesktop::userSettings(
    const QJsonObject &saved, const QJsonObject &current, const QStringList &ourFiles) const
{
    const QString desktops = QStringLiteral("desktops");
    // Starts from the remembered list, so entries for desktops that are not reported now are kept.
    QJsonArray user = saved.value(desktops).toArray();
    for (const QJsonValue &now : current.value(desktops).toArray()) {
        const QJsonObject desktop = now.toObject();
        // Both tests are needed: under another plug-in the image setting may still name our file,
        // yet the user has chosen anew.
        if (desktop.value(QStringLiteral("plugin")).toString() == QLatin1String("org.kde.image")
            && namesOneOf(desktop.value(QStringLiteral("image")).toString(), ourFiles))
            continue; // still ours: what was remembered for it stands
        const auto same = std::find_if(user.begin(), user.end(), [&](const QJsonValue &entry) {
            return entry.toObject().value(QStringLiteral("id"))
                == desktop.value(QStringLiteral("id"));
        });
        // With desktop 1 remembered and the user's own pictures now on 1 and 2, entry 1 is
        // replaced in place and 2 is appended.
        if (same != user.end())
            *same = desktop;
        else
            user.append(desktop);
    }
    return QJsonObject { { desktops, user } };
}

} // namespace lumora
