#include "shell/mainwindow.h"

#include "archive/archiveview.h"
#include "base/clock.h"
#include "base/conversions.h"
#include "base/failure.h"
#include "base/messageboxes.h"
#include "base/version.h"
#include "instrument/startupreport.h"
#include "refresh/localreadings.h"
#include "refresh/refreshcues.h"
#include "refresh/refreshrules.h"
#include "resources/pictures.h"
#include "server/httpclient.h"
#include "settings/settingstab.h"
#include "shell/abouttext.h"
#include "shell/commandline.h"
#include "shell/desktopseam.h"
#include "shell/lifecycle.h"
#include "shell/picturebox.h"
#include "shell/tabcontrol.h"
#include "shell/windowplacement.h"
#include "tray/popupmenu.h"
#include "tray/temperatureicon.h"
#include "tray/trayicon.h"
#include "tray/weathericons.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace lumora {

namespace {

// The window as designed: 856 x 703, a 29-pixel toolbar over the tabs.
constexpr int kDesignWidth = 856;
constexpr int kDesignHeight = 703;
constexpr int kToolBarHeight = 29;
constexpr int kArchiveRestMs = 60000;

QLabel *makeLoadingLabel(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(QStringLiteral("Betöltés..."), parent);
    label->setObjectName(name);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(21);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->move(380, 290);
    label->adjustSize();
    return label;
}

// A map page: the loading label at its fixed place, the picture in front of
// it filling the page.
class MapPage : public QWidget
{
public:
    using QWidget::QWidget;
    PictureBox *picture = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        if (picture)
            picture->setGeometry(rect());
        QWidget::resizeEvent(event);
    }
};

// A hidden tab's page: what it holds is made when it is first shown, or
// first asked for: most sessions only ever look at a map.
class LazyPage : public QWidget
{
public:
    LazyPage(const QString &name, std::function<void(QWidget *)> build)
        : m_build(std::move(build))
    {
        setObjectName(name);
    }
    void ensureBuilt()
    {
        if (!m_build)
            return;
        const auto build = std::move(m_build);
        m_build = nullptr;
        build(this);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        ensureBuilt();
        QWidget::showEvent(event);
    }

private:
    std::function<void(QWidget *)> m_build;
};

// Places a hidden tab's content on its page, made after the page.
void fillPage(QWidget *page, QWidget *content)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    content->show();
}

void ensureBuilt(QWidget *page)
{
    static_cast<LazyPage *>(page)->ensureBuilt();
}

} // namespace

TForm1::TForm1(const TForm1Services &services, QWidget *parent)
    : QMainWindow(parent)
    , m_services(services)
{
    if (!m_services.lifecycle)
        m_ownLife = std::make_unique<Lifecycle>();
    m_life = m_services.lifecycle ? m_services.lifecycle : m_ownLife.get();
    m_boxes = std::make_unique<QuietWhenClosing>(*m_services.boxes, *m_life);
    connect(m_life, &Lifecycle::closing, this, &TForm1::shutDown);
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromLatin1(kTitle));
    setWindowIcon(programIcon());

    NMHTTP1 = new HttpClient(this);
    NMHTTP1->setObjectName(QStringLiteral("NMHTTP1"));
    NMHTTP1->setReferer(m_services.site.referer);

    // Timer1 runs from the start; the schedule does nothing while the
    // interval is 0, which it is until the settings are read.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(60000);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(refreshGateMs());
    // The gate reopens 20 s after a refresh, not a little before.
    Timer2->setTimerType(Qt::PreciseTimer);
    Timer3 = new QTimer(this);
    Timer3->setObjectName(QStringLiteral("Timer3"));
    Timer3->setInterval(10);
    connect(Timer1, &QTimer::timeout, this, [this] { guard([this] { Timer1Timer(); }); });
    connect(Timer2, &QTimer::timeout, this, [this] { guard([this] { Timer2Timer(); }); });
    connect(Timer3, &QTimer::timeout, this, [this] { guard([this] { Timer3Timer(); }); });
    Timer1->start();

    m_cues = new RefreshCues(*m_services.clock,
        { [this] { return m_life->isRunning() && refreshGateOpen() && !NMHTTP1->isClosing(); },
            [this] { return AutoUpdateInterval; } },
        this);
    connect(
        m_cues, &RefreshCues::refreshWanted, this, &TForm1::machineRefresh, Qt::QueuedConnection);
    connect(m_life, &Lifecycle::closing, m_cues, &RefreshCues::closing);

    buildWindow();
    reportStartupPhase("widgets");
    buildTray();
    reportStartupPhase("tray");
    resize(kDesignWidth, kDesignHeight);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TForm1::~TForm1() = default;

bool TForm1::guard(const std::function<void()> &handler)
{
    try {
        handler();
        return true;
    } catch (const Failure &failure) {
        boxes().error(failure.message());
    } catch (const std::exception &failure) {
        boxes().error(QString::fromLocal8Bit(failure.what()));
    }
    return false;
}

void TForm1::buildWindow()
{
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setAccessibleName(QStringLiteral("Eszköztár"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setFixedHeight(kToolBarHeight);
    ToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, ToolBar1);

    auto *refresh = new QAction(refreshIcon(), QStringLiteral("Frissítés"), this);
    refresh->setShortcut(QKeySequence::Refresh);
    connect(refresh, &QAction::triggered, this, [this] { guard([this] { ToolButton1Click(); }); });
    ToolBar1->addAction(refresh);
    ToolButton1 = qobject_cast<QToolButton *>(ToolBar1->widgetForAction(refresh));
    ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
    ToolButton1->setToolTip(QStringLiteral("Frissítés"));
    ToolButton1->setAccessibleName(QStringLiteral("Frissítés"));

    auto *separator = new QWidget(ToolBar1);
    separator->setObjectName(QStringLiteral("ToolButton2"));
    separator->setFixedWidth(8);
    ToolBar1->addWidget(separator);

    auto *exit = new QAction(exitIcon(), QStringLiteral("Kilépés"), this);
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(exit, &QAction::triggered, this, [this] { guard([this] { ToolButton3Click(); }); });
    ToolBar1->addAction(exit);
    ToolButton3 = qobject_cast<QToolButton *>(ToolBar1->widgetForAction(exit));
    ToolButton3->setObjectName(QStringLiteral("ToolButton3"));
    ToolButton3->setToolTip(QStringLiteral("Kilépés"));
    ToolButton3->setAccessibleName(QStringLiteral("Kilépés"));

    TabControl1 = new TabControl(this);
    TabControl1->setObjectName(QStringLiteral("TabControl1"));
    TabControl1->setAccessibleName(QStringLiteral("Lapok"));
    setCentralWidget(TabControl1);

    for (const MapRow &map : kMapRows)
        TabControl1->addTab(buildMapPage(map), mapText(map.caption));

    m_archivePage
        = new LazyPage(QStringLiteral("TabArchive"), [this](QWidget *) { buildArchiveView(); });
    TabControl1->addTab(m_archivePage, QStringLiteral("Archívum"));
    m_settingsPage
        = new LazyPage(QStringLiteral("TabBeallit"), [this](QWidget *) { buildSettingsTab(); });
    TabControl1->addTab(m_settingsPage, QStringLiteral("Beállítások"));
    m_aboutPage
        = new LazyPage(QStringLiteral("TabAbout"), [this](QWidget *page) { buildAboutPage(page); });
    TabControl1->addTab(m_aboutPage, QStringLiteral("Készítők"));

    // A minute after the archive tab was left, its browser gives back what
    // the web engine lets go (archive/archiveview.h); shown again, the tab
    // makes a new one on the same page.
    m_archiveRest = new QTimer(this);
    m_archiveRest->setObjectName(QStringLiteral("ArchiveRest"));
    m_archiveRest->setSingleShot(true);
    m_archiveRest->setInterval(kArchiveRestMs);
    connect(m_archiveRest, &QTimer::timeout, this, [this] {
        if (Archive)
            Archive->releaseBrowser();
    });
    connect(TabControl1, &TabControl::currentChanged, this, [this](int index) {
        if (TabControl1->widget(index) == m_archivePage)
            m_archiveRest->stop();
        else if (Archive && Archive->browser() && !m_archiveRest->isActive())
            m_archiveRest->start();
    });
}

const TForm1::MapControls TForm1::kMapControls[kMapKindCount] = {
    { "TabHoterkep", "Label6", "Image1", &TForm1::Label6, &TForm1::Image1 },
    { "TabSheet1", "Label11", "ImageFelho", &TForm1::Label11, &TForm1::ImageFelho },
    { "TabSzel", "Label7", "Image2", &TForm1::Label7, &TForm1::Image2 },
};

QWidget *TForm1::buildMapPage(const MapRow &map)
{
    const MapControls &controls = kMapControls[int(map.kind)];
    auto *page = new MapPage;
    page->setObjectName(QLatin1String(controls.pageName));
    this->*controls.label = makeLoadingLabel(page, QLatin1String(controls.labelName));
    PictureBox *picture = new PictureBox(page);
    this->*controls.picture = picture;
    picture->setObjectName(QLatin1String(controls.pictureName));
    picture->setAccessibleName(mapText(map.accessibleName));
    picture->raise();
    page->picture = picture;
    return page;
}

void TForm1::buildArchiveView()
{
    // Made apart from the window, as when it was made at start-up before
    // its page joined the window: the keyboard enters the tab where it did.
    QWidget holder;
    Archive = new ArchiveView(&holder);
    connect(
        Archive, &ArchiveView::button3Clicked, this, [this] { guard([this] { Button3Click(); }); });
    connect(Archive, &ArchiveView::comboBox1Changed, this,
        [this] { guard([this] { ComboBox1Change(); }); });
    connect(Archive, &ArchiveView::userBrowserLinkClicked, this,
        [this](const QByteArray &url) { m_services.desktop->openUrl(url); });
    fillArchiveCities();
    if (m_archiveDay.isValid())
        Archive->DateTimePicker1()->setDateTime(m_archiveDay);
    if (m_archiveSecondCity && Archive->ComboBox1()->count() > 1)
        Archive->ComboBox1()->setCurrentIndex(1);
    fillPage(m_archivePage, Archive);
}

void TForm1::buildSettingsTab()
{
    QWidget holder; // as for the archive
    auto *tab = new SettingsTab(&holder);
    Settings = tab;
    if (m_settingsValues.count(SettingsForm::List::Location) > 0) // the cities are read
        fillLocationList();
    tab->takeOver(m_settingsValues);
    connect(tab, &SettingsTab::cityStepRequested, this, [this] { guard([this] { cityStep(); }); });
    connect(tab, &SettingsTab::applyRequested, this, [this] { guard([this] { Button4Click(); }); });
    fillPage(m_settingsPage, tab);
}

void TForm1::buildAboutPage(QWidget *page)
{
    const qreal ratio = devicePixelRatioF();
    auto *image3 = new QLabel(page);
    image3->setObjectName(QStringLiteral("Image3"));
    image3->setAccessibleName(QStringLiteral("Lumora"));
    image3->setGeometry(16, 4, 300, 75);
    image3->setPixmap(aboutBannerPicture(ratio));
    auto *image4 = new QLabel(page);
    image4->setObjectName(QStringLiteral("Image4"));
    image4->setAccessibleName(QStringLiteral("Időjárási térképek"));
    image4->setGeometry(320, 12, 468, 60);
    image4->setPixmap(aboutMapsPicture(ratio));
    Memo1 = new QPlainTextEdit(page);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setAccessibleName(QStringLiteral("Készítők"));
    Memo1->setReadOnly(true);
    Memo1->setGeometry(16, 96, 433, 437);
    QPalette palette = Memo1->palette();
    palette.setColor(
        QPalette::Base, palette.color(QPalette::Disabled, QPalette::Text).lighter(230));
    Memo1->setPalette(palette);
    Memo1->setPlainText(aboutText());
    for (QWidget *child : { static_cast<QWidget *>(image3), static_cast<QWidget *>(image4),
             static_cast<QWidget *>(Memo1) })
        child->show();
}

ArchiveView *TForm1::archiveView()
{
    ensureBuilt(m_archivePage);
    return Archive;
}

SettingsTab *TForm1::settingsTab()
{
    ensureBuilt(m_settingsPage);
    return Settings;
}

QPlainTextEdit *TForm1::aboutMemo()
{
    ensureBuilt(m_aboutPage);
    return Memo1;
}

SettingsForm &TForm1::settings()
{
    if (Settings)
        return *Settings;
    return m_settingsValues;
}

void TForm1::buildTray()
{
    PopupMenu1 = new PopupMenu(this);
    connect(
        PopupMenu1, &QMenu::aboutToShow, this, [this] { guard([this] { PopupMenu1Popup(); }); });
    connect(PopupMenu1->Frissts1(), &QAction::triggered, this,
        [this] { guard([this] { Frissts1Click(); }); });
    connect(PopupMenu1->Megnz1(), &QAction::triggered, this,
        [this] { guard([this] { Megnz1Click(); }); });
    connect(PopupMenu1->Kilps1(), &QAction::triggered, this,
        [this] { guard([this] { Kilps1Click(); }); });

    // A session that starts us before its panel (autostart, with "/m") has
    // given the tray its moment before the window was made (the process
    // entry waits, so an exit can end the wait). A plain start shows the
    // window first; its icons look for the tray once it is up, and enter it
    // whenever one is there.
    const auto creation = startsMinimised(m_services.arguments) ? TrayIcon::Creation::Now
                                                                : TrayIcon::Creation::Later;

    // The condition icon enters the tray first, then the temperature.
    TrayIconIdo = new TrayIcon(QStringLiteral("TrayIconIdo"), this, this, creation);
    TrayIconIdo->setIcons(conditionPictures());
    TrayIconIdo->setPopupMenu(PopupMenu1);
    // No condition is known before the first readings: the unknown picture,
    // not a sun the sky may not show.
    TrayIconIdo->SetIconIndex(weatherPictureIndex(WeatherCode));
    TrayIconHom = new TrayIcon(QStringLiteral("TrayIconHom"), this, this, creation);
    TrayIconHom->setPopupMenu(PopupMenu1);
    TrayIconHom->setFallbackIcon(windowIcon());
    for (TrayIcon *icon : { TrayIconIdo, TrayIconHom }) {
        connect(icon, &TrayIcon::clicked, this, [this] { guard([this] { Megnz1Click(); }); });
        // A double click gives the window back as it went to the tray (maximised
        // too), once the window is up; before that it is kept like a click.
        connect(icon, &TrayIcon::doubleClicked, this, [this, icon] {
            guard([this, icon] {
                if (windowIsUp())
                    icon->Restore();
                else
                    comeForward();
            });
        });
        icon->setVisible(true);
    }
    // The window's own minimise command sends it to the tray.
    installEventFilter(new TrayMinimizeFilter(this, { TrayIconIdo, TrayIconHom }));
}

// ---------------------------------------------------------------------------
// Start-up

bool TForm1::StartUp()
{
    m_life->enter(Lifecycle::Phase::StartingUp);
    guard([this] { FormCreate(); });
    m_life->enter(Lifecycle::Phase::Running);
    return !m_life->isClosing();
}

void TForm1::FormCreate()
{
    // The steps that wait let window events run; an exit asked for there
    // ends the sequence at the next step.
    AppDir = m_services.appDir;
    ServerReachable = TestConnection();
    reportStartupPhase("connection-test");
    if (m_life->isClosing())
        return;
    if (!ServerReachable)
        boxes().error(QStringLiteral(
            "A Lumora nem elérhető. Ennek lehetséges okai:\n 1) A számítógép nincs kapcsolódva "
            "az internetre.\n 2) A Lumora nem elérhető.\n A program csendben próbálkozni fog "
            "egészen addig, amíg nem tud csatlakozni."));
    CheckForUpdate();
    reportStartupPhase("update-check");
    if (m_life->isClosing())
        return;
    AspectRatio = double(height()) / double(width());
    m_archiveDay = m_services.clock->now().addDays(-1);
    if (Archive)
        Archive->DateTimePicker1()->setDateTime(m_archiveDay);
    AutoUpdateInterval = 0;
    LoadCities();
    reportStartupPhase("cities");
    LoadSettings();
    reportStartupPhase("settings");
    if (m_life->isClosing())
        return;
    ComboBox2Change();
    settings().setApplyEnabled(false);
    LocalWindText.clear();
    LocalWeatherText.clear();
    LocalTemperature = LocalReadings::kNeverFetched;
    WeatherCode = LocalReadings::kNeverFetched;
    TickCount = 0;
    WallpaperRotation = 0;
    RefreshRotation = MapKind::Szelterkep;
    settings().setApplyEnabled(false);
    m_archiveSecondCity = true;
    if (Archive && Archive->ComboBox1()->count() > 1)
        Archive->ComboBox1()->setCurrentIndex(1);
}

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Shows after the first are restores from the tray; they neither repeat
    // the command line nor the start-up refresh.
    if (m_shown || event->spontaneous())
        return;
    m_shown = true;
    if (QWindow *window = windowHandle())
        window->installEventFilter(this);
    // The condition icon enters the tray first, then the temperature.
    QTimer::singleShot(0, this, [this] {
        TrayIconIdo->create();
        TrayIconHom->create();
    });
    // Benchmarks time the start-up up to here: the window is on its way to
    // the screen once the events queued by the show are handled.
    if (qEnvironmentVariableIsSet("LUMORA_REPORT_STARTUP"))
        QTimer::singleShot(0, this, [] { qInfo("lumora: window shown"); });
    guard([this] { FormShow(); });
    // What asked for the window during the start-up comes forward now.
    if (m_forwardWanted)
        QTimer::singleShot(0, this, [this] { comeForward(); });
}

bool TForm1::windowIsUp() const
{
    return m_life->isRunning() && m_shown;
}

void TForm1::comeForward()
{
    if (m_life->isClosing())
        return;
    if (!windowIsUp()) {
        m_forwardWanted = true;
        return;
    }
    m_forwardWanted = false;
    bringForward();
}

void TForm1::bringForward()
{
    if (isMinimized() || !isVisible())
        Megnz1Click();
    raise();
    activateWindow();
    // A box the user has not answered yet stays on top of the window.
    if (QWidget *modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
}

void TForm1::FormShow()
{
    // A window asked for while the start-up ran (a tray click, a second
    // start) is what the user wants now, more than the "/m" of the login.
    if (!isMinimized() && !m_forwardWanted)
        ProcessCommandLine();
    if (!m_life->isClosing())
        Timer3->start();
}

void TForm1::ProcessCommandLine()
{
    for (const QString &argument : m_services.arguments) {
        if (isMinimiseSwitch(argument)) {
            setWindowState(windowState() | Qt::WindowMinimized);
            TrayIconHom->Minimize();
            TrayIconIdo->Minimize();
        }
    }
}

// ---------------------------------------------------------------------------
// The window

void TForm1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    guard([this] { FormResize(); });
}

void TForm1::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // The desktop's colours changed while the program runs (a dark theme
    // switched on): the temperature is drawn again in the new text colour.
    const bool colours = event->type() == QEvent::ApplicationPaletteChange
        || event->type() == QEvent::PaletteChange;
    if (!colours || TrayIconHom == nullptr || TrayIconHom->icons().isEmpty()
        || temperatureTextColour() == m_temperatureColour)
        return;
    // Once the change has reached every widget, and not inside its event.
    QTimer::singleShot(0, this, [this] {
        if (!m_life->isClosing() && temperatureTextColour() != m_temperatureColour)
            guard([this] { DrawTemperatureIcon(); });
    });
}

void TForm1::FormResize()
{
    // Until the start-up sequence has taken the proportions there is nothing
    // to keep.
    if (AspectRatio <= 0 || m_resizing)
        return;
    if (int(std::trunc(width() * AspectRatio)) == height()) {
        m_aspectAsked = QSize();
        return;
    }
    // The answer to our own request, with a size of the window manager's
    // (a tiling one, or one that refuses): its size holds until the user
    // changes the width.
    if (m_aspectAsked.isValid()) {
        // The same width with another height: not the user's next step, a
        // height the window manager insists on.
        const bool refused = size() != m_aspectAsked && width() == m_aspectAsked.width();
        m_aspectAsked = QSize();
        if (refused) {
            m_aspectRefused = size();
            return;
        }
    }
    if (size() == m_aspectRefused)
        return;
    // The window manager tells of a maximised or full-screen window just
    // after its new size: decide once the events that came with it are in.
    QTimer::singleShot(0, this, [this] { guard([this] { keepAspect(); }); });
}

void TForm1::keepAspect()
{
    // Only a window of the user's own size follows the rule: maximised,
    // full-screen, minimised and tiled windows are sized by the window
    // manager, and
    // on Wayland the compositor sizes every window (a request of ours would
    // only stretch the picture it shows).
    if (windowState() != Qt::WindowNoState || !isVisible()
        || QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    const int wanted = int(std::trunc(width() * AspectRatio));
    if (wanted == height() || size() == m_aspectRefused)
        return;
    // Tiled by the window manager, which marks no state for it.
    if (const QScreen *shown = screen();
        shown && isTiledInWorkArea(frameGeometry(), shown->availableGeometry()))
        return;
    m_resizing = true;
    m_aspectAsked = QSize(width(), wanted);
    resize(m_aspectAsked);
    m_resizing = false;
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // The first time the window is on the screen its frame is known: bring
    // it inside the work area.
    if (watched == windowHandle() && event->type() == QEvent::Expose && !m_placed
        && windowHandle()->isExposed()) {
        m_placed = true;
        QTimer::singleShot(0, this, [this] { guard([this] { placeOnScreen(); }); });
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::placeOnScreen()
{
    if (windowState() != Qt::WindowNoState || AspectRatio <= 0)
        return;
    const QScreen *shown = screen();
    if (!shown)
        return;
    const QRect inside = geometry();
    const QMargins frame(inside.left() - frameGeometry().left(),
        inside.top() - frameGeometry().top(), frameGeometry().right() - inside.right(),
        frameGeometry().bottom() - inside.bottom());
    const QRect placed = placeInWorkArea(inside, frame, shown->availableGeometry(), AspectRatio);
    if (placed == inside)
        return;
    m_resizing = true;
    setGeometry(placed);
    m_resizing = false;
}

// ---------------------------------------------------------------------------
// Ending

void TForm1::ToolButton3Click()
{
    terminate();
}

void TForm1::Kilps1Click()
{
    terminate();
}

void TForm1::terminate()
{
    m_life->requestExit();
}

// Every exit, whatever asked for it, ends here once (shell/lifecycle.h): a
// transfer waiting in a nested loop fails at once so the loop can unwind,
// no later transfer starts, no box shows, nothing fires any more, and the
// window and its icons leave the screen.
void TForm1::shutDown()
{
    NMHTTP1->abortAll();
    Timer1->stop();
    Timer2->stop();
    Timer3->stop();
    while (QWidget *modal = QApplication::activeModalWidget()) {
        modal->hide();
        if (modal == QApplication::activeModalWidget())
            break;
    }
    hide();
    for (TrayIcon *icon : { TrayIconIdo, TrayIconHom })
        if (icon)
            icon->setVisible(false);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    terminate();
    event->accept();
}

} // namespace lumora
