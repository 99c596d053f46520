/*
 * Runs loadSettings and saveSettings against a real file in a temporary directory and records
 * their effects. Entries become text in storeFile, writeStore puts it on disk, and load() or
 * save() opens the file through a store. A test then looks at the tab, the interval, the recorded
 * boxes and proxy calls, and the file's text. The records are not emptied between calls, so a
 * second call in the same fixture adds to them.
 */
#pragma once

// What the load and save tests share: a store file built from entries, the
// tab with a location list, a recording message box seam and proxy log.

#include "base/conversions.h"
#include "base/failure.h"
#include "base/messageboxes.h"
#include "failingstore.h"
#include "settings/registrystore.h"
#include "settings/settingsio.h"
#include "settings/settingstab.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtEndian>

namespace lumora::test {

inline const QString kFirstRunNotice = QStringLiteral(
    "Most használod először a programot, kérlek a beállítások fülön \n állítsd be!");

// One value line of a store file: key ("" main, "Proxy", "Refresh"), name, value.
struct Entry
{
    // The value is already in the file's own syntax, such as dword:00000001, a quoted text or hex:
    // bytes; storeFile copies it unchanged.
    QByteArray key;
    QString name;
    QByteArray value;
};

// Writes the eight bytes of the double, lowest first. 46.25 is 0x4047200000000000 and becomes
// hex:00,00,00,00,00,20,47,40.
inline QByteArray realValue(double value)
{
    char bytes[8];
    qToLittleEndian(value, bytes);
    QByteArray text("hex:");
    // Without uchar a byte above 7f could count as negative where char is signed. The padding
    // turns 0 into "00".
    for (int i = 0; i < 8; ++i)
        text += QByteArray::number(uchar(bytes[i]), 16).rightJustified(2, '0') + (i < 7 ? "," : "");
    return text;
}

// Stored values that all differ from the tab's design values.
inline QList<Entry> storedEntries()
{
    // Entries of one key stand together, because storeFile opens a new section whenever the key
    // changes.
    return { { "", QStringLiteral("LocationIndex"), "dword:00000002" },
        { "", QStringLiteral("Szel"), realValue(46.25) },
        { "", QStringLiteral("Hossz"), realValue(20.5) },
        { "", QStringLiteral("AutoUpdateInterval"), "dword:00000003" },
        { "", QStringLiteral("Wallpaper"), "dword:00000003" },
        { "", QStringLiteral("FirstRun"), "dword:00000001" },
        { "Proxy", QStringLiteral("Use"), "dword:00000001" },
        { "Proxy", QStringLiteral("Server"), "\"proxy.example.hu\"" },
        { "Proxy", QStringLiteral("Port"), "\"8080\"" },
        { "Refresh", QStringLiteral("Hoterkep"), "dword:00000000" },
        { "Refresh", QStringLiteral("Lumora"), "dword:00000000" },
        { "Refresh", QStringLiteral("Szelterkep"), "dword:00000000" },
        { "Refresh", QStringLiteral("Var"), "dword:00000001" } };
}

inline QByteArray storeFile(const QList<Entry> &entries)
{
    QByteArray text("REGEDIT4\r\n");
    // No stored entry uses this key, so even a first entry of the main key, which is empty, gets
    // its section line.
    QByteArray key("-");
    for (const Entry &entry : entries) {
        if (entry.key != key) {
            key = entry.key;
            text += "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kovrin Software\\Lumora"
                + (key.isEmpty() ? QByteArray() : "\\" + key) + "]\r\n";
        }
        text += '"' + entry.name.toLatin1() + "\"=" + entry.value + "\r\n";
    }
    return text;
}

// Replaces the value of name (an empty value removes it).
inline QList<Entry> withValue(QList<Entry> entries, const QString &name, const QByteArray &value)
{
    // Names are compared without their key and the search ends at the first match, so removing an
    // entry cannot upset the loop. An unknown name leaves the list as it was.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].name == name) {
            if (value.isEmpty())
                entries.removeAt(i);
            else
                entries[i].value = value;
            break;
        }
    }
    return entries;
}

// Notes each text with its kind, in order, instead of opening a box that would block the test.
class RecordingBoxes : public MessageBoxes
{
public:
    void error(const QString &text) override { shown << QStringLiteral("error: ") + text; }
    void information(const QString &text) override
    {
        shown << QStringLiteral("information: ") + text;
    }
    Answer question(const QString &text) override
    {
        shown << QStringLiteral("question: ") + text;
        // Every question is declined, so the tests follow the path taken after a No.
        return Answer::No;
    }
    QStringList shown;
};

struct SettingsFixture
{
    QTemporaryDir dir;
    // Needs dir, which therefore has to be declared before it.
    QString file = dir.filePath(QStringLiteral("Lumora.reg"));
    SettingsTab tab;
    qint32 interval = 0;
    RecordingBoxes boxes;
    QStringList proxy; // "apply host:port" and "clear", in order

    SettingsFixture()
    {
        tab.ComboBox2()->addItems(
            { QStringLiteral("Budapest"), QStringLiteral("Debrecen"), QStringLiteral("Egyéb...") });
        // Adding items to an empty combo box selects the first one. Undoing that lets a test see
        // whether a load made a choice.
        tab.ComboBox2()->setCurrentIndex(-1);
    }

    void writeStore(const QByteArray &content) const
    {
        QFile out(file);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(content);
    }

    QByteArray storeText() const
    {
        QFile in(file);
        // A missing file and an empty one look the same here.
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    ApplyProxy applyProxy()
    {
        // The function refers to this fixture and must not outlive it. A call without a port is
        // noted as "kept", as in "apply host:kept".
        return [this](const QByteArray &host, std::optional<qint32> port) {
            proxy << QStringLiteral("apply %1:%2")
                         .arg(fromCp1250(host),
                             port ? QString::number(*port) : QStringLiteral("kept"));
        };
    }
    ClearProxy clearProxy()
    {
        return [this] { proxy << QStringLiteral("clear"); };
    }

    // Runs the action; returns the failure's message, empty when none.
    static QString failureOf(const std::function<void()> &action)
    {
        // Only Failure is caught; any other exception passes on to the test. A Failure with an
        // empty message would look like success.
        try {
            action();
        } catch (const Failure &failure) {
            return failure.message();
        }
        return {};
    }

    QString load(RegistryStore &store)
    {
        // The store comes from the caller, so a test can pass one that misbehaves, such as
        // FailingStore.
        return failureOf(
            [&] { loadSettings(store, tab, interval, boxes, applyProxy(), clearProxy()); });
    }
    QString load()
    {
        // Opened anew on each call, so what is loaded has to come from the file and not from an
        // earlier store object.
        RegistryStore store(file, {});
        return load(store);
    }
    QString save(RegistryStore &store)
    {
        return failureOf(
            [&] { saveSettings(store, tab, interval, boxes, applyProxy(), clearProxy()); });
    }
    QString save()
    {
        RegistryStore store(file, {});
        return save(store);
    }
};

} // namespace lumora::test
