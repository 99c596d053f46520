// The refresh cycle of the main window: the refresh itself, its triggers and
// gate, the readings and the tray pictures they feed.
#include "shell/mainwindow.h"

#include "base/clock.h"
#include "base/conversions.h"
#include "base/failure.h"
#include "base/messageboxes.h"
#include "base/offthread.h"
#include "instrument/refreshsteps.h"
#include "locations/projection.h"
#include "pictures/jpegimage.h"
#include "refresh/localreadings.h"
#include "refresh/machinewatch.h"
#include "refresh/refreshcues.h"
#include "refresh/refreshrules.h"
#include "server/httpclient.h"
#include "server/httpurl.h"
#include "server/siteowner.h"
#include "server/weatherprotocol.h"
#include "shell/desktopseam.h"
#include "shell/lifecycle.h"
#include "shell/picturebox.h"
#include "tray/popupmenu.h"
#include "tray/temperatureicon.h"
#include "tray/trayicon.h"
#include "tray/weathericons.h"
#include "wallpaper/wallpaperstep.h"

#include <QDir>
#include <QLabel>
#include <QScopeGuard>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <unistd.h>
#include <utility>

namespace lumora {

namespace {

constexpr int kBusyPictureIndex = BusyPictureIndex;
const QString kGateMessage = QStringLiteral("A minimális idő két frissítés között 20 másodperc!");

} // namespace

bool TForm1::TestConnection()
{
    // Every connection is checked as it opens (httptransfer.h): another
    // account's process on a loopback address gets none. The site of the
    // base URL is asked here too, so that a site held by another account
    // shows as no connection at all, not only as maps that never come.
    QString problem;
    try {
        const HttpTarget site = parseHttpUrl(m_services.site.baseUrl);
        problem = loopbackListenerProblem(site.host, site.port, ::getuid());
    } catch (const Failure &) {
        // A base URL that cannot be read fails at its first request.
    }
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "lumora: %s\n", qPrintable(problem));
        return false;
    }
    return NMHTTP1->TestConnection(m_services.site.serverHost, m_services.site.serverPort);
}

void TForm1::setLoadingLabels(const QString &text)
{
    for (const MapControls &controls : kMapControls) {
        QLabel *label = this->*controls.label;
        label->setText(text);
        label->adjustSize();
    }
}

void TForm1::RefreshAll()
{
    if (m_life->isClosing() || NMHTTP1->isClosing())
        return;
    // Asked for from inside a refresh that waits on the server (a click or a
    // tick in its nested loop): the refresh in progress holds the gate from
    // its first step, its connection test, so this one gets the gate message
    // and never runs the steps a second time. A test of our own would only
    // reset the client's time-out under the running one.
    if (m_refreshing) {
        setLoadingLabels(QStringLiteral("Betöltés"));
        boxes().error(kGateMessage);
        return;
    }
    m_refreshing = true;
    const auto refreshed = qScopeGuard([this] {
        m_refreshing = false;
        m_cues->gateMayBeOpen();
    });
    if (!TestConnection()) {
        m_cues->connectionFailed();
        setLoadingLabels(QStringLiteral("Nincs kapcsolat a szerverrel!"));
        return;
    }
    setLoadingLabels(QStringLiteral("Betöltés"));
    // The gate keeps refreshes 20 s apart so the site is not flooded.
    if (!RefreshAllowed) {
        boxes().error(kGateMessage);
        return;
    }
    RefreshAllowed = false;
    m_cues->refreshStarted();
    const QString idleHint = TrayIconIdo->Hint();
    TrayIconIdo->SetIconIndex(kBusyPictureIndex);
    TrayIconIdo->SetHint(QStringLiteral("Időjárás - Frissítés folyamatban..."));

    // A failure that escapes a step (a location that is not a number, a map
    // the wallpaper cannot read) still reopens the gate 20 s later and takes
    // the busy picture and its tooltip away; its message then reaches the
    // error box. The tooltip keeps naming the last refresh that finished.
    auto recover = qScopeGuard([this, idleHint] {
        // No timer starts once an exit is asked for (it may have come in any
        // of the waits below).
        if (!m_life->isClosing())
            Timer2->start();
        if (TrayIconIdo->IconIndex() == kBusyPictureIndex)
            ShowWeatherIcon();
        TrayIconIdo->SetHint(idleHint);
    });

    // The settings tab may change while the refresh waits: each step reads
    // the check boxes when it runs.
    using Flag = SettingsForm::Flag;
    if (settings().flag(Flag::Var)) {
        MapChoice ticked {};
        for (const MapRow &map : kMapRows)
            ticked[int(map.kind)] = settings().flag(mapFlag(map.kind));
        RefreshRotation = nextRefreshRotation(RefreshRotation, ticked);
    }
    FetchLocalReadings();
    UpdateReadingsMenu();
    DrawTemperatureIcon();
    ShowWeatherIcon();
    if (settings().flag(Flag::Var)) {
        DownloadMap(RefreshRotation);
    } else {
        for (const MapRow &map : kMapRows)
            DownloadMap(map.kind);
    }
    if (m_life->isClosing() || NMHTTP1->isClosing())
        return;
    // Each map has been decoding while the next one downloaded; the refresh
    // ends with every map shown.
    {
        const RefreshStepScope step(RefreshStep::Decoding);
        waitForWorker();
    }
    if (const std::exception_ptr failure = std::exchange(m_mapFailure, nullptr))
        std::rethrow_exception(failure);
    if (m_life->isClosing() || NMHTTP1->isClosing())
        return;
    ApplyWallpaper();
    recover.dismiss();
    if (!m_life->isClosing())
        Timer2->start();
    LastRefreshTime = toDateTimeValue(m_services.clock->now());
    m_cues->refreshCompleted();
    TrayIconIdo->SetHint(QStringLiteral("Időjárás - Jelenlegi képek: ")
        + formatDateTime(u"h:nn:ss", LastRefreshTime));
}

QString TForm1::mapPath(MapKind kind) const
{
    return QDir(m_services.mapDir).filePath(mapFileName(kind));
}

void TForm1::DownloadMap(MapKind kind)
{
    try {
        NMHTTP1->FetchToFile(mapUrl(m_services.site.baseUrl, kind), mapPath(kind));
    } catch (const Failure &) {
        return; // a map that cannot be fetched keeps its previous picture
    }
    // The picture changes only once the whole file has decoded, on the
    // worker while the refresh goes on; one that does not decode keeps the
    // previous picture. Anything else reaches the refresh's end.
    pictureFor(kind)->startLoadingJpegFile(mapPath(kind), [this](std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const Failure &) {
        } catch (...) {
            if (!m_mapFailure)
                m_mapFailure = std::current_exception();
        }
    });
}

void TForm1::FetchLocalReadings()
{
    using Text = SettingsForm::Text;
    const qint32 x = LongitudeToPixelX(readReal(QStringView(settings().text(Text::Longitude))));
    const qint32 y = LatitudeToPixelY(readReal(QStringView(settings().text(Text::Latitude))));
    if (!isOnMap(x, y)) {
        boxes().error(QStringLiteral("A megadott koordináták nem szerepelnek a térképen!"));
        return;
    }

    LocalReadings readings;
    readings.AverageTemperature = AverageTemperature;
    readings.LocalWeatherText = LocalWeatherText;
    readings.WeatherCode = WeatherCode;
    readings.WindCode = WindCode;
    readings.LocalWindText = LocalWindText;
    readings.LocalTemperature = LocalTemperature;

    ReadingsRequest request;
    request.baseUrl = m_services.site.baseUrl;
    request.locationPart = [this, x, y] {
        using List = SettingsForm::List;
        const int index = settings().index(List::Location);
        if (index == settings().count(List::Location) - 1)
            return pixelLocationPart(x, y);
        return cityLocationPart(m_cityNames.value(index));
    };
    request.averageCaption
        = [this](const QString &caption) { PopupMenu1->setAverageCaption(caption); };
    fetchReadings(*NMHTTP1, request, readings);

    AverageTemperature = readings.AverageTemperature;
    LocalWeatherText = readings.LocalWeatherText;
    WeatherCode = readings.WeatherCode;
    WindCode = readings.WindCode;
    LocalWindText = readings.LocalWindText;
    LocalTemperature = readings.LocalTemperature;
}

void TForm1::UpdateReadingsMenu()
{
    PopupMenu1->UpdateReadingsMenu(LocalTemperature, LocalWeatherText, LocalWindText);
}

void TForm1::DrawTemperatureIcon()
{
    const RefreshStepScope step(RefreshStep::TrayPictures);
    const qint32 temperature = LocalTemperature;
    auto icon = m_temperatureIcons.constFind(temperature);
    if (icon == m_temperatureIcons.cend()) {
        if (m_temperatureIcons.size() >= 256) // far more than the weather ever spans
            m_temperatureIcons.clear();
        // Text in six sizes, the first time with the fonts to load: longer
        // than a frame, so not on the window's thread.
        const QColor colour = temperatureTextColour();
        const QList<QImage> images = runOffThread<QList<QImage>>(
            [temperature, colour] { return renderTemperatureImages(temperature, colour); });
        TemperatureBitmap = images.constFirst(); // the 16 px one
        icon = m_temperatureIcons.insert(temperature, temperatureIconFromImages(images));
    } else {
        TemperatureBitmap = renderTemperatureBitmap(temperature, 16);
    }
    TrayIconHom->setIcons({ *icon });
    TrayIconHom->SetIconIndex(0);
}

void TForm1::ShowWeatherIcon()
{
    const RefreshStepScope step(RefreshStep::TrayPictures);
    TrayIconIdo->SetIconIndex(weatherPictureIndex(WeatherCode));
}

namespace {

// The bitmap is written off the window's thread, and an exit may be asked
// for meanwhile: the desktop then gets no change (its tool would start after
// the exit and spend the time meant for giving the user's wallpaper back).
class WallpaperUnlessClosing final : public WallpaperSetter
{
public:
    WallpaperUnlessClosing(DesktopSeam &desktop, const Lifecycle &life)
        : m_desktop(desktop)
        , m_life(life)
    {
    }
    void setWallpaper(const QString &bmpPath) override
    {
        if (!m_life.isClosing())
            m_desktop.setWallpaper(bmpPath);
    }

private:
    DesktopSeam &m_desktop;
    const Lifecycle &m_life;
};

} // namespace

void TForm1::ApplyWallpaper()
{
    WallpaperUnlessClosing desktop(*m_services.desktop, *m_life);
    applyWallpaperStep(settings().index(SettingsForm::List::Wallpaper),
        settings().flag(SettingsForm::Flag::Var), RefreshRotation, WallpaperRotation,
        m_services.mapDir, desktop);
}

// ---------------------------------------------------------------------------
// Triggers

void TForm1::ToolButton1Click()
{
    RefreshAll();
}

void TForm1::Frissts1Click()
{
    // Before the window is up the start-up refresh, still to come, is the
    // refresh asked for: the window comes forward once, and that is all.
    if (!windowIsUp()) {
        comeForward();
        return;
    }
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    showNormalFromTray();
    RefreshAll();
}

void TForm1::Megnz1Click()
{
    if (!windowIsUp()) {
        comeForward();
        return;
    }
    showNormalFromTray();
}

// Restore brings a window back as it went to the tray, maximised too; from
// the tray menu and the icons it comes back in its normal state.
void TForm1::showNormalFromTray()
{
    TrayIconIdo->Restore();
    TrayIconHom->Restore();
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    showNormal();
    raise();
    activateWindow();
}

void TForm1::PopupMenu1Popup()
{
    PopupMenu1->PopupMenu1Popup(TrayIconIdo->IconIndex(), LastRefreshTime, *TrayIconIdo);
}

void TForm1::Timer1Timer()
{
    switch (scheduleTick(AutoUpdateInterval, TickCount, m_services.clock->now().time().minute(),
        refreshGateOpen())) {
    case ScheduleAction::Nothing:
        break;
    case ScheduleAction::Count:
        ++TickCount;
        break;
    case ScheduleAction::Refresh: {
        // The count starts again whatever the refresh did.
        auto reset = qScopeGuard([this] { TickCount = 0; });
        RefreshAll();
        break;
    }
    }
}

void TForm1::Timer2Timer()
{
    RefreshAllowed = true;
    Timer2->stop();
    m_cues->gateMayBeOpen();
}

void TForm1::Timer3Timer()
{
    Timer3->stop();
    RefreshAllowed = true;
    auto keepSchedule = qScopeGuard([this] {
        // Timer1 already runs; starting it again would shift its ticks. After
        // an exit asked for during the refresh, nothing starts.
        if (!m_life->isClosing() && !Timer1->isActive())
            Timer1->start();
        startMachineWatch();
    });
    RefreshAll();
}

// After a wake, or when the network returns: a refresh like the others, but
// it never meets the gate message (the cues wait for the gate to reopen).
void TForm1::machineRefresh()
{
    if (!m_life->isRunning() || !refreshGateOpen() || NMHTTP1->isClosing())
        return;
    guard([this] { RefreshAll(); });
}

// The system bus is asked once the window is up and its first refresh has
// run, so the start-up does not wait for it.
void TForm1::startMachineWatch()
{
    if (m_machine || m_life->isClosing())
        return;
    m_machine = new MachineWatch(this);
    if (!m_machine->start())
        return;
    connect(m_machine, &MachineWatch::goingToSleep, m_cues, &RefreshCues::goingToSleep);
    connect(m_machine, &MachineWatch::wokeUp, m_cues, &RefreshCues::wokeUp);
    connect(m_machine, &MachineWatch::onlineChanged, m_cues, &RefreshCues::setOnline);
    m_cues->setOnline(m_machine->online());
}

} // namespace lumora
