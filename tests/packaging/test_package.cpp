// The Debian package: built with cpack from this build, its control fields
// and file places, its maintainer scripts, and the program unpacked from it
// (dpkg -x) run by a new user with nothing else set up: the package's
// socket unit brings up the demo site at the compiled default address on
// the first connection. systemd-socket-activate stands in for the machine's
// systemd, with the unit's own listen and exec lines: root listens, the
// site runs as another user, as the service's DynamicUser does. As root the
// run gets a network of its own, so the default port is free whatever else
// runs on this machine.
//
// Tests run as root here, and root may write anywhere, so the program is run
// as the unprivileged user "nobody" (setpriv); as any other user the unpacked
// tree is made read-only instead. Either way the program cannot write beside
// its executable and must keep its maps in the user's data folder.
#include "packagingsupport.h"
#include "support/demosite.h"
#include "support/otheraccount.h"
#include "support/programwindows.h"
#include "support/sessionprocess.h"
#include "support/storecontent.h"
#include "support/timing.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumora::test;

namespace {

// The site's user as root runs the test: a user of its own, as the
// service's DynamicUser is.
constexpr uid_t kSiteUid = 65532;
const QStringList kMapFiles { QStringLiteral("mo_hoterkep.jpg"), QStringLiteral("mo_lumora.jpg"),
    QStringLiteral("mo_szelterkep.jpg") };

QString dpkgArchitecture()
{
    return QString::fromUtf8(
        runCommand(QStringLiteral("dpkg"), { QStringLiteral("--print-architecture") })
            .out.trimmed());
}

// The first city of a city list file as the location list shows it: the
// first of its [VAROS] names in alphabetical order, the one a stored
// location 0 stands for. Byte order serves for the shipped list, whose
// first name ("Baja") leads in any alphabet.
QByteArray firstCityOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    bool cities = false;
    QByteArray first;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        const qsizetype eq = line.indexOf('=');
        if (line.startsWith('['))
            cities = line == "[VAROS]";
        else if (cities && eq > 0 && (first.isEmpty() || line.mid(eq + 1) < first))
            first = line.mid(eq + 1);
    }
    return first;
}

// The value of a key in a systemd unit file ("" when it has none).
QString unitValue(const QString &path, const QString &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (text.startsWith(key + u'='))
            return text.mid(key.size() + 1);
    }
    return {};
}

// Run inside the network of the run: the socket as the unit's [Socket]
// says, the service as its ExecStart says (with the tests' request log),
// then the program. Arguments: listen address, the site's program, the log
// file, then the program's command line.
const char kActivatedRun[]
    = "listen=$1 site=$2 log=$3; shift 3\n"
      "[ \"$(id -u)\" = 0 ] && ip link set lo up\n"
      "systemd-socket-activate -l \"$listen\" $SITE_PRIV \"$site\" --log \"$log\" &\n"
      "activator=$!\n"
      "ours() { ss -Hltnp \"sport = :${listen##*:}\" | grep -q \"pid=$activator,\"; }\n"
      "for _ in $(seq 100); do\n"
      "  ours || ! kill -0 $activator 2>/dev/null && break\n"
      "  sleep 0.1\n"
      "done\n"
      "ours || { echo \"$listen is not the activated site's (taken?)\" >&2; exit 97; }\n"
      "\"$@\"\n"
      "status=$?\n"
      "kill $activator\n"
      "exit $status\n";

// The maintainer scripts where systemd does not run (a chroot, a
// container), in a mount namespace of their own: systemd's folders are
// empty ones there, its run folder hidden, and the package's units in
// place. Arguments: the control folder (dpkg-deb -e), the package's units.
// Exit 0 when the install enabled the socket for the next boot and a
// purge took it away; else the step that failed.
const char kMaintainerRun[] = R"(control=$1 units=$2
mount --make-rprivate / || exit 90
[ -d /run/systemd ] && { mount -t tmpfs tmpfs /run/systemd || exit 91; }
mount -t tmpfs tmpfs /etc/systemd/system || exit 92
mount -t tmpfs tmpfs /var/lib/systemd || exit 93
mount --bind "$units" /usr/lib/systemd/system || exit 94
link=/etc/systemd/system/sockets.target.wants/lumora-demo-site.socket
export DPKG_MAINTSCRIPT_PACKAGE=lumora # as dpkg runs them
DPKG_MAINTSCRIPT_NAME=postinst "$control/postinst" configure || exit 1
[ -L "$link" ] || exit 2
DPKG_MAINTSCRIPT_NAME=prerm "$control/prerm" remove || exit 3
DPKG_MAINTSCRIPT_NAME=postrm "$control/postrm" remove || exit 4
DPKG_MAINTSCRIPT_NAME=postrm "$control/postrm" purge || exit 5
[ ! -e "$link" ] || exit 6
)";

// The installed program run by root, in a mount namespace of its own where
// the package's tree is installed under /usr/local (a scratch file system
// there). Arguments: the unpacked tree's usr folder, the user's data folder
// for the maps. The program runs until its three maps are in one of the two
// places, then ends; the script prints what /usr/local/bin holds.
// Exit 0 when the maps came to the data folder; else the step that failed.
const char kInstalledRootRun[] = R"(usr=$1 data=$2
mount --make-rprivate / || exit 90
mount -t tmpfs tmpfs /usr/local || exit 91
cp -a "$usr/." /usr/local/ || exit 92
/usr/local/bin/lumora &
program=$!
maps() {
  for map in mo_hoterkep.jpg mo_lumora.jpg mo_szelterkep.jpg; do
    [ -s "$1/$map" ] || return 1
  done
}
for _ in $(seq 600); do
  maps "$data" || maps /usr/local/bin && break
  kill -0 $program 2>/dev/null || break
  sleep 0.1
done
kill -TERM $program
wait $program
echo "/usr/local/bin:" $(ls -A /usr/local/bin)
maps /usr/local/bin && exit 1
maps "$data" || exit 2
exit 0
)";

} // namespace

class TestPackage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void controlFields_data();
    void controlFields();
    void computedDependencies_data();
    void computedDependencies();
    void filesInTheirStandardPlaces_data();
    void filesInTheirStandardPlaces();
    void nothingOutsideUsr();
    void socketEnabledWhereSystemdDoesNotRun();
    void noBuildFolderInTheProgram();
    void lintianFindsNothing();
    void ordinaryUserRunsTheUnpackedProgram();
    void rootRunOfTheInstalledProgram();

private:
    QString root(const QString &relative) const { return m_root + u'/' + relative; }
    QString control(const QString &field) const;

    QTemporaryDir m_dir;
    QString m_deb;
    QString m_root; // where dpkg -x unpacked it
    QStringList m_contents; // dpkg-deb -c, the paths only
};

void TestPackage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The user the program runs as must reach the unpacked tree.
    QVERIFY(QFile::setPermissions(m_dir.path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
            | QFileDevice::ExeOther));
    const QString out = m_dir.filePath(QStringLiteral("out"));
    const CommandResult cpack = runCommand(cpackCommand(),
        { QStringLiteral("--config"), buildDir() + QStringLiteral("/CPackConfig.cmake"),
            QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), out },
        600000);
    QVERIFY2(cpack.finished && cpack.exitCode == 0, qPrintable(cpack.describe()));

    m_deb = out + QStringLiteral("/lumora_1.31_") + dpkgArchitecture() + QStringLiteral(".deb");
    QVERIFY2(QFileInfo(m_deb).isFile(), qPrintable(QDir(out).entryList().join(u' ')));

    m_root = m_dir.filePath(QStringLiteral("root"));
    const CommandResult unpack
        = runCommand(QStringLiteral("dpkg"), { QStringLiteral("-x"), m_deb, m_root });
    QVERIFY2(unpack.exitCode == 0, qPrintable(unpack.describe()));

    const CommandResult list
        = runCommand(QStringLiteral("dpkg-deb"), { QStringLiteral("-c"), m_deb });
    QVERIFY2(list.exitCode == 0, qPrintable(list.describe()));
    // "drwxr-xr-x root/root 0 2026-01-01 00:00 ./usr/bin/" and so on; a link
    // ends in " -> <target>".
    for (const QString &line : QString::fromUtf8(list.out).split(u'\n', Qt::SkipEmptyParts))
        m_contents.append(line.section(QStringLiteral(" -> "), 0, 0).section(u' ', -1));
}

void TestPackage::cleanupTestCase()
{
    // A tree made read-only for the run must be writable again to go.
    if (::geteuid() != 0 && !m_root.isEmpty()) {
        QDirIterator it(m_root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
        }
    }
}

QString TestPackage::control(const QString &field) const
{
    return QString::fromUtf8(
        runCommand(QStringLiteral("dpkg-deb"), { QStringLiteral("-f"), m_deb, field })
            .out.trimmed());
}

void TestPackage::controlFields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::newRow("name") << "Package"
                          << "lumora";
    QTest::newRow("version") << "Version" << QStringLiteral(LUMORA_VERSION);
    QTest::newRow("architecture") << "Architecture" << dpkgArchitecture();
    QTest::newRow("section") << "Section"
                             << "utils";
}

void TestPackage::controlFields()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QCOMPARE(control(field), value);
}

void TestPackage::computedDependencies_data()
{
    // Only the platform plugin is named by hand; the others are read from
    // the binaries, so their presence shows that shlibdeps ran.
    QTest::addColumn<QString>("package");
    QTest::newRow("C library") << "libc6";
    QTest::newRow("Qt core") << "libqt6core6";
    QTest::newRow("Qt widgets") << "libqt6widgets6";
    QTest::newRow("Qt network") << "libqt6network6";
    QTest::newRow("Qt SVG") << "libqt6svg6";
    QTest::newRow("libjpeg-turbo") << "libjpeg62-turbo";
    QTest::newRow("X11") << "libx11-6";
    QTest::newRow("web engine, of the archive plugin") << "libqt6webenginewidgets6";
    QTest::newRow("X11 platform plugin") << "qt6-qpa-plugins";
    QTest::newRow("Qt's Hungarian texts") << "qt6-translations-l10n";
}

void TestPackage::computedDependencies()
{
    QFETCH(QString, package);
    const QStringList depends = control(QStringLiteral("Depends")).split(QStringLiteral(", "));
    // Debian 13 renamed libraries whose interface holds a time_t: "t64" added.
    const QRegularExpression clause(QStringLiteral("^") + QRegularExpression::escape(package)
        + QStringLiteral("(t64)?( \\(>= [^)]+\\))?$"));
    const bool found = std::any_of(depends.begin(), depends.end(),
        [&](const QString &d) { return clause.match(d).hasMatch(); });
    QVERIFY2(found, qPrintable(depends.join(QStringLiteral(", "))));
}

void TestPackage::filesInTheirStandardPlaces_data()
{
    addInstalledFileRows(); // under usr/
}

void TestPackage::filesInTheirStandardPlaces()
{
    QFETCH(QString, relative);
    QFETCH(QString, source);
    QFETCH(bool, executable);
    const QString path = QStringLiteral("usr/") + relative;
    QVERIFY2(m_contents.contains(QStringLiteral("./") + path), qPrintable(m_contents.join(u'\n')));
    const QFileInfo info(root(path));
    QVERIFY(info.isFile());
    if (executable)
        QVERIFY(info.permissions() & QFileDevice::ExeOther);
    if (!source.isEmpty())
        QCOMPARE(readAll(info.filePath()), readAll(source));
}

void TestPackage::nothingOutsideUsr()
{
    QVERIFY(!m_contents.isEmpty());
    for (const QString &path : m_contents) {
        QVERIFY2(path == QLatin1String("./") || path.startsWith(QLatin1String("./usr/")),
            qPrintable(path));
        QVERIFY2(!path.startsWith(QLatin1String("./usr/local")), qPrintable(path));
    }
    // The archive browser plugin goes with the program, in a folder of its own.
    const auto plugin = std::find_if(m_contents.begin(), m_contents.end(), [](const QString &p) {
        return p.endsWith(QLatin1String("/lumora/lumora-archive-browser.so"));
    });
    QVERIFY(plugin != m_contents.end());
    QVERIFY2(plugin->startsWith(QLatin1String("./usr/lib/")), qPrintable(*plugin));
}

void TestPackage::socketEnabledWhereSystemdDoesNotRun()
{
    QVERIFY2(::geteuid() == 0, "the scripts run in a mount namespace: run as root");
    const QString control = m_dir.filePath(QStringLiteral("control"));
    const CommandResult extract
        = runCommand(QStringLiteral("dpkg-deb"), { QStringLiteral("-e"), m_deb, control });
    QVERIFY2(extract.exitCode == 0, qPrintable(extract.describe()));
    for (const char *script : { "postinst", "prerm", "postrm" })
        QVERIFY2(QFileInfo(control + u'/' + QLatin1String(script)).isExecutable(), script);
    const CommandResult run = runCommand(QStringLiteral("unshare"),
        { QStringLiteral("--mount"), QStringLiteral("--"), QStringLiteral("sh"),
            QStringLiteral("-c"), QString::fromLatin1(kMaintainerRun), QStringLiteral("sh"),
            control, root(QStringLiteral("usr/lib/systemd/system")) });
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.describe()));
}

void TestPackage::noBuildFolderInTheProgram()
{
    // The program loads code (the archive browser) only from its own
    // installation: the folder it was built in, which others may be able
    // to write, is named nowhere in what the package installs.
    const QString build = buildDir();
    const QByteArray utf8 = build.toUtf8();
    const QByteArray utf16(reinterpret_cast<const char *>(build.utf16()), build.size() * 2);
    int checked = 0;
    QDirIterator it(root(QStringLiteral("usr")), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY2(!bytes.contains(utf16), qPrintable(file.fileName()));
        for (qsizetype at = bytes.indexOf(utf8); at >= 0; at = bytes.indexOf(utf8, at + 1)) {
            const QByteArray text(bytes.constData() + at); // up to its NUL
#if defined(__SANITIZE_ADDRESS__)
            // AddressSanitizer describes each global of the build with the
            // source file it comes from (moc's files are in the build
            // folder). Such a name is no path the program loads; the
            // package that ships is never built so.
            if (text.endsWith(".cpp") || text.endsWith(".h"))
                continue;
#endif
            QFAIL(qPrintable(file.fileName() + QStringLiteral(": ") + QString::fromUtf8(text)));
        }
        ++checked;
    }
    QVERIFY(checked > 10);
}

// Debian's own check of the package: not one error or warning. Its infos
// (hardening flags, an unneeded .comment section) stay ours to weigh.
void TestPackage::lintianFindsNothing()
{
    const CommandResult lintian = runCommand(QStringLiteral("lintian"),
        { QStringLiteral("--fail-on"), QStringLiteral("error,warning"), m_deb }, 300000);
    QVERIFY2(lintian.started && lintian.finished, qPrintable(lintian.describe()));
    const QRegularExpression tag(QStringLiteral("^[EW]: "), QRegularExpression::MultilineOption);
    QVERIFY2(lintian.exitCode == 0 && !tag.match(QString::fromUtf8(lintian.out)).hasMatch(),
        qPrintable(lintian.describe()));
}

void TestPackage::ordinaryUserRunsTheUnpackedProgram()
{
    // Who runs it: "nobody" when we are root, else ourselves on a read-only tree.
    const bool asRoot = ::geteuid() == 0;
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    if (asRoot) {
        const passwd *nobody = ::getpwnam("nobody");
        QVERIFY(nobody);
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
    } else {
        QDirIterator it(root(QStringLiteral("usr")), QDir::AllEntries | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile::setPermissions(path,
                QFile::permissions(path) & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser));
        }
    }
    QVERIFY(!QFileInfo(root(QStringLiteral("usr/bin"))).isWritable() || asRoot);

    // The machine's socket unit starts the unpacked demo site, found where
    // the service's ExecStart names it.
    const QString units = root(QStringLiteral("usr/lib/systemd/system"));
    const QString listen = unitValue(
        units + QStringLiteral("/lumora-demo-site.socket"), QStringLiteral("ListenStream"));
    QCOMPARE(listen, QStringLiteral(LUMORA_DEFAULT_SERVER_ADDRESS));
    const QString exec = unitValue(
        units + QStringLiteral("/lumora-demo-site.service"), QStringLiteral("ExecStart"));
    QCOMPARE(exec, QStringLiteral("lumora-demo-site"));
    const QString siteProgram = root(QStringLiteral("usr/bin/")) + exec;
    QVERIFY(QFileInfo(siteProgram).isExecutable());
    // The site's request log, written by the site's own user.
    const QString requestLog = m_dir.filePath(QStringLiteral("requests.log"));
    {
        QFile log(requestLog);
        QVERIFY(log.open(QIODevice::WriteOnly));
    }
    QVERIFY(!asRoot || ::chown(QFile::encodeName(requestLog).constData(), kSiteUid, kSiteUid) == 0);

    // The user's own folders, all in the scratch folder.
    const QString user = m_dir.filePath(QStringLiteral("user"));
    QVERIFY(makeAccountFolders(user, uid, gid));
    QProcessEnvironment env = accountEnvironment(user);
    // No site settings: the compiled defaults, as a new user has them.

    // A session bus of the user's own, as a desktop session has; the site
    // and the program as that user.
    QStringList command { QStringLiteral("dbus-run-session"), QStringLiteral("--"),
        root(QStringLiteral("usr/bin/lumora")) };
    if (asRoot) {
        const QStringList asUser { QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(uid),
            QStringLiteral("--regid=%1").arg(gid), QStringLiteral("--clear-groups"),
            QStringLiteral("--") };
        command = asUser + command;
        env.insert(QStringLiteral("SITE_PRIV"),
            QStringLiteral("setpriv --reuid=%1 --regid=%1 --clear-groups --").arg(kSiteUid));
    }
    command = QStringList { QStringLiteral("sh"), QStringLiteral("-c"),
        QString::fromLatin1(kActivatedRun), QStringLiteral("sh"), listen, siteProgram, requestLog }
        + command;
    if (asRoot)
        command = QStringList {
            QStringLiteral("unshare"), QStringLiteral("--net"), QStringLiteral("--")
        } + command;
    SessionProcess program;
    program->setProcessEnvironment(env);
    program->setProcessChannelMode(QProcess::ForwardedChannels);
    program->start(command.takeFirst(), command);
    QVERIFY(program->waitForStarted(scaledMs(10000)));
    qint64 pid = 0;
    // The run ends at once (97) when the listen address is not the
    // activated site's, say taken on this machine.
    QTRY_VERIFY_WITH_TIMEOUT((pid = descendantNamed(program->processId(), "lumora")) != 0
            || program->state() == QProcess::NotRunning,
        scaledMs(10000));
    QVERIFY2(
        pid != 0, qPrintable(QStringLiteral("the run ended with %1").arg(program->exitCode())));

    // A first start reads the shipped defaults, which greet a new user; the
    // user answers the notice and the window comes up.
    QStringList windows;
    QTRY_VERIFY_WITH_TIMEOUT(!(windows = titledWindows(pid, true)).isEmpty(), scaledMs(30000));
    QVERIFY2(windows.size() == 1 && windowsOfKind(pid, WindowKind::Box, true) == windows,
        "expected the first-run notice of the shipped settings");
    // Return on the notice; again should a window of another test on the
    // display have taken the focus in between.
    const QString notice = windows.first();
    for (int attempt = 0; attempt < 3 && titledWindows(pid, true).contains(notice); ++attempt) {
        const CommandResult answer = runCommand(QStringLiteral("xdotool"),
            { QStringLiteral("windowactivate"), QStringLiteral("--sync"), notice,
                QStringLiteral("key"), QStringLiteral("Return") });
        QVERIFY2(answer.exitCode == 0, qPrintable(answer.describe()));
        if (QTest::qWaitFor(
                [&] { return !titledWindows(pid, true).contains(notice); }, scaledMs(5000)))
            break;
    }
    QTRY_VERIFY_WITH_TIMEOUT((windows = titledWindows(pid, true)).size() == 1
            && windowsOfKind(pid, WindowKind::Main, true) == windows,
        scaledMs(30000));

    // The first refresh brings the three maps into the user's data folder.
    const QString data = user + QStringLiteral("/data/Kovrin Software/Lumora");
    for (const QString &map : kMapFiles)
        QTRY_VERIFY2_WITH_TIMEOUT(
            isCompleteJpeg(data + u'/' + map), qPrintable(map), scaledMs(60000));
    for (const QString &map : kMapFiles) {
        QCOMPARE(QFileInfo(data + u'/' + map).ownerId(), uid);
        QVERIFY(!QFileInfo::exists(root(QStringLiteral("usr/bin/")) + map));
    }
    // The first start's answer is kept in the user's own settings file.
    QVERIFY(QFileInfo(user + QStringLiteral("/config/Kovrin Software/Lumora.reg")).isFile());

    const CommandResult close = runCommand(
        QStringLiteral("wmctrl"), { QStringLiteral("-i"), QStringLiteral("-c"), windows.first() });
    QVERIFY2(close.exitCode == 0, qPrintable(close.describe()));
    QVERIFY(program->waitForFinished(scaledMs(15000)));
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 0);

    // The readings asked the activated site for the shipped settings'
    // location, the first city of the unpacked list, by its name.
    const QByteArray city = firstCityOf(root(QStringLiteral("usr/share/lumora/varosok.ini")));
    QVERIFY(!city.isEmpty());
    QFile log(requestLog);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QByteArrayList readings;
    for (const DemoSite::Request &request : DemoSite::parseLog(log.readAll()))
        if (request.target.startsWith("/getdata.php?"))
            readings << request.target;
    QVERIFY(!readings.isEmpty());
    for (const QByteArray &target : readings)
        QVERIFY2(target.startsWith("/getdata.php?mod=") && target.endsWith("&varos=" + city),
            target.constData());
}

// Root owns the system's program folders and no one else writes them, yet
// the installed program keeps its maps in the data folder there too, never
// beside itself.
void TestPackage::rootRunOfTheInstalledProgram()
{
    QVERIFY2(::geteuid() == 0, "root's run, in a mount namespace: run as root");
    DemoSite site;
    QVERIFY(site.isRunning());
    const QString home = m_dir.filePath(QStringLiteral("root-home"));
    QVERIFY(makeAccountFolders(home, 0, 0));
    QFile store(home + QStringLiteral("/Lumora.reg"));
    QVERIFY(store.open(QIODevice::WriteOnly));
    QVERIFY(store.write(storeContent()) > 0);
    store.close();
    QProcessEnvironment env = accountEnvironment(home);
    env.insert(QStringLiteral("LUMORA_BASE_URL"), QString::fromLatin1(site.baseUrl()));
    env.insert(QStringLiteral("LUMORA_SERVER_ADDRESS"), QString::fromLatin1(site.serverAddress()));
    env.insert(QStringLiteral("LUMORA_STORE"), store.fileName());
    const QString data = home + QStringLiteral("/data/Kovrin Software/Lumora");
    const CommandResult run = runCommand(QStringLiteral("unshare"),
        { QStringLiteral("--mount"), QStringLiteral("--"), QStringLiteral("sh"),
            QStringLiteral("-c"), QString::fromLatin1(kInstalledRootRun), QStringLiteral("sh"),
            root(QStringLiteral("usr")), data },
        scaledMs(120000), env);
    qInfo("%s", run.out.trimmed().constData());
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.describe()));
    for (const QString &map : kMapFiles)
        QVERIFY2(isCompleteJpeg(data + u'/' + map), qPrintable(map));
    QVERIFY2(!run.out.contains("mo_"), run.out.constData());
}

QTEST_GUILESS_MAIN(TestPackage)
#include "test_package.moc"
