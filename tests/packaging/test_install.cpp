// `cmake --install` into a scratch prefix: every file where the desktop and
// the program look for it, a launcher and metainfo that their validators
// accept, and an autostart entry that waits for the user to switch it on.
#include "locations/citylist.h"
#include "packagingsupport.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

using namespace lumora::test;

class TestInstall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void installedFiles_data();
    void installedFiles();
    void icons_data();
    void icons();
    void desktopEntriesValidate_data();
    void desktopEntriesValidate();
    void desktopEntriesStartTheProgram_data();
    void desktopEntriesStartTheProgram();
    void nothingStartsWithTheSession();
    void demoSiteSocketIsTheMachines();
    void demoSiteServiceIsConfined_data();
    void demoSiteServiceIsConfined();
    void demoSiteServiceExposure_data();
    void demoSiteServiceExposure();
    void metainfoValidates();
    void metainfoNamesTheLauncherTheReleaseAndTheSite();
    void installedProgramFindsItsCityList();

private:
    QString path(const QString &relative) const { return m_usr + u'/' + relative; }

    QTemporaryDir m_dir;
    QString m_usr; // the prefix: <scratch>/usr, so the tree validators see a root
};

void TestInstall::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_usr = m_dir.filePath(QStringLiteral("usr"));
    const CommandResult install = runCommand(cmakeCommand(),
        { QStringLiteral("--install"), buildDir(), QStringLiteral("--prefix"), m_usr }, 120000);
    QVERIFY2(install.finished && install.exitCode == 0, qPrintable(install.describe()));
}

void TestInstall::installedFiles_data()
{
    addInstalledFileRows();
}

void TestInstall::installedFiles()
{
    QFETCH(QString, relative);
    QFETCH(QString, source);
    QFETCH(bool, executable);

    const QFileInfo info(path(relative));
    QVERIFY2(info.isFile(), qPrintable(info.filePath()));
    QVERIFY(info.size() > 0);
    if (executable)
        QVERIFY(info.permissions() & QFileDevice::ExeOther);
    if (!source.isEmpty())
        QCOMPARE(readAll(info.filePath()), readAll(source));
}

void TestInstall::icons_data()
{
    QTest::addColumn<int>("size");
    for (int size : kIconSizes)
        QTest::addRow("%dx%d", size, size) << size;
}

void TestInstall::icons()
{
    QFETCH(int, size);
    const QString file
        = path(QStringLiteral("share/icons/hicolor/%1x%1/apps/lumora.png").arg(size));
    QImageReader reader(file);
    QCOMPARE(reader.format(), QByteArray("png"));
    QCOMPARE(reader.size(), QSize(size, size));
    const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!image.isNull());
    // The rounded corners are see-through, the middle of the picture is not.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
}

void TestInstall::desktopEntriesValidate_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("launcher") << "share/applications/lumora.desktop";
    QTest::newRow("autostart entry") << "share/lumora/autostart/lumora.desktop";
}

void TestInstall::desktopEntriesValidate()
{
    QFETCH(QString, relative);
    const CommandResult check
        = runCommand(QStringLiteral("desktop-file-validate"), { path(relative) });
    QVERIFY2(check.exitCode == 0, qPrintable(check.describe()));
    // Hints and warnings go to stdout with a zero exit: none either.
    QVERIFY2(check.out.trimmed().isEmpty(), check.out.constData());
}

void TestInstall::desktopEntriesStartTheProgram_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("exec");
    QTest::addColumn<bool>("shownInMenus");
    QTest::newRow("launcher") << "share/applications/lumora.desktop"
                              << "lumora" << true;
    QTest::newRow("autostart entry") << "share/lumora/autostart/lumora.desktop"
                                     << "lumora /m" << false;
}

void TestInstall::desktopEntriesStartTheProgram()
{
    QFETCH(QString, relative);
    QFETCH(QString, exec);
    QFETCH(bool, shownInMenus);

    const QMap<QString, QString> entry = desktopEntry(path(relative));
    QCOMPARE(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
    QCOMPARE(entry.value(QStringLiteral("Exec")), exec);
    // The program is found on the PATH under the name it is installed with.
    QVERIFY(QFileInfo(path(QStringLiteral("bin/") + exec.section(u' ', 0, 0))).isExecutable());
    QCOMPARE(entry.value(QStringLiteral("Name")), QStringLiteral("Lumora Vavuduprogram"));
    QVERIFY(!entry.value(QStringLiteral("Comment")).isEmpty());
    QCOMPARE(entry.value(QStringLiteral("Icon")), QStringLiteral("lumora"));
    QCOMPARE(entry.value(QStringLiteral("NoDisplay")) == QLatin1String("true"), !shownInMenus);
}

void TestInstall::nothingStartsWithTheSession()
{
    // The autostart entry is only offered: nothing lands in a folder the
    // session reads at log-in.
    QDirIterator it(m_dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QVERIFY2(!file.contains(QLatin1String("/xdg/")) && !file.contains(QLatin1String("/etc/")),
            qPrintable(file));
        if (file.endsWith(QLatin1String("/autostart/lumora.desktop")))
            QVERIFY(file.startsWith(path(QStringLiteral("share/lumora/"))));
    }
}

void TestInstall::demoSiteSocketIsTheMachines()
{
    // A unit of the system's service manager, listening where the program
    // looks by default, that systemd takes. Enabling it is the package's
    // (postinst) or the admin's: the installation holds no link of its own,
    // and no unit for each user's systemd.
    const QString units = path(QStringLiteral("lib/systemd/system"));
    QVERIFY(readAll(units + QStringLiteral("/lumora-demo-site.socket"))
                .contains("\nListenStream=" LUMORA_DEFAULT_SERVER_ADDRESS "\n"));
    // A socket at its trigger limit fails and lets the address go.
    QVERIFY(readAll(units + QStringLiteral("/lumora-demo-site.socket"))
                .contains("\nTriggerLimitIntervalSec=0\n"));
    QVERIFY(!QFileInfo::exists(units + QStringLiteral("/sockets.target.wants")));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("lib/systemd/user"))));
    const CommandResult verify = runCommand(QStringLiteral("systemd-analyze"),
        { QStringLiteral("verify"), units + QStringLiteral("/lumora-demo-site.socket") });
    QVERIFY2(verify.exitCode == 0 && verify.err.trimmed().isEmpty(), qPrintable(verify.describe()));
}

void TestInstall::demoSiteServiceIsConfined_data()
{
    QTest::addColumn<QByteArray>("line");
    for (const char *line :
        { "DynamicUser=yes", "NoNewPrivileges=yes", "ProtectSystem=strict", "ProtectHome=yes",
            "PrivateTmp=yes", "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX", "MemoryMax=256M",
            "TasksMax=32", "SystemCallFilter=@system-service",
            // the socket keeps the address however often the site stops
            "StartLimitIntervalSec=0", "RuntimeDirectory=lumora-demo-site", "PrivateNetwork=yes",
            "CapabilityBoundingSet=", "PrivateUsers=yes", "ProtectProc=invisible",
            "SystemCallFilter=~@privileged @resources", "UMask=0077" })
        QTest::newRow(line) << QByteArray(line);
}

void TestInstall::demoSiteServiceExposure_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("threshold"); // systemd-analyze's exposure times ten
    QTest::newRow("the service, at most 2.0")
        << QStringLiteral("lib/systemd/system/lumora-demo-site.service") << 20;
}

// systemd-analyze rates the service's confinement from its unit file, as a
// machine's systemd would run it (scripts/systemd-check.sh asks a booted
// one too).
void TestInstall::demoSiteServiceExposure()
{
    QFETCH(QString, unit);
    QFETCH(int, threshold);
    const CommandResult rating = runCommand(QStringLiteral("systemd-analyze"),
        { QStringLiteral("security"), QStringLiteral("--offline=true"),
            QStringLiteral("--no-pager"), QStringLiteral("--threshold=%1").arg(threshold),
            path(unit) });
    QVERIFY2(rating.exitCode == 0, qPrintable(rating.describe()));
}

void TestInstall::demoSiteServiceIsConfined()
{
    QFETCH(QByteArray, line);
    const QByteArray service
        = readAll(path(QStringLiteral("lib/systemd/system/lumora-demo-site.service")));
    QVERIFY2(service.contains("\n" + line + "\n"), service.constData());
}

void TestInstall::metainfoValidates()
{
    const CommandResult check = runCommand(QStringLiteral("appstreamcli"),
        { QStringLiteral("validate"), QStringLiteral("--no-net"),
            path(QStringLiteral("share/metainfo/hu.kovrin.lumora.metainfo.xml")) });
    QVERIFY2(check.exitCode == 0, qPrintable(check.describe()));
    // The installed tree as a whole: metainfo, launcher and icon together.
    const CommandResult tree = runCommand(QStringLiteral("appstreamcli"),
        { QStringLiteral("validate-tree"), QStringLiteral("--no-net"), m_dir.path() });
    QVERIFY2(tree.exitCode == 0, qPrintable(tree.describe()));
}

void TestInstall::metainfoNamesTheLauncherTheReleaseAndTheSite()
{
    QFile file(path(QStringLiteral("share/metainfo/hu.kovrin.lumora.metainfo.xml")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QString id, launchable, release, binary, homepage;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("id"))
            id = xml.readElementText();
        else if (xml.name() == QLatin1String("launchable"))
            launchable = xml.readElementText();
        else if (xml.name() == QLatin1String("binary"))
            binary = xml.readElementText();
        else if (xml.name() == QLatin1String("url")
            && xml.attributes().value(QLatin1String("type")) == QLatin1String("homepage"))
            homepage = xml.readElementText();
        else if (xml.name() == QLatin1String("release") && release.isEmpty())
            release = xml.attributes().value(QLatin1String("version")).toString();
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(id, QStringLiteral("hu.kovrin.lumora"));
    QCOMPARE(launchable, QStringLiteral("lumora.desktop"));
    QVERIFY(QFileInfo(path(QStringLiteral("share/applications/") + launchable)).isFile());
    QVERIFY(QFileInfo(path(QStringLiteral("bin/") + binary)).isExecutable());
    QCOMPARE(release, QStringLiteral(LUMORA_VERSION));
    QCOMPARE(homepage, QStringLiteral(LUMORA_DEFAULT_BASE_URL "/"));
}

void TestInstall::installedProgramFindsItsCityList()
{
    // No list beside the installed program: the installation's own serves,
    // wherever the installation is.
    QCOMPARE(lumora::cityListPath(path(QStringLiteral("bin"))),
        path(QStringLiteral("share/lumora/varosok.ini")));
}

QTEST_GUILESS_MAIN(TestInstall)
#include "test_install.moc"
