#pragma once

#include <QtPlugin>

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
};

} // namespace lumora

#define LUMORA_ARCHIVE_BROWSER_IID "lumora.ArchiveBrowserFactory/1"
Q_DECLARE_INTERFACE(lumora::ArchiveBrowserFactory, LUMORA_ARCHIVE_BROWSER_IID)
