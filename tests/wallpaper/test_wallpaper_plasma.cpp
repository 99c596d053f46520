#include "pictures/picturefiles.h"
#include "wallpaper/sessionbus.h"
#include "wallpaper/wallpaper_plasma.h"
#include "wallpaper/wallpaper_profile.h"

#include <QDBusConnection>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QtTest>

using namespace lumora;
using namespace lumora::test;

namespace {

// The part of Plasma's desktop scripting the back end uses, in plain
// JavaScript over a JSON model of the desktops: what a script does to it can
// be read back. Each desktop: id, plugin, config (group path -> key -> value).
const char kScriptingModel[] = "var __out = '';\n"
                               "function print(text) { __out += text; }\n"
                               "function desktops() {\n"
                               "  return __model.map(function (d) {\n"
                               "    return {\n"
                               "      get id() { return d.id; },\n"
                               "      get wallpaperPlugin() { return d.plugin; },\n"
                               "      set wallpaperPlugin(value) { d.plugin = value; },\n"
                               "      currentConfigGroup: [],\n"
                               "      readConfig: function (key, fallback) {\n"
                               "        var group = d.config[this.currentConfigGroup.join('/')];\n"
                               "        return group && key in group ? group[key] : fallback;\n"
                               "      },\n"
                               "      writeConfig: function (key, value) {\n"
                               "        var name = this.currentConfigGroup.join('/');\n"
                               "        (d.config[name] = d.config[name] || {})[key] = value;\n"
                               "      }\n"
                               "    };\n"
                               "  });\n"
                               "}\n";

// The scripting model joins currentConfigGroup with slashes, so the group Wallpaper,
// org.kde.image, General ends up under this single key.
const QString kImageGroup = QStringLiteral("Wallpaper/org.kde.image/General");

// Stands in for plasmashell on the test's bus, on a thread of its own.
class FakePlasmaShell : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.PlasmaShell")

public:
    QJsonArray model() const
    {
        QMutexLocker lock(&m_mutex);
        return m_model;
    }
    void setModel(const QJsonArray &model)
    {
        QMutexLocker lock(&m_mutex);
        m_model = model;
    }
    int calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }

public Q_SLOTS:
    // Runs on the shell's thread, where D-Bus delivers the call because the object lives there.
    // The reply is the text the script printed.
    QString evaluateScript(const QString &script)
    {
        // Held until the new model is stored, so model() sees the desktops as they were before a
        // script or after it, not halfway.
        QMutexLocker lock(&m_mutex);
        ++m_calls;
        // A fresh engine per call keeps the globals of one script out of the next; the desktops
        // carry over through m_model alone.
        QJSEngine engine;
        const QString model
            = QString::fromUtf8(QJsonDocument(m_model).toJson(QJsonDocument::Compact));
        // The JSON text doubles as a JavaScript literal. It and the model's code come ahead of the
        // script, because __model and __out need their values before desktops() or print() is
        // called.
        const QJSValue result = engine.evaluate(QStringLiteral("var __model = ") + model
            + QStringLiteral(";\n") + QString::fromLatin1(kScriptingModel) + script);
        // A script that throws leaves m_model as it was, since the copy back below is skipped; the
        // caller gets an ordinary reply starting with "error: ".
        if (result.isError()) {
            qWarning("script error: %s", qPrintable(result.toString()));
            return QStringLiteral("error: ") + result.toString();
        }
        const QString after = engine.evaluate(QStringLiteral("JSON.stringify(__model)")).toString();
        m_model = QJsonDocument::fromJson(after.toUtf8()).array();
        return engine.evaluate(QStringLiteral("__out")).toString();
    }

private:
    mutable QMutex m_mutex;
    QJsonArray m_model;
    int m_calls = 0;
};

// An empty image leaves config empty, so a script's readConfig yields its fallback: the slideshow
// desktop of init() becomes id 2 with config {}.
QJsonObject desktop(int id, const QString &plugin, const QString &image)
{
    QJsonObject config;
    if (!image.isEmpty())
        config.insert(kImageGroup, QJsonObject { { QStringLiteral("Image"), image } });
    return { { QStringLiteral("id"), id }, { QStringLiteral("plugin"), plugin },
        { QStringLiteral("config"), config } };
}

QString imageOf(const QJsonValue &d)
{
    return d[QStringLiteral("config")][kImageGroup][QStringLiteral("Image")].toString();
}

} // namespace

class TestWallpaperPlasma : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void everyDesktopShowsTheMapAndGetsItsOwnBack();
    void shellAwayChangesNothing();

private:
    QString writeBitmap(const QByteArray &content);
    QString url(const QString &name) const;

    QTemporaryDir m_dir;
    PrivateSessionBus m_bus;
    QThread m_thread;
    FakePlasmaShell *m_shell = nullptr;
    QString m_stateDir;
};

// The shell needs its own thread because it could not answer on the test's thread while a blocking
// call waits there. It gets no parent, since moveToThread refuses an object that has one.
void TestWallpaperPlasma::initTestCase()
{
    QVERIFY2(m_bus.start(), "dbus-daemon is needed");
    m_shell = new FakePlasmaShell;
    m_shell->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_shell, &QObject::deleteLater);
    m_thread.start();
}

// Ends the event loop and waits for it, as a QThread must not be destroyed while it still runs.
void TestWallpaperPlasma::cleanupTestCase()
{
    m_thread.quit();
    m_thread.wait();
}

void TestWallpaperPlasma::init()
{
    // One temporary directory serves the whole class, so the test function's name keeps a memory
    // left by one test out of the next.
    m_stateDir = m_dir.filePath(
        QStringLiteral("state-") + QString::fromLatin1(QTest::currentTestFunction()));
    // Two screens: a picture, and a slideshow with its own settings.
    m_shell->setModel({ desktop(1, QStringLiteral("org.kde.image"),
                            QStringLiteral("file:///usr/share/wallpapers/Next.png")),
        desktop(2, QStringLiteral("org.kde.slideshow"), QString()) });
}

QString TestWallpaperPlasma::writeBitmap(const QByteArray &content)
{
    QDir().mkpath(m_dir.filePath(QStringLiteral("maps")));
    const QString path = m_dir.filePath(QStringLiteral("maps/tmp.bmp"));
    return writeAll(path, content) ? path : QString();
}

QString TestWallpaperPlasma::url(const QString &name) const
{
    return QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("maps/") + name))
        .toString(QUrl::FullyEncoded);
}

void TestWallpaperPlasma::everyDesktopShowsTheMapAndGetsItsOwnBack()
{
    QDBusConnection bus = QDBusConnection::connectToBus(
        QString::fromLatin1(m_bus.address()), QStringLiteral("shell"));
    // Registered before the service name, so a caller that finds the name also finds the object.
    // ExportAllSlots publishes evaluateScript under the interface named in Q_CLASSINFO.
    QVERIFY(bus.registerObject(
        QStringLiteral("/PlasmaShell"), m_shell, QDBusConnection::ExportAllSlots));
    // A failed check returns from the function early; the guard still takes the shell off the bus,
    // which the test without a shell depends on.
    const auto leave = qScopeGuard([] {
        QDBusConnection::disconnectFromBus(QStringLiteral("shell")); // the service goes with it
    });
    QVERIFY(bus.registerService(QStringLiteral("org.kde.plasmashell")));

    ProfileWallpaperSetter setter(std::make_unique<PlasmaDesktop>(), m_stateDir);
    setter.setWallpaper(writeBitmap("heat map"));
    QJsonArray model = m_shell->model();
    // Desktop 2 began as a slideshow without an image, so its plugin must be switched as well as
    // its picture set.
    for (const QJsonValue &d : model) {
        QCOMPARE(d[QStringLiteral("plugin")].toString(), QStringLiteral("org.kde.image"));
        QCOMPARE(imageOf(d), url(QStringLiteral("wallpaper-a.bmp")));
    }
    // Plasma keeps a picture by its name: the next map comes under the other one.
    setter.setWallpaper(writeBitmap("cloud picture"));
    model = m_shell->model();
    QCOMPARE(imageOf(model[0]), url(QStringLiteral("wallpaper-b.bmp")));
    QCOMPARE(imageOf(model[1]), url(QStringLiteral("wallpaper-b.bmp")));

    // A new PlasmaDesktop does the restoring, so what it puts back has to come from the state
    // directory rather than from the setter.
    restoreRememberedWallpapers(
        m_stateDir, [](const QString &id) -> std::unique_ptr<ProfileDesktop> {
            return id == QLatin1String("plasma") ? std::make_unique<PlasmaDesktop>() : nullptr;
        });
    model = m_shell->model();
    QCOMPARE(model[0][QStringLiteral("plugin")].toString(), QStringLiteral("org.kde.image"));
    QCOMPARE(imageOf(model[0]), QStringLiteral("file:///usr/share/wallpapers/Next.png"));
    QCOMPARE(model[1][QStringLiteral("plugin")].toString(), QStringLiteral("org.kde.slideshow"));
    QVERIFY(!QFile::exists(wallpaperStateFile(m_stateDir, QStringLiteral("plasma"))));
}

// No shell on the bus: nothing remembered, nothing asked again and again.
void TestWallpaperPlasma::shellAwayChangesNothing()
{
    // The counter runs on across tests and init() does not reset it, so the check compares with
    // its value at the start.
    const int calls = m_shell->calls();
    ProfileWallpaperSetter setter(std::make_unique<PlasmaDesktop>(), m_stateDir);
    setter.setWallpaper(writeBitmap("wind map"));
    QCOMPARE(m_shell->calls(), calls);
    QVERIFY(!QFile::exists(wallpaperStateFile(m_stateDir, QStringLiteral("plasma"))));
}

QTEST_GUILESS_MAIN(TestWallpaperPlasma)
#include "test_wallpaper_plasma.moc"
