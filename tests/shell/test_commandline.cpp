// --help and --version in a terminal, with no display at all: each prints
// its text and ends with 0, where any start of the window would fail.
#include "support/testpaths.h"
#include "support/timing.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using namespace lumora::test;

// Runs the built programs as child processes and judges them by their text alone. run() folds
// every outcome into one string, standard output on success and a bracketed note otherwise, so its
// callers need no separate check of the exit code. The table rows match that string as a whole,
// while the last test compares the variable names in it with those in the manual page's source.
class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void printsAndEnds_data();
    void printsAndEnds();
    void helpNamesTheManPagesVariables();

private:
    static QString run(const QString &program, const QStringList &arguments);
};

// The program with nothing to draw on: no X, no Wayland, no platform chosen.
QString TestCommandLine::run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        environment.remove(QLatin1String(name));
    process.setProcessEnvironment(environment);
    process.start(binDir() + u'/' + program, arguments);
    // After the kill, the second wait lets the process end before its QProcess is destroyed.
    if (!process.waitForFinished(scaledMs(10000))) {
        process.kill();
        process.waitForFinished();
        return QStringLiteral("(still running)");
    }
    // No expected pattern starts with a bracket, so this note can never pass for real output, and
    // it carries the error text into the failure message.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("(exit %1: %2)")
            .arg(process.exitCode())
            .arg(QString::fromLocal8Bit(process.readAllStandardError()));
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

void TestCommandLine::printsAndEnds_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected"); // a regular expression for the whole output

    // Each dot is escaped, so 1.2 becomes 1\.2 and does not match 1x2.
    const QString version = QStringLiteral(LUMORA_VERSION).replace(u'.', QLatin1String("\\."));
    // The first line must match exactly; after it come any number of lines, each closed by a
    // newline.
    const QString help = QStringLiteral("Usage: lumora \\[/m\\]\n(.*\n)*");
    QTest::newRow("version") << "lumora" << QStringList { "--version" }
                             << QStringLiteral("lumora %1\n").arg(version);
    QTest::newRow("help") << "lumora" << QStringList { "--help" } << help;
    QTest::newRow("help after /m") << "lumora" << QStringList { "/m", "--help" } << help;
    QTest::newRow("the first of the two") << "lumora" << QStringList { "--version", "--help" }
                                          << QStringLiteral("lumora %1\n").arg(version);
    QTest::newRow("site version") << "lumora-demo-site" << QStringList { "--version" }
                                  << QStringLiteral("lumora-demo-site %1\n").arg(version);
    QTest::newRow("site help") << "lumora-demo-site" << QStringList { "--help" }
                               << QStringLiteral("Usage: lumora-demo-site \\[options\\]\n(.*\n)*");
}

void TestCommandLine::printsAndEnds()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    const QString output = run(program, arguments);
    // Anchored at both ends, so a stray warning before or after the expected text fails the row.
    const QRegularExpression whole(QRegularExpression::anchoredPattern(expected));
    QVERIFY2(whole.match(output).hasMatch(), qPrintable(output));
}

// The help names "/m" and the same variables as the manual page's section
// ENVIRONMENT, no more and no fewer, each with its compiled default where it
// has one.
void TestCommandLine::helpNamesTheManPagesVariables()
{
    QFile page(sourceDir() + QStringLiteral("/packaging/man/lumora.1.in"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll());
    const qsizetype start = text.indexOf(QLatin1String("\n.SH ENVIRONMENT\n"));
    QVERIFY(start >= 0);
    // The search starts past the newline that opens this heading, or it would find the heading
    // itself. With start at 100 and the next heading's newline at 180, the section is the 80
    // characters from 101 to 180.
    const QString section
        = text.mid(start + 1, text.indexOf(QLatin1String("\n.SH "), start + 1) - start);
    QStringList documented;
    // Only a name alone on its .B line counts, not one mentioned in running text.
    const QRegularExpression entry(
        QStringLiteral("^\\.B (LUMORA_[A-Z_]+)$"), QRegularExpression::MultilineOption);
    for (auto match = entry.globalMatch(section); match.hasNext();)
        documented.append(match.next().captured(1));
    // Without a minimum, two patterns that found nothing would compare as equal empty lists.
    QVERIFY2(documented.size() >= 4, qPrintable(section)); // the section was read

    const QString help = run(QStringLiteral("lumora"), { QStringLiteral("--help") });
    QVERIFY2(help.contains(QLatin1String("/m, -m ")), qPrintable(help));
    QStringList helped;
    const QRegularExpression line(
        QStringLiteral("^  (LUMORA_[A-Z_]+) "), QRegularExpression::MultilineOption);
    for (auto match = line.globalMatch(help); match.hasNext();)
        helped.append(match.next().captured(1));
    // Order may differ between the two texts, but duplicates stay, so a name listed twice in only
    // one of them fails.
    documented.sort();
    helped.sort();
    QCOMPARE(helped, documented);
    for (const char *value :
        { LUMORA_DEFAULT_BASE_URL, LUMORA_DEFAULT_SERVER_ADDRESS, LUMORA_DEFAULT_REFERER })
        QVERIFY2(help.contains(QStringLiteral("(default %1)").arg(QLatin1String(value))), value);
}

// No GUI application object is made, so the test itself needs no display either.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_commandline.moc"
