#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>

#include <sys/types.h>

namespace lumora {

// Where a page the archive's browser is asked to go to is shown. The tab
// shows the site's own pages only; a link the user clicks to any other web
// address opens in the user's browser, and everything else stays where it
// is: a page's own redirections, frames and scripts cannot take the tab or
// the user's browser anywhere, and schemes other than http and https (mail,
// files, programs' own) are never handed to the desktop.
enum class LinkRoute { InTab, UserBrowser, Refused };

struct LinkRequest
{
    QUrl url;
    bool clicked = false; // the user followed a link (not a script, form or redirection)
    bool mainFrame = true; // the page itself, not a frame inside it
};

// site: the page the program itself asked for (its scheme, host and port
// are the site's).
LinkRoute routeArchiveLink(const QUrl &site, const LinkRequest &request);

// A link goes to the user's browser only on a person's action: a mouse
// button released or Enter pressed on the page, at most one link for each
// action, and only within a second of it. A page's script that clicks a
// link (at any time, as often as it likes) opens nothing.
class UserActionGate
{
public:
    static constexpr qint64 kWindowMs = 1000;

    // A person acted on the page at nowMs (a monotonic clock).
    void acted(qint64 nowMs)
    {
        m_actedAt = nowMs;
        m_armed = true;
    }
    // Whether a link may go out at nowMs; once it may, the action is used.
    bool take(qint64 nowMs)
    {
        const bool fresh = m_armed && nowMs >= m_actedAt && nowMs - m_actedAt <= kWindowMs;
        m_armed = false;
        return fresh;
    }

private:
    qint64 m_actedAt = 0;
    bool m_armed = false;
};

// The addresses the archive's browser connects to for a host: a numeric
// address itself, 127.0.0.1 and ::1 for localhost and the names under
// .localhost (the browser answers those itself), any other name as the
// system's resolver answers it now.
QList<QHostAddress> browserAddresses(const QString &host);

// Why the archive's browser must not send a request for url: a connection
// it opens for it would arrive at a socket of another account on loopback
// (see server/siteowner.h). proxyHost is the browser's proxy, empty when
// the program sets none. The browser goes straight to loopback addresses
// even with a proxy, so those are checked either way. Empty when the
// request may go, and for addresses that need no connection (data, blob,
// the engine's own pages).
QString archiveLoadProblem(const QUrl &url, const QByteArray &proxyHost, int proxyPort, uid_t user);

} // namespace lumora
