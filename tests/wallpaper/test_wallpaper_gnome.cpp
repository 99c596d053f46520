#include "pictures/picturefiles.h"
#include "wallpaper/sessionbus.h"
#include "wallpaper/wallpaper_gnome.h"
#include "wallpaper/wallpaper_profile.h"
#include "wallpaper/wallpaper_session.h"

#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using namespace lumora;
using namespace lumora::test;

// The GNOME back end against the real `gsettings` with its dconf store, in a
// D-Bus session of the test's own and a home of its own, so the machine's
// settings are never touched.
class TestWallpaperGnome : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void setsBothKeysAndGivesThemBack();
    void keepsWhatTheUserChoseMeanwhile();
    void recoversAfterACrash();

private:
    QString get(const QString &key);
    void set(const QString &key, const QString &value);
    QString urlOf(const QString &name) const;
    QString writeBitmap(const QByteArray &content);

    QTemporaryDir m_home;
    PrivateSessionBus m_bus;
};

void TestWallpaperGnome::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Everything gsettings, dconf and our state file use lives in the temporary home.
    for (const char *dir : { "config", "runtime", "state", "cache", "maps" })
        QVERIFY(QDir(m_home.path()).mkpath(QString::fromLatin1(dir)));
    QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_home.filePath(QStringLiteral("runtime"))));
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("state"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("cache"))));
    qputenv("GSETTINGS_BACKEND", "dconf");

    // The bus starts dconf-service on demand, with the environment above.
    QVERIFY2(m_bus.start(), "dbus-daemon is needed");

    QVERIFY2(runProgram(QStringLiteral("gsettings"),
                 { QStringLiteral("writable"), QStringLiteral("org.gnome.desktop.background"),
                     QStringLiteral("picture-uri-dark") }),
        "gsettings and the GNOME desktop schemas are needed");
}

// The user's own wallpaper, light and dark.
void TestWallpaperGnome::init()
{
    set(QStringLiteral("picture-uri"),
        QStringLiteral("'file:///usr/share/backgrounds/gnome/blobs-l.svg'"));
    set(QStringLiteral("picture-uri-dark"),
        QStringLiteral("'file:///usr/share/backgrounds/gnome/blobs-d.svg'"));
    QDir(m_home.filePath(QStringLiteral("state/lumora"))).removeRecursively();
}

QString TestWallpaperGnome::get(const QString &key)
{
    const std::optional<QByteArray> out = runProgram(QStringLiteral("gsettings"),
        { QStringLiteral("get"), QStringLiteral("org.gnome.desktop.background"), key });
    return out ? QString::fromUtf8(out->trimmed()) : QStringLiteral("(gsettings failed)");
}

void TestWallpaperGnome::set(const QString &key, const QString &value)
{
    QVERIFY(runProgram(QStringLiteral("gsettings"),
        { QStringLiteral("set"), QStringLiteral("org.gnome.desktop.background"), key, value }));
}

QString TestWallpaperGnome::urlOf(const QString &name) const
{
    return QLatin1Char('\'')
        + QUrl::fromLocalFile(m_home.filePath(QStringLiteral("maps/") + name))
              .toString(QUrl::FullyEncoded)
        + QLatin1Char('\'');
}

QString TestWallpaperGnome::writeBitmap(const QByteArray &content)
{
    const QString path = m_home.filePath(QStringLiteral("maps/tmp.bmp"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    return path;
}

void TestWallpaperGnome::setsBothKeysAndGivesThemBack()
{
    const std::unique_ptr<WallpaperSetter> setter = createWallpaperSetter(WallpaperDesktop::Gnome);
    setter->setWallpaper(writeBitmap("heat map"));
    QCOMPARE(get(QStringLiteral("picture-uri")), urlOf(QStringLiteral("wallpaper-a.bmp")));
    QCOMPARE(get(QStringLiteral("picture-uri-dark")), urlOf(QStringLiteral("wallpaper-a.bmp")));
    // Stored in the user's profile (dconf), which is why it must be given back.
    QVERIFY(QFile::exists(m_home.filePath(QStringLiteral("config/dconf/user"))));

    setter->setWallpaper(writeBitmap("cloud picture"));
    QCOMPARE(get(QStringLiteral("picture-uri")), urlOf(QStringLiteral("wallpaper-b.bmp")));
    QCOMPARE(get(QStringLiteral("picture-uri-dark")), urlOf(QStringLiteral("wallpaper-b.bmp")));

    restoreUserWallpaper();
    QCOMPARE(get(QStringLiteral("picture-uri")),
        QStringLiteral("'file:///usr/share/backgrounds/gnome/blobs-l.svg'"));
    QCOMPARE(get(QStringLiteral("picture-uri-dark")),
        QStringLiteral("'file:///usr/share/backgrounds/gnome/blobs-d.svg'"));
    QVERIFY(!QFile::exists(wallpaperStateFile(wallpaperStateDir(), QStringLiteral("gnome"))));
}

void TestWallpaperGnome::keepsWhatTheUserChoseMeanwhile()
{
    const std::unique_ptr<WallpaperSetter> setter = createWallpaperSetter(WallpaperDesktop::Gnome);
    setter->setWallpaper(writeBitmap("wind map"));
    set(QStringLiteral("picture-uri"), QStringLiteral("'file:///home/user/holiday.jpg'"));

    restoreUserWallpaper();
    QCOMPARE(get(QStringLiteral("picture-uri")), QStringLiteral("'file:///home/user/holiday.jpg'"));
    QCOMPARE(get(QStringLiteral("picture-uri-dark")),
        QStringLiteral("'file:///usr/share/backgrounds/gnome/blobs-d.svg'"));
}

// A run that ends without giving the wallpaper back leaves the memory; the
// next start finds it and restores, and its own changes remember the user's
// wallpaper, not ours.
void TestWallpaperGnome::recoversAfterACrash()
{
    createWallpaperSetter(WallpaperDesktop::Gnome)->setWallpaper(writeBitmap("heat map"));
    QCOMPARE(get(QStringLiteral("picture-uri")), urlOf(QStringLiteral("wallpaper-a.bmp")));

    recoverAfterCrash();
    QCOMPARE(get(QStringLiteral("picture-uri")),
        QStringLiteral("'file:///usr/share/backgrounds/gnome/blobs-l.svg'"));
    QCOMPARE(get(QStringLiteral("picture-uri-dark")),
        QStringLiteral("'file:///usr/share/backgrounds/gnome/blobs-d.svg'"));

    // Nothing remembered now: a start after a normal end changes nothing.
    set(QStringLiteral("picture-uri"), QStringLiteral("'file:///home/user/other.jpg'"));
    recoverAfterCrash();
    QCOMPARE(get(QStringLiteral("picture-uri")), QStringLiteral("'file:///home/user/other.jpg'"));
}

QTEST_GUILESS_MAIN(TestWallpaperGnome)
#include "test_wallpaper_gnome.moc"
