// The archive's browser on X11, as the program has it: the page shown by a
// helper program of its own (lumora-archive-browser) in a window of the
// tab's. The web engine never enters the program; the helper goes with the
// tab's browser; the keyboard and the tab's size cross into the page; and
// a helper that is killed or hangs never holds the program, which says so
// in the tab until "Letöltés" starts a new one.

#include "archive/archivebrowserhost.h"
#include "archive/archiveview.h"
#include "base/failure.h"

#include "support/demosite.h"
#include "support/timing.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

using lumora::ArchiveBrowserHost;
using lumora::ArchiveView;
using lumora::test::DemoSite;
using lumora::test::scaledMs;

namespace {

constexpr int kLoadTimeoutMs = 60000;

QByteArray mapsOf(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

bool processAlive(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

// The processes whose parent is pid (the engine's own processes are the
// helper's children, never the program's).
QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1).toLongLong() == pid)
            children << entry.toLongLong();
    }
    return children;
}

// Its program's file name (the demo site is a child of the test's too).
QString programOf(qint64 pid)
{
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName();
}

// The children of this process that belong to the archive's browser.
QList<qint64> browserChildren()
{
    QList<qint64> browser;
    for (qint64 child : childrenOf(::getpid())) {
        if (programOf(child) != QLatin1String("lumora-demo-site"))
            browser << child;
    }
    return browser;
}

xcb_connection_t *x11()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// The windows inside the tab's window for the page: the helper's.
QList<xcb_window_t> childWindows(xcb_window_t window)
{
    QList<xcb_window_t> children;
    xcb_query_tree_reply_t *tree
        = xcb_query_tree_reply(x11(), xcb_query_tree(x11(), window), nullptr);
    if (!tree)
        return children;
    const xcb_window_t *list = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
        children << list[i];
    std::free(tree);
    return children;
}

QSize windowSize(xcb_window_t window)
{
    xcb_get_geometry_reply_t *geometry
        = xcb_get_geometry_reply(x11(), xcb_get_geometry(x11(), window), nullptr);
    if (!geometry)
        return {};
    const QSize size(geometry->width, geometry->height);
    std::free(geometry);
    return size;
}

xcb_window_t inputFocus()
{
    xcb_get_input_focus_reply_t *focus
        = xcb_get_input_focus_reply(x11(), xcb_get_input_focus(x11()), nullptr);
    const xcb_window_t window = focus ? focus->focus : xcb_window_t(XCB_WINDOW_NONE);
    std::free(focus);
    return window;
}

// A key as the keyboard sends it, to whichever window has the X focus.
void pressKey(const QString &key)
{
    QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("key"), key });
}

// The tab as the window has it: a city and a day picked, the button wired.
struct Tab
{
    DemoSite site;
    ArchiveView view;
    QStringList failures;

    Tab()
    {
        view.resize(848, 600);
        view.ComboBox1()->addItems({ QStringLiteral("Budapest"), QStringLiteral("Szeged") });
        view.ComboBox1()->setCurrentIndex(1);
        view.DateTimePicker1()->setDate(QDate(2005, 3, 9));
        QObject::connect(&view, &ArchiveView::button3Clicked, &view, [this] {
            try {
                view.Button3Click({ "03 Budapest 431 257", "29 Szeged 582 506" }, site.baseUrl());
            } catch (const lumora::Failure &failure) {
                failures << failure.message();
            }
        });
    }

    ArchiveBrowserHost *host() const { return qobject_cast<ArchiveBrowserHost *>(view.browser()); }
    xcb_window_t tabWindow() const
    {
        auto *embedder = view.findChild<QWidget *>(QStringLiteral("ArchivePageWindow"));
        return embedder ? xcb_window_t(embedder->winId()) : xcb_window_t(XCB_WINDOW_NONE);
    }
};

// Shows the tab and loads the page with "Letöltés", as a person does: empty
// once the page has loaded and its window is in the tab's, else what went
// wrong.
QString showAndLoad(Tab &tab)
{
    tab.view.show();
    if (!QTest::qWaitForWindowActive(&tab.view))
        return QStringLiteral("the window was not activated");
    if (!tab.host())
        return QStringLiteral("no browser");
    QSignalSpy loads(tab.host(), &ArchiveBrowserHost::loadFinished);
    QTest::mouseClick(tab.view.Button3(), Qt::LeftButton);
    if (!tab.failures.isEmpty())
        return tab.failures.join(u'\n');
    if (!QTest::qWaitFor([&] { return !loads.isEmpty(); }, scaledMs(kLoadTimeoutMs)))
        return QStringLiteral("no load finished; the tab says: ") + tab.host()->notice();
    if (!loads.first().first().toBool())
        return QStringLiteral("the page did not load");
    if (!QTest::qWaitFor(
            [&] { return childWindows(tab.tabWindow()).size() == 1; }, scaledMs(10000)))
        return QStringLiteral("no page window in the tab's: %1 windows")
            .arg(childWindows(tab.tabWindow()).size());
    return {};
}

} // namespace

class TestArchiveHelper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void engineStaysOutOfTheProgram();
    void pageFollowsTheTabsSize();
    void keyboardCrossesIntoThePage_data();
    void keyboardCrossesIntoThePage();
    void helperLost_data();
    void helperLost();
};

void TestArchiveHelper::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(ArchiveBrowserHost::isSupported());
    QVERIFY2(!ArchiveBrowserHost::helperPath().isEmpty(), "the helper was not built");
}

// The page is shown, the engine runs in the helper and its processes are
// the helper's; released, the helper and all of them are gone, and the
// engine was never in this process.
void TestArchiveHelper::engineStaysOutOfTheProgram()
{
    Tab tab;
    QVERIFY(tab.site.isRunning());
    QCOMPARE(showAndLoad(tab), QString());
    QCOMPARE(tab.host()->url().path(), QStringLiteral("/archive.php"));
    const qint64 helper = tab.host()->helperProcessId();
    QVERIFY(processAlive(helper));
    QVERIFY(mapsOf(helper).contains("libQt6WebEngineCore"));
    QVERIFY(!mapsOf(::getpid()).contains("libQt6WebEngine"));
    QCOMPARE(browserChildren(), QList<qint64>({ helper }));
    QCOMPARE(programOf(helper), QStringLiteral("lumora-archive-browser"));
    const QList<qint64> engine = childrenOf(helper);
    QVERIFY(!engine.isEmpty());

    const QPointer<QWidget> browser = tab.view.browser();
    tab.view.hide();
    tab.view.releaseBrowser();
    QVERIFY(browser.isNull());
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(helper), scaledMs(10000));
    for (qint64 pid : engine)
        QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid), scaledMs(10000));
    QTRY_VERIFY_WITH_TIMEOUT(browserChildren().isEmpty(), scaledMs(10000));
    QVERIFY(!mapsOf(::getpid()).contains("libQt6WebEngine"));
}

// The page's window fills the tab's, and follows the splitter and the
// window's size.
void TestArchiveHelper::pageFollowsTheTabsSize()
{
    Tab tab;
    QCOMPARE(showAndLoad(tab), QString());
    auto *embedder = tab.view.findChild<QWidget *>(QStringLiteral("ArchivePageWindow"));
    QVERIFY(embedder);
    const xcb_window_t page = childWindows(tab.tabWindow()).value(0);
    const auto nativeSize = [&] { return embedder->size() * embedder->devicePixelRatioF(); };
    QTRY_COMPARE_WITH_TIMEOUT(windowSize(page), nativeSize(), scaledMs(5000));

    const QSize before = embedder->size();
    tab.view.Splitter1()->setSizes({ 200, tab.view.height() - 200 });
    tab.view.resize(700, 500);
    QTRY_VERIFY_WITH_TIMEOUT(embedder->size() != before, scaledMs(5000));
    QTRY_COMPARE_WITH_TIMEOUT(windowSize(page), nativeSize(), scaledMs(5000));
}

void TestArchiveHelper::keyboardCrossesIntoThePage_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("backTo");
    // Tab from the button enters the page at its first link; Tab past its
    // last link leaves it for the tab's first control.
    QTest::newRow("Tab") << QStringLiteral("Tab") << QStringLiteral("Button3")
                         << QStringLiteral("ComboBox1");
    // Shift+Tab from the list enters the page at its last link, and leaves
    // it past its first for the button.
    QTest::newRow("Shift+Tab") << QStringLiteral("shift+Tab") << QStringLiteral("ComboBox1")
                               << QStringLiteral("Button3");
}

// The keyboard crosses into the page and out of it as between the tab's
// own controls: the page's links take it in turn, then the tab's controls
// have it again. The window's own shortcuts work while the page has it.
void TestArchiveHelper::keyboardCrossesIntoThePage()
{
    QFETCH(QString, key);
    QFETCH(QString, from);
    QFETCH(QString, backTo);
    Tab tab;
    QShortcut shortcut(QKeySequence(Qt::CTRL | Qt::Key_F12), &tab.view);
    QSignalSpy shortcutUsed(&shortcut, &QShortcut::activated);
    QCOMPARE(showAndLoad(tab), QString());
    auto *start = tab.view.findChild<QWidget *>(from);
    auto *page = tab.view.findChild<QWidget *>(QStringLiteral("ArchivePageWindow"));
    auto *end = tab.view.findChild<QWidget *>(backTo);
    start->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), start);

    pressKey(key);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), page, scaledMs(5000));
    pressKey(QStringLiteral("ctrl+F12"));
    QTRY_COMPARE_WITH_TIMEOUT(shortcutUsed.count(), 1, scaledMs(5000));
    QCOMPARE(QApplication::focusWidget(), page);
    // The page's four links take the keyboard in turn (the first key gave
    // it the first, or the last); the fourth key more leaves the page.
    int keys = 0;
    while (QApplication::focusWidget() == page && keys < 12) {
        pressKey(key);
        ++keys;
        if (!QTest::qWaitFor([&] { return QApplication::focusWidget() != page; }, scaledMs(1000)))
            continue;
    }
    QCOMPARE(QApplication::focusWidget(), end);
    QCOMPARE(keys, 4);
    // The keyboard stayed with the program's window throughout.
    QCOMPARE(inputFocus(), xcb_window_t(tab.view.window()->winId()));
}

void TestArchiveHelper::helperLost_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("notice");
    const QString ended = QStringLiteral(
        "Az archív oldalt megjelenítő folyamat leállt. A „Letöltés” gomb újra betölti az oldalt.");
    QTest::newRow("killed") << int(SIGKILL) << ended;
    QTest::newRow("ended") << int(SIGTERM) << ended;
    QTest::newRow("hangs") << int(SIGSTOP)
                           << QStringLiteral("Az archív oldalt megjelenítő folyamat nem válaszolt, "
                                             "ezért a program leállította. A „Letöltés” gomb újra "
                                             "betölti az oldalt.");
}

// The helper is killed, ends or stops answering while the tab shows its
// page: the program goes on answering throughout, the tab says so, and
// "Letöltés" starts a new helper that shows the page again.
void TestArchiveHelper::helperLost()
{
    QFETCH(int, signal);
    QFETCH(QString, notice);
    qputenv("LUMORA_ARCHIVE_HANG_MS", QByteArray::number(scaledMs(5000)));
    Tab tab;
    QCOMPARE(showAndLoad(tab), QString());
    const qint64 helper = tab.host()->helperProcessId();
    QSignalSpy stopped(tab.host(), &ArchiveBrowserHost::helperStopped);

    // The window's own timer keeps its pace while the helper goes.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer tick;
    tick.setInterval(20);
    QObject::connect(
        &tick, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    sinceTick.start();
    tick.start();
    QVERIFY(::kill(pid_t(helper), signal) == 0);
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, scaledMs(30000));
    tick.stop();
    QVERIFY2(longestGap < scaledMs(500), qPrintable(QString::number(longestGap)));

    QCOMPARE(tab.host()->notice(), notice);
    auto *label = tab.view.findChild<QLabel *>(QStringLiteral("ArchiveBrowserNotice"));
    QVERIFY(label && label->isVisible());
    QCOMPARE(label->text(), notice);
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(helper), scaledMs(10000));
    QCOMPARE(tab.host()->helperProcessId(), 0);

    // "Letöltés" brings a new helper and the page.
    QSignalSpy loads(tab.host(), &ArchiveBrowserHost::loadFinished);
    QTest::mouseClick(tab.view.Button3(), Qt::LeftButton);
    QVERIFY(tab.failures.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(loads.count(), 1, scaledMs(kLoadTimeoutMs));
    QVERIFY(loads.first().first().toBool());
    QVERIFY(processAlive(tab.host()->helperProcessId()));
    QVERIFY(tab.host()->helperProcessId() != helper);
    QVERIFY(tab.host()->notice().isEmpty());
    QTRY_VERIFY(!label->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(childWindows(tab.tabWindow()).size(), 1, scaledMs(10000));
    qunsetenv("LUMORA_ARCHIVE_HANG_MS");
}

QTEST_MAIN(TestArchiveHelper)

#include "test_archivehelper.moc"
