#pragma once

#include <QUrl>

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

} // namespace lumora
