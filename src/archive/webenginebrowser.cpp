// The archive tab's browser plugin: Qt WebEngine behind ArchiveBrowserFactory.

#include "archive/archivebrowser.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QObject>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <utility>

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

// Every request of the page, asked before it is sent (on the window's
// thread).
class LoadGuard : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    ArchiveBrowserFactory::LoadFilter filter;

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (filter && !filter(info.requestUrl()))
            info.block(true);
    }
};

// A page that asks the tab before it goes anywhere.
class ArchivePage : public QWebEnginePage
{
public:
    explicit ArchivePage(QObject *parent)
        : QWebEnginePage(QWebEngineProfile::defaultProfile(), parent)
        , guard(new LoadGuard(this))
    {
        // Left to the engine, a click on a mail or program address would
        // reach the desktop's handler for it.
        settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
        setUrlRequestInterceptor(guard);
    }

    ArchiveBrowserFactory::NavigationFilter filter;
    LoadGuard *guard;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        return !filter || filter(url, type == NavigationTypeLinkClicked, isMainFrame);
    }
};

class ArchiveWebView : public QWebEngineView
{
public:
    ArchiveWebView()
        : m_page(new ArchivePage(this))
    {
        setPage(m_page);
        for (const auto &[action, text] : kActionTexts)
            pageAction(action)->setText(QString::fromUtf16(text));
    }

    ArchivePage *archivePage() const { return m_page; }

protected:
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
    ArchivePage *m_page;
};

} // namespace

class WebEngineBrowserFactory : public QObject, public ArchiveBrowserFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID LUMORA_ARCHIVE_BROWSER_IID)
    Q_INTERFACES(lumora::ArchiveBrowserFactory)

public:
    QWidget *createBrowser() override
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
        return new ArchiveWebView;
    }

    void load(QWidget *browser, const QUrl &url) override
    {
        if (auto *view = qobject_cast<QWebEngineView *>(browser))
            view->load(url);
    }

    void setNavigationFilter(QWidget *browser, NavigationFilter filter) override
    {
        if (auto *view = dynamic_cast<ArchiveWebView *>(browser))
            view->archivePage()->filter = std::move(filter);
    }

    void setLoadFilter(QWidget *browser, LoadFilter filter) override
    {
        if (auto *view = dynamic_cast<ArchiveWebView *>(browser))
            view->archivePage()->guard->filter = std::move(filter);
    }
};

} // namespace lumora

#include "webenginebrowser.moc"
