// The archive's browser at rest: a minute after the user leaves the archive
// tab, its browser (view, page, renderer) is given back; coming back within
// the minute keeps it; coming back after it brings the same page again in a
// new browser. The minute is read from the real timer, then shortened so the
// test does not wait it out.
#include "archive/archiveview.h"
#include "formharness.h"
#include "shell/tabcontrol.h"
#include "support/timing.h"

#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace lumora;
using namespace lumora::test;

class TestArchiveRest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void browserAtRest_data();
    void browserAtRest();

private:
    QList<QByteArray> archiveRequests() const;

    std::unique_ptr<DemoSite> m_site;
};

void TestArchiveRest::initTestCase()
{
    m_site = std::make_unique<DemoSite>();
    QVERIFY(m_site->isRunning());
}

QList<QByteArray> TestArchiveRest::archiveRequests() const
{
    QList<QByteArray> pages;
    for (const auto &request : m_site->requests())
        if (request.target.startsWith("/archive.php?varos="))
            pages << request.target;
    return pages;
}

void TestArchiveRest::browserAtRest_data()
{
    QTest::addColumn<bool>("minutePasses");
    QTest::newRow("back within the minute") << false;
    QTest::newRow("back after the minute") << true;
}

void TestArchiveRest::browserAtRest()
{
    QFETCH(bool, minutePasses);
    FormHarness harness(m_site->localhostUrl(), m_site->serverAddress());
    TForm1 &window = harness.create();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY_WITH_TIMEOUT(window.LastRefreshTime > 0, scaledMs(20000));
    m_site->clearLog();

    // The archive tab opened and its page asked for with the button.
    QTest::mouseClick(window.TabControl1->tabButton(3), Qt::LeftButton);
    ArchiveView *archive = window.archiveView();
    auto *button = archive->findChild<QPushButton *>(QStringLiteral("Button3"));
    QVERIFY(button);
    QTRY_VERIFY_WITH_TIMEOUT(button->isVisible() && button->isEnabled(), scaledMs(10000));
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(archiveRequests().size(), 1, scaledMs(60000));
    const QPointer<QWidget> browser = archive->browser();
    QVERIFY(browser);
    QTRY_VERIFY_WITH_TIMEOUT(
        browser->property("url").toUrl().path() == u"/archive.php", scaledMs(30000));
    const QUrl page = browser->property("url").toUrl();
    QVERIFY2(harness.boxes.errors.isEmpty(), qPrintable(harness.boxes.errors.join(u'\n')));

    // Left for the heat map: the minute starts.
    auto *rest = window.findChild<QTimer *>(QStringLiteral("ArchiveRest"));
    QVERIFY(rest);
    QTest::mouseClick(window.TabControl1->tabButton(0), Qt::LeftButton);
    QVERIFY(rest->isActive());
    QCOMPARE(rest->interval(), 60000);
    QVERIFY(rest->isSingleShot());

    if (minutePasses) {
        rest->start(10);
        QTRY_VERIFY_WITH_TIMEOUT(!archive->browser(), scaledMs(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!browser, scaledMs(5000)); // the view itself is gone
        QVERIFY(archive->findChild<QWidget *>(QStringLiteral("CppWebBrowser2Placeholder")));
    }

    // Back on the archive tab.
    QTest::mouseClick(window.TabControl1->tabButton(3), Qt::LeftButton);
    QVERIFY(!rest->isActive());
    if (minutePasses) {
        // A new browser on the same page (from the site or the engine's cache).
        QVERIFY(archive->browser());
        QTRY_COMPARE_WITH_TIMEOUT(
            archive->browser()->property("url").toUrl(), page, scaledMs(30000));
    } else {
        QCOMPARE(archive->browser(), browser.data());
    }
}

QTEST_MAIN(TestArchiveRest)
#include "test_archiverest.moc"
