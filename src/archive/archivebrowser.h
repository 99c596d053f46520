#pragma once

#include <QtPlugin>

#include <functional>

class QUrl;
class QWidget;

namespace lumora {

// The embedded web browser lives in a plugin of its own: linking the web
// engine into the program alone adds about half a second and 80 MB to every
// start, and the program loads the plugin only when the archive tab first
// needs its browser.
class ArchiveBrowserFactory
{
public:
    virtual ~ArchiveBrowserFactory() = default;
    // A new browser widget (objectless, parentless).
    virtual QWidget *createBrowser() = 0;
    // Lets a browser made by createBrowser load and show the page at url.
    virtual void load(QWidget *browser, const QUrl &url) = 0;

    // Asked before the browser goes to any address, whether the page asks
    // (a link, a redirection, a frame, a script) or the program does:
    // clicked when the user followed a link, mainFrame unless it is for a
    // frame inside the page. True lets the browser go there; false keeps
    // it where it is. Addresses of schemes the engine does not know are
    // refused by the browser itself and never handed to the desktop.
    using NavigationFilter = std::function<bool(const QUrl &url, bool clicked, bool mainFrame)>;
    virtual void setNavigationFilter(QWidget *browser, NavigationFilter filter) = 0;

    // Asked right before the browser sends any request of its page (the
    // page itself, its frames, pictures, scripts and their own requests,
    // each redirection): true lets it go, false blocks it, and nothing of
    // it leaves the process.
    using LoadFilter = std::function<bool(const QUrl &url)>;
    virtual void setLoadFilter(QWidget *browser, LoadFilter filter) = 0;
};

} // namespace lumora

#define LUMORA_ARCHIVE_BROWSER_IID "lumora.ArchiveBrowserFactory/3"
Q_DECLARE_INTERFACE(lumora::ArchiveBrowserFactory, LUMORA_ARCHIVE_BROWSER_IID)
