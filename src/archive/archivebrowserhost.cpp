#include "archive/archivebrowserhost.h"

#include "archive/browserchannel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lumora {

namespace {

// The engine's own start may take a while on a busy machine; until the
// page window is shown the helper is given this long to answer.
constexpr int kStartMs = 60000;
constexpr int kWatchIntervalMs = 1000;
// How long a released helper may take to wind down before it is ended.
constexpr int kWindDownMs = 5000;

// XEmbed's messages and details, as both sides of the protocol know them.
enum : quint32 {
    XEmbedEmbeddedNotify = 0,
    XEmbedRequestFocus = 3,
    XEmbedFocusIn = 4,
    XEmbedFocusOut = 5,
    XEmbedFocusNext = 6,
    XEmbedFocusPrev = 7,
    XEmbedFocusCurrent = 0,
    XEmbedFocusFirst = 1,
    XEmbedFocusLast = 2,
};

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t xembedAtom(xcb_connection_t *connection)
{
    static xcb_atom_t atom = XCB_ATOM_NONE;
    if (atom == XCB_ATOM_NONE && connection) {
        const char name[] = "_XEMBED";
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        if (reply)
            atom = reply->atom;
        std::free(reply);
    }
    return atom;
}

// A private folder under the user's runtime folder (or the temporary one),
// readable by the user alone; empty when none can be made.
QString makePrivateFolder()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QFileInfo(base).isDir())
        base = QDir::tempPath();
    QByteArray pattern = QFile::encodeName(base) + "/lumora-archive-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return {};
    return QFile::decodeName(pattern);
}

} // namespace

// The tab's window the helper's page window lives in: an XEmbed embedder.
// The program keeps the keyboard (its shortcuts, Ctrl+Tab, F5 and Ctrl+Q,
// work on the page as anywhere in the window); while this window has the
// focus, the keys it gets go on to the page. The keyboard enters the page
// with Tab (at its first link) or Shift+Tab (at its last) or a click, and
// leaves it with Tab past its last link or Shift+Tab past its first, as
// between the tab's own controls.
class EmbedderWindow : public QWidget
{
public:
    explicit EmbedderWindow(ArchiveBrowserHost *host)
        : m_host(host)
    {
        setObjectName(QStringLiteral("ArchivePageWindow"));
        setAccessibleName(QStringLiteral("Archív oldal"));
        setFocusPolicy(Qt::StrongFocus);
        // A window of its own, without making the tab's other controls or
        // the window's frame windows of their own too.
        setAttribute(Qt::WA_DontCreateNativeAncestors);
        setAttribute(Qt::WA_NativeWindow);
    }

    void setClient(quint32 client)
    {
        m_client = client;
        if (!client)
            return;
        sendXEmbed(XEmbedEmbeddedNotify, 0, quint32(winId()));
        configureClient();
        if (hasFocus() && window()->isActiveWindow())
            sendXEmbed(XEmbedFocusIn, XEmbedFocusCurrent);
    }

protected:
    bool event(QEvent *event) override
    {
        // Every key, Tab too, belongs to the page while it has the focus;
        // the window's shortcuts have had their turn before.
        if (m_client
            && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
            forwardKey(static_cast<QKeyEvent *>(event));
            return true;
        }
        return QWidget::event(event);
    }

    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        configureClient();
        m_host->sendSize();
    }

    void focusInEvent(QFocusEvent *event) override
    {
        QWidget::focusInEvent(event);
        switch (event->reason()) {
        case Qt::TabFocusReason:
            sendXEmbed(XEmbedFocusIn, XEmbedFocusFirst);
            break;
        case Qt::BacktabFocusReason:
            sendXEmbed(XEmbedFocusIn, XEmbedFocusLast);
            break;
        default:
            sendXEmbed(XEmbedFocusIn, XEmbedFocusCurrent);
            break;
        }
    }

    void focusOutEvent(QFocusEvent *event) override
    {
        QWidget::focusOutEvent(event);
        sendXEmbed(XEmbedFocusOut);
    }

    bool nativeEvent(const QByteArray &type, void *message, qintptr *result) override
    {
        if (type != "xcb_generic_event_t" || !m_client)
            return QWidget::nativeEvent(type, message, result);
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto *client = static_cast<const xcb_client_message_event_t *>(message);
        if (client->type != xembedAtom(x11Connection()) || client->format != 32)
            return false;
        switch (client->data.data32[1]) {
        case XEmbedRequestFocus: // a click on the page
            if (!hasFocus())
                setFocus(Qt::MouseFocusReason);
            return true;
        case XEmbedFocusNext:
        case XEmbedFocusPrev:
            leavePage(client->data.data32[1] == XEmbedFocusNext);
            return true;
        default:
            return false;
        }
    }

public:
    // The keyboard left the page past its last (forward) or first control.
    void leavePage(bool forward)
    {
        if (hasFocus())
            focusNextPrevChild(forward);
    }

private:
    void sendXEmbed(quint32 message, quint32 detail = 0, quint32 data1 = 0)
    {
        xcb_connection_t *connection = x11Connection();
        if (!connection || !m_client)
            return;
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = m_client;
        event.type = xembedAtom(connection);
        event.data.data32[0] = XCB_CURRENT_TIME;
        event.data.data32[1] = message;
        event.data.data32[2] = detail;
        event.data.data32[3] = data1;
        xcb_send_event(connection, 0, m_client, XCB_EVENT_MASK_NO_EVENT,
            reinterpret_cast<const char *>(&event));
        xcb_flush(connection);
    }

    // The key as the X server sent it to the program (its key code and
    // modifier state), sent on to the page window.
    void forwardKey(const QKeyEvent *key)
    {
        xcb_connection_t *connection = x11Connection();
        if (!connection)
            return;
        const bool press = key->type() == QEvent::KeyPress;
        xcb_key_press_event_t event {};
        event.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
        event.detail = xcb_keycode_t(key->nativeScanCode());
        event.time = xcb_timestamp_t(key->timestamp());
        event.root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        event.event = m_client;
        event.child = XCB_WINDOW_NONE;
        event.state = quint16(key->nativeModifiers());
        event.same_screen = 1;
        // To the page window's own program (it takes no keys from X).
        xcb_send_event(connection, 0, m_client, XCB_EVENT_MASK_NO_EVENT,
            reinterpret_cast<const char *>(&event));
        xcb_flush(connection);
    }

    // The page window takes this window's size at once, in its pixels.
    void configureClient()
    {
        xcb_connection_t *connection = x11Connection();
        if (!connection || !m_client)
            return;
        const qreal ratio = devicePixelRatioF();
        const quint32 values[] = { 0, 0, quint32(qMax(1, qRound(width() * ratio))),
            quint32(qMax(1, qRound(height() * ratio))) };
        xcb_configure_window(connection, m_client,
            XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                | XCB_CONFIG_WINDOW_HEIGHT,
            values);
        xcb_flush(connection);
    }

    ArchiveBrowserHost *m_host;
    quint32 m_client = 0;
};

ArchiveBrowserHost::ArchiveBrowserHost(QWidget *parent)
    : QWidget(parent)
    , m_embedder(new EmbedderWindow(this))
    , m_notice(new QLabel(this))
    , m_stack(new QStackedLayout(this))
    , m_watch(new QTimer(this))
    , m_hangMs(kHangMs)
{
    // Tests hurry the check; it is never made slower than shipped.
    bool set = false;
    const int hangMs = qEnvironmentVariableIntValue("LUMORA_ARCHIVE_HANG_MS", &set);
    if (set && hangMs > 0 && hangMs < kHangMs)
        m_hangMs = hangMs;

    m_notice->setObjectName(QStringLiteral("ArchiveBrowserNotice"));
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setWordWrap(true);
    m_notice->setMargin(16);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_embedder);
    m_stack->addWidget(m_notice);
    setFocusProxy(m_embedder);

    m_watch->setInterval(kWatchIntervalMs);
    connect(m_watch, &QTimer::timeout, this, &ArchiveBrowserHost::checkAnswers);
    // The helper starts once this widget has its place in the tab (its
    // window stays the same from then on), or with the first load.
}

ArchiveBrowserHost::~ArchiveBrowserHost()
{
    // The helper's end sees the channel end, and the helper winds down;
    // it is not waited for here.
    dropChannel();
    letProcessGo();
}

bool ArchiveBrowserHost::isSupported()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") && x11Connection();
}

QString ArchiveBrowserHost::helperPath(QString *error)
{
    const QString name = QStringLiteral(LUMORA_ARCHIVE_HELPER_FILE);
    const QString path = QDir(QCoreApplication::applicationDirPath()
        + QStringLiteral("/" LUMORA_ARCHIVE_BROWSER_RELATIVE_DIR))
                             .filePath(name);
    if (QFileInfo(path).isExecutable())
        return QDir::cleanPath(path);
    if (error)
        *error = name + QStringLiteral(" not found");
    return {};
}

void ArchiveBrowserHost::setSite(const QUrl &site)
{
    m_site = site;
    send(ChannelKind::Site, site.toEncoded());
}

void ArchiveBrowserHost::setProxy(const QByteArray &host, int port)
{
    m_proxyHost = host;
    m_proxyPort = port;
}

void ArchiveBrowserHost::load(const QUrl &url)
{
    if (!m_channel)
        start();
    m_url = url;
    send(ChannelKind::Proxy,
        m_proxyHost.isEmpty() ? QByteArray() : m_proxyHost + ':' + QByteArray::number(m_proxyPort));
    send(ChannelKind::Load, url.toEncoded());
}

qint64 ArchiveBrowserHost::helperProcessId() const
{
    return m_process ? m_process->processId() : 0;
}

QString ArchiveBrowserHost::notice() const
{
    return m_channel ? QString() : m_notice->text();
}

void ArchiveBrowserHost::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_started) {
        start();
    } else if (m_channel) {
        m_sinceAnswer.start();
        m_watch->start();
    }
}

void ArchiveBrowserHost::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A page no one looks at is not asked after; it is ended a minute
    // later anyway.
    if (m_channel && m_embedded)
        m_watch->stop();
}

void ArchiveBrowserHost::start()
{
    m_started = true;
    m_embedded = false;
    QString error;
    const QString path = helperPath(&error);
    int ends[2] = { -1, -1 };
    if (path.isEmpty() || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        std::fprintf(stderr, "lumora: the archive's browser cannot be started: %s\n",
            qPrintable(path.isEmpty() ? error : QString::fromLocal8Bit(std::strerror(errno))));
        stop(Loss::NotStarted);
        return;
    }
    m_folder = makePrivateFolder();

    m_channel = new BrowserChannel(ends[0], this);
    connect(m_channel, &BrowserChannel::received, this, &ArchiveBrowserHost::handle);
    connect(m_channel, &BrowserChannel::ended, this, [this] { stop(Loss::Ended); });

    m_process = new QProcess(this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!m_folder.isEmpty()) {
        // The session's bus stays reachable (a screen reader finds the page
        // through it) where its address was left to the runtime folder.
        const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
        if (!environment.contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")) && !runtime.isEmpty())
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                QStringLiteral("unix:path=") + runtime + QStringLiteral("/bus"));
        // Its own runtime, settings, cache and data folders: nothing it
        // keeps reaches the user's, and all of it goes with the helper.
        const QString folders[][2] = { { QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("run") },
            { QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("config") },
            { QStringLiteral("XDG_CACHE_HOME"), QStringLiteral("cache") },
            { QStringLiteral("XDG_DATA_HOME"), QStringLiteral("data") },
            { QStringLiteral("XDG_STATE_HOME"), QStringLiteral("state") },
            { QStringLiteral("TMPDIR"), QStringLiteral("tmp") } };
        const QDir folder(m_folder);
        for (const auto &[variable, name] : folders) {
            folder.mkpath(name);
            QFile::setPermissions(
                folder.filePath(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            environment.insert(variable, folder.filePath(name));
        }
    }
    m_process->setProcessEnvironment(environment);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const int helperEnd = ends[1];
    const pid_t program = ::getpid();
    m_process->setChildProcessModifier([helperEnd, program] {
        // Between fork and exec: only calls that are safe there. The
        // helper's end of the channel stays open across exec; the helper
        // dies with the program and can never gain privileges.
        ::fcntl(helperEnd, F_SETFD, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != program)
            ::_exit(1);
        ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    });
    connect(m_process, &QProcess::finished, this, [this] { stop(Loss::Ended); });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            stop(Loss::NotStarted);
    });
    m_process->start(path, { QStringLiteral("--channel"), QString::number(helperEnd) });
    ::close(helperEnd);
    if (!m_channel) // it could not start
        return;
    m_process->closeWriteChannel();
    m_stack->setCurrentWidget(m_embedder);
    m_sinceAnswer.start();
    m_watch->start();

    if (m_site.isValid())
        send(ChannelKind::Site, m_site.toEncoded());
    send(ChannelKind::Embed, QByteArray::number(quint64(m_embedder->winId())));
    sendSize();
}

void ArchiveBrowserHost::stop(Loss loss)
{
    if (!m_channel && loss != Loss::NotStarted)
        return;
    dropChannel();
    m_watch->stop();
    m_embedder->setClient(0);
    // What is left of it is of no use: ended at once (a stopped process
    // too), reaped when it goes.
    if (m_process && m_process->state() != QProcess::NotRunning)
        ::kill(pid_t(m_process->processId()), SIGKILL);
    letProcessGo();
    switch (loss) {
    case Loss::Ended:
        m_notice->setText(QStringLiteral("Az archív oldalt megjelenítő folyamat leállt. "
                                         "A „Letöltés” gomb újra betölti az oldalt."));
        break;
    case Loss::Hung:
        m_notice->setText(
            QStringLiteral("Az archív oldalt megjelenítő folyamat nem válaszolt, ezért a program "
                           "leállította. A „Letöltés” gomb újra betölti az oldalt."));
        break;
    case Loss::NotStarted:
        m_notice->setText(QStringLiteral("Az archív oldalt megjelenítő folyamat nem indult el. "
                                         "A „Letöltés” gomb újra megpróbálja."));
        break;
    }
    m_notice->setAccessibleName(m_notice->text());
    m_stack->setCurrentWidget(m_notice);
    emit helperStopped();
}

void ArchiveBrowserHost::dropChannel()
{
    if (!m_channel)
        return;
    m_channel->disconnect(this);
    m_channel->close();
    m_channel->deleteLater();
    m_channel = nullptr;
}

void ArchiveBrowserHost::letProcessGo()
{
    const QString folder = m_folder;
    m_folder.clear();
    if (!m_process) {
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
        return;
    }
    QProcess *process = m_process;
    m_process = nullptr;
    process->disconnect(this);
    process->setParent(nullptr);
    const auto cleanUp = [process, folder] {
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
        process->deleteLater();
    };
    if (process->state() == QProcess::NotRunning) {
        cleanUp();
        return;
    }
    // Reaped when it goes, without waiting here; a helper that has not
    // gone a few seconds after its channel ended is ended.
    connect(process, &QProcess::finished, process, cleanUp);
    QTimer::singleShot(kWindDownMs, process, [process] { process->kill(); });
}

void ArchiveBrowserHost::send(ChannelKind kind, const QByteArray &body)
{
    if (m_channel && !m_channel->send(kind, body))
        stop(Loss::Hung); // it left what it was sent unread
}

void ArchiveBrowserHost::handle(ChannelKind kind, const QByteArray &body)
{
    m_sinceAnswer.start();
    switch (kind) {
    case ChannelKind::Window: {
        bool ok = false;
        const quint32 window = body.toUInt(&ok);
        if (ok && window) {
            m_embedder->setClient(window);
            m_embedded = true;
            if (!isVisible())
                m_watch->stop();
            emit pageEmbedded();
        }
        break;
    }
    case ChannelKind::LoadStarted:
        emit loadStarted();
        break;
    case ChannelKind::LoadFinished:
        emit loadFinished(body == "1");
        break;
    case ChannelKind::UrlChanged: {
        const QUrl url = QUrl::fromEncoded(body, QUrl::StrictMode);
        if (url.isValid() && url != m_url) {
            m_url = url;
            emit urlChanged(url);
        }
        break;
    }
    case ChannelKind::LeavePage:
        m_embedder->leavePage(body == "next");
        break;
    case ChannelKind::LinkOut: {
        // Handed to the user's browser: a web address, nothing else.
        const QUrl url = QUrl::fromEncoded(body, QUrl::StrictMode);
        if (url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https"))
            emit linkSentOut(url.toEncoded());
        break;
    }
    default:
        break; // Pong, or nothing the helper sends: only the answer counts
    }
}

void ArchiveBrowserHost::checkAnswers()
{
    if (!m_channel)
        return;
    if (m_sinceAnswer.elapsed() > (m_embedded ? m_hangMs : kStartMs)) {
        stop(Loss::Hung);
        return;
    }
    send(ChannelKind::Ping);
}

void ArchiveBrowserHost::sendSize()
{
    const QSize size = m_embedder->size();
    send(ChannelKind::Resize,
        QByteArray::number(size.width()) + ' ' + QByteArray::number(size.height()));
}

} // namespace lumora
