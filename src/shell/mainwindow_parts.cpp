// The main window's handlers that hand over to the locations, the settings,
// the archive and the update notice.
#include "shell/mainwindow.h"

#include "archive/archiveview.h"
#include "base/conversions.h"
#include "base/messageboxes.h"
#include "base/version.h"
#include "locations/citylist.h"
#include "locations/projection.h"
#include "server/httpclient.h"
#include "server/weatherprotocol.h"
#include "settings/registrystore.h"
#include "settings/settingsio.h"
#include "settings/settingstab.h"
#include "shell/desktopseam.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace lumora {

void TForm1::LoadCities()
{
    const CityList cities = m_services.cityOrderCache.isEmpty()
        ? LoadCityList(m_services.cityListPath)
        : LoadCityList(m_services.cityListPath, m_services.cityOrderCache);
    CityCoords = cities.coords;
    m_cityNames = cities.names;
    // The cities and "Egyéb...".
    m_settingsValues.setCount(SettingsForm::List::Location, int(m_cityNames.size()) + 1);
    if (Archive)
        fillArchiveCities();
    if (Settings)
        fillLocationList();
}

namespace {

QStringList shownNames(const QList<QByteArray> &names)
{
    QStringList shown;
    shown.reserve(names.size());
    for (const QByteArray &name : names)
        shown.append(fromCp1250(name));
    return shown;
}

} // namespace

// Filling the lists is no choice of the user's: no change events.
void TForm1::fillArchiveCities()
{
    QComboBox *list = Archive->ComboBox1();
    const QSignalBlocker quiet(list);
    list->addItems(shownNames(m_cityNames));
    list->setCurrentIndex(-1);
}

void TForm1::fillLocationList()
{
    QComboBox *list = Settings->ComboBox2();
    const QSignalBlocker quiet(list);
    list->addItems(shownNames(m_cityNames));
    list->addItem(QStringLiteral("Egyéb..."));
    list->setCurrentIndex(-1);
}

void TForm1::ComboBox2Change()
{
    {
        // The tab asks for the city step when the user picks an entry; here
        // the window runs it itself, so its failure ends the caller (the
        // start-up sequence) instead of being reported twice.
        if (Settings) {
            const QSignalBlocker quiet(Settings);
            Settings->ComboBox2Change();
        } else {
            m_settingsValues.noteLocationChange();
        }
    }
    cityStep();
}

void TForm1::cityStep()
{
    using List = SettingsForm::List;
    const int index = settings().index(List::Location);
    if (index == settings().count(List::Location) - 1) {
        CityPixelX = -1;
        CityPixelY = -1;
        return;
    }
    // Nothing selected (a stored index the list no longer has): the fields
    // keep their texts.
    if (index < 0 || index >= CityCoords.size())
        return;
    const QByteArray &coords = CityCoords.at(index);
    CityPixelX = CoordFieldX(coords);
    CityPixelY = CoordFieldY(coords);
    settings().setText(SettingsForm::Text::Longitude, realToText(PixelXToLongitude(CityPixelX)));
    settings().setText(SettingsForm::Text::Latitude, realToText(PixelYToLatitude(CityPixelY)));
}

// The proxy the settings name goes to the HTTP client and to the archive's
// browser alike; an empty host is a direct line (the desktop's proxy for
// the browser). Without a port the one set before stays (0 at start-up,
// where nothing listens): the proxy is on, and nothing goes around it.
void TForm1::applyProxy(const QByteArray &host, std::optional<qint32> port)
{
    const qint32 proxyPort = port.value_or(NMHTTP1->proxyPort());
    NMHTTP1->setProxy(host, proxyPort);
    setArchiveBrowserProxy(host, proxyPort);
}

void TForm1::LoadSettings()
{
    RegistryStore store(m_services.storePath);
    loadSettings(
        store, settings(), AutoUpdateInterval, boxes(),
        [this](const QByteArray &host, std::optional<qint32> port) { applyProxy(host, port); },
        [this] { applyProxy(QByteArray(), 0); });
}

void TForm1::Button4Click()
{
    RegistryStore store(m_services.storePath);
    saveSettings(
        store, settings(), AutoUpdateInterval, boxes(),
        [this](const QByteArray &host, std::optional<qint32> port) { applyProxy(host, port); },
        [this] { applyProxy(QByteArray(), 0); });
}

void TForm1::CheckForUpdate()
{
    if (!ServerReachable)
        return;
    const QByteArray answer = NMHTTP1->FetchText(versionFileUrl(m_services.site.baseUrl));
    // The site names the newest version as a whole text.
    if (answer == kVersionText)
        return;
    const auto choice = boxes().question(
        QStringLiteral("A programnak megjelent egy újabb verziója. Kíván most frissíteni?"));
    if (choice == MessageBoxes::Answer::Yes)
        m_services.desktop->openUrl(downloadPageUrl(m_services.site.baseUrl));
}

void TForm1::ComboBox1Change()
{
    Archive->ComboBox1Change();
}

void TForm1::Button3Click()
{
    Archive->Button3Click(CityCoords, m_services.site.baseUrl);
}

} // namespace lumora
