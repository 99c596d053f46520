// scripts/run.sh as a new user meets it: no display and a home folder the
// program has never seen, so the first start greets with a box. The run
// answers it and leaves a picture of the screen and one of each of the six
// tabs; the three map tabs show their maps.
#include "support/testpaths.h"
#include "support/timing.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace lumora::test;

namespace {

// Distinct colours in the middle of a picture, where a tab shows its page.
int coloursInTheMiddle(const QImage &picture)
{
    const QRect middle(
        picture.width() / 4, picture.height() / 4, picture.width() / 2, picture.height() / 2);
    QSet<QRgb> colours;
    for (int y = middle.top(); y <= middle.bottom(); y += 2)
        for (int x = middle.left(); x <= middle.right(); x += 2)
            colours.insert(picture.pixel(x, y));
    return int(colours.size());
}

} // namespace

class TestRunCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void headlessFirstStart();
};

void TestRunCommand::headlessFirstStart()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString shots = dir.filePath(QStringLiteral("screenshots"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("home"))));

    // A machine without a display or a desktop session, a user without settings.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME",
             "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "LUMORA_STORE", "QT_QPA_PLATFORM",
             "LUMORA_BASE_URL", "LUMORA_SERVER_ADDRESS", "LUMORA_REFERER" })
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("LUMORA_SCREENSHOTS"), shots);
    QVERIFY(env.contains(QStringLiteral("LUMORA_BUILD_DIR")));

    QProcess run;
    run.setProcessEnvironment(env);
    run.start(sourceDir() + QStringLiteral("/scripts/run.sh"), {});
    QVERIFY2(run.waitForStarted(scaledMs(10000)), qPrintable(run.errorString()));

    // It builds nothing new here (the suite built the program), then runs.
    QByteArray out;
    QByteArray err;
    const QDeadlineTimer deadline(scaledMs(240000));
    while (!out.contains("Screenshots of the screen and of every tab:") && !deadline.hasExpired()
        && run.state() == QProcess::Running) {
        run.waitForReadyRead(500);
        out += run.readAllStandardOutput();
        err += run.readAllStandardError();
    }
    const bool finished = out.contains("Screenshots of the screen and of every tab:");
    // Ctrl+C as the user ends it; everything it started goes with it.
    if (run.state() == QProcess::Running)
        ::kill(pid_t(run.processId()), SIGINT);
    QVERIFY(run.waitForFinished(scaledMs(30000)));
    out += run.readAllStandardOutput();
    err += run.readAllStandardError();
    qInfo("run.sh said:\n%s\nand on its error output:\n%s", out.constData(), err.constData());
    QVERIFY2(finished, "run.sh did not finish its screenshots");

    // The first start's greeting was answered, and nothing alarming was said.
    QVERIFY(out.contains("Answered the program's box"));
    QVERIFY2(!err.contains("XDG_RUNTIME_DIR") && !out.contains("XDG_RUNTIME_DIR"), err.constData());
    QVERIFY2(!err.contains("run.sh:"), err.constData());

    QList<QImage> tabs;
    for (int tab = 1; tab <= 6; ++tab) {
        const QImage picture(QStringLiteral("%1/tab%2.png").arg(shots).arg(tab));
        QVERIFY2(!picture.isNull(), qPrintable(QStringLiteral("no picture of tab %1").arg(tab)));
        tabs.append(picture);
    }
    // Six different pictures, one per tab.
    for (int a = 0; a < tabs.size(); ++a)
        for (int b = a + 1; b < tabs.size(); ++b)
            QVERIFY2(tabs[a] != tabs[b],
                qPrintable(QStringLiteral("tab %1 looks like tab %2").arg(a + 1).arg(b + 1)));
    // The map tabs show a map (hundreds of colours), not the loading caption
    // on a plain page.
    for (int tab = 0; tab < 3; ++tab) {
        const int colours = coloursInTheMiddle(tabs[tab]);
        QVERIFY2(colours >= 200,
            qPrintable(QStringLiteral("tab %1 has %2 colours").arg(tab + 1).arg(colours)));
    }
    // The screen shows the window with its map.
    const QImage screen(shots + QStringLiteral("/screen.png"));
    QVERIFY(!screen.isNull());
    QVERIFY(coloursInTheMiddle(screen) >= 200);
}

QTEST_GUILESS_MAIN(TestRunCommand)
#include "test_runcommand.moc"
