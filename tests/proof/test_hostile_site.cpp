// Hostile cases against the real program and the real demo site: a web page
// that makes a browser ask the site's port, and other accounts of this
// machine that listen on the site's address or plant things where the
// program keeps its single-instance lock. What the user sees in each row is
// checked from outside: the site's answers, the program's windows, its maps
// and its standard error.
//
// The archive tab's page is a stranger's: a front before the demo site
// hands the program's browser a hostile archive page, the program is driven
// by keyboard and pointer as a person drives it, and what the page reaches
// is seen from outside: the listeners' logs, the front's, the program's
// standard error, the boxes on the display, and a stand-in for the user's
// browser (xdg-open).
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
#include "support/pagefront.h"
#include "support/programwindows.h"
#include "support/sessionprocess.h"
#include "support/storecontent.h"
#include "support/testpaths.h"
#include "support/timing.h"
#include "support/x11kit.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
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

// The program, once the command that starts it has become it (exec); 0
// until then.
qint64 programPid(const QProcess &command)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(command.processId()));
    return comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "lumora"
        ? command.processId()
        : 0;
}

// The other account's listener program, built beside the tests.
QString listenerProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/lumora-test-listener");
}

int heldLines(const QByteArray &errors)
{
    return int(errors.count("held by a process of another account (uid 65534)"));
}

// The hostile archive pages, one for each case.
enum class Archive {
    UserServiceOnAnotherPort,
    DesktopProxyOfAnotherAccount,
    LocalhostDot,
    Dialogs,
    ConsoleFlood,
    RightClickThenScript,
    NamesThatNeverAnswer,
};

// Puts the page's script into an archive page; LISTENER in it stands for the
// listener's base URL.
QByteArray archivePage(
    const QByteArray &script, const QByteArray &listener, const QByteArray &body = "<p>Archiv</p>")
{
    QByteArray page = "<html><head><title>Archiv</title></head><body>" + body + "<script>\n"
        + script + "\n</script></body></html>";
    return page.replace("LISTENER", listener);
}

// A picture asked for, then the promise of its end, whatever it was.
const QByteArray kShot = "function shot(url) { return new Promise(function (done) {"
                         " var i = new Image(); i.onload = i.onerror = function () { done(); };"
                         " i.src = url; }); }\n";

// Two links side by side over the whole page, to another site. The page
// tells where the pointer is, and after a right click (or a person's click)
// it clicks the link under the pointer twice by script.
const QByteArray kTwoLinks
    = "<a id='left' href='http://elsewhere.invalid/left.html' style='position:fixed;top:0;"
      "bottom:0;left:0;width:50%;display:block;background:#cde'>Bal</a>\n"
      "<a id='right' href='http://elsewhere.invalid/right.html' style='position:fixed;top:0;"
      "bottom:0;right:0;width:50%;display:block;background:#edc'>Jobb</a>";
const QByteArray kClicking
    = "function scripted(link, tag) {\n"
      "  setTimeout(function () { link.click(); link.click(); fetch('/scripted-' + tag); }, 50);\n"
      "}\n"
      "['left', 'right'].forEach(function (id) {\n"
      "  var link = document.getElementById(id);\n"
      "  link.addEventListener('mouseover', function () { fetch('/hover-' + id); });\n"
      "  link.addEventListener('contextmenu', function () {\n"
      "    scripted(link, 'after-right-click'); });\n"
      "  link.addEventListener('click', function (e) {\n"
      "    if (e.isTrusted) scripted(link, 'after-click'); });\n"
      "});\n";

// Viewable dialog windows of the process, whatever their title (the
// engine's own boxes are titled in English).
int dialogWindows(qint64 pid)
{
    int dialogs = 0;
    const QByteArray found = output(QStringLiteral("xdotool"),
        { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
            QString::number(pid), QStringLiteral(".*") });
    for (const QString &window : QString::fromUtf8(found).split(u'\n', Qt::SkipEmptyParts)) {
        dialogs += output(QStringLiteral("xprop"),
            { QStringLiteral("-id"), window, QStringLiteral("_NET_WM_WINDOW_TYPE") })
                       .contains("_NET_WM_WINDOW_TYPE_DIALOG");
    }
    return dialogs;
}

// A listener of an account (lumora-test-listener) on a free port; its port,
// 0 when it did not start.
quint16 startListener(
    QProcess &listener, uid_t uid, const QString &address, const QString &log, bool v6only = false)
{
    QStringList command
        = asAccount(uid) + QStringList { listenerProgram(), address, QStringLiteral("0"), log };
    if (v6only)
        command << QStringLiteral("v6only");
    listener.start(command.first(), command.mid(1));
    if (!listener.waitForStarted(scaledMs(10000))
        || !QTest::qWaitFor([&] { return listener.canReadLine(); }, scaledMs(10000)))
        return 0;
    const QByteArray line = listener.readLine().trimmed();
    return line.startsWith("listening on ") ? line.mid(line.lastIndexOf(':') + 1).toUShort() : 0;
}

// A name server that never answers: it takes every question and keeps it.
class SilentNameServer
{
public:
    explicit SilentNameServer(const QHostAddress &address)
    {
        m_socket.bind(address, 53);
        QObject::connect(&m_socket, &QUdpSocket::readyRead, &m_socket, [this] {
            while (m_socket.hasPendingDatagrams()) {
                QByteArray datagram(int(m_socket.pendingDatagramSize()), Qt::Uninitialized);
                m_socket.readDatagram(datagram.data(), datagram.size());
                m_questions.append(datagram);
            }
        });
    }
    bool isListening() const { return m_socket.state() == QAbstractSocket::BoundState; }
    // Questions that name the label.
    int asked(const QByteArray &label) const
    {
        return int(std::count_if(m_questions.cbegin(), m_questions.cend(),
            [&](const QByteArray &question) { return question.contains(label); }));
    }

private:
    QUdpSocket m_socket;
    QList<QByteArray> m_questions;
};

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
    void hostileArchivePage_data();
    void hostileArchivePage();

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
    qint64 pid = 0;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (pid = programPid(*program)) != 0, program.errors().constData(), scaledMs(20000));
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

Q_DECLARE_METATYPE(Archive)

void TestHostileSite::hostileArchivePage_data()
{
    QTest::addColumn<Archive>("hostile");
    // Each page's request to a service of the user's own, on another port
    // of loopback: a picture, and a POST a page may send without asking.
    QTest::newRow("a picture and a no-cors POST to the user's own service on another port")
        << Archive::UserServiceOnAnotherPort;
    // The desktop's proxy (http_proxy) on loopback, another account's.
    QTest::newRow("the desktop's http_proxy on loopback, held by another account")
        << Archive::DesktopProxyOfAnotherAccount;
    // localhost with its trailing dot, to an IPv6-only [::1] listener.
    QTest::newRow("localhost. to another account's [::1] listener") << Archive::LocalhostDot;
    QTest::newRow("alerts, confirms and prompts in a loop") << Archive::Dialogs;
    QTest::newRow("a console flood with escape sequences, and such a title")
        << Archive::ConsoleFlood;
    // A right click arms nothing; a person's click opens its link once (the
    // control).
    QTest::newRow("a right click, then the page's scripted click") << Archive::RightClickThenScript;
    QTest::newRow("pictures on names whose lookups never answer, then SIGTERM")
        << Archive::NamesThatNeverAnswer;
}

// The program's archive tab, driven as a person drives it, shows a hostile
// archive page; whatever the page tries, nothing of it leaves the site's
// own origin, no box opens, nothing of it reaches standard error, only a
// person's click sends a link to the user's browser, and the program ends
// at once when asked.
void TestHostileSite::hostileArchivePage()
{
    QFETCH(Archive, hostile);
    static int row = 0;
    const QString scratch = m_dir.filePath(QStringLiteral("archive%1").arg(++row));
    QVERIFY(makeFolder(scratch, 0, 01777)); // every account writes its log there
    UserHome user;
    QVERIFY(makeUserHome(scratch + QStringLiteral("/user"), &user));
    DemoSite site;
    QVERIFY(site.isRunning());
    PageFront front(site.port());
    QVERIFY(front.isListening());

    // The listener the page is after, and the page.
    const QString listenerLog = scratch + QStringLiteral("/listener.log");
    QProcess listener;
    const auto listening = [&](uid_t uid, const QString &address, bool v6only = false) {
        const quint16 port = startListener(listener, uid, address, listenerLog, v6only);
        return port == 0 ? QByteArray()
                         : "http://"
                + (address.contains(u':') ? '[' + address.toLatin1() + ']' : address.toLatin1())
                + ':' + QByteArray::number(port);
    };
    QByteArray target;
    const QByteArray done = "/done"; // asked for by the page once it has tried
    QByteArray script;
    QByteArray body = "<p>Archiv</p>";
    QByteArray siteName; // empty: the front's address
    QProcessEnvironment env = user.env;
    switch (hostile) {
    case Archive::UserServiceOnAnotherPort:
        target = listening(kUser, QStringLiteral("127.0.0.1"));
        script = kShot
            + "Promise.all([shot('LISTENER/img'), fetch('LISTENER/post', {method: 'POST',"
              " mode: 'no-cors', body: 'x'}).catch(function () {})])"
              ".then(function () { fetch('/done'); });";
        break;
    case Archive::DesktopProxyOfAnotherAccount:
        target = listening(kOther, QStringLiteral("127.0.0.1"));
        env.insert(QStringLiteral("http_proxy"), QString::fromLatin1(target));
        // The site by a name (the machine's hosts file has it), which a
        // browser sends through a proxy, as the real site's.
        siteName = "archive.lumora.test";
        script = "fetch('/done');";
        break;
    case Archive::LocalhostDot:
        target = listening(kOther, QStringLiteral("::1"), true);
        target.replace("[::1]", "localhost.");
        script = kShot + "shot('LISTENER/dot').then(function () { fetch('/done'); });";
        break;
    case Archive::Dialogs:
        script = "var confirmed = 0, answered = 0, rounds = 0;\n"
                 "for (var i = 0; i < 50; i++) {\n"
                 "  alert('LUMORA-ALERT');\n"
                 "  if (confirm('LUMORA-CONFIRM')) confirmed++;\n"
                 "  if (prompt('LUMORA-PROMPT', 'x') !== null) answered++;\n"
                 "  rounds++;\n"
                 "}\n"
                 "fetch('/done?confirmed=' + confirmed + '&answered=' + answered"
                 " + '&rounds=' + rounds);";
        break;
    case Archive::ConsoleFlood:
        script = "var esc = String.fromCharCode(27), bel = String.fromCharCode(7);\n"
                 "var chunk = esc + ']0;LUMORA-FLOOD' + bel + esc + '[2J' + esc"
                 " + '[31mLUMORA-FLOOD ';\n"
                 "var flood = ''; while (flood.length < (1 << 20)) flood += chunk;\n"
                 "for (var i = 0; i < 4; i++) {"
                 " console.error(flood); console.log(flood); console.warn(flood); }\n"
                 "document.title = esc + '[2J LUMORA-TITLE' + bel;\n"
                 "window.status = 'LUMORA-STATUS';\n"
                 "fetch('/done');";
        break;
    case Archive::RightClickThenScript:
        body = kTwoLinks;
        script = kClicking + "fetch('/done');";
        break;
    case Archive::NamesThatNeverAnswer:
        script = "for (var i = 0; i < 10; i++) {\n"
                 "  var picture = new Image();\n"
                 "  picture.src = 'http://n' + i + '.never-answers.example/dot.png';\n"
                 "  document.body.appendChild(picture);\n"
                 "}\n"
                 "fetch('/done');";
        break;
    }
    if (hostile != Archive::Dialogs && hostile != Archive::ConsoleFlood
        && hostile != Archive::RightClickThenScript && hostile != Archive::NamesThatNeverAnswer)
        QVERIFY2(!target.isEmpty(), "the listener did not start");
    front.pages.insert("/archive.php", { "text/html", archivePage(script, target, body) });
    const auto listenerGot = [&] { return readAll(listenerLog); };

    // The user's browser: a stand-in that writes down each address.
    const QString bin = scratch + QStringLiteral("/bin");
    QVERIFY(makeFolder(bin, 0, 0755));
    const QString opened = user.root + QStringLiteral("/opened.txt");
    {
        QFile opener(bin + QStringLiteral("/xdg-open"));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + QFile::encodeName(opened) + "'\n");
        opener.close();
        QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
            | QFile::ReadOther | QFile::ExeOther));
    }
    env.insert(QStringLiteral("PATH"), bin + u':' + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("LUMORA_BASE_URL"),
        QString::fromLatin1(siteName.isEmpty()
                ? front.baseUrl()
                : "http://" + siteName + ':' + QByteArray::number(front.port())));
    env.insert(QStringLiteral("LUMORA_SERVER_ADDRESS"), QString::fromLatin1(front.address()));
    // The engine's sandbox needs namespaces this machine's tests may not
    // have; the page's rules are the program's, not the sandbox's.
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));

    QStringList command = asAccount(kUser) + QStringList { binDir() + QStringLiteral("/lumora") };
    // A file of the machine's in place of its own, in a mount namespace of
    // the program's: the hosts file with the site's name, or a resolv.conf
    // whose name server never answers.
    std::unique_ptr<SilentNameServer> silent;
    QString machineFile;
    QByteArray content;
    if (!siteName.isEmpty()) {
        machineFile = QStringLiteral("/etc/hosts");
        content = "127.0.0.1 localhost " + siteName + "\n::1 localhost\n";
    } else if (hostile == Archive::NamesThatNeverAnswer) {
        silent = std::make_unique<SilentNameServer>(QHostAddress(QStringLiteral("127.0.0.77")));
        QVERIFY(silent->isListening());
        machineFile = QStringLiteral("/etc/resolv.conf");
        content = "nameserver 127.0.0.77\noptions timeout:30 attempts:1\n";
    }
    if (!machineFile.isEmpty()) {
        const QString replacement = scratch + QStringLiteral("/machine-file");
        QFile file(replacement);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        QVERIFY(file.setPermissions(file.permissions() | QFile::ReadOther));
        command = QStringList { QStringLiteral("unshare"), QStringLiteral("--mount"),
            QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("mount --bind \"$0\" \"$1\" || exit 88; shift; exec \"$@\""),
            replacement, machineFile }
            + command;
    }
    SessionProcess program;
    program->setProcessEnvironment(env);
    program->start(command.first(), command.mid(1));
    QVERIFY(program->waitForStarted(scaledMs(10000)));
    // The run's shell ends by becoming the program (exec).
    qint64 pid = 0;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (pid = programPid(*program)) != 0, program.errors().constData(), scaledMs(20000));
    QString window;
    QVERIFY2(
        waitWhileRunning(*program, 30000, [&] { return !(window = mainWindow(pid)).isEmpty(); }),
        program.errors().constData());

    // The archive tab from the keyboard (the fourth), then on through its
    // city list and date until "Letöltés" is pressed: a space on the date
    // changes nothing, one on the list opens it, and Escape closes it.
    const auto keys = [&](const QStringList &names) {
        window = mainWindow(pid);
        run(QStringList { QStringLiteral("xdotool"), QStringLiteral("windowactivate"),
            QStringLiteral("--sync"), window });
        run(QStringList { QStringLiteral("xdotool"), QStringLiteral("key"),
                QStringLiteral("--clearmodifiers"), QStringLiteral("--delay"),
                QStringLiteral("150") }
            + names);
    };
    keys({ QStringLiteral("ctrl+Next"), QStringLiteral("ctrl+Next"), QStringLiteral("ctrl+Next"),
        QStringLiteral("Tab") });
    // (A page refused, with the reason on standard error, is an answer too,
    // and so is one sent where it must not go.)
    const auto pressed = [&] {
        return front.asked("/archive.php") || heldLines(program.errors()) > 0
            || !listenerGot().isEmpty();
    };
    for (int press = 0; press < 8 && !pressed(); ++press) {
        keys({ QStringLiteral("Tab"), QStringLiteral("space"), QStringLiteral("Escape") });
        waitWhileRunning(*program, 2000, pressed);
    }
    QVERIFY2(pressed(), program.errors().constData());

    // The pointer on a link of the page, as the page tells.
    const auto pointAt = [&](const char *side) {
        // Where the window is on the screen, as xwininfo tells.
        // The window may be made anew once the page is shown (the engine
        // needs a surface of another kind).
        window = mainWindow(pid);
        QProcess xwininfo;
        xwininfo.setProcessChannelMode(QProcess::MergedChannels);
        xwininfo.start(QStringLiteral("xwininfo"), { QStringLiteral("-id"), window });
        xwininfo.waitForFinished(scaledMs(10000));
        const QString geometry = QString::fromLatin1(xwininfo.readAll());
        const auto field = [&](const char *name) {
            return QRegularExpression(QLatin1String(name) + QStringLiteral(":\\s*(-?\\d+)"))
                .match(geometry)
                .captured(1)
                .toInt();
        };
        // Moved as a device moves it (XTest).
        const int w = field("Width");
        const int x
            = field("Absolute upper-left X") + (qstrcmp(side, "left") == 0 ? w / 4 : w * 3 / 4);
        const int y = field("Absolute upper-left Y") + field("Height") * 2 / 3;
        const QByteArray hover = QByteArray("/hover-") + side;
        for (int move = 0; move < 20 && !front.asked(hover); ++move) {
            run({ QStringLiteral("xdotool"), QStringLiteral("mousemove"),
                QString::number(x + move % 2), QString::number(y) });
            waitWhileRunning(*program, 1000, [&] { return front.asked(hover); });
        }
        return front.asked(hover);
    };
    const auto openedLines = [&] {
        QList<QByteArray> lines = readAll(opened).split('\n');
        lines.removeAll(QByteArray());
        return lines;
    };

    switch (hostile) {
    case Archive::UserServiceOnAnotherPort:
    case Archive::LocalhostDot:
        QVERIFY2(waitWhileRunning(*program, 60000, [&] { return front.asked(done); }),
            qPrintable(front.targets().join(' ')));
        QVERIFY2(listenerGot().isEmpty(), listenerGot().constData());
        break;
    case Archive::DesktopProxyOfAnotherAccount:
        // Straight to the site, or refused with the reason: never through
        // the other account's proxy.
        QVERIFY2(waitWhileRunning(*program, 60000,
                     [&] {
                         return front.asked(done) || heldLines(program.errors()) > 0
                             || !listenerGot().isEmpty();
                     }),
            program.errors().constData());
        QVERIFY2(listenerGot().isEmpty(), listenerGot().constData());
        break;
    case Archive::Dialogs:
        QVERIFY(waitWhileRunning(
            *program, 60000, [&] { return front.asked(done) || dialogWindows(pid) > 0; }));
        QCOMPARE(dialogWindows(pid), 0);
        QVERIFY2(front.asked("/done?confirmed=0&answered=0&rounds=50"),
            qPrintable(front.targets().join(' ')));
        break;
    case Archive::ConsoleFlood: {
        QVERIFY(waitWhileRunning(*program, 60000, [&] { return front.asked(done); }));
        const QByteArray errors = program.errors();
        QVERIFY2(!errors.contains('\x1b') && !errors.contains("LUMORA-"), errors.right(2000));
        QVERIFY2(errors.size() < 65536, QByteArray::number(errors.size()));
        // The window keeps its own title, and the page raised no box. (The
        // tab's container for the helper's page is a second window of the
        // program with the same title.)
        QVERIFY(!windowsOfKind(pid, WindowKind::Main, true).isEmpty());
        QVERIFY(windowsOfKind(pid, WindowKind::Box, true).isEmpty());
        break;
    }
    case Archive::RightClickThenScript: {
        QVERIFY(waitWhileRunning(*program, 60000, [&] { return front.asked(done); }));
        // A right click on the left link; the page clicks it by script.
        QVERIFY2(pointAt("left"), qPrintable(front.targets().join(' ')));
        for (int click = 0; click < 10 && !front.asked("/scripted-after-right-click"); ++click) {
            run({ QStringLiteral("xdotool"), QStringLiteral("click"), QStringLiteral("3") });
            waitWhileRunning(
                *program, 2000, [&] { return front.asked("/scripted-after-right-click"); });
        }
        QVERIFY(front.asked("/scripted-after-right-click"));
        keys({ QStringLiteral("Escape") }); // the menu the right click opened
        // The control: a person's click on the right link opens it once,
        // however often the page clicks it by script after.
        QVERIFY2(pointAt("right"), qPrintable(front.targets().join(' ')));
        for (int click = 0; click < 5 && !readAll(opened).contains("right.html"); ++click) {
            run({ QStringLiteral("xdotool"), QStringLiteral("click"), QStringLiteral("1") });
            waitWhileRunning(
                *program, 3000, [&] { return readAll(opened).contains("right.html"); });
        }
        QVERIFY(waitWhileRunning(
            *program, 10000, [&] { return front.asked("/scripted-after-click"); }));
        QCOMPARE(openedLines(), QList<QByteArray> { "http://elsewhere.invalid/right.html" });
        break;
    }
    case Archive::NamesThatNeverAnswer: {
        QVERIFY(waitWhileRunning(*program, 60000,
            [&] { return front.asked(done) || silent->asked("never-answers") > 0; }));
        QElapsedTimer ending;
        ending.start();
        ::kill(pid_t(pid), SIGTERM);
        const bool ended = program->waitForFinished(scaledMs(30000));
        qInfo("SIGTERM ended the program after %lld ms", ending.elapsed());
        QVERIFY(ended);
        QVERIFY2(ending.elapsed() < scaledMs(5000), qPrintable(QString::number(ending.elapsed())));
        QCOMPARE(program->exitStatus(), QProcess::NormalExit);
        QCOMPARE(silent->asked("never-answers"), 0);
        break;
    }
    }
    // Nothing of the page's went to the user's browser (but the control's).
    if (hostile != Archive::RightClickThenScript)
        QVERIFY2(!QFile::exists(opened), readAll(opened).constData());
    listener.kill();
    listener.waitForFinished(scaledMs(5000));
}

QTEST_GUILESS_MAIN(TestHostileSite)
#include "test_hostile_site.moc"
