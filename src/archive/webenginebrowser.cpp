// The archive tab's browser: Qt WebEngine behind ArchiveBrowserFactory. It
// decides everything about the page itself, from what the program handed it
// with the load (the site, the proxy): where the page's requests may go,
// which link a person sent out, and that the page's own dialogs and
// console stay in it.

#include "archive/archivebrowser.h"
#include "archive/archivelinks.h"
#include "archive/archiverequests.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFutureWatcher>
#include <QHostInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <optional>
#include <utility>

#include <unistd.h>

// The engine's own start-up step (what it runs before the application when
// it is linked into the program); exported by the engine's library.
namespace QtWebEngineCore {
void initialize();
} // namespace QtWebEngineCore

namespace lumora {

namespace {

// The engine's menu texts in Hungarian (the engine ships no Hungarian
// catalogue).
constexpr std::pair<QWebEnginePage::WebAction, const char16_t *> kActionTexts[] = {
    { QWebEnginePage::Back, u"Vissza" },
    { QWebEnginePage::Forward, u"Előre" },
    { QWebEnginePage::Stop, u"Leállítás" },
    { QWebEnginePage::Reload, u"Újratöltés" },
    { QWebEnginePage::ReloadAndBypassCache, u"Újratöltés a gyorsítótár nélkül" },
    { QWebEnginePage::Cut, u"Kivágás" },
    { QWebEnginePage::Copy, u"Másolás" },
    { QWebEnginePage::Paste, u"Beillesztés" },
    { QWebEnginePage::PasteAndMatchStyle, u"Beillesztés formázás nélkül" },
    { QWebEnginePage::Undo, u"Visszavonás" },
    { QWebEnginePage::Redo, u"Mégis" },
    { QWebEnginePage::SelectAll, u"Az összes kijelölése" },
    { QWebEnginePage::Unselect, u"Kijelölés megszüntetése" },
    { QWebEnginePage::OpenLinkInThisWindow, u"Hivatkozás megnyitása" },
    { QWebEnginePage::CopyLinkToClipboard, u"Hivatkozás címének másolása" },
    { QWebEnginePage::CopyImageToClipboard, u"Kép másolása" },
    { QWebEnginePage::CopyImageUrlToClipboard, u"Kép címének másolása" },
    { QWebEnginePage::CopyMediaUrlToClipboard, u"Média címének másolása" },
    { QWebEnginePage::ToggleMediaControls, u"Vezérlők megjelenítése" },
    { QWebEnginePage::ToggleMediaLoop, u"Ismétlés" },
    { QWebEnginePage::ToggleMediaPlayPause, u"Lejátszás / szünet" },
    { QWebEnginePage::ToggleMediaMute, u"Némítás" },
    { QWebEnginePage::ExitFullScreen, u"Kilépés a teljes képernyőből" },
};

// What the archive tab cannot carry out: it opens no second window, keeps
// no downloads and has no developer tools. The engine's menu would offer
// them all the same.
constexpr QWebEnginePage::WebAction kUnavailable[] = {
    QWebEnginePage::OpenLinkInNewWindow,
    QWebEnginePage::OpenLinkInNewTab,
    QWebEnginePage::OpenLinkInNewBackgroundTab,
    QWebEnginePage::DownloadLinkToDisk,
    QWebEnginePage::DownloadImageToDisk,
    QWebEnginePage::DownloadMediaToDisk,
    QWebEnginePage::SavePage,
    QWebEnginePage::ViewSource,
    QWebEnginePage::InspectElement,
};

qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The link a person activates with Enter: the focused element's, asked in
// a world of scripts of the browser's own, where the page's scripts cannot
// change what the DOM's properties answer.
const QString kFocusedLink = QStringLiteral(
    "(function () { var e = document.activeElement;"
    " while (e && !(e.tagName === 'A' || e.tagName === 'AREA')) e = e.parentElement;"
    " return e && e.href ? String(e.href) : ''; })()");

// Names are looked up, and the desktop's proxy read (which may fetch a
// configuration script), on threads of their own. The pool is never
// destroyed, so the end of the process never waits for an answer that does
// not come.
QThreadPool *lookupPool()
{
    static QThreadPool *const pool = new QThreadPool;
    return pool;
}

// What a page load needs to know before the engine starts it: where the
// engine's connections for the site go, and the proxy it is to take.
struct PreparedLoad
{
    ArchiveConnection connection;
    QNetworkProxy proxy { QNetworkProxy::NoProxy };
};

QList<QHostAddress> addressesOf(const QString &host)
{
    QHostAddress address;
    if (host.isEmpty() || address.setAddress(host) || !loopbackTargetsOf(host).isEmpty())
        return {};
    return QHostInfo::fromName(host).addresses();
}

// Away from the window's thread: it may wait on the resolver or the network.
PreparedLoad prepareLoad(const ArchiveBrowserLoad &load)
{
    PreparedLoad prepared;
    prepared.connection.site = connectionOrigin(load.site);
    if (!load.proxyHost.isEmpty()) {
        // A port no socket can have goes nowhere (port 0), never to the
        // port it wraps to.
        const quint16 port
            = load.proxyPort >= 1 && load.proxyPort <= 65535 ? quint16(load.proxyPort) : quint16(0);
        prepared.proxy
            = QNetworkProxy(QNetworkProxy::HttpProxy, QString::fromLatin1(load.proxyHost), port);
    } else {
        // The desktop's proxy for the site, as the desktop's settings (or
        // the session's variables) name it.
        const QList<QNetworkProxy> desktop
            = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(load.site));
        if (!desktop.isEmpty() && !desktop.first().hostName().isEmpty()
            && (desktop.first().type() == QNetworkProxy::HttpProxy
                || desktop.first().type() == QNetworkProxy::Socks5Proxy))
            prepared.proxy = desktop.first();
    }
    if (prepared.proxy.type() != QNetworkProxy::NoProxy) {
        prepared.connection.proxyHost = prepared.proxy.hostName().toLatin1();
        prepared.connection.proxyPort = prepared.proxy.port();
        prepared.connection.proxyAddresses = addressesOf(prepared.proxy.hostName());
    }
    prepared.connection.siteAddresses = addressesOf(prepared.connection.site.host);
    return prepared;
}

// The site's rule for every request of the page and of whatever it starts
// (frames, workers, prefetches), set on the browser's profile. It decides
// from the URL and the kernel's list of listeners alone, at once.
class SiteGuard : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    // Until the first load is prepared, nothing goes.
    std::optional<ArchiveConnection> connection;
    std::function<void(const QString &)> refused;
    QString reported; // the last problem told, so a page cannot flood with it

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        if (!connection || !isArchiveSiteRequest(connection->site, url)) {
            info.block(true);
            return;
        }
        if (!connectionOrigin(url).isValid())
            return; // no connection at all (data:, about:blank)
        // Checked at each request: the holder of a port can change at any
        // moment.
        const QString problem = archiveConnectionProblem(*connection, ::getuid());
        if (problem.isEmpty())
            return;
        info.block(true);
        if (problem != reported && refused)
            refused(problem);
        reported = problem;
    }
};

class ArchiveWebView;

// A page whose own channels stay in it: its dialogs show nothing, its
// console goes nowhere, and it asks the view before it goes anywhere.
class ArchivePage : public QWebEnginePage
{
public:
    ArchivePage(QWebEngineProfile *profile, ArchiveWebView *view);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    void javaScriptAlert(const QUrl &, const QString &) override { }
    bool javaScriptConfirm(const QUrl &, const QString &) override { return false; }
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override
    {
        return false;
    }
    void javaScriptConsoleMessage(
        JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override
    {
    }

private:
    ArchiveWebView *m_view;
};

class ArchiveWebView : public QWebEngineView
{
public:
    explicit ArchiveWebView(ArchiveBrowserReports reports)
        // Off the record: no cache, storage or service worker outlives
        // the browser.
        : m_profile(new QWebEngineProfile)
        , m_guard(new SiteGuard(m_profile))
        , m_page(new ArchivePage(m_profile, this))
        , m_reports(std::move(reports))
    {
        m_profile->setUrlRequestInterceptor(m_guard);
        m_guard->refused = m_reports.refused;
        // The profile goes right after the page, which must go first.
        connect(m_page, &QObject::destroyed, m_profile, [profile = m_profile] { delete profile; });
        setPage(m_page);
        for (const auto &[action, text] : kActionTexts)
            pageAction(action)->setText(QString::fromUtf16(text));
        connect(m_page, &QWebEnginePage::linkHovered, this,
            [this](const QString &link) { m_hovered = QUrl(link); });
        // A middle click, or a link that opens a new window.
        connect(m_page, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest &request) {
                if (routeArchiveLink(m_site, { request.requestedUrl(), true, true })
                    == LinkRoute::UserBrowser)
                    linkAsked(request.requestedUrl());
            });
        // A person's clicks and keys arrive at the browser's surface, a
        // child the engine makes (and may make again).
        installEventFilter(this);
        for (QWidget *child : findChildren<QWidget *>())
            child->installEventFilter(this);
    }

    void prepareAndLoad(const ArchiveBrowserLoad &load)
    {
        // While the site changes, the old page reaches nothing.
        m_guard->connection.reset();
        m_site = load.site;
        const int generation = ++m_generation;
        auto *watcher = new QFutureWatcher<PreparedLoad>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, load] {
            const PreparedLoad prepared = watcher->result();
            watcher->deleteLater();
            if (generation != m_generation)
                return;
            // The engine takes the proxy given here, and no other: the
            // desktop's settings are not asked again behind its back.
            QNetworkProxyFactory::setUseSystemConfiguration(false);
            QNetworkProxy::setApplicationProxy(prepared.proxy);
            m_guard->connection = prepared.connection;
            m_guard->reported.clear();
            QWebEngineView::load(load.url);
        });
        watcher->setFuture(QtConcurrent::run(lookupPool(), [load] { return prepareLoad(load); }));
    }

    bool navigationAllowed(const QUrl &url, bool clicked, bool mainFrame)
    {
        switch (routeArchiveLink(m_site, { url, clicked, mainFrame })) {
        case LinkRoute::InTab:
            return true;
        case LinkRoute::UserBrowser:
            linkAsked(url);
            return false;
        case LinkRoute::Refused:
            return false;
        }
        return false;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded:
            if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
                child->installEventFilter(this);
            break;
        case QEvent::MouseButtonPress: {
            // From the window system (or a test's stand-in for it), not
            // sent by a program; a double click's second press is none.
            const auto *mouse = static_cast<QMouseEvent *>(event);
            const bool linkButton
                = mouse->button() == Qt::LeftButton || mouse->button() == Qt::MiddleButton;
            m_pressed = event->spontaneous() && linkButton ? mouse->button() : Qt::NoButton;
            m_pressedAt = mouse->globalPosition().toPoint();
            m_pressedLink = m_hovered;
            break;
        }
        case QEvent::MouseButtonRelease: {
            // A click on a link: pressed and released on the same link,
            // with the same button, without a drag in between.
            const auto *mouse = static_cast<QMouseEvent *>(event);
            const bool click = event->spontaneous() && mouse->button() == m_pressed
                && (mouse->globalPosition().toPoint() - m_pressedAt).manhattanLength()
                    < QApplication::startDragDistance();
            if (click && !m_hovered.isEmpty() && m_hovered == m_pressedLink)
                m_gate.acted(monotonicMs(), m_hovered);
            m_pressed = Qt::NoButton;
            break;
        }
        case QEvent::KeyPress: {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (event->spontaneous() && !key->isAutoRepeat()
                && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
                m_gate.acted(monotonicMs());
                m_page->runJavaScript(kFocusedLink, QWebEngineScript::ApplicationWorld,
                    [view = QPointer<ArchiveWebView>(this)](const QVariant &link) {
                        if (!view)
                            return;
                        if (const std::optional<QUrl> out
                            = view->m_gate.linkKnown(monotonicMs(), QUrl(link.toString())))
                            view->sendOut(*out);
                    });
            }
            break;
        }
        default:
            break;
        }
        return QWebEngineView::eventFilter(watched, event);
    }

    void contextMenuEvent(QContextMenuEvent *event) override
    {
        QMenu *menu = createStandardContextMenu();
        if (!menu) // no menu the page asked for (a key, not the engine)
            return;
        for (const QWebEnginePage::WebAction action : kUnavailable)
            menu->removeAction(pageAction(action));
        // No separator at an end or next to another.
        QAction *previous = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->isSeparator() && (!previous || previous->isSeparator()))
                menu->removeAction(action);
            else
                previous = action;
        }
        if (previous && previous->isSeparator())
            menu->removeAction(previous);
        if (menu->actions().isEmpty()) {
            delete menu;
            return;
        }
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }

private:
    // A link to another site asked to go out: it goes once, when it is the
    // one a person just activated.
    void linkAsked(const QUrl &url)
    {
        if (m_gate.take(monotonicMs(), url))
            sendOut(url);
    }

    // After the engine's question is answered, not inside it.
    void sendOut(const QUrl &url)
    {
        QMetaObject::invokeMethod(
            this,
            [this, url] {
                if (m_reports.linkSentOut)
                    m_reports.linkSentOut(url);
            },
            Qt::QueuedConnection);
    }

    QWebEngineProfile *m_profile;
    SiteGuard *m_guard;
    ArchivePage *m_page;
    ArchiveBrowserReports m_reports;
    QUrl m_site;
    int m_generation = 0;
    QUrl m_hovered; // the link under the pointer, as the engine tells
    Qt::MouseButton m_pressed = Qt::NoButton;
    QPoint m_pressedAt;
    QUrl m_pressedLink;
    UserActionGate m_gate;
};

ArchivePage::ArchivePage(QWebEngineProfile *profile, ArchiveWebView *view)
    : QWebEnginePage(profile, view)
    , m_view(view)
{
    // Left to the engine, a click on a mail or program address would reach
    // the desktop's handler for it.
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
}

bool ArchivePage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    return m_view->navigationAllowed(url, type == NavigationTypeLinkClicked, isMainFrame);
}

} // namespace

class WebEngineBrowserFactory : public QObject, public ArchiveBrowserFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID LUMORA_ARCHIVE_BROWSER_IID)
    Q_INTERFACES(lumora::ArchiveBrowserFactory)

public:
    QWidget *createBrowser(ArchiveBrowserReports reports) override
    {
        // Linked into the program, the engine would set up its shared
        // OpenGL context as the application starts, costing every start
        // about half a second and tens of MB. Loaded late, it is set up
        // here, before the first view, the same way.
        static const bool prepared = [] {
            QtWebEngineCore::initialize();
            return true;
        }();
        Q_UNUSED(prepared);
        return new ArchiveWebView(std::move(reports));
    }

    void load(QWidget *browser, const ArchiveBrowserLoad &page) override
    {
        if (auto *view = dynamic_cast<ArchiveWebView *>(browser))
            view->prepareAndLoad(page);
    }
};

} // namespace lumora

#include "webenginebrowser.moc"
