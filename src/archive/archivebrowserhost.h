#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QUrl>
#include <QWidget>

class QLabel;
class QProcess;
class QStackedLayout;
class QTimer;

namespace lumora {

class BrowserChannel;
class EmbedderWindow;
enum class ChannelKind : char;

// The archive's browser on X11: the page is shown by a helper program of
// its own (lumora-archive-browser, in the program's library folder), in a
// child window of this widget. The web engine never enters the program, and
// its memory and processes go with the helper.
//
// The widget starts the helper when first shown (or asked to load a page),
// and again when asked to load a page after the helper stopped; it ends the helper when it goes
// (the helper also ends when the program dies, and by itself when its channel ends). The window
// never waits on the helper: what the helper says arrives as it comes, and a helper that ends,
// crashes or no longer answers (kHangMs) is ended and the widget says so in place of the page,
// until the next load.
class ArchiveBrowserHost : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QUrl url READ url NOTIFY urlChanged)

public:
    // How long the helper may leave a question of the program's unanswered
    // while its page is shown before it counts as hung.
    static constexpr int kHangMs = 15000;

    explicit ArchiveBrowserHost(QWidget *parent = nullptr);
    ~ArchiveBrowserHost() override;

    // Whether the page can be shown by the helper here (the X11 platform).
    static bool isSupported();
    // The helper program of this installation, or empty with the reason.
    static QString helperPath(QString *error = nullptr);

    // The site's origin: the page may reach its scheme, host and port only.
    void setSite(const QUrl &site);
    // The proxy the page goes through (empty host: the desktop's); it holds
    // from the next load on.
    void setProxy(const QByteArray &host, int port);
    // Loads url, starting a new helper first when none runs.
    void load(const QUrl &url);

    // The page shown (as the helper last reported it), or the one asked for.
    QUrl url() const { return m_url; }
    // The helper's process id while it runs, else 0.
    qint64 helperProcessId() const;
    // The text shown in place of the page when the helper stopped; empty
    // while it runs.
    QString notice() const;

signals:
    void loadStarted();
    void loadFinished(bool ok);
    void urlChanged(const QUrl &url);
    // A person clicked a link to another site on the page (encoded URL).
    void linkSentOut(const QByteArray &url);
    // The helper's page window is shown in this widget.
    void pageEmbedded();
    // The helper ended, crashed or hung; notice() says so.
    void helperStopped();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    enum class Loss { Ended, Hung, NotStarted };

    void start();
    void stop(Loss loss);
    void dropChannel();
    // Lets the helper's process go: it ends by itself once its channel has
    // ended, or is ended after a few seconds.
    void letProcessGo();
    void send(ChannelKind kind, const QByteArray &body = {});
    void handle(ChannelKind kind, const QByteArray &body);
    void checkAnswers();
    void sendSize();

    EmbedderWindow *m_embedder;
    QLabel *m_notice;
    QStackedLayout *m_stack;
    QProcess *m_process = nullptr;
    BrowserChannel *m_channel = nullptr;
    QString m_folder; // the helper's private folder
    QTimer *m_watch;
    QElapsedTimer m_sinceAnswer;
    int m_hangMs;
    bool m_started = false; // a helper was started (the next one only on a load)
    bool m_embedded = false; // the helper's page window is in this widget
    QUrl m_url;
    QUrl m_site;
    QByteArray m_proxyHost;
    int m_proxyPort = 0;

    friend class EmbedderWindow;
};

} // namespace lumora
