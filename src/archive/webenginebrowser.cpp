// The archive tab's browser plugin: Qt WebEngine behind ArchiveBrowserFactory.

#include "archive/archivebrowser.h"

#include <QObject>
#include <QUrl>
#include <QWebEngineView>

// The engine's own start-up step (what it runs before the application when
// it is linked into the program); exported by the engine's library.
namespace QtWebEngineCore {
void initialize();
} // namespace QtWebEngineCore

namespace lumora {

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
        return new QWebEngineView;
    }

    void load(QWidget *browser, const QUrl &url) override
    {
        if (auto *view = qobject_cast<QWebEngineView *>(browser))
            view->load(url);
    }
};

} // namespace lumora

#include "webenginebrowser.moc"
