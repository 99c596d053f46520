#include "settings/settingsio.h"

#include "base/conversions.h"
#include "base/messageboxes.h"
#include "settings/registrystore.h"
#include "settings/settingsform.h"
#include "settings/settingskeys.h"

#include <cstdio>
#include <optional>

namespace lumora {

namespace {

// Closes the store however the load or save ends.
class StoreSession
{
public:
    explicit StoreSession(RegistryStore &store)
        : m_store(store)
    {
    }
    ~StoreSession() { m_store.close(); }
    StoreSession(const StoreSession &) = delete;
    StoreSession &operator=(const StoreSession &) = delete;

private:
    RegistryStore &m_store;
};

// Opens each key of a walk over the table once, at its first value, making
// it when missing.
class KeyWalk
{
public:
    // Starts with no key open.
    explicit KeyWalk(RegistryStore &store)
        : m_store(store)
    {
    }
    // Starts with the key already open.
    KeyWalk(RegistryStore &store, SettingsKey open)
        : m_store(store)
        , m_open(int(open))
    {
    }
    void enter(SettingsKey key)
    {
        if (int(key) == m_open)
            return;
        m_open = int(key);
        m_store.openKey(settingskeys::path(key), true);
    }

private:
    RegistryStore &m_store;
    int m_open = -1;
};

using Flag = SettingsForm::Flag;
using Text = SettingsForm::Text;
using List = SettingsForm::List;

QString nameOf(const SettingRow &row)
{
    return QString::fromUtf8(row.name);
}

// Reads one value into its control. Any failure throws.
void loadValue(RegistryStore &store, const SettingRow &row, SettingsForm &form,
    qint32 &autoUpdateInterval, MessageBoxes &boxes)
{
    const SettingControl control = row.control;
    switch (row.type) {
    case SettingType::Integer: {
        const qint32 value = store.readInteger(nameOf(row));
        if (control.kind == SettingControl::List) {
            form.select(List(control.which), value);
        } else {
            // The field keeps the stored value; the spin edit shows it within
            // its limits.
            autoUpdateInterval = value;
            form.setInterval(row.shown(value));
        }
        return;
    }
    case SettingType::Flag: {
        const bool on = store.readBool(nameOf(row));
        if (control.kind == SettingControl::Flag) {
            form.setFlag(Flag(control.which), on);
            return;
        }
        // "FirstRun": the notice while it is set, and it is cleared by every load.
        if (on) {
            boxes.information(QStringLiteral(
                "Most használod először a programot, kérlek a beállítások fülön \n állítsd be!"));
        }
        store.writeBool(nameOf(row), false);
        return;
    }
    case SettingType::Real:
        form.setText(Text(control.which), realToText(store.readFloat(nameOf(row))));
        return;
    case SettingType::Text:
        form.setText(Text(control.which), fromCp1250(store.readString(nameOf(row))));
        return;
    }
}

// Writes one value from its control. Any failure throws.
void saveValue(RegistryStore &store, const SettingRow &row, const SettingsForm &form)
{
    const SettingControl control = row.control;
    switch (row.type) {
    case SettingType::Integer:
        store.writeInteger(nameOf(row),
            control.kind == SettingControl::List ? form.index(List(control.which))
                                                 : row.stored(form.interval()));
        return;
    case SettingType::Flag:
        // A flag without a control, "FirstRun", is saved cleared.
        store.writeBool(
            nameOf(row), control.kind == SettingControl::Flag && form.flag(Flag(control.which)));
        return;
    case SettingType::Real:
        store.writeFloat(nameOf(row), readReal(form.text(Text(control.which))));
        return;
    case SettingType::Text:
        store.writeString(nameOf(row), toCp1250(form.text(Text(control.which))));
        return;
    }
}

bool freeCoordinatesChosen(const SettingsForm &form)
{
    return form.index(List::Location) == form.count(List::Location) - 1;
}

} // namespace

void loadSettings(RegistryStore &store, SettingsForm &form, qint32 &autoUpdateInterval,
    MessageBoxes &boxes, const ApplyProxy &applyProxy, const ClearProxy &clearProxy)
{
    StoreSession session(store);
    // The main key is never made by a load; the subkeys are when missing.
    store.openKey(settingskeys::Main, false);
    KeyWalk keys(store, SettingsKey::Main);
    for (const SettingRow &row : kSettingRows) {
        keys.enter(row.key);
        // With a city chosen, the stored coordinates are not read at all.
        if (row.freeCoordinate && !freeCoordinatesChosen(form))
            continue;
        loadValue(store, row, form, autoUpdateInterval, boxes);
    }
    store.close();

    if (form.flag(Flag::UseProxy)) {
        // A user who asked for a proxy is never connected around it: with a
        // port that is no number the host is set all the same and the port
        // stays as it was (none at start-up), so transfers fail until the
        // port is mended, and the load fails with the port's message.
        const QString portText = form.text(Text::ProxyPort);
        const std::optional<qint32> port = tryReadInteger(toCp1250(portText));
        applyProxy(toCp1250(form.text(Text::ProxyServer)), port);
        if (!port) {
            std::fprintf(stderr,
                "lumora: the proxy port '%s' is not a number; the proxy stays on with its "
                "previous port, so nothing is sent until the port is corrected\n",
                qPrintable(portText));
            readInteger(portText); // throws the port's message
        }
    } else {
        // Clearing "Use" takes effect at once, not only after a restart.
        clearProxy();
    }
}

void saveSettings(RegistryStore &store, SettingsForm &form, qint32 &autoUpdateInterval,
    MessageBoxes &boxes, const ApplyProxy &applyProxy, const ClearProxy &clearProxy)
{
    form.setApplyEnabled(false);
    {
        StoreSession session(store);
        KeyWalk keys(store);
        for (const Setting id : kSettingSaveOrder) {
            const SettingRow &row = settingRow(id);
            keys.enter(row.key);
            saveValue(store, row, form);
        }
    }
    loadSettings(store, form, autoUpdateInterval, boxes, applyProxy, clearProxy);
}

} // namespace lumora
