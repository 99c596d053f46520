#include "settings/settingsio.h"

#include "settings/choicecombobox.h"
#include "settings/registrystore.h"
#include "settings/settingskeys.h"
#include "settings/settingstab.h"
#include "settings/spinedit.h"
#include "base/conversions.h"
#include "base/messageboxes.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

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

// Selects a stored list position without raising a change: an index that
// names no entry leaves the list without a selection.
void selectEntry(QComboBox &list, qint32 index)
{
    list.setCurrentIndex(index >= 0 && index < list.count() ? index : -1);
}

} // namespace

void LoadSettings(RegistryStore &store, SettingsTab &tab, qint32 &autoUpdateInterval,
    MessageBoxes &boxes, const ApplyProxy &applyProxy, const ClearProxy &clearProxy)
{
    StoreSession session(store);
    store.openKey(settingskeys::Main, false);

    ChoiceComboBox &location = *tab.ComboBox2();
    selectEntry(location, store.readInteger(QStringLiteral("LocationIndex")));
    if (location.currentIndex() == location.count() - 1) {
        tab.EditSzel()->setText(realToText(store.readFloat(QStringLiteral("Szel"))));
        tab.EditHossz()->setText(realToText(store.readFloat(QStringLiteral("Hossz"))));
    }

    autoUpdateInterval = store.readInteger(QStringLiteral("AutoUpdateInterval"));
    // Minutes; the spin edit limits what it shows, the field keeps the stored value.
    tab.CSpinEdit1()->setValue(int(std::clamp<qint64>(qint64(autoUpdateInterval) * 5, 0, 65535)));

    selectEntry(*tab.ComboBox3(), store.readInteger(QStringLiteral("Wallpaper")));

    if (store.readBool(QStringLiteral("FirstRun"))) {
        boxes.information(QStringLiteral(
            "Most használod először a programot, kérlek a beállítások fülön \n állítsd be!"));
    }
    store.writeBool(QStringLiteral("FirstRun"), false);

    store.openKey(settingskeys::Proxy, true);
    tab.CheckBox1()->setChecked(store.readBool(QStringLiteral("Use")));
    tab.Edit11()->setText(fromCp1250(store.readString(QStringLiteral("Server"))));
    tab.Edit12()->setText(fromCp1250(store.readString(QStringLiteral("Port"))));

    store.openKey(settingskeys::Refresh, true);
    tab.CheckDlHom()->setChecked(store.readBool(QStringLiteral("Hoterkep")));
    tab.CheckDlLumora()->setChecked(store.readBool(QStringLiteral("Lumora")));
    tab.CheckDlSzel()->setChecked(store.readBool(QStringLiteral("Szelterkep")));
    tab.CheckBoxVar()->setChecked(store.readBool(QStringLiteral("Var")));

    store.close();

    if (tab.CheckBox1()->isChecked()) {
        // The port is read first, so a port that is no number leaves the
        // client as it was rather than half set.
        const qint32 port = readInteger(tab.Edit12()->text());
        applyProxy(toCp1250(tab.Edit11()->text()), port);
    } else {
        // Clearing "Use" takes effect at once, not only after a restart.
        clearProxy();
    }
}

void Button4Click(RegistryStore &store, SettingsTab &tab, qint32 &autoUpdateInterval,
    MessageBoxes &boxes, const ApplyProxy &applyProxy, const ClearProxy &clearProxy)
{
    tab.Button4()->setEnabled(false);
    {
        StoreSession session(store);
        store.openKey(settingskeys::Main, true);
        store.writeInteger(QStringLiteral("LocationIndex"), tab.ComboBox2()->currentIndex());
        store.writeInteger(QStringLiteral("AutoUpdateInterval"), tab.CSpinEdit1()->value() / 5);
        store.writeInteger(QStringLiteral("Wallpaper"), tab.ComboBox3()->currentIndex());
        store.writeFloat(QStringLiteral("Szel"), readReal(tab.EditSzel()->text()));
        store.writeFloat(QStringLiteral("Hossz"), readReal(tab.EditHossz()->text()));
        store.writeBool(QStringLiteral("FirstRun"), false);

        store.openKey(settingskeys::Proxy, true);
        store.writeBool(QStringLiteral("Use"), tab.CheckBox1()->isChecked());
        store.writeString(QStringLiteral("Server"), toCp1250(tab.Edit11()->text()));
        store.writeString(QStringLiteral("Port"), toCp1250(tab.Edit12()->text()));

        store.openKey(settingskeys::Refresh, true);
        store.writeBool(QStringLiteral("Hoterkep"), tab.CheckDlHom()->isChecked());
        store.writeBool(QStringLiteral("Lumora"), tab.CheckDlLumora()->isChecked());
        store.writeBool(QStringLiteral("Szelterkep"), tab.CheckDlSzel()->isChecked());
        store.writeBool(QStringLiteral("Var"), tab.CheckBoxVar()->isChecked());
    }
    LoadSettings(store, tab, autoUpdateInterval, boxes, applyProxy, clearProxy);
}

} // namespace lumora
