// lumora-archive-browser: the archive tab's page in a process of its own.
//
// The program starts it when the archive tab needs its browser, with its
// end of the private channel (browserchannel.h) inherited, and ends
// it when the tab gives the browser back. The page is shown in a window of
// the program's (on X11, as an embedded child window of the tab's), so the
// web engine, its memory and its threads never enter the program. The
// helper ends by itself when its channel ends, and the system ends it when
// the program dies (the program sets that up before the helper starts).

#include "archive/archivebrowser.h"
#include "archive/browserchannel.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPluginLoader>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

Q_IMPORT_PLUGIN(WebEngineBrowserFactory)

namespace lumora {

namespace {

// How long the engine may take to wind down once the program has let go.
constexpr int kExitGraceMs = 3000;

QtMessageHandler s_previousHandler = nullptr;

// The engine warns when it is set up after the application started, which
// is how the browser code sets it up (the same code serves the program on
// Wayland, where it is loaded late); its other messages pass.
void dropLateEngineWarning(
    QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg
        && message.startsWith(QLatin1String("Qt WebEngine seems to be initialized from a plugin")))
        return;
    if (s_previousHandler)
        s_previousHandler(type, context, message);
}

ArchiveBrowserFactory *browserFactory()
{
    for (QObject *instance : QPluginLoader::staticInstances()) {
        if (auto *factory = qobject_cast<ArchiveBrowserFactory *>(instance))
            return factory;
    }
    return nullptr;
}

// Stands before and after the page in the page window's keyboard order:
// reached with Tab or Shift+Tab, the page has let the keyboard go that way,
// and the program's window takes it on.
class PageEdge : public QWidget
{
public:
    PageEdge(QWidget *parent, std::function<void(bool forward)> left)
        : QWidget(parent)
        , m_left(std::move(left))
    {
        setFocusPolicy(Qt::TabFocus);
        setFixedSize(0, 0);
    }

protected:
    void focusInEvent(QFocusEvent *event) override
    {
        QWidget::focusInEvent(event);
        if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
            m_left(event->reason() == Qt::TabFocusReason);
    }

private:
    std::function<void(bool forward)> m_left;
};

class Helper : public QObject
{
public:
    Helper(ArchiveBrowserFactory *factory, BrowserChannel *channel)
        : m_factory(factory)
        , m_channel(channel)
    {
        connect(channel, &BrowserChannel::received, this, &Helper::handle);
        connect(channel, &BrowserChannel::ended, this, [] {
            // The program has let go of the page, or is gone: wind down,
            // and do not outlive it for long whatever the engine does.
            QTimer::singleShot(kExitGraceMs, [] { ::_exit(0); });
            QCoreApplication::quit();
        });
    }

    ~Helper() override { delete m_window; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::WinIdChange:
            if (watched == m_window && m_embedderWindow)
                placeInEmbedder();
            break;
        case QEvent::FocusIn:
            // Tabbed into from the program's side: the page's first (or,
            // backwards, last) control takes the focus, as in a browser.
            if (watched == (m_window ? m_window->windowHandle() : nullptr)) {
                const auto reason = static_cast<QFocusEvent *>(event)->reason();
                if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
                    // The window hands the keyboard to its first or last
                    // control (an edge) now: that is no leaving.
                    m_entering = true;
                    QTimer::singleShot(0, this, [this, reason] {
                        m_entering = false;
                        focusPage(reason);
                    });
                }
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void handle(ChannelKind kind, const QByteArray &body)
    {
        switch (kind) {
        case ChannelKind::Embed:
            // The engine is made at once, while the person still picks a
            // city and a day, so that "Letöltés" only loads the page.
            m_embedder = body.toULongLong();
            ensureBrowser();
            break;
        case ChannelKind::Site:
            m_site = QUrl::fromEncoded(body, QUrl::StrictMode);
            break;
        case ChannelKind::Proxy:
            setProxy(body);
            break;
        case ChannelKind::Load:
            ensureBrowser();
            m_factory->load(m_view,
                { QUrl::fromEncoded(body, QUrl::StrictMode), m_site, m_proxyHost, m_proxyPort });
            break;
        case ChannelKind::Resize: {
            const QList<QByteArray> size = body.split(' ');
            m_size = QSize(size.value(0).toInt(), size.value(1).toInt());
            if (m_window && !m_size.isEmpty())
                m_window->resize(m_size);
            break;
        }
        case ChannelKind::Ping:
            m_channel->send(ChannelKind::Pong, body);
            break;
        default:
            break; // not the program's to send
        }
    }

    void setProxy(const QByteArray &proxy)
    {
        const qsizetype colon = proxy.lastIndexOf(':');
        m_proxyHost = colon < 0 ? QByteArray() : proxy.left(colon);
        m_proxyPort = colon < 0 ? 0 : proxy.mid(colon + 1).toInt();
    }

    void ensureBrowser()
    {
        if (m_view)
            return;
        // What the browser decides about the page it tells here: a link a
        // person sent out goes to the program, which opens it in the user's
        // browser; a refused request is said on standard error (the
        // program's), in the browser's own words.
        ArchiveBrowserReports reports;
        reports.linkSentOut
            = [this](const QUrl &link) { m_channel->send(ChannelKind::LinkOut, link.toEncoded()); };
        reports.refused = [](const QString &problem) {
            std::fprintf(stderr, "lumora: %s\n", qPrintable(problem));
        };
        QWidget *browser = m_factory->createBrowser(std::move(reports));
        m_view = qobject_cast<QWebEngineView *>(browser);
        browser->setObjectName(QStringLiteral("CppWebBrowser2"));
        connect(m_view, &QWebEngineView::loadStarted, this,
            [this] { m_channel->send(ChannelKind::LoadStarted); });
        connect(m_view, &QWebEngineView::loadFinished, this,
            [this](bool ok) { m_channel->send(ChannelKind::LoadFinished, ok ? "1" : "0"); });
        connect(m_view, &QWebEngineView::urlChanged, this,
            [this](const QUrl &url) { m_channel->send(ChannelKind::UrlChanged, url.toEncoded()); });

        m_window = new QWidget;
        m_window->setObjectName(QStringLiteral("ArchivePage"));
        m_window->setAccessibleName(QStringLiteral("Archív oldal"));
        m_window->setWindowTitle(QStringLiteral("Archív oldal"));
        auto *layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        const auto left = [this](bool forward) {
            if (!m_entering)
                m_channel->send(ChannelKind::LeavePage, forward ? "next" : "prev");
        };
        layout->addWidget(new PageEdge(m_window, left));
        layout->addWidget(browser);
        layout->addWidget(new PageEdge(m_window, left));
        if (m_embedder)
            showInEmbedder();
    }

    // The page window becomes a child of the program's: made at once under
    // it (never shown as a window of its own), it is an XEmbed client there,
    // so a click asks the program for the keyboard and Tab past the page's
    // last control hands the keyboard back to it.
    void showInEmbedder()
    {
        QWindow *embedder = QWindow::fromWinId(WId(m_embedder));
        if (!embedder) {
            std::fprintf(stderr, "lumora-archive-browser: the program's window is gone\n");
            QCoreApplication::exit(1);
            return;
        }
        m_embedderWindow = embedder;
        m_window->installEventFilter(this);
        placeInEmbedder();
        m_window->move(0, 0);
        if (!m_size.isEmpty())
            m_window->resize(m_size);
        m_window->show();
    }

    // The page window as a child of the program's. The engine's view makes
    // Qt make the page window anew once its page draws with the graphics
    // card (Qt then wants another kind of window); the new one goes to the
    // program's window too, before it is shown.
    void placeInEmbedder()
    {
        const WId window = m_window->winId();
        if (window == m_placed)
            return;
        m_window->windowHandle()->setParent(m_embedderWindow);
        m_window->windowHandle()->installEventFilter(this);
        keysFromTheProgramOnly(window);
        m_placed = window;
        m_channel->send(ChannelKind::Window, QByteArray::number(quint64(window)));
    }

    // The keyboard belongs to the program's window: the keys a person types
    // while the pointer is over the page go to the program (and its
    // shortcuts), which hands them on while the page has the focus. Without
    // this, X would give them to the page window under the pointer whatever
    // has the focus in the program.
    static void keysFromTheProgramOnly(WId window)
    {
        auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
        if (!connection)
            return;
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, xcb_window_t(window)), nullptr);
        if (!attributes)
            return;
        const quint32 mask = attributes->your_event_mask
            & ~quint32(XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE);
        std::free(attributes);
        xcb_change_window_attributes(connection, xcb_window_t(window), XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
    }

    void focusPage(Qt::FocusReason reason)
    {
        if (!m_view)
            return;
        QWidget *surface = m_view->focusProxy() ? m_view->focusProxy() : m_view;
        surface->clearFocus();
        surface->setFocus(reason);
    }

    ArchiveBrowserFactory *m_factory;
    BrowserChannel *m_channel;
    QWidget *m_window = nullptr;
    QWebEngineView *m_view = nullptr;
    quint64 m_embedder = 0;
    QWindow *m_embedderWindow = nullptr;
    WId m_placed = 0;
    bool m_entering = false; // the keyboard is being handed to the page
    QSize m_size;
    QUrl m_site;
    QByteArray m_proxyHost;
    int m_proxyPort = 0;
};

} // namespace

} // namespace lumora

int main(int argc, char **argv)
{
    using namespace lumora;
    // The channel's descriptor, as the program passed it.
    const int channelFd = argc == 3 && qstrcmp(argv[1], "--channel") == 0 ? std::atoi(argv[2]) : -1;
    struct stat channel
    {
    };
    if (channelFd < 3 || ::fstat(channelFd, &channel) != 0 || !S_ISSOCK(channel.st_mode)) {
        std::fprintf(stderr,
            "lumora-archive-browser: shows the archive page of lumora, which starts it; "
            "it does not run alone\n");
        return 2;
    }
    // The engine's own processes get nothing of the channel.
    ::fcntl(channelFd, F_SETFD, FD_CLOEXEC);
    // Kept from the program's start of it; set again in case the helper is
    // started some other way.
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    ::umask(077);

    s_previousHandler = qInstallMessageHandler(&dropLateEngineWarning);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // What a screen reader names this application's page by.
    QApplication::setApplicationName(QStringLiteral("lumora-archive-browser"));
    QApplication::setApplicationDisplayName(QStringLiteral("Lumora archívum"));
    QApplication::setQuitOnLastWindowClosed(false);

    ArchiveBrowserFactory *factory = browserFactory();
    if (!factory) {
        std::fprintf(stderr, "lumora-archive-browser: the browser is missing from it\n");
        return 1;
    }
    BrowserChannel link(channelFd);
    Helper helper(factory, &link);
    return app.exec();
}
