#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QtPlugin>

#include <functional>

class QWidget;

namespace lumora {

// What the program hands the browser with each page it asks for; the
// browser decides everything about the page from it alone, and asks the
// program nothing while the page runs.
struct ArchiveBrowserLoad
{
    QUrl url; // the page to show
    // The site: the page reaches its scheme, host and port only (see
    // archiverequests.h), and shows the site's pages only (archivelinks.h).
    QUrl site;
    // The program's proxy; with an empty host, the desktop's, which the
    // browser reads itself and hands its engine as its own, so that the
    // proxy it checks is the one the engine takes.
    QByteArray proxyHost;
    int proxyPort = 0;
};

// What the browser tells the program. It never carries the page's own
// texts (title, status, console, dialogs): those stay in the page.
struct ArchiveBrowserReports
{
    // A person clicked a link to another site (the primary or middle
    // button, or Enter, on that link): it belongs in the user's browser.
    std::function<void(const QUrl &url)> linkSentOut;
    // A request of the site's was not sent, and why (a text of the
    // browser's own, never the page's).
    std::function<void(const QString &problem)> refused;
};

// The embedded web browser lives apart from the program: linking the web
// engine into the program alone adds about half a second and 80 MB to every
// start, and the program loads it only when the archive tab first needs its
// browser.
class ArchiveBrowserFactory
{
public:
    virtual ~ArchiveBrowserFactory() = default;
    // A new browser widget (objectless, parentless), with nothing loaded;
    // until the first load its page reaches nothing.
    virtual QWidget *createBrowser(ArchiveBrowserReports reports) = 0;
    // Lets a browser made by createBrowser load and show the page, under
    // the site and the proxy given with it from then on. The window does not
    // wait: the browser reads the desktop's proxy and looks up names away
    // from it before the engine is told to load.
    virtual void load(QWidget *browser, const ArchiveBrowserLoad &page) = 0;
};

} // namespace lumora

#define LUMORA_ARCHIVE_BROWSER_IID "lumora.ArchiveBrowserFactory/4"
Q_DECLARE_INTERFACE(lumora::ArchiveBrowserFactory, LUMORA_ARCHIVE_BROWSER_IID)
