#pragma once

#include <QList>
#include <QUrl>

#include <optional>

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
// are the site's, as the engine reads them: see archiverequests.h).
LinkRoute routeArchiveLink(const QUrl &site, const LinkRequest &request);

// A link goes to the user's browser only on a person's action on it: a
// click with the primary or middle button, or Enter, on that very link. One
// link for each action, and only within a second of it. A page's script that
// clicks a link (at any time, as often as it likes, this one or another)
// opens nothing; a right click, a drag, a selection or a scroll is no
// action on a link at all.
//
// The link of the action may become known a moment after it (the engine
// tells which link is under the pointer, or focused, by messages of its
// own); links that ask to go out meanwhile wait for it.
class UserActionGate
{
public:
    static constexpr qint64 kWindowMs = 1000;

    // A person acted on the link at nowMs (a monotonic clock); an empty
    // link: not known yet (see linkKnown).
    void acted(qint64 nowMs, const QUrl &link = {});
    // The link of the last action, once known. The link to send out now,
    // when it had asked already.
    std::optional<QUrl> linkKnown(qint64 nowMs, const QUrl &link);
    // Whether url may go out at nowMs; once it may, the action is used.
    bool take(qint64 nowMs, const QUrl &url);

private:
    bool fresh(qint64 nowMs) const
    {
        return m_armed && nowMs >= m_actedAt && nowMs - m_actedAt <= kWindowMs;
    }

    qint64 m_actedAt = 0;
    bool m_armed = false;
    QUrl m_link;
    QList<QUrl> m_waiting; // asked before the link was known
};

} // namespace lumora
