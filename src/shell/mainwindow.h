#pragma once

#include "maps/maptable.h"
#include "refresh/localreadings.h"
#include "server/sitesettings.h"
#include "settings/settingsform.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QSize>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QTimer;
class QToolBar;
class QToolButton;

namespace lumora {

class ArchiveView;
class Clock;
class DesktopSeam;
class HttpClient;
class Lifecycle;
class MachineWatch;
class MessageBoxes;
class PictureBox;
class PopupMenu;
class RefreshCues;
class SettingsTab;
class TabControl;
class TrayIcon;

// What the window needs from outside; tests hand in recording stand-ins.
struct TForm1Services
{
    MessageBoxes *boxes = nullptr;
    Clock *clock = nullptr;
    DesktopSeam *desktop = nullptr;
    Lifecycle *lifecycle = nullptr; // the process's; null: the window keeps its own
    SiteSettings site;
    QStringList arguments; // without the program's own path
    QString appDir; // folder of the executable
    QString mapDir; // where the maps and tmp.bmp go
    QString cityListPath; // the varosok.ini to read
    QString cityOrderCache; // the city list's order kept between starts (empty: none)
    QString storePath; // the settings file (empty: the user's own)
};

// The main window: owns every component and the shared state, and composes
// the handlers from the subsystems' functions. What it does with outside
// events in each phase of its life is written down in shell/lifecycle.h.
class TForm1 : public QMainWindow
{
    Q_OBJECT

public:
    explicit TForm1(const TForm1Services &services, QWidget *parent = nullptr);
    ~TForm1() override;

    // --- shared state, in its designed order ---------------------------
    QImage TemperatureBitmap;
    QString AppDir;
    double LastRefreshTime = 0;
    bool RefreshAllowed = false;
    double AspectRatio = 0;
    double AverageTemperature = 0;
    qint32 CityPixelX = 0;
    qint32 CityPixelY = 0;
    QList<QByteArray> CityCoords;
    qint32 LocalTemperature = 0;
    qint32 WeatherCode = LocalReadings::kNeverFetched;
    qint32 WindCode = 0;
    qint32 AutoUpdateInterval = 0;
    qint32 TickCount = 0;
    int WallpaperRotation = 0;
    MapKind RefreshRotation = MapKind::Hoterkep;
    QByteArray LocalWeatherText;
    QByteArray LocalWindText;
    bool ServerReachable = false;

    // --- operations ------------------------------------------------------
    void RefreshAll();
    void DownloadMap(MapKind kind);
    void FetchLocalReadings();
    void UpdateReadingsMenu();
    void DrawTemperatureIcon();
    void ShowWeatherIcon();
    void ApplyWallpaper();
    void ProcessCommandLine();
    void LoadCities();
    bool TestConnection();
    void CheckForUpdate();
    void LoadSettings();

    // --- life --------------------------------------------------------------
    // Runs the start-up sequence (FormCreate) in its phase; true when the
    // window is to be shown, false when an exit was asked for meanwhile.
    bool StartUp();
    // An event that needs the window (a second start's knock, a tray click
    // before the window is up): the window comes forward now if it is up,
    // else once, right after its first show.
    void comeForward();
    Lifecycle &lifecycle() const { return *m_life; }
    // True from the first step of a refresh to its last.
    bool isRefreshing() const { return m_refreshing; }
    // The refreshes the machine asks for (after a wake, when the network
    // returns); the watch of the system bus starts after the start-up refresh.
    RefreshCues &refreshCues() const { return *m_cues; }

    // --- handlers --------------------------------------------------------
    void FormCreate();
    void FormShow();
    void FormResize();
    void ToolButton1Click();
    void ToolButton3Click();
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();
    void Megnz1Click();
    void PopupMenu1Popup();
    void Frissts1Click();
    void Kilps1Click();
    void ComboBox1Change();
    void Button3Click();
    void Button4Click();
    void ComboBox2Change();

    // --- components ------------------------------------------------------
    HttpClient *NMHTTP1 = nullptr;
    QTimer *Timer1 = nullptr;
    QTimer *Timer2 = nullptr;
    QTimer *Timer3 = nullptr;
    TrayIcon *TrayIconIdo = nullptr;
    TrayIcon *TrayIconHom = nullptr;
    PopupMenu *PopupMenu1 = nullptr;
    QToolBar *ToolBar1 = nullptr;
    QToolButton *ToolButton1 = nullptr;
    QToolButton *ToolButton3 = nullptr;
    TabControl *TabControl1 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label11 = nullptr;
    QLabel *Label7 = nullptr;
    PictureBox *Image1 = nullptr;
    PictureBox *ImageFelho = nullptr;
    PictureBox *Image2 = nullptr;
    // The hidden tabs' content is made when the tab is first shown, or
    // first asked for here; until then these are null.
    ArchiveView *Archive = nullptr;
    SettingsTab *Settings = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    ArchiveView *archiveView();
    SettingsTab *settingsTab();
    QPlainTextEdit *aboutMemo();

    QString MapDir() const { return m_services.mapDir; }
    // Runs a handler; a failure that escapes it reaches the standard error
    // box here and nowhere else, and the program goes on.
    bool guard(const std::function<void()> &handler);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    // The named controls of one map; kMapControls holds them in the map
    // table's order.
    struct MapControls
    {
        const char *pageName;
        const char *labelName;
        const char *pictureName;
        QLabel *TForm1::*label;
        PictureBox *TForm1::*picture;
    };
    static const MapControls kMapControls[kMapKindCount];
    QWidget *buildMapPage(const MapRow &map);
    void buildAboutPage(QWidget *page);
    void buildArchiveView();
    void buildSettingsTab();
    void fillArchiveCities();
    void fillLocationList();
    // The settings tab's controls once made, the settings it will take over
    // before.
    SettingsForm &settings();
    void buildTray();
    void setLoadingLabels(const QString &text);
    void cityStep();
    void applyProxy(const QByteArray &host, std::optional<qint32> port);
    void terminate();
    void shutDown();
    void keepAspect();
    void placeOnScreen();
    bool windowIsUp() const;
    void bringForward();
    void showNormalFromTray();
    bool refreshGateOpen() const { return RefreshAllowed && !m_refreshing; }
    void startMachineWatch();
    void machineRefresh();
    void reportOnceStarted(const char *event);
    MessageBoxes &boxes() { return *m_boxes; }
    PictureBox *pictureFor(MapKind kind) const { return this->*kMapControls[int(kind)].picture; }
    QString mapPath(MapKind kind) const;

    TForm1Services m_services;
    std::unique_ptr<Lifecycle> m_ownLife;
    Lifecycle *m_life = nullptr;
    std::unique_ptr<MessageBoxes> m_boxes; // quiet once closing
    QList<QByteArray> m_cityNames; // the list's names as the city file holds them
    QWidget *m_archivePage = nullptr;
    QWidget *m_settingsPage = nullptr;
    QWidget *m_aboutPage = nullptr;
    QTimer *m_archiveRest = nullptr;
    SettingsValues m_settingsValues;
    // What the start-up gives the archive tab's controls before they are made.
    QDateTime m_archiveDay;
    bool m_archiveSecondCity = false;
    // Temperature icons drawn so far, by value: a value met again reuses its
    // icon, so the pixmap cache does not gain an entry at every refresh.
    QHash<qint32, QIcon> m_temperatureIcons;
    QColor m_temperatureColour; // the text colour they were drawn in
    bool m_shown = false;
    bool m_forwardWanted = false;
    bool m_refreshing = false;
    std::exception_ptr m_mapFailure; // what went wrong decoding a map, beyond a broken file
    bool m_resizing = false;
    QSize m_aspectAsked; // the size FormResize asked the window manager for
    QSize m_aspectRefused; // a size the window manager kept against the rule
    bool m_placed = false; // brought inside the work area once shown
    RefreshCues *m_cues = nullptr;
    MachineWatch *m_machine = nullptr;
};

} // namespace lumora
