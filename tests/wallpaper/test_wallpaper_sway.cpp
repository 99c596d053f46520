#include "pictures/bmpwriter.h"
#include "pictures/picturefiles.h"
#include "support/desktopsession.h"
#include "support/timing.h"
#include "wallpaper/wallpaper_session.h"
#include "wallpaper/wallpaper_sway.h"

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <wordexp.h>

using namespace lumora;
using namespace lumora::test;

// The sway back end on a real headless sway: what shows is read from the
// command line of the swaybg that sway runs, and from the screen's pixels.
class TestWallpaperSway : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseArguments_data();
    void parseArguments();
    void fileArgument_data();
    void fileArgument();

    void initTestCase();
    void init();
    void showsTheMapAndGivesBackTheUsersOwn();
    void usersNewChoiceSurvives();
    void bareBackgroundComesBack();
    void fileNameIsNoCommand();
    void forgedModeIsNoCommand_data();
    void forgedModeIsNoCommand();
    void otherCompositorsSwaybg();

private:
    QString swaybgLine() const;
    bool waitForSwaybg(const QString &fragment) const;
    QByteArray pixel(int x, int y) const;
    QString writeBitmap(const QString &folder, uchar r, uchar g, uchar b) const;
    void userBackground(const QString &command);

    std::unique_ptr<DesktopSession> m_session;
    QTemporaryDir m_dir;
    QString m_maps;
};

void TestWallpaperSway::parseArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("parts"); // output|image|mode|color
    const auto split
        = [](const char *text) { return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts); };
    QTest::newRow("as sway starts it")
        << split("-o HEADLESS-1 -i /a/x.png -m fit -o * -i /a/y.png -m fill")
        << QStringList { "*|/a/y.png|fill|", "HEADLESS-1|/a/x.png|fit|" };
    QTest::newRow("colour only") << split("-o HEADLESS-1 -c #336699")
                                 << QStringList { "HEADLESS-1|||#336699" };
    QTest::newRow("before any output: all of them")
        << split("-i /w.jpg -m center -c #000000") << QStringList { "*|/w.jpg|center|#000000" };
    QTest::newRow("long options, an output named twice") << split(
        "--output DP-1 --image /1.png --output DP-2 --color #111111 --output DP-1 "
        "--mode tile") << QStringList { "DP-1|/1.png|tile|", "DP-2|||#111111" };
    QTest::newRow("nothing") << QStringList() << QStringList();
    // A swaybg started by the user's own scripts may carry any text as its
    // mode: only swaybg's own modes are taken.
    QTest::newRow("a forged mode is none") << QStringList { "-o", "*", "-i", "/w.jpg", "-m",
        "fill; exec touch /tmp/x" } << QStringList { "*|/w.jpg||" };
    QTest::newRow("a mode in other letters is none")
        << split("-i /w.jpg -m FILL -o DP-1 -c #000000 -m solid_color")
        << QStringList { "*|/w.jpg||", "DP-1||solid_color|#000000" };
}

void TestWallpaperSway::parseArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, parts);
    QStringList got;
    for (const SwaybgOutput &part : parseSwaybgArguments(arguments))
        got << part.output + u'|' + part.image + u'|' + part.mode + u'|' + part.color;
    QCOMPARE(got, parts);
}

// sway takes the quoted argument whole and expands it with wordexp(3): the
// same expansion here (commands refused) gives back exactly the file name.
void TestWallpaperSway::fileArgument_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << "/home/anna/.local/share/x/wallpaper-a.bmp";
    QTest::newRow("blank") << "/home/anna/Kovrin Software/a.bmp";
    QTest::newRow("shell") << "/x/$(rm -rf ~)`id`;*";
    QTest::newRow("quotes, variables, tilde, glob")
        << "/x/maps $HOME ${PATH} 'x\" ~* ?[a]{b,c}\\\\ #!&|<>=%@^+:,";
    QTest::newRow("accented letters stay") << "/home/éva/Képek/a.bmp";
}

void TestWallpaperSway::fileArgument()
{
    QFETCH(QString, path);
    const QString argument = swayFileArgument(path);
    QVERIFY2(argument.size() >= 2 && argument.startsWith(u'"') && argument.endsWith(u'"'),
        qPrintable(argument));
    wordexp_t words {};
    const int result = ::wordexp(
        argument.mid(1, argument.size() - 2).toUtf8().constData(), &words, WRDE_NOCMD | WRDE_UNDEF);
    QStringList expanded;
    if (result == 0) {
        for (size_t i = 0; i < words.we_wordc; ++i)
            expanded << QString::fromUtf8(words.we_wordv[i]);
        ::wordfree(&words);
    }
    QCOMPARE(result, 0);
    QCOMPARE(expanded, QStringList { path });
}

void TestWallpaperSway::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_session = std::make_unique<DesktopSession>(
        DesktopSession::Kind::SwayWaybar, DesktopSession::TrayHost::Later);
    QVERIFY2(m_session->isUp(), qPrintable(m_session->failure()));
    // This process is a program of the session.
    const QHash<QString, QString> variables = m_session->variables();
    for (auto it = variables.begin(); it != variables.end(); ++it) {
        if (it.value().isEmpty())
            qunsetenv(it.key().toLocal8Bit().constData());
        else
            qputenv(it.key().toLocal8Bit().constData(), it.value().toLocal8Bit());
    }
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("state"))));
    QCOMPARE(
        detectWallpaperDesktop(QProcessEnvironment::systemEnvironment()), WallpaperDesktop::Sway);
    m_maps = m_dir.filePath(QStringLiteral("maps"));
    QVERIFY(QDir().mkpath(m_maps));
}

// The user's own background: a picture filling the screen.
void TestWallpaperSway::init()
{
    QDir(m_dir.filePath(QStringLiteral("state"))).removeRecursively();
    // Not the session's own background (336699): the pixels tell them apart.
    const QString own = writeBitmap(m_dir.filePath(QStringLiteral("own")), 0xe0, 0xc0, 0x30);
    userBackground(QStringLiteral("output * bg ") + own + QStringLiteral(" fit"));
    QVERIFY(waitForSwaybg(own + QStringLiteral(" -m fit")));
}

QString TestWallpaperSway::swaybgLine() const
{
    const QList<SwaybgProcess> processes = sessionSwaybgProcesses();
    return processes.isEmpty() ? QString() : processes.last().arguments.join(u' ');
}

bool TestWallpaperSway::waitForSwaybg(const QString &fragment) const
{
    QDeadlineTimer deadline(scaledMs(10000));
    while (!swaybgLine().contains(fragment)) {
        if (deadline.hasExpired()) {
            qWarning(
                "swaybg shows \"%s\", not \"%s\"", qPrintable(swaybgLine()), qPrintable(fragment));
            return false;
        }
        QTest::qWait(50);
    }
    return true;
}

// One pixel of the screen as "rrggbb", through grim (PPM: the last 3 bytes).
QByteArray TestWallpaperSway::pixel(int x, int y) const
{
    const QByteArray ppm = m_session->run(QStringLiteral("grim"),
        { QStringLiteral("-t"), QStringLiteral("ppm"), QStringLiteral("-g"),
            QStringLiteral("%1,%2 1x1").arg(x).arg(y), QStringLiteral("-") });
    return ppm.size() < 3 ? QByteArray("(grim failed)") : ppm.right(3).toHex();
}

QString TestWallpaperSway::writeBitmap(const QString &folder, uchar r, uchar g, uchar b) const
{
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/tmp.bmp");
    writeBmpFile(path, makeFlatPicture(64, 36, r, g, b));
    return path;
}

void TestWallpaperSway::userBackground(const QString &command)
{
    QVERIFY(m_session->run(QStringLiteral("swaymsg"), { command }).contains("\"success\": true"));
}

void TestWallpaperSway::showsTheMapAndGivesBackTheUsersOwn()
{
    const QString own
        = QDir(m_dir.filePath(QStringLiteral("own"))).filePath(QStringLiteral("tmp.bmp"));
    QTRY_COMPARE_WITH_TIMEOUT(pixel(640, 360), QByteArray("e0c030"), scaledMs(10000));

    const std::unique_ptr<WallpaperSetter> setter = createSessionWallpaperSetter();
    setter->setWallpaper(writeBitmap(m_maps, 0xcc, 0x22, 0x11));
    // The user's way of fitting the picture stays.
    QVERIFY(waitForSwaybg(m_maps + QStringLiteral("/wallpaper-a.bmp -m fit")));
    QTRY_COMPARE_WITH_TIMEOUT(pixel(640, 360), QByteArray("cc2211"), scaledMs(10000));

    setter->setWallpaper(writeBitmap(m_maps, 0x11, 0xcc, 0x22));
    QVERIFY(waitForSwaybg(m_maps + QStringLiteral("/wallpaper-b.bmp -m fit")));
    QTRY_COMPARE_WITH_TIMEOUT(pixel(640, 360), QByteArray("11cc22"), scaledMs(10000));

    restoreUserWallpaper();
    QVERIFY(waitForSwaybg(QStringLiteral("-o * -i ") + own + QStringLiteral(" -m fit")));
    QVERIFY(!swaybgLine().contains(QStringLiteral("wallpaper-")));
    QTRY_COMPARE_WITH_TIMEOUT(pixel(640, 360), QByteArray("e0c030"), scaledMs(10000));
    QVERIFY(!QFile::exists(wallpaperStateFile(wallpaperStateDir(), QStringLiteral("sway"))));
}

// A background the user sets while we run is remembered at the next change
// and comes back at the end.
void TestWallpaperSway::usersNewChoiceSurvives()
{
    const std::unique_ptr<WallpaperSetter> setter = createSessionWallpaperSetter();
    setter->setWallpaper(writeBitmap(m_maps, 0xcc, 0x22, 0x11));
    QVERIFY(waitForSwaybg(QStringLiteral("wallpaper-a.bmp")));
    const QString newer = writeBitmap(m_dir.filePath(QStringLiteral("newer")), 0x80, 0x80, 0x00);
    userBackground(QStringLiteral("output * bg ") + newer + QStringLiteral(" stretch"));
    QVERIFY(waitForSwaybg(newer + QStringLiteral(" -m stretch")));

    setter->setWallpaper(writeBitmap(m_maps, 0x11, 0xcc, 0x22));
    QVERIFY(waitForSwaybg(QStringLiteral("wallpaper-b.bmp -m stretch")));
    restoreUserWallpaper();
    QVERIFY(waitForSwaybg(QStringLiteral("-o * -i ") + newer + QStringLiteral(" -m stretch")));
    QTRY_COMPARE_WITH_TIMEOUT(pixel(640, 360), QByteArray("808000"), scaledMs(10000));
}

// A user with no picture (a plain colour, or sway's own grey) gets that back.
void TestWallpaperSway::bareBackgroundComesBack()
{
    userBackground(QStringLiteral("output * bg #204060 solid_color"));
    QVERIFY(waitForSwaybg(QStringLiteral("-o * -c #204060")));
    const std::unique_ptr<WallpaperSetter> setter = createSessionWallpaperSetter();
    setter->setWallpaper(writeBitmap(m_maps, 0xcc, 0x22, 0x11));
    // No picture of the user's to take the fitting from: sway's usual one.
    QVERIFY(waitForSwaybg(QStringLiteral("wallpaper-a.bmp -m fill")));
    QTRY_COMPARE_WITH_TIMEOUT(pixel(640, 360), QByteArray("cc2211"), scaledMs(10000));
    restoreUserWallpaper();
    QVERIFY(waitForSwaybg(QStringLiteral("-o * -c #204060")));
    QTRY_COMPARE_WITH_TIMEOUT(pixel(640, 360), QByteArray("204060"), scaledMs(10000));
}

// sway expands the file name as a shell word: a folder named like a command
// is shown, and nothing is run.
void TestWallpaperSway::fileNameIsNoCommand()
{
    const QString trap = m_dir.filePath(QStringLiteral("ran"));
    const QString folder
        = m_dir.filePath(QStringLiteral("maps $(touch %1) `touch %1`; 'x\" ~*").arg(trap));
    const std::unique_ptr<WallpaperSetter> setter = createSessionWallpaperSetter();
    setter->setWallpaper(writeBitmap(folder, 0xcc, 0x22, 0x11));
    QVERIFY(waitForSwaybg(folder + QStringLiteral("/wallpaper-a.bmp")));
    QTRY_COMPARE_WITH_TIMEOUT(pixel(640, 360), QByteArray("cc2211"), scaledMs(10000));
    QVERIFY(!QFile::exists(trap));
    restoreUserWallpaper();
    QVERIFY(waitForSwaybg(QStringLiteral("own/tmp.bmp -m fit")));
}

void TestWallpaperSway::forgedModeIsNoCommand_data()
{
    QTest::addColumn<QString>("mode"); // as the memory of the user's background holds it
    QTest::newRow("a command after the mode") << QStringLiteral("fit; exec touch {trap}");
    QTest::newRow("a command in a second line") << QStringLiteral("fit\nexec touch {trap}");
    QTest::newRow("a shell word") << QStringLiteral("$(touch {trap})");
}

// The memory of the user's background is a file in the user's folder; a
// mode in it that is none of swaybg's runs nothing when the background is
// given back: the picture comes back with sway's own fitting.
void TestWallpaperSway::forgedModeIsNoCommand()
{
    QFETCH(QString, mode);
    const QString trap = m_dir.filePath(QStringLiteral("forged-ran"));
    QFile::remove(trap);
    mode.replace(QStringLiteral("{trap}"), trap);
    SwayDesktop desktop;
    QVERIFY(desktop.current().has_value());
    const QString ours = writeBitmap(m_maps, 0xcc, 0x22, 0x11);
    desktop.show(ours);
    QVERIFY(waitForSwaybg(ours));
    const QString own = m_dir.filePath(QStringLiteral("own/tmp.bmp"));
    const QJsonObject saved { { QStringLiteral("*"),
        QJsonObject { { QStringLiteral("image"), own }, { QStringLiteral("mode"), mode },
            { QStringLiteral("color"), QString() } } } };
    QVERIFY(desktop.restore(saved, { ours }));
    QVERIFY(waitForSwaybg(QStringLiteral("-o * -i ") + own + QStringLiteral(" -m stretch")));
    // sway starts the commands it is given in turn: once a marker started
    // after them has run, a command smuggled in before it would have too.
    const QString marker = m_dir.filePath(QStringLiteral("marker-ran"));
    QFile::remove(marker);
    userBackground(QStringLiteral("exec touch ") + marker);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), scaledMs(10000));
    QVERIFY2(!QFile::exists(trap), qPrintable(mode));
}

// A wlroots compositor that leaves the background to a swaybg the user's
// session starts (sway, with its own swaybg ended, stands in for one): ours
// replaces the user's while we run, and the user's comes back as it was.
void TestWallpaperSway::otherCompositorsSwaybg()
{
    // sway's own swaybg goes. A colour nothing else shows makes sway start
    // one more, its last: once that one runs alone no other is on its way
    // (sway lets go of the earlier ones), and ended it is not started again.
    userBackground(QStringLiteral("output * bg #010203 solid_color"));
    QVERIFY(waitForSwaybg(QStringLiteral("-c #010203")));
    QTRY_COMPARE_WITH_TIMEOUT(sessionSwaybgProcesses().size(), 1, scaledMs(10000));
    ::kill(pid_t(sessionSwaybgProcesses().constFirst().pid), SIGTERM);
    QTRY_VERIFY2_WITH_TIMEOUT(
        sessionSwaybgProcesses().isEmpty(), qPrintable(swaybgLine()), scaledMs(10000));
    const QString own = m_dir.filePath(QStringLiteral("own/tmp.bmp"));
    qint64 users = 0;
    QVERIFY(QProcess::startDetached(QStringLiteral("swaybg"),
        { QStringLiteral("-i"), own, QStringLiteral("-m"), QStringLiteral("fit") }, QString(),
        &users));
    QVERIFY(waitForSwaybg(QStringLiteral("-i ") + own + QStringLiteral(" -m fit")));
    QTRY_COMPARE_WITH_TIMEOUT(pixel(640, 360), QByteArray("e0c030"), scaledMs(10000));

    const std::unique_ptr<WallpaperSetter> setter
        = createWallpaperSetter(WallpaperDesktop::Wlroots);
    setter->setWallpaper(writeBitmap(m_maps, 0xcc, 0x22, 0x11));
    QVERIFY(waitForSwaybg(m_maps + QStringLiteral("/wallpaper-a.bmp -m fit")));
    QTRY_COMPARE_WITH_TIMEOUT(sessionSwaybgProcesses().size(), 1, scaledMs(10000));
    QTRY_COMPARE_WITH_TIMEOUT(pixel(640, 360), QByteArray("cc2211"), scaledMs(10000));
    setter->setWallpaper(writeBitmap(m_maps, 0x11, 0xcc, 0x22));
    QVERIFY(waitForSwaybg(QStringLiteral("wallpaper-b.bmp -m fit")));
    QTRY_COMPARE_WITH_TIMEOUT(sessionSwaybgProcesses().size(), 1, scaledMs(10000));
    QTRY_COMPARE_WITH_TIMEOUT(pixel(640, 360), QByteArray("11cc22"), scaledMs(10000));

    restoreUserWallpaper();
    QVERIFY(waitForSwaybg(QStringLiteral("-i ") + own + QStringLiteral(" -m fit")));
    QTRY_COMPARE_WITH_TIMEOUT(sessionSwaybgProcesses().size(), 1, scaledMs(10000));
    QTRY_COMPARE_WITH_TIMEOUT(pixel(640, 360), QByteArray("e0c030"), scaledMs(10000));
    for (const SwaybgProcess &process : sessionSwaybgProcesses())
        ::kill(pid_t(process.pid), SIGTERM);
}

QTEST_GUILESS_MAIN(TestWallpaperSway)
#include "test_wallpaper_sway.moc"
