#include "archive/archiveview.h"

#include "archive/archivebrowser.h"
#include "archive/archivebrowserhost.h"
#include "archive/archivelinks.h"
#include "archive/archiveurl.h"
#include "base/failure.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QCoreApplication>

#include <QDateEdit>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QPluginLoader>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace lumora {

namespace {

// The proxy the archive's browser goes through (setArchiveBrowserProxy);
// an empty host when the program sets none.
QByteArray s_proxyHost;
int s_proxyPort = 0;

// The panel as designed: 57 high; labels at x 8, the fields at 44,8 and
// 44,32 (145 wide), the button at 192,8 (93 x 45). Where the fonts here are
// larger, the same arrangement grows to make room.
constexpr int kMargin = 8;
constexpr int kFieldX = 44;
constexpr int kFieldWidth = 145;
constexpr int kSecondRowY = 32;
constexpr int kRowGap = 3;
constexpr int kButtonX = 192;
constexpr int kButtonWidth = 93;
constexpr int kButtonHeight = 45;
constexpr int kPanelHeight = 57;
constexpr int kBottomGap = 4;
// The splitter's handle and the least the panel can be dragged to.
constexpr int kHandleHeight = 3;
constexpr int kPanelMinHeight = 30;

// A panel whose preferred height is the one the splitter starts it with.
class PanelFrame : public QFrame
{
public:
    using QFrame::QFrame;
    void setPreferredSize(QSize size)
    {
        m_preferred = size;
        updateGeometry();
    }
    QSize sizeHint() const override { return m_preferred; }

private:
    QSize m_preferred { kButtonX + kButtonWidth + kMargin, kPanelHeight };
};

// The short date format with the year in full: a two-digit year field
// would turn a typed 05 into 1905.
QString shortDateFormat()
{
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

// The web engine warns when it is set up after the application started,
// which is exactly what we want of it; its other messages pass.
class LateEngineWarningFilter
{
public:
    LateEngineWarningFilter() { s_previous = qInstallMessageHandler(&filter); }
    ~LateEngineWarningFilter() { qInstallMessageHandler(s_previous); }
    LateEngineWarningFilter(const LateEngineWarningFilter &) = delete;
    LateEngineWarningFilter &operator=(const LateEngineWarningFilter &) = delete;

private:
    static void filter(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtWarningMsg
            && (message.startsWith(
                    QLatin1String("Qt WebEngine seems to be initialized from a plugin"))
                || message.startsWith(
                    QLatin1String("Attribute Qt::AA_ShareOpenGLContexts must be set before"))))
            return;
        if (s_previous)
            s_previous(type, context, message);
    }

    static inline QtMessageHandler s_previous = nullptr;
};

// The calendar's own buttons carry no text of Qt's (in any language) for a
// tooltip or a screen reader; they get Hungarian names here.
void nameCalendarButtons(QCalendarWidget *calendar)
{
    const std::pair<const char *, const char16_t *> names[] = {
        { "qt_calendar_prevmonth", u"Előző hónap" },
        { "qt_calendar_nextmonth", u"Következő hónap" },
        { "qt_calendar_monthbutton", u"Hónap" },
        { "qt_calendar_yearbutton", u"Év" },
        { "qt_calendar_calendarview", u"Naptár" },
    };
    for (const auto &[object, name] : names) {
        if (auto *widget = calendar->findChild<QWidget *>(QLatin1String(object))) {
            widget->setToolTip(QString::fromUtf16(name));
            widget->setAccessibleName(QString::fromUtf16(name));
        }
    }
}

// The browser plugin, loaded once and kept for the rest of the run. Only
// from the program's own installation: beside the program, or in its
// library folder relative to it (where the build tree puts it too).
ArchiveBrowserFactory *browserFactory(QString *error = nullptr)
{
    static ArchiveBrowserFactory *factory = nullptr;
    if (factory)
        return factory;
    const QStringList dirs { QCoreApplication::applicationDirPath(),
        QCoreApplication::applicationDirPath()
            + QStringLiteral("/" LUMORA_ARCHIVE_BROWSER_RELATIVE_DIR) };
    QStringList problems;
    for (const QString &dir : dirs) {
        const QString path = QDir(dir).filePath(QStringLiteral(LUMORA_ARCHIVE_BROWSER_FILE));
        if (!QFileInfo::exists(path))
            continue;
        QPluginLoader loader(path);
        factory = qobject_cast<ArchiveBrowserFactory *>(loader.instance());
        if (factory)
            return factory;
        problems.append(loader.errorString());
    }
    if (error) {
        *error = problems.isEmpty() ? QStringLiteral(LUMORA_ARCHIVE_BROWSER_FILE " not found")
                                    : problems.join(QLatin1String("; "));
    }
    return nullptr;
}

} // namespace

void setArchiveBrowserProxy(const QByteArray &host, int port)
{
    // Handed to the browser with each load; the program's own transfers set
    // their proxy on each connection.
    s_proxyHost = host;
    s_proxyPort = port;
}

ArchiveView::ArchiveView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ArchiveView"));

    auto *panel = new PanelFrame;
    m_panel = panel;
    m_panel->setObjectName(QStringLiteral("Panel1"));
    m_panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_panel->setMinimumHeight(kPanelMinHeight);

    m_label9 = new QLabel(QStringLiteral("Város:"), m_panel);
    m_label9->setObjectName(QStringLiteral("Label9"));
    m_label10 = new QLabel(QStringLiteral("Dátum:"), m_panel);
    m_label10->setObjectName(QStringLiteral("Label10"));

    m_comboBox1 = new QComboBox(m_panel);
    m_comboBox1->setObjectName(QStringLiteral("ComboBox1"));
    m_comboBox1->setEditable(false);
    m_label9->setBuddy(m_comboBox1);

    m_dateTimePicker1 = new QDateEdit(m_panel);
    m_dateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    m_dateTimePicker1->setCalendarPopup(true);
    // The user's short date pattern, but month and day names in Hungarian
    // like every other text, whatever the desktop's language.
    m_dateTimePicker1->setLocale(QLocale(QLocale::Hungarian, QLocale::Hungary));
    m_dateTimePicker1->setDisplayFormat(shortDateFormat());
    nameCalendarButtons(m_dateTimePicker1->calendarWidget());
    m_label10->setBuddy(m_dateTimePicker1);

    m_button3 = new QPushButton(QStringLiteral("Letöltés"), m_panel);
    m_button3->setObjectName(QStringLiteral("Button3"));

    m_placeholder = new QWidget;
    m_placeholder->setObjectName(QStringLiteral("CppWebBrowser2Placeholder"));

    m_splitter1 = new QSplitter(Qt::Vertical, this);
    m_splitter1->setObjectName(QStringLiteral("Splitter1"));
    m_splitter1->setHandleWidth(kHandleHeight);
    m_splitter1->setChildrenCollapsible(false);
    m_splitter1->addWidget(m_panel);
    m_splitter1->addWidget(m_placeholder);
    m_splitter1->setStretchFactor(0, 0);
    m_splitter1->setStretchFactor(1, 1);
    m_splitter1->handle(1)->setCursor(Qt::SplitVCursor);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter1);

    layoutPanel();

    connect(m_button3, &QPushButton::clicked, this, &ArchiveView::button3Clicked);
    connect(m_comboBox1, &QComboBox::activated, this, &ArchiveView::comboBox1Changed);
}

ArchiveView::~ArchiveView() = default;

void ArchiveView::Button3Click(const QList<QByteArray> &cityCoords, const QByteArray &baseUrl)
{
    const int index = m_comboBox1->currentIndex();
    if (index < 0 || index >= cityCoords.size())
        throw Failure(QStringLiteral("List index out of bounds (%1)").arg(index));
    navigate(archiveUrl(baseUrl, cityCoords.at(index), m_dateTimePicker1->date()));
}

void ArchiveView::ComboBox1Change()
{
    if (m_comboBox1->currentIndex() == -1)
        m_comboBox1->setCurrentIndex(1);
}

void ArchiveView::navigate(const QByteArray &url)
{
    QString error;
    if (!ensureBrowser(&error))
        throw Failure(QStringLiteral("The embedded browser cannot be loaded: %1").arg(error));
    const QUrl page = browserUrl(url);
    m_site = page;
    load(page);
}

void ArchiveView::load(const QUrl &page)
{
    if (auto *host = qobject_cast<ArchiveBrowserHost *>(m_browser)) {
        host->setSite(m_site);
        host->setProxy(s_proxyHost, s_proxyPort);
        host->load(page);
        return;
    }
    browserFactory()->load(m_browser, { page, m_site, s_proxyHost, s_proxyPort });
}

void ArchiveView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A browser that cannot be made leaves the placeholder; a press on the
    // button then reports why.
    const QUrl released = m_browser ? QUrl() : m_releasedUrl;
    if (ensureBrowser() && released.isValid())
        load(released);
}

void ArchiveView::releaseBrowser()
{
    if (!m_browser || isVisible())
        return;
    m_releasedUrl = m_browser->property("url").toUrl();
    m_placeholder = new QWidget;
    m_placeholder->setObjectName(QStringLiteral("CppWebBrowser2Placeholder"));
    delete m_splitter1->replaceWidget(1, m_placeholder);
    m_browser = nullptr;
    m_splitter1->setStretchFactor(1, 1);
}

void ArchiveView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        layoutPanel();
}

bool ArchiveView::ensureBrowser(QString *error)
{
    if (m_browser)
        return true;
    // The browser engine ends the whole process when it starts as root with
    // its sandbox on; refuse instead, so the rest of the program goes on.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")
        && !qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(u"--no-sandbox")) {
        if (error)
            *error = QStringLiteral("it does not run as root with its sandbox on "
                                    "(QTWEBENGINE_DISABLE_SANDBOX=1 switches the sandbox off)");
        return false;
    }
    // On X11 the page is shown by a helper program of its own, in a window
    // of the tab's: the web engine never enters the program.
    if (ArchiveBrowserHost::isSupported()) {
        if (ArchiveBrowserHost::helperPath(error).isEmpty())
            return false;
        auto *host = new ArchiveBrowserHost;
        if (m_site.isValid())
            host->setSite(m_site);
        connect(host, &ArchiveBrowserHost::linkSentOut, this, &ArchiveView::userBrowserLinkClicked);
        placeBrowser(host);
        return true;
    }
    // Elsewhere (a Wayland session, where one program cannot show another's
    // window inside its own) the engine is loaded into the program.
    const LateEngineWarningFilter lateEngine;
    ArchiveBrowserFactory *factory = browserFactory(error);
    if (!factory)
        return false;
    ArchiveBrowserReports reports;
    reports.linkSentOut
        = [this](const QUrl &link) { emit userBrowserLinkClicked(link.toEncoded()); };
    // The browser's own words (an address and an account's number), never
    // the page's.
    reports.refused
        = [](const QString &problem) { std::fprintf(stderr, "lumora: %s\n", qPrintable(problem)); };
    placeBrowser(factory->createBrowser(std::move(reports)));
    return true;
}

void ArchiveView::placeBrowser(QWidget *browser)
{
    m_browser = browser;
    m_releasedUrl.clear();
    m_browser->setObjectName(QStringLiteral("CppWebBrowser2"));
    delete m_splitter1->replaceWidget(1, m_browser);
    m_placeholder = nullptr;
    // The stretch belongs to the widget: the browser takes all growth.
    m_splitter1->setStretchFactor(1, 1);
    emit browserCreated();
}

void ArchiveView::layoutPanel()
{
    const QSize label9 = m_label9->sizeHint();
    const QSize label10 = m_label10->sizeHint();
    const int fieldX = std::max(kFieldX, kMargin + std::max(label9.width(), label10.width()) + 4);
    const int fieldWidth = std::max(kFieldWidth, m_dateTimePicker1->sizeHint().width());
    const int rowHeight
        = std::max(m_comboBox1->sizeHint().height(), m_dateTimePicker1->sizeHint().height());
    const int firstRowY = kMargin;
    const int secondRowY = std::max(kSecondRowY, firstRowY + rowHeight + kRowGap);

    m_comboBox1->setGeometry(fieldX, firstRowY, fieldWidth, rowHeight);
    m_dateTimePicker1->setGeometry(fieldX, secondRowY, fieldWidth, rowHeight);
    m_label9->setGeometry(
        kMargin, firstRowY + (rowHeight - label9.height()) / 2, label9.width(), label9.height());
    m_label10->setGeometry(kMargin, secondRowY + (rowHeight - label10.height()) / 2,
        label10.width(), label10.height());

    const int buttonX = std::max(kButtonX, fieldX + fieldWidth + kRowGap);
    const int buttonWidth = std::max(kButtonWidth, m_button3->sizeHint().width());
    const int buttonHeight = std::max(kButtonHeight, secondRowY + rowHeight - firstRowY);
    m_button3->setGeometry(buttonX, firstRowY, buttonWidth, buttonHeight);

    const int panelHeight = std::max(kPanelHeight, secondRowY + rowHeight + kBottomGap);
    static_cast<PanelFrame *>(m_panel)->setPreferredSize(
        QSize(buttonX + buttonWidth + kMargin, panelHeight));
}

} // namespace lumora
