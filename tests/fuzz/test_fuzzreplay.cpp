/*
 * Runs each stored fuzz input through its fuzz target as an ordinary test row. A folder name is
 * tied to an entry function in entries(); replay_data() lists the files and replay() feeds one
 * file to the entry. The handler set in initTestCase() turns a broken check into a Violation, so
 * it has to be in place before an entry runs.
 */
#include "entries/fuzzentries.h"
#include "support/testpaths.h"

#include "base/failure.h"

#include <QtTest>

#include <stdexcept>

using namespace lumora;
using namespace lumora::fuzz;

namespace {

using Entry = void (*)(QByteArrayView);

// Folder names under fuzz/corpus and fuzz/regressions, as fuzz/run.sh names them.
const QList<QPair<QString, Entry>> &entries()
{
    static const QList<QPair<QString, Entry>> list {
        { QStringLiteral("http_answer"), &fuzzHttpAnswer },
        { QStringLiteral("http_url"), &fuzzHttpUrl },
        { QStringLiteral("ini_file"), &fuzzIniFile },
        { QStringLiteral("registry_file"), &fuzzRegistryFile },
        { QStringLiteral("numbers"), &fuzzNumbers },
        { QStringLiteral("jpeg"), &fuzzJpeg },
    };
    return list;
}

struct Violation : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

[[noreturn]] void throwViolation(const QString &message)
{
    throw Violation(message.toStdString());
}

QStringList inputFiles(const QString &kind, const QString &target)
{
    // A folder that doesn't exist gives an empty list, so a target without regressions just adds
    // no rows. Sorting by name keeps the order of the rows steady.
    const QDir dir(test::sourceDir() + QStringLiteral("/fuzz/") + kind + u'/' + target);
    QStringList files;
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name))
        files << dir.filePath(name);
    return files;
}

} // namespace

class TestFuzzReplay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setViolationHandler(&throwViolation); }

    void violationFailsTheInput();
    void everyTargetHasSeeds();
    void replay_data();
    void replay();
};

// Proves that the handler is in place: without it, a broken check in replay() might not surface as
// a Violation.
void TestFuzzReplay::violationFailsTheInput()
{
    QVERIFY_THROWS_EXCEPTION(Violation, fuzzCheck(false, "broken"));
    fuzzCheck(true, "holds");
}

void TestFuzzReplay::everyTargetHasSeeds()
{
    for (const auto &[target, entry] : entries())
        QVERIFY2(!inputFiles(QStringLiteral("corpus"), target).isEmpty(), qPrintable(target));
}

void TestFuzzReplay::replay_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("entry");
    // The row carries the index into entries(), because an int fits a test column without
    // registering a function pointer type.
    for (qsizetype e = 0; e < entries().size(); ++e) {
        const QString &target = entries()[e].first;
        for (const QString &kind : { QStringLiteral("regressions"), QStringLiteral("corpus") }) {
            for (const QString &path : inputFiles(kind, target)) {
                QTest::addRow("%s/%s/%s", qPrintable(kind), qPrintable(target),
                    qPrintable(QFileInfo(path).fileName()))
                    << path << int(e);
            }
        }
    }
}

void TestFuzzReplay::replay()
{
    QFETCH(QString, path);
    QFETCH(int, entry);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    const QByteArray input = file.readAll();
    // A Failure counts as an error too: an entry has to deal with the failures its input causes.
    try {
        entries()[entry].second(input);
    } catch (const Violation &violation) {
        QFAIL(violation.what());
    } catch (const Failure &failure) {
        QFAIL(qPrintable(QStringLiteral("a Failure escaped: ") + failure.message()));
    }
}

QTEST_GUILESS_MAIN(TestFuzzReplay)
#include "test_fuzzreplay.moc"
