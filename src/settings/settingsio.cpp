#include "settings/settingsio.h"

#include "base/conversions.h"
#include "base/messageboxes.h"
#include "settings/registrystore.h"
#include "settings/settingsform.h"
#include "settings/settingskeys.h"

#include <algorithm>
#include <cstdio>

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

} // namespace

using Flag = SettingsForm::Flag;
using Text = SettingsForm::Text;
using List = SettingsForm::List;

void LoadSettings(RegistryStore &store, SettingsForm &form, qint32 &autoUpdateInterval,
    MessageBoxes &boxes, const ApplyProxy &applyProxy, const ClearProxy &clearProxy)
{
    StoreSession session(store);
    store.openKey(settingskeys::Main, false);

    form.select(List::Location, store.readInteger(QStringLiteral("LocationIndex")));
    if (form.index(List::Location) == form.count(List::Location) - 1) {
        form.setText(Text::Latitude, realToText(store.readFloat(QStringLiteral("Szel"))));
        form.setText(Text::Longitude, realToText(store.readFloat(QStringLiteral("Hossz"))));
    }

    autoUpdateInterval = store.readInteger(QStringLiteral("AutoUpdateInterval"));
    // Minutes; the spin edit limits what it shows, the field keeps the stored value.
    form.setInterval(int(std::clamp<qint64>(qint64(autoUpdateInterval) * 5, 0, 65535)));

    form.select(List::Wallpaper, store.readInteger(QStringLiteral("Wallpaper")));

    if (store.readBool(QStringLiteral("FirstRun"))) {
        boxes.information(QStringLiteral(
            "Most használod először a programot, kérlek a beállítások fülön \n állítsd be!"));
    }
    store.writeBool(QStringLiteral("FirstRun"), false);

    store.openKey(settingskeys::Proxy, true);
    form.setFlag(Flag::UseProxy, store.readBool(QStringLiteral("Use")));
    form.setText(Text::ProxyServer, fromCp1250(store.readString(QStringLiteral("Server"))));
    form.setText(Text::ProxyPort, fromCp1250(store.readString(QStringLiteral("Port"))));

    store.openKey(settingskeys::Refresh, true);
    form.setFlag(Flag::Hoterkep, store.readBool(QStringLiteral("Hoterkep")));
    form.setFlag(Flag::Lumora, store.readBool(QStringLiteral("Lumora")));
    form.setFlag(Flag::Szelterkep, store.readBool(QStringLiteral("Szelterkep")));
    form.setFlag(Flag::Var, store.readBool(QStringLiteral("Var")));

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

void Button4Click(RegistryStore &store, SettingsForm &form, qint32 &autoUpdateInterval,
    MessageBoxes &boxes, const ApplyProxy &applyProxy, const ClearProxy &clearProxy)
{
    form.setApplyEnabled(false);
    {
        StoreSession session(store);
        store.openKey(settingskeys::Main, true);
        store.writeInteger(QStringLiteral("LocationIndex"), form.index(List::Location));
        store.writeInteger(QStringLiteral("AutoUpdateInterval"), form.interval() / 5);
        store.writeInteger(QStringLiteral("Wallpaper"), form.index(List::Wallpaper));
        store.writeFloat(QStringLiteral("Szel"), readReal(form.text(Text::Latitude)));
        store.writeFloat(QStringLiteral("Hossz"), readReal(form.text(Text::Longitude)));
        store.writeBool(QStringLiteral("FirstRun"), false);

        store.openKey(settingskeys::Proxy, true);
        store.writeBool(QStringLiteral("Use"), form.flag(Flag::UseProxy));
        store.writeString(QStringLiteral("Server"), toCp1250(form.text(Text::ProxyServer)));
        store.writeString(QStringLiteral("Port"), toCp1250(form.text(Text::ProxyPort)));

        store.openKey(settingskeys::Refresh, true);
        store.writeBool(QStringLiteral("Hoterkep"), form.flag(Flag::Hoterkep));
        store.writeBool(QStringLiteral("Lumora"), form.flag(Flag::Lumora));
        store.writeBool(QStringLiteral("Szelterkep"), form.flag(Flag::Szelterkep));
        store.writeBool(QStringLiteral("Var"), form.flag(Flag::Var));
    }
    LoadSettings(store, form, autoUpdateInterval, boxes, applyProxy, clearProxy);
}

} // namespace lumora
