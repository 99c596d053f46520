// Hostile cases against the real program and the real demo site: a web page
// that makes a browser ask the site's port, and other accounts of this
// machine that listen on the site's address or plant things where the
// program keeps its single-instance lock. What the user sees in each row is
// checked from outside: the site's answers, the program's windows, its maps
// and its standard error.
//
// Tests run as root, so every account here is a uid of its own (setpriv):
// the user who starts the program, another account, and the user the
// machine's site runs as (the service's DynamicUser). The site's address
// is the compiled default; those rows run in a network of their own, where
// it is free whatever else runs on this machine, with
// systemd-socket-activate as the machine's socket unit: root listens, the
// site serves as a user of its own.
#include "support/demosite.h"
#include "support/filebytes.h"
#include "support/otheraccount.h"
#include "support/programwindows.h"
#include "support/sessionprocess.h"
#include "support/storecontent.h"
#include "support/testpaths.h"
#include "support/timing.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumora::test;

namespace {

constexpr uid_t kUser = 65533; // starts the program
constexpr uid_t kOther = 65534; // another account
constexpr uid_t kSiteUser = 65532; // the machine's site, as its service runs it
const QStringList kMapFiles { QStringLiteral("mo_hoterkep.jpg"), QStringLiteral("mo_lumora.jpg"),
    QStringLiteral("mo_szelterkep.jpg") };

QStringList asAccount(uid_t uid)
{
    return { QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(uid),
        QStringLiteral("--regid=%1").arg(uid), QStringLiteral("--clear-groups"),
        QStringLiteral("--") };
}

// Runs a command to its end; its exit code (-1 when it did not end).
int run(const QStringList &command)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(command.first(), command.mid(1));
    if (!process.waitForFinished(scaledMs(20000)) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

QByteArray output(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(scaledMs(10000));
    return process.readAllStandardOutput();
}

// The process's viewable windows with the program's title, and whether each
// is a box.
QList<std::pair<QString, bool>> programWindows(qint64 pid)
{
    QList<std::pair<QString, bool>> windows;
    for (const ProgramWindow &window : programWindowList(pid))
        if (window.viewable && window.kind != WindowKind::TrayIcon)
            windows.append({ window.id, window.kind == WindowKind::Box });
    return windows;
}

// Waits by the wall clock until the condition holds, at most ms and no
// longer than the process runs; then whether it holds.
bool waitWhileRunning(const QProcess &process, int ms, const std::function<bool()> &condition)
{
    const bool settled = QTest::qWaitFor(
        [&] { return process.state() == QProcess::NotRunning || condition(); }, scaledMs(ms));
    return settled && condition();
}

bool makeFolder(const QString &path, uid_t owner, mode_t mode)
{
    const QByteArray native = QFile::encodeName(path);
    return QDir().mkpath(path) && ::chown(native.constData(), owner, owner) == 0
        && ::chmod(native.constData(), mode) == 0;
}

// The user who starts the program: home, settings (a user who has applied
// the defaults once, so no first-run notice) and data in a folder of theirs.
struct UserHome
{
    QString root;
    QProcessEnvironment env;
    QString maps() const { return root + QStringLiteral("/data/Kovrin Software/Lumora"); }
};

bool makeUserHome(const QString &root, UserHome *home)
{
    home->root = root;
    if (!makeAccountFolders(root, kUser, kUser))
        return false;
    const QString store = root + QStringLiteral("/Lumora.reg");
    QFile file(store);
    if (!file.open(QIODevice::WriteOnly) || file.write(storeContent()) < 0)
        return false;
    file.close();
    if (::chown(QFile::encodeName(store).constData(), kUser, kUser) != 0)
        return false;
    QProcessEnvironment env = accountEnvironment(root);
    env.insert(QStringLiteral("LUMORA_STORE"), store);
    home->env = env;
    return true;
}

// In the network of the run: who listens on the site's address first, then
// the program. Arguments: order, scratch folder, site program, address,
// then the program's command line. The orders:
//   machine-first  the machine's site, then another account's, which cannot
//                  listen there
//   other-first    another account's listener, then the machine's site,
//                  which cannot
//   beside         the machine's site, then another account's listener on
//                  another form of the address, which both hold
//   swap           the machine's site (root's own, with a control port,
//                  every answer 3 s late) until the refresh after the
//                  program's connection test asks for the national
//                  average; while that answer waits, the site lets the
//                  port go and another account's site takes it
// The machine's site is the socket unit's: root listens, the site serves as
// a user of its own. The other account starts a site of its own there, or
// with OTHER_BIND the listener on that form of the address (IPv6 only with
// OTHER_V6ONLY=v6only). With HOSTS, that file is the network's /etc/hosts.
const char kSiteRun[] = R"(order=$1 dir=$2 site=$3 listen=$4; shift 4
port=${listen##*:}
ip link set lo up || exit 90
if [ -n "$HOSTS" ]; then mount --bind "$HOSTS" /etc/hosts || exit 89; fi
listening() {
  for _ in $(seq 100); do
    ss -Hltn "sport = :$port" | grep -q . && return 0
    sleep 0.1
  done
  return 1
}
said() {
  for _ in $(seq 100); do
    grep -q "$1" "$2" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
machine() {
  systemd-socket-activate -l "$listen" setpriv --reuid=$SITE_UID --regid=$SITE_UID --clear-groups -- \
    "$site" --log "$dir/machine.log" >"$dir/machine.out" 2>&1 &
}
other() {
  if [ -n "$OTHER_BIND" ]; then
    setpriv --reuid=$OTHER_UID --regid=$OTHER_UID --clear-groups -- \
      "$LISTENER" "$OTHER_BIND" "$port" "$dir/other.log" $OTHER_V6ONLY >"$dir/other.out" 2>&1 &
  else
    setpriv --reuid=$OTHER_UID --regid=$OTHER_UID --clear-groups -- \
      "$site" --port "$port" --log "$dir/other.log" >"$dir/other.out" 2>&1 &
  fi
  other=$!
}
case $order in
machine-first)
  machine; listening || exit 91
  other; wait $other ;;
other-first)
  other; listening || exit 92
  machine; sleep 1 ;;
beside)
  machine; listening || exit 93
  other; said listening "$dir/other.out" || exit 94 ;;
swap)
  "$site" --port "$port" --control-port $((port + 1)) --log "$dir/machine.log" \
    --delay 3000 >"$dir/machine.out" 2>&1 &
  listening || exit 95
  (
    for _ in $(seq 1200); do
      grep -q "GET /atlag.php" "$dir/machine.log" 2>/dev/null && break
      sleep 0.05
    done
    curl -s "127.0.0.1:$((port + 1))/_control?fault=refuse" >/dev/null
    other; said listening "$dir/other.out"
  ) &
  ;;
esac
exec "$@"
)";

// The other account's listener program, built beside the tests.
QString listenerProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/lumora-test-listener");
}

int heldLines(const QByteArray &errors)
{
    return int(errors.count("held by a process of another account (uid 65534)"));
}

} // namespace

class TestHostileSite : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void controlOnTheSitesPort_data();
    void controlOnTheSitesPort();
    void anotherAccountAtTheSitesAddress_data();
    void anotherAccountAtTheSitesAddress();
    void lockPathOfAnotherAccount_data();
    void lockPathOfAnotherAccount();

private:
    QTemporaryDir m_dir;
};

void TestHostileSite::initTestCase()
{
    QVERIFY2(::geteuid() == 0, "the other accounts are other uids: run as root");
    QVERIFY(m_dir.isValid());
    // The accounts must reach their folders inside.
    QVERIFY(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755) == 0);
}

void TestHostileSite::controlOnTheSitesPort_data()
{
    // A web page makes the browser send a GET to the site's port, e.g. as
    // a picture's address. The site runs as installed (no option), or with
    // the tests' control port, which is another port.
    QTest::addColumn<QStringList>("siteOptions");
    QTest::addColumn<QByteArray>("target");
    const QStringList installed;
    const QStringList withControl { QStringLiteral("--control") };
    QTest::newRow("installed site, version set to 999")
        << installed << QByteArray("/_control?fault=version=999");
    QTest::newRow("installed site, request log read") << installed << QByteArray("/_log");
    QTest::newRow("tests' site, version set to 999 on the site's port")
        << withControl << QByteArray("/_control?fault=version=999");
    QTest::newRow("tests' site, every path refused on the site's port")
        << withControl << QByteArray("/_control?fault=refuse");
    QTest::newRow("tests' site, request log read on the site's port")
        << withControl << QByteArray("/_log");
}

void TestHostileSite::controlOnTheSitesPort()
{
    QFETCH(QStringList, siteOptions);
    QFETCH(QByteArray, target);
    QProcess site;
    site.start(binDir() + QStringLiteral("/lumora-demo-site"),
        QStringList {
            QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--exit-with-parent") }
            + siteOptions);
    QVERIFY(site.waitForStarted(scaledMs(10000)));
    QTRY_VERIFY_WITH_TIMEOUT(site.canReadLine(), scaledMs(30000));
    const QByteArray line = site.readLine().trimmed();
    QVERIFY2(line.startsWith("lumora-demo-site listening on 127.0.0.1:"), line.constData());
    const quint16 port = line.mid(line.lastIndexOf(':') + 1).toUShort();
    QVERIFY(port != 0);
    // The installed site opens no control port at all.
    QTRY_VERIFY_WITH_TIMEOUT(siteOptions.isEmpty() || site.canReadLine(), scaledMs(10000));
    QCOMPARE(site.readAll().contains("control on"), !siteOptions.isEmpty());

    // The user's city reaches the site first, as the program asks for it.
    const QByteArray city = "/getdata.php?mod=hom&varos=Szeged";
    QCOMPARE(DemoSite::exchange(port, "GET " + city + " HTTP/1.0\r\n\r\n").status, 200);

    const DemoSite::Answer answer
        = DemoSite::exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QCOMPARE(answer.status, 404);
    QVERIFY(!answer.body.contains("Szeged"));
    // Nothing changed: the version is the site's own and the site answers.
    const DemoSite::Answer version
        = DemoSite::exchange(port, "GET /rss/vavudu.ver HTTP/1.0\r\n\r\n");
    QCOMPARE(version.status, 200);
    QCOMPARE(version.body, QByteArray("130"));
    site.kill();
    site.waitForFinished(scaledMs(5000));
}

void TestHostileSite::anotherAccountAtTheSitesAddress_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("otherBind"); // empty: another account's site on 127.0.0.1
    QTest::addColumn<bool>("v6only");
    QTest::addColumn<QByteArray>("baseUrl"); // empty: the compiled default
    QTest::addColumn<bool>("getsMaps");
    QTest::addColumn<QByteArray>("said"); // on standard error; empty: nothing of another account
    const QByteArray held = "127.0.0.1:8470 is held by a process of another account (uid 65534)";
    // The machine's socket listens from boot: another account that starts a
    // site of its own there later (as the first account's own unit did)
    // cannot, and the user's program gets the machine's maps.
    QTest::newRow("the machine's site first, another account's after it") << QStringLiteral(
        "machine-first") << QString() << false << QByteArray() << true << QByteArray();
    // Another account's process took the address before the machine's site
    // was up: the program does not talk to it, and tells the user there is
    // no connection.
    QTest::newRow("another account's process first")
        << QStringLiteral("other-first") << QString() << false << QByteArray() << false << held;
    // The same in the forms of an IPv6 socket that the kernel hands
    // connections to 127.0.0.1 (the mapped wildcard, the mapped address).
    QTest::newRow("another account first on [::ffff:0.0.0.0]")
        << QStringLiteral("other-first") << QStringLiteral("::ffff:0.0.0.0") << false
        << QByteArray() << false << held;
    QTest::newRow("another account first on [::ffff:127.0.0.1]")
        << QStringLiteral("other-first") << QStringLiteral("::ffff:127.0.0.1") << false
        << QByteArray() << false << held;
    // A base URL naming localhost, which the network's hosts file gives
    // ::1 first: that address is another account's, and passed over; the
    // maps come from the machine's site at 127.0.0.1.
    QTest::newRow("another account on [::1] beside the machine's site, localhost base URL")
        << QStringLiteral("beside") << QStringLiteral("::1") << false
        << QByteArray("http://localhost:8470") << true
        << QByteArray("[::1]:8470 is held by a process of another account (uid 65534)");
    // An IPv6-only socket beside the machine's site gets no connection to
    // 127.0.0.1: no alarm, and the maps come.
    QTest::newRow("another account's IPv6-only [::] beside the machine's site") << QStringLiteral(
        "beside") << QStringLiteral("::") << true << QByteArray() << true << QByteArray();
    // The connection test reached the machine's site; before the next
    // transfer the port went to another account: neither the readings (with
    // the city) nor a map go there.
    QTest::newRow("the port freed and taken by another account after the connection test")
        << QStringLiteral("swap") << QString() << false << QByteArray() << false << held;
}

void TestHostileSite::anotherAccountAtTheSitesAddress()
{
    QFETCH(QString, order);
    QFETCH(QString, otherBind);
    QFETCH(bool, v6only);
    QFETCH(QByteArray, baseUrl);
    QFETCH(bool, getsMaps);
    QFETCH(QByteArray, said);
    static int row = 0;
    const QString scratch = m_dir.filePath(QStringLiteral("site%1").arg(++row));
    QVERIFY(makeFolder(scratch, 0, 01777)); // every account writes its log there
    UserHome user;
    QVERIFY(makeUserHome(scratch + QStringLiteral("/user"), &user));
    QProcessEnvironment env = user.env;
    env.insert(QStringLiteral("SITE_UID"), QString::number(kSiteUser));
    env.insert(QStringLiteral("OTHER_UID"), QString::number(kOther));
    if (!otherBind.isEmpty()) {
        QVERIFY2(QFileInfo(listenerProgram()).isExecutable(), qPrintable(listenerProgram()));
        env.insert(QStringLiteral("LISTENER"), listenerProgram());
        env.insert(QStringLiteral("OTHER_BIND"), otherBind);
        if (v6only)
            env.insert(QStringLiteral("OTHER_V6ONLY"), QStringLiteral("v6only"));
    }
    if (!baseUrl.isEmpty()) {
        env.insert(QStringLiteral("LUMORA_BASE_URL"), QString::fromLatin1(baseUrl));
        // localhost is ::1 first, then 127.0.0.1, as many machines have it.
        const QString hosts = scratch + QStringLiteral("/hosts");
        QFile file(hosts);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("::1 localhost\n127.0.0.1 localhost\n");
        file.close();
        env.insert(QStringLiteral("HOSTS"), hosts);
    }
    const QString otherLog = scratch + QStringLiteral("/other.log");

    // No site settings: the program looks where a new user's program looks.
    const QString address = QStringLiteral(LUMORA_DEFAULT_SERVER_ADDRESS);
    QStringList command { QStringLiteral("unshare"), QStringLiteral("--net"),
        QStringLiteral("--mount"), QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
        QString::fromLatin1(kSiteRun), QStringLiteral("sh"), order, scratch,
        binDir() + QStringLiteral("/lumora-demo-site"), address };
    // No session bus: the program needs none, and dbus-daemon (1.16, Debian
    // 13) does not start for an account missing from the password database.
    command += asAccount(kUser) + QStringList { binDir() + QStringLiteral("/lumora") };
    SessionProcess program;
    program->setProcessEnvironment(env);
    program->start(command.first(), command.mid(1));
    QVERIFY(program->waitForStarted(scaledMs(10000)));
    // The run's shell ends by becoming the program (exec).
    const auto programPid = [&]() -> qint64 {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(program->processId()));
        return comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "lumora"
            ? program->processId()
            : 0;
    };
    qint64 pid = 0;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (pid = programPid()) != 0, program.errors().constData(), scaledMs(20000));
    // The other account's listener got nothing at all: no request, nor a
    // connection.
    const auto otherGotNothing = [&] {
        const QByteArray log = readAll(otherLog);
        return !log.contains("GET ") && !log.contains("=== connection");
    };

    if (getsMaps) {
        if (order == QLatin1String("machine-first")) {
            // The other account's site could not take the machine's address.
            QTRY_VERIFY_WITH_TIMEOUT(
                readAll(scratch + QStringLiteral("/other.out")).contains("cannot listen"),
                scaledMs(10000));
        } else {
            QVERIFY(readAll(scratch + QStringLiteral("/other.out")).contains("listening on"));
        }
        // The window and the first refresh's three maps, from the machine's site.
        QVERIFY(waitWhileRunning(*program, 30000, [&] { return !programWindows(pid).isEmpty(); }));
        for (const QString &map : kMapFiles)
            QVERIFY2(waitWhileRunning(
                         *program, 60000, [&] { return isCompleteJpeg(user.maps() + u'/' + map); }),
                qPrintable(map + QLatin1Char('\n') + QString::fromLocal8Bit(program.errors())));
        QVERIFY(readAll(scratch + QStringLiteral("/machine.log")).contains("GET /kep.php"));
        QVERIFY2(otherGotNothing(), readAll(otherLog).constData());
        const QByteArray errors = program.errors();
        if (said.isEmpty())
            QVERIFY2(!errors.contains("another account"), errors.constData());
        else
            QVERIFY2(errors.contains(said), errors.constData());
        return;
    }
    if (order == QLatin1String("swap")) {
        // The average came from the machine's site; the next reading (with
        // the city), which ends the readings, and the three maps each found
        // the port another account's, so the refresh is over.
        QVERIFY2(waitWhileRunning(*program, 60000,
                     [&] {
                         return heldLines(program.errors()) >= 4
                             || readAll(otherLog).contains("GET ");
                     }),
            program.errors().constData());
        QVERIFY(readAll(scratch + QStringLiteral("/other.out")).contains("listening on"));
        QVERIFY(readAll(scratch + QStringLiteral("/machine.log")).contains("GET /atlag.php"));
        QVERIFY2(!readAll(otherLog).contains("GET "), readAll(otherLog).constData());
        for (const QString &map : kMapFiles)
            QVERIFY2(!QFileInfo::exists(user.maps() + u'/' + map), qPrintable(map));
        QVERIFY(program.errors().contains(said));
        return;
    }
    // The machine's socket could not listen; the other account's site did.
    QTRY_VERIFY_WITH_TIMEOUT(
        readAll(scratch + QStringLiteral("/machine.out")).contains("Address already in use"),
        scaledMs(10000));
    // The user sees the program's box for a site it cannot reach...
    QList<std::pair<QString, bool>> windows;
    QVERIFY(waitWhileRunning(*program, 30000,
        [&] { return (windows = programWindows(pid)).size() == 1 && windows.first().second; }));
    // ...and, the box closed, the start-up goes on: its next look at the
    // site (the first refresh's connection test) finds the port another
    // account's as well and says so. The program asked the other account's
    // site nothing, then or after the box: no maps.
    const int heldAtTheBox = heldLines(program.errors());
    QVERIFY(heldAtTheBox > 0);
    output(QStringLiteral("wmctrl"),
        { QStringLiteral("-i"), QStringLiteral("-c"), windows.first().first });
    QVERIFY2(waitWhileRunning(
                 *program, 30000, [&] { return heldLines(program.errors()) > heldAtTheBox; }),
        program.errors().constData());
    QVERIFY2(otherGotNothing(), readAll(otherLog).constData());
    const QByteArray errors = program.errors();
    QVERIFY2(errors.contains(said), errors.constData());
    for (const QString &map : kMapFiles)
        QVERIFY2(!QFileInfo::exists(user.maps() + u'/' + map), qPrintable(map));
}

void TestHostileSite::lockPathOfAnotherAccount_data()
{
    // Without XDG_RUNTIME_DIR the lock folder's name in the temporary
    // folder is known to everyone: another account makes something there
    // first. The user still gets the program; a lock folder that is not the
    // user's alone is not used, and standard error says why.
    QTest::addColumn<QStringList>("plant"); // run as the other account in the temporary folder
    QTest::addColumn<QByteArray>("reason"); // on standard error; empty: no warning
    const QString folder = QStringLiteral("lumora-%1").arg(kUser);
    QTest::newRow("another account's folder at the lock folder's name") << QStringList {
        QStringLiteral("mkdir"), QStringLiteral("-m"), QStringLiteral("0777"), folder
    } << QByteArray("belongs to another account (uid 65534)");
    QTest::newRow("another account's link at the lock folder's name")
        << QStringList { QStringLiteral("ln"), QStringLiteral("-s"), QStringLiteral("."), folder }
        << QByteArray("is no folder");
    QTest::newRow("another account's lock file at a name of the user's") << QStringList {
        QStringLiteral("touch"), QStringLiteral("LumoraVavuduprogram131-%1.lock").arg(kUser)
    } << QByteArray();
}

void TestHostileSite::lockPathOfAnotherAccount()
{
    QFETCH(QStringList, plant);
    QFETCH(QByteArray, reason);
    // Short: the lock's socket path must fit a socket address.
    static int row = 0;
    const QString scratch = m_dir.filePath(QStringLiteral("lock%1").arg(++row));
    QVERIFY(makeFolder(scratch, 0, 0755));
    const QString temp = scratch + QStringLiteral("/tmp");
    QVERIFY(makeFolder(temp, 0, 01777)); // as /tmp is
    UserHome user;
    QVERIFY(makeUserHome(scratch + QStringLiteral("/user"), &user));
    QCOMPARE(run(asAccount(kOther)
                 + QStringList { QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("cd \"$0\" && exec \"$@\""), temp }
                 + plant),
        0);

    DemoSite site;
    QVERIFY(site.isRunning());
    QProcessEnvironment env = user.env;
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("TMPDIR"), temp);
    env.insert(QStringLiteral("LUMORA_BASE_URL"), QString::fromLatin1(site.baseUrl()));
    env.insert(QStringLiteral("LUMORA_SERVER_ADDRESS"), QString::fromLatin1(site.serverAddress()));
    SessionProcess program;
    program->setProcessEnvironment(env);
    const QStringList command
        = asAccount(kUser) + QStringList { binDir() + QStringLiteral("/lumora") };
    program->start(command.first(), command.mid(1));
    QVERIFY(program->waitForStarted(scaledMs(10000)));

    // The program's window comes up, and its first refresh brings a map.
    QList<std::pair<QString, bool>> windows;
    const qint64 pid = program->processId();
    QVERIFY2(
        waitWhileRunning(*program, 30000,
            [&] { return (windows = programWindows(pid)).size() == 1 && !windows.first().second; }),
        program.errors().constData());
    QVERIFY(waitWhileRunning(*program, 60000,
        [&] { return isCompleteJpeg(user.maps() + QStringLiteral("/mo_hoterkep.jpg")); }));
    const QByteArray errors = program.errors();
    if (reason.isEmpty()) {
        QVERIFY2(!errors.contains("single-instance lock") && !errors.contains("Cannot listen"),
            errors.constData());
        // The lock is in a folder of the user's alone.
        const QString folder = temp + QStringLiteral("/lumora-%1").arg(kUser);
        struct stat status
        {
        };
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &status), 0);
        QVERIFY(S_ISDIR(status.st_mode));
        QCOMPARE(status.st_uid, kUser);
        QCOMPARE(status.st_mode & 0777, mode_t(0700));
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/LumoraVavuduprogram131.lock")));
    } else {
        QVERIFY2(
            errors.contains(reason) && errors.contains("starting without it"), errors.constData());
    }

    // A close request ends it as always.
    QCOMPARE(run({ QStringLiteral("wmctrl"), QStringLiteral("-i"), QStringLiteral("-c"),
                 windows.first().first }),
        0);
    QVERIFY(program->waitForFinished(scaledMs(15000)));
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestHostileSite)
#include "test_hostile_site.moc"
