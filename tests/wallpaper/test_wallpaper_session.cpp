/*
 * Checks the choice of a desktop from environment variables, the helpers for quoted values and
 * file names, and the cycle of remembering, showing and restoring a wallpaper. In that cycle a
 * setter asks the desktop for its settings, saves them to a state file and shows a copy of the
 * bitmap; a later restore hands the settings back and removes the file. An in-memory desktop
 * shares its state with the test through a shared pointer, while the Xfce back end runs against a
 * shell script on PATH. init() gives each test a fresh directory and profile.
 */
#include "pictures/picturefiles.h"
#include "wallpaper/wallpaper_gnome.h"
#include "wallpaper/wallpaper_profile.h"
#include "wallpaper/wallpaper_session.h"
#include "wallpaper/wallpaper_xfce.h"

#include "base/failure.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using namespace lumora;
using namespace lumora::test;

// QFETCH and the test table carry values in a QVariant, which needs the enum registered. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(lumora::WallpaperDesktop)

namespace {

// A desktop that keeps one wallpaper setting in memory.
struct FakeProfile
{
    // What the desktop shows right now: show() overwrites it, restore() may, and a test assigns it
    // directly to play a user picking a new picture.
    QString image = QStringLiteral("/home/user/mountains.jpg");
    // When false, current() gives nothing and restore() reports failure. show() does not look at
    // it, so a call made to an absent desktop would still be recorded in shown.
    bool reachable = true;
    int currentCalls = 0;
    QStringList shown;
    // Gets an entry whenever restore() reaches the desktop, even if the picture is then left as
    // the user chose it.
    QList<QJsonObject> restoredFrom;
};

// The setter and the restorer own their desktop objects, so the state lives in a shared profile:
// the test can read it after they are gone, and several desktops can stand for the same one.
class FakeDesktop : public ProfileDesktop
{
public:
    explicit FakeDesktop(std::shared_ptr<FakeProfile> profile)
        : m_profile(std::move(profile))
    {
    }
    QString id() const override { return QStringLiteral("fake"); }
    std::optional<QJsonObject> current() override
    {
        // Counted before the reachability check, so a failed question counts as well.
        ++m_profile->currentCalls;
        if (!m_profile->reachable)
            return std::nullopt;
        return QJsonObject { { QStringLiteral("image"), m_profile->image } };
    }
    void show(const QString &imagePath) override
    {
        m_profile->shown << imagePath;
        m_profile->image = imagePath;
    }
    // The result tells whether the desktop could be reached, not whether the picture changed. With
    // wallpaper-a.bmp showing, the saved picture comes back; with the user's holiday photo
    // showing, the photo stays and the result is still true, so the memory can be dropped.
    bool restore(const QJsonObject &saved, const QStringList &ourFiles) override
    {
        if (!m_profile->reachable)
            return false;
        m_profile->restoredFrom << saved;
        if (namesOneOf(m_profile->image, ourFiles))
            m_profile->image = saved.value(QStringLiteral("image")).toString();
        return true;
    }

private:
    std::shared_ptr<FakeProfile> m_profile;
};

// Stands in for xfconf-query: one file per property of the channel.
// (plain literals: moc cannot read a raw string holding "#" lines)
const char kFakeXfconf[]
    = "#!/bin/sh\n"
      "store=\"$FAKE_XFCONF_DIR\"\n"
      "echo \"$*\" >> \"$store/calls\"\n"
      "channel= property= value= list= set=\n"
      "while [ $# -gt 0 ]; do\n"
      "  case \"$1\" in\n"
      "    -c) channel=$2; shift 2 ;;\n"
      "    -l) list=1; shift ;;\n"
      "    -p) property=$2; shift 2 ;;\n"
      "    -s) value=$2; set=1; shift 2 ;;\n"
      "    *) exit 2 ;;\n"
      "  esac\n"
      "done\n"
      "[ \"$channel\" = xfce4-desktop ] || exit 1\n"
      "if [ -n \"$list\" ]; then\n"
      "  ls \"$store/props\" | sed 's#%#/#g'\n"
      "  exit 0\n"
      "fi\n"
      "file=\"$store/props/$(echo \"$property\" | sed 's#/#%#g')\"\n"
      "[ -f \"$file\" ] || { echo \"Property \\\"$property\\\" does not exist\" >&2; exit 1; }\n"
      "if [ -n \"$set\" ]; then printf '%s' \"$value\" > \"$file\"; else cat \"$file\"; echo; fi\n";

// What `work` writes to stderr (fd 2), which is kept from the test's own output.
template<typename Work> QByteArray capturedStderr(Work work)
{
    QTemporaryFile file;
    // Without a file to write to, the work is not run and the result is empty.
    if (!file.open())
        return {};
    // Text buffered earlier is pushed out first, or it would land in the captured file.
    std::fflush(stderr);
    // A second descriptor keeps the real stderr open while fd 2 points at the file, so it can be
    // put back afterwards.
    const int saved = ::dup(2);
    ::dup2(file.handle(), 2);
    work();
    // Flushed while fd 2 still points at the file, so that buffered output of the work is captured
    // too.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    // fd 2 was a duplicate sharing the file's offset, which the writes moved to the end; reading
    // has to start from the beginning again.
    file.seek(0);
    return file.readAll();
}

} // namespace

// QtTest runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row, with init() before each run.
class TestWallpaperSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void detect_data();
    void detect();
    void gvariantText_data();
    void gvariantText();
    void namesOurFiles_data();
    void namesOurFiles();

    void init();
    void firstChangeRemembersUsersWallpaper();
    void alternatesFileNames();
    void earlierMemoryWins();
    void unreachableDesktopIsLeftAlone();
    void restoreGivesBackAndForgets();
    void restoreKeepsMemoryWhenDesktopIsAway();
    void restoreRespectsUsersNewChoice();
    void usersNewChoiceSurvivesTheNextChange();
    void unreadableMemoryIsKeptAside_data();
    void unreadableMemoryIsKeptAside();
    void memoryWrittenDurably();

    void xfceEveryMonitorAndWorkspace();

private:
    QString writeBitmap(const QByteArray &content);
    ProfileWallpaperSetter makeSetter();

    // Held by pointer so that init() can replace it, which deletes the previous test's directory
    // along with its state files and pictures.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<FakeProfile> m_profile;
};

void TestWallpaperSession::detect_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<WallpaperDesktop>("desktop");
    // Wraps newRow so that a row reads as name, environment, expected desktop; the strings have
    // the form NAME=value and detect() splits them.
    const auto row = [](const char *name, QStringList env, WallpaperDesktop desktop) {
        QTest::newRow(name) << env << desktop;
    };
    using D = WallpaperDesktop;
    // DISPLAY is set in a Wayland session too when Xwayland runs, so it must not turn the answer
    // into plain X11.
    row("GNOME on Wayland",
        { "XDG_CURRENT_DESKTOP=GNOME", "XDG_SESSION_TYPE=wayland", "DISPLAY=:0" }, D::Gnome);
    row("GNOME on X11", { "XDG_CURRENT_DESKTOP=GNOME", "XDG_SESSION_TYPE=x11", "DISPLAY=:0" },
        D::Gnome);
    // XDG_CURRENT_DESKTOP is a colon-separated list, and here the known name is the second entry.
    row("Ubuntu", { "XDG_CURRENT_DESKTOP=ubuntu:GNOME" }, D::Gnome);
    row("GNOME Flashback", { "XDG_CURRENT_DESKTOP=GNOME-Flashback:GNOME" }, D::Gnome);
    row("Budgie", { "XDG_CURRENT_DESKTOP=Budgie:GNOME" }, D::Gnome);
    // Unity and Pantheon do not name GNOME in the variable, yet must be handled by the same back
    // end.
    row("Unity", { "XDG_CURRENT_DESKTOP=Unity" }, D::Gnome);
    row("Pantheon", { "XDG_CURRENT_DESKTOP=Pantheon" }, D::Gnome);
    row("Cinnamon", { "XDG_CURRENT_DESKTOP=X-Cinnamon" }, D::Cinnamon);
    row("MATE", { "XDG_CURRENT_DESKTOP=MATE", "XDG_SESSION_TYPE=x11" }, D::Mate);
    row("Plasma", { "XDG_CURRENT_DESKTOP=KDE", "XDG_SESSION_TYPE=wayland" }, D::Plasma);
    row("Xfce", { "XDG_CURRENT_DESKTOP=XFCE", "XDG_SESSION_TYPE=x11", "DISPLAY=:0" }, D::Xfce);
    // With XDG_CURRENT_DESKTOP unset, the session name decides, and it may carry a suffix such as
    // wayland or -xorg.
    row("only DESKTOP_SESSION", { "DESKTOP_SESSION=plasmawayland" }, D::Plasma);
    row("DESKTOP_SESSION gnome-xorg", { "DESKTOP_SESSION=gnome-xorg" }, D::Gnome);
    // The two variables disagree on purpose: XFCE must win over gnome.
    row("XDG_CURRENT_DESKTOP first", { "XDG_CURRENT_DESKTOP=XFCE", "DESKTOP_SESSION=gnome" },
        D::Xfce);
    // A desktop name without a back end of its own falls back to X11 when the session is an X11
    // one.
    row("i3 on X11", { "XDG_CURRENT_DESKTOP=i3", "XDG_SESSION_TYPE=x11", "DISPLAY=:0" }, D::X11);
    row("bare X, no session variables", { "DISPLAY=:1" }, D::X11);
    // Sway is told apart from the other wlroots compositors in the rows below.
    row("sway", { "XDG_CURRENT_DESKTOP=sway", "XDG_SESSION_TYPE=wayland", "DISPLAY=:0" }, D::Sway);
    row("river", { "XDG_CURRENT_DESKTOP=river", "XDG_SESSION_TYPE=wayland" }, D::Wlroots);
    row("Hyprland", { "XDG_CURRENT_DESKTOP=Hyprland", "XDG_SESSION_TYPE=wayland" }, D::Wlroots);
    row("labwc", { "XDG_CURRENT_DESKTOP=labwc:wlroots", "XDG_SESSION_TYPE=wayland" }, D::Wlroots);
    // No desktop name is given here, so the socket variable has to be enough to recognise sway.
    row("sway by its socket alone",
        { "SWAYSOCK=/run/user/1000/sway-ipc.1000.42.sock", "WAYLAND_DISPLAY=wayland-1" }, D::Sway);
    // DISPLAY alone would mean X11, as in the bare X row, but WAYLAND_DISPLAY beside it rules that
    // out, and nothing tells which compositor is running.
    row("Wayland without session type", { "WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0" }, D::None);
    row("no display at all", {}, D::None);
}

void TestWallpaperSession::detect()
{
    QFETCH(QStringList, environment);
    QFETCH(WallpaperDesktop, desktop);
    // Starts empty rather than from the system environment, so the desktop the tests run on cannot
    // influence the result.
    QProcessEnvironment env;
    // The name is the part before the first equals sign and the value is all that follows it, so
    // A=b=c would give A and b=c.
    for (const QString &entry : environment)
        env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    QCOMPARE(detectWallpaperDesktop(env), desktop);
}

void TestWallpaperSession::gvariantText_data()
{
    QTest::addColumn<QString>("printed");
    QTest::addColumn<QString>("value");
    QTest::newRow("file URL") << "'file:///usr/share/backgrounds/a.jpg'"
                              << "file:///usr/share/backgrounds/a.jpg";
    QTest::newRow("empty") << "''"
                           << "";
    QTest::newRow("apostrophe, printed in double quotes") << "\"file:///home/o'neil/x.png\""
                                                          << "file:///home/o'neil/x.png";
    // Once C++ has read the literal, the printed text is 'a\\b\'c'; unquoting it must give a\b'c.
    QTest::newRow("escapes") << "'a\\\\b\\'c'"
                             << "a\\b'c";
    QTest::newRow("accented") << "'/home/user/Képek/hőtérkép.jpg'"
                              << "/home/user/Képek/hőtérkép.jpg";
}

void TestWallpaperSession::gvariantText()
{
    QFETCH(QString, printed);
    QFETCH(QString, value);
    // The expected side is wrapped in an optional so that the empty row demands a present but
    // empty string, which differs from a failed parse.
    QCOMPARE(gvariantUnquote(printed), std::optional<QString>(value));
    // A round trip leaves open which kind of quote gvariantQuote picks; it matters just that the
    // value survives, including the apostrophe and the backslash.
    QCOMPARE(gvariantUnquote(gvariantQuote(value)), std::optional<QString>(value));
    QCOMPARE(gvariantUnquote(QStringLiteral("not quoted")), std::nullopt);
}

void TestWallpaperSession::namesOurFiles_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("ours");
    QTest::newRow("path") << "/data/maps/wallpaper-a.bmp" << true;
    QTest::newRow("file URL") << "file:///data/maps/wallpaper-b.bmp" << true;
    // Matches the entry under "/data/my maps" after %20 is decoded to a space, so a comparison of
    // raw text would miss it.
    QTest::newRow("encoded URL") << "file:///data/my%20maps/wallpaper-a.bmp" << true;
    QTest::newRow("someone else's") << "file:///usr/share/backgrounds/a.jpg" << false;
    // A desktop with no picture set may report an empty value, which must not pass for one of our
    // files.
    QTest::newRow("empty") << "" << false;
}

void TestWallpaperSession::namesOurFiles()
{
    QFETCH(QString, value);
    QFETCH(bool, ours);
    const QStringList files = { QStringLiteral("/data/maps/wallpaper-a.bmp"),
        QStringLiteral("/data/maps/wallpaper-b.bmp"),
        QStringLiteral("/data/my maps/wallpaper-a.bmp") };
    QCOMPARE(namesOneOf(value, files), ours);
}

// Replacing the profile as well as the directory means that counters, shown pictures and
// reachability start from their defaults.
void TestWallpaperSession::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_profile = std::make_shared<FakeProfile>();
}

// Reuses one temporary name, as the setter puts the content under a lasting name next to it. An
// empty path means that the write failed.
QString TestWallpaperSession::writeBitmap(const QByteArray &content)
{
    const QString path = m_dir->filePath(QStringLiteral("maps/tmp.bmp"));
    QDir().mkpath(m_dir->filePath(QStringLiteral("maps")));
    return writeAll(path, content) ? path : QString();
}

// Each setter gets a new FakeDesktop on the shared profile. The state directory is not created
// here, so the first save has to create it.
ProfileWallpaperSetter TestWallpaperSession::makeSetter()
{
    return ProfileWallpaperSetter(
        std::make_unique<FakeDesktop>(m_profile), m_dir->filePath(QStringLiteral("state")));
}

void TestWallpaperSession::firstChangeRemembersUsersWallpaper()
{
    ProfileWallpaperSetter setter = makeSetter();
    setter.setWallpaper(writeBitmap("first map"));

    const QString copy = m_dir->filePath(QStringLiteral("maps/wallpaper-a.bmp"));
    // The desktop is given the copy's path and not maps/tmp.bmp, which the next bitmap overwrites.
    QCOMPARE(m_profile->shown, QStringList { copy });
    QCOMPARE(readAll(copy), QByteArray("first map"));
    const auto memory = loadRememberedWallpaper(
        wallpaperStateFile(m_dir->filePath(QStringLiteral("state")), QStringLiteral("fake")));
    QVERIFY(memory);
    QCOMPARE(memory->saved.value(QStringLiteral("image")).toString(),
        QStringLiteral("/home/user/mountains.jpg"));
    // Both names are remembered from the first change on, although wallpaper-b.bmp is not in use
    // yet, so a restore can recognise either as ours.
    QCOMPARE(memory->ourFiles,
        (QStringList { copy, m_dir->filePath(QStringLiteral("maps/wallpaper-b.bmp")) }));
    QCOMPARE(memory->lastFile, copy);
}

// Each change goes to the other file, so a desktop that caches by name sees a
// new picture; the desktop is asked each time (the user may have chosen anew).
void TestWallpaperSession::alternatesFileNames()
{
    ProfileWallpaperSetter setter = makeSetter();
    const QString a = m_dir->filePath(QStringLiteral("maps/wallpaper-a.bmp"));
    const QString b = m_dir->filePath(QStringLiteral("maps/wallpaper-b.bmp"));
    setter.setWallpaper(writeBitmap("heat map"));
    setter.setWallpaper(writeBitmap("cloud picture"));
    // Checked between the changes: showing the second picture must leave the file of the first as
    // it was.
    QCOMPARE(readAll(a), QByteArray("heat map"));
    setter.setWallpaper(writeBitmap("wind map"));
    QCOMPARE(m_profile->shown, (QStringList { a, b, a }));
    QCOMPARE(readAll(a), QByteArray("wind map"));
    QCOMPARE(readAll(b), QByteArray("cloud picture"));
    // Three changes, three questions to the desktop.
    QCOMPARE(m_profile->currentCalls, 3);
}

// A memory left by a run that ended without giving it back holds the user's
// own wallpaper; what the desktop shows now is ours.
void TestWallpaperSession::earlierMemoryWins()
{
    const QString stateDir = m_dir->filePath(QStringLiteral("state"));
    const QString a = m_dir->filePath(QStringLiteral("maps/wallpaper-a.bmp"));
    // Plays the earlier run: the saved picture is /original.png, and wallpaper-a.bmp is both our
    // one file and the last one shown.
    saveRememberedWallpaper(wallpaperStateFile(stateDir, QStringLiteral("fake")),
        { QJsonObject { { QStringLiteral("image"), QStringLiteral("/original.png") } }, { a }, a });
    m_profile->image = a;
    ProfileWallpaperSetter setter = makeSetter();
    setter.setWallpaper(writeBitmap("map"));
    // The last file is read from the stored memory, so even a new setter moves on to
    // wallpaper-b.bmp instead of reusing the name on show.
    QCOMPARE(
        m_profile->shown, QStringList { m_dir->filePath(QStringLiteral("maps/wallpaper-b.bmp")) });
    const auto memory
        = loadRememberedWallpaper(wallpaperStateFile(stateDir, QStringLiteral("fake")));
    QCOMPARE(
        memory->saved.value(QStringLiteral("image")).toString(), QStringLiteral("/original.png"));
}

void TestWallpaperSession::unreachableDesktopIsLeftAlone()
{
    // current() now returns nothing, so there is no user setting to remember; showing a picture
    // anyway would lose the user's own for good.
    m_profile->reachable = false;
    ProfileWallpaperSetter setter = makeSetter();
    setter.setWallpaper(writeBitmap("map"));
    QVERIFY(m_profile->shown.isEmpty());
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("state/wallpaper-fake.json"))));
}

void TestWallpaperSession::restoreGivesBackAndForgets()
{
    ProfileWallpaperSetter setter = makeSetter();
    setter.setWallpaper(writeBitmap("map"));
    setter.setWallpaper(writeBitmap("next map"));
    const QString stateDir = m_dir->filePath(QStringLiteral("state"));
    // Collects the ids passed to the factory, which shows both which memories were found and,
    // further down, that none was left.
    QStringList asked;
    restoreRememberedWallpapers(
        stateDir, [&](const QString &id) -> std::unique_ptr<ProfileDesktop> {
            asked << id;
            return std::make_unique<FakeDesktop>(m_profile);
        });
    QCOMPARE(asked, QStringList { QStringLiteral("fake") });
    QCOMPARE(m_profile->image, QStringLiteral("/home/user/mountains.jpg"));
    QVERIFY(!QFile::exists(wallpaperStateFile(stateDir, QStringLiteral("fake"))));

    // Nothing remembered: nothing to do.
    restoreRememberedWallpapers(
        stateDir, [&](const QString &id) -> std::unique_ptr<ProfileDesktop> {
            asked << id;
            return nullptr;
        });
    // Still one entry from the first restore: with the state file gone, the factory is not called
    // at all.
    QCOMPARE(asked.size(), 1);
}

void TestWallpaperSession::restoreKeepsMemoryWhenDesktopIsAway()
{
    ProfileWallpaperSetter setter = makeSetter();
    setter.setWallpaper(writeBitmap("map"));
    // restore() now returns false, and the memory must outlive that, since it is the sole record
    // of the user's picture.
    m_profile->reachable = false;
    const QString stateDir = m_dir->filePath(QStringLiteral("state"));
    const auto factory = [&](const QString &) -> std::unique_ptr<ProfileDesktop> {
        return std::make_unique<FakeDesktop>(m_profile);
    };
    restoreRememberedWallpapers(stateDir, factory);
    QVERIFY(QFile::exists(wallpaperStateFile(stateDir, QStringLiteral("fake"))));
    m_profile->reachable = true;
    // The second attempt succeeds with the same file, and now it may be removed.
    restoreRememberedWallpapers(stateDir, factory);
    QCOMPARE(m_profile->image, QStringLiteral("/home/user/mountains.jpg"));
    QVERIFY(!QFile::exists(wallpaperStateFile(stateDir, QStringLiteral("fake"))));
}

void TestWallpaperSession::restoreRespectsUsersNewChoice()
{
    ProfileWallpaperSetter setter = makeSetter();
    setter.setWallpaper(writeBitmap("map"));
    m_profile->image = QStringLiteral("/home/user/new-holiday-photo.jpg");
    restoreRememberedWallpapers(m_dir->filePath(QStringLiteral("state")),
        [&](const QString &) { return std::make_unique<FakeDesktop>(m_profile); });
    QCOMPARE(m_profile->image, QStringLiteral("/home/user/new-holiday-photo.jpg"));
    // One entry proves that the desktop was asked and kept the photo by its own check, rather than
    // being skipped.
    QCOMPARE(m_profile->restoredFrom.size(), 1);
}

// The user picks B while we run: the next refresh remembers B instead of A,
// and B comes back at the end; a setting the user did not touch keeps A.
void TestWallpaperSession::usersNewChoiceSurvivesTheNextChange()
{
    ProfileWallpaperSetter setter = makeSetter();
    setter.setWallpaper(writeBitmap("heat map"));
    // The next change finds B.jpg, which is not one of our files, and so stores it in place of
    // mountains.jpg before showing wallpaper-b.bmp.
    m_profile->image = QStringLiteral("/home/user/B.jpg");
    setter.setWallpaper(writeBitmap("cloud picture"));
    QCOMPARE(m_profile->image, m_dir->filePath(QStringLiteral("maps/wallpaper-b.bmp")));
    setter.setWallpaper(writeBitmap("wind map")); // ours again: B stays remembered
    const QString stateDir = m_dir->filePath(QStringLiteral("state"));
    const auto memory
        = loadRememberedWallpaper(wallpaperStateFile(stateDir, QStringLiteral("fake")));
    QVERIFY(memory);
    QCOMPARE(memory->saved.value(QStringLiteral("image")).toString(),
        QStringLiteral("/home/user/B.jpg"));

    restoreRememberedWallpapers(
        stateDir, [&](const QString &) { return std::make_unique<FakeDesktop>(m_profile); });
    QCOMPARE(m_profile->image, QStringLiteral("/home/user/B.jpg"));

    // Per setting: one changed by the user, one still ours.
    FakeDesktop desktop(m_profile);
    const QStringList ours = { QStringLiteral("/m/wallpaper-a.bmp") };
    const QJsonObject saved { { QStringLiteral("light"), QStringLiteral("/A-light.png") },
        { QStringLiteral("dark"), QStringLiteral("/A-dark.png") },
        { QStringLiteral("gone monitor"), QStringLiteral("/A-gone.png") } };
    const QJsonObject now { { QStringLiteral("light"), QStringLiteral("/m/wallpaper-a.bmp") },
        { QStringLiteral("dark"), QStringLiteral("/B-dark.png") },
        { QStringLiteral("new monitor"), QStringLiteral("/C.png") } };
    // The light entry names our file, so the saved value holds; the dark entry is the user's, so
    // the current one wins. A monitor missing now keeps its saved value, and a new one is added
    // with what it shows.
    QCOMPARE(desktop.userSettings(saved, now, ours),
        (QJsonObject { { QStringLiteral("light"), QStringLiteral("/A-light.png") },
            { QStringLiteral("dark"), QStringLiteral("/B-dark.png") },
            { QStringLiteral("gone monitor"), QStringLiteral("/A-gone.png") },
            { QStringLiteral("new monitor"), QStringLiteral("/C.png") } }));
}

void TestWallpaperSession::unreadableMemoryIsKeptAside_data()
{
    QTest::addColumn<QByteArray>("content");
    // Ends inside a string, as a half-written file would, so it does not parse as JSON.
    QTest::newRow("cut short") << QByteArray(R"({"saved": {"image": "/home/user/A.jp)");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not an object") << QByteArray("[1, 2]");
    // This one is valid JSON and an object, yet without the saved settings there is nothing to
    // give back.
    QTest::newRow("no saved settings") << QByteArray(R"({"ourFiles": []})");
    // The length is passed because the first byte is zero, and without it the array would end
    // there and be empty.
    QTest::newRow("binary junk") << QByteArray("\x00\xff\x13junk", 7);
}

// An unreadable memory is renamed aside, never deleted, the user is told on
// stderr, and the desktop is left alone (at exit) or judged afresh (at the
// next change): a desktop still showing our file never becomes "the user's".
void TestWallpaperSession::unreadableMemoryIsKeptAside()
{
    QFETCH(QByteArray, content);
    const QString stateDir = m_dir->filePath(QStringLiteral("state"));
    const QString stateFile = wallpaperStateFile(stateDir, QStringLiteral("fake"));
    QVERIFY(QDir().mkpath(stateDir));
    QVERIFY(writeAll(stateFile, content));
    // With the plain .unreadable name taken, the next one has to be .unreadable.2, and the older
    // file must keep its content.
    QVERIFY(writeAll(stateFile + QStringLiteral(".unreadable"), "an older one"));
    const QString a = m_dir->filePath(QStringLiteral("maps/wallpaper-a.bmp"));
    // The hard case: our picture is on show while the record of the user's own is lost.
    m_profile->image = a;

    const QByteArray told = capturedStderr([&] {
        restoreRememberedWallpapers(
            stateDir, [&](const QString &) { return std::make_unique<FakeDesktop>(m_profile); });
    });
    QVERIFY(!QFile::exists(stateFile));
    const QString aside = stateFile + QStringLiteral(".unreadable.2");
    QCOMPARE(readAll(aside), content);
    QCOMPARE(readAll(stateFile + QStringLiteral(".unreadable")), QByteArray("an older one"));
    QVERIFY2(told.contains(QFile::encodeName(aside)), told.constData());
    // With no usable memory there is nothing to restore from, so the desktop must not be asked.
    QVERIFY(m_profile->restoredFrom.isEmpty());

    // The broken file is put back for the second half, where a change instead of a restore runs
    // into it and has to move on to .unreadable.3.
    QVERIFY(writeAll(stateFile, content));
    ProfileWallpaperSetter setter = makeSetter();
    capturedStderr([&] { setter.setWallpaper(writeBitmap("map")); });
    QCOMPARE(readAll(stateFile + QStringLiteral(".unreadable.3")), content);
    const auto memory = loadRememberedWallpaper(stateFile);
    QVERIFY(memory);
    QVERIFY(memory->saved.isEmpty()); // the desktop showed our file, not the user's
    // The name of the last file was lost with the memory, so the alternation begins again at
    // wallpaper-a.bmp.
    QCOMPARE(m_profile->shown, QStringList { a });
}

// The memory is replaced whole: a save that fails keeps the old one, and then
// the desktop is not touched either.
void TestWallpaperSession::memoryWrittenDurably()
{
    const QString stateDir = m_dir->filePath(QStringLiteral("state"));
    const QString stateFile = wallpaperStateFile(stateDir, QStringLiteral("fake"));
    ProfileWallpaperSetter setter = makeSetter();
    setter.setWallpaper(writeBitmap("map"));
    const QByteArray first = readAll(stateFile);
    QVERIFY(!first.isEmpty());
    // Matches hidden names made of a dot, the state file's name and a further suffix, the form a
    // temporary file beside it would take. QDir::Hidden is needed below to list them.
    const QString leftover
        = QStringLiteral(".") + QFileInfo(stateFile).fileName() + QStringLiteral(".*");
    QCOMPARE(QDir(QFileInfo(stateFile).absolutePath())
                 .entryList({ leftover }, QDir::Files | QDir::Hidden),
        QStringList {});

    // While no file may grow, the new memory cannot be written, so the save
    // fails, even for root; the setter then finds the old memory whole.
    const QStringList shownBefore = m_profile->shown;
    // Written before the limit is set, since afterwards this file could not be written either.
    const QString next = writeBitmap("next map");
    struct rlimit size;
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &size), 0);
    struct rlimit none = size;
    // Lowers the soft limit and leaves the hard one alone, so the old value can be set again
    // without special rights.
    none.rlim_cur = 0;
    // The default action of SIGXFSZ ends the process; when it is ignored, the write fails with an
    // error that the code can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &none), 0);
    bool failed = false;
    try {
        saveRememberedWallpaper(stateFile, {});
    } catch (const Failure &) {
        failed = true;
    }
    // Called outside the try block, so this also requires that the setter deals with the failed
    // save itself.
    setter.setWallpaper(next);
    // Limit and handler go back before the checks, because a failing check returns at once and
    // would leave later tests unable to write files.
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &size), 0);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY(failed);
    QCOMPARE(readAll(stateFile), first);
    QCOMPARE(m_profile->shown, shownBefore); // not remembered: not shown
}

// Against a stand-in xfconf-query: every monitor's and workspace's image is
// set, other properties are not, and restoring gives back what was there.
void TestWallpaperSession::xfceEveryMonitorAndWorkspace()
{
    const QString store = m_dir->filePath(QStringLiteral("xfconf"));
    QVERIFY(QDir().mkpath(store + QStringLiteral("/props")));
    const QString bin = m_dir->filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    // The script keeps a property in a file under props, finds the folder through FAKE_XFCONF_DIR
    // and fails for a property that has no file.
    QVERIFY(writeAll(bin + QStringLiteral("/xfconf-query"), kFakeXfconf));
    QVERIFY(QFile::setPermissions(bin + QStringLiteral("/xfconf-query"),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QStringList images = {
        QStringLiteral("/backdrop/screen0/monitorVirtual-1/workspace0/last-image"),
        QStringLiteral("/backdrop/screen0/monitorVirtual-1/workspace1/last-image"),
        QStringLiteral("/backdrop/screen0/monitorHDMI-1/workspace0/last-image"),
    };
    const QString style
        = QStringLiteral("/backdrop/screen0/monitorVirtual-1/workspace0/image-style");
    // A property path cannot be a file name, so slashes become percent signs, as the script's sed
    // does: /backdrop/screen0 turns into %backdrop%screen0.
    const auto propertyFile = [&](QString property) {
        return store + QStringLiteral("/props/") + property.replace(u'/', u'%');
    };
    // Each image gets its own number, 0.png to 2.png, so a restore that mixed up monitors or
    // workspaces would show.
    for (int i = 0; i < images.size(); ++i)
        QVERIFY(writeAll(propertyFile(images[i]),
            "/usr/share/backgrounds/xfce/" + QByteArray::number(i) + ".png"));
    QVERIFY(writeAll(propertyFile(style), "5"));

    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ':' + oldPath);
    qputenv("FAKE_XFCONF_DIR", QFile::encodeName(store));
    const auto restoreEnv = qScopeGuard([&] {
        qputenv("PATH", oldPath);
        qunsetenv("FAKE_XFCONF_DIR");
    });

    const QString stateDir = m_dir->filePath(QStringLiteral("state"));
    ProfileWallpaperSetter setter(std::make_unique<XfceDesktop>(), stateDir);
    setter.setWallpaper(writeBitmap("map"));
    const QString a = m_dir->filePath(QStringLiteral("maps/wallpaper-a.bmp"));
    for (const QString &image : images)
        QCOMPARE(readAll(propertyFile(image)), QFile::encodeName(a));
    // The style property is listed next to the images, so this shows that the back end picks out
    // the image properties and leaves the others.
    QCOMPARE(readAll(propertyFile(style)), QByteArray("5"));

    // The user picks a photo for one workspace meanwhile; that one stays.
    QVERIFY(writeAll(propertyFile(images[1]), "/home/user/photo.jpg"));
    restoreRememberedWallpapers(
        stateDir, [](const QString &) { return std::make_unique<XfceDesktop>(); });
    QCOMPARE(readAll(propertyFile(images[0])), QByteArray("/usr/share/backgrounds/xfce/0.png"));
    QCOMPARE(readAll(propertyFile(images[1])), QByteArray("/home/user/photo.jpg"));
    QCOMPARE(readAll(propertyFile(images[2])), QByteArray("/usr/share/backgrounds/xfce/2.png"));
    // Leaving the user's photo in place counts as a finished restore, so the memory goes.
    QVERIFY(!QFile::exists(wallpaperStateFile(stateDir, QStringLiteral("xfce"))));
}

QTEST_GUILESS_MAIN(TestWallpaperSession)
#include "test_wallpaper_session.moc"
