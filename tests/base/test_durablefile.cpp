// The durable file replacement that the settings store and the wallpaper's
// memory write through, and the in-place file the map downloads write.
#include "base/durablefile.h"
#include "support/filebytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumora;
using lumora::test::readAll;
using lumora::test::writeAll;

namespace {

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
}

} // namespace

class TestDurableFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void permissionBitsKept_data();
    void permissionBitsKept();
    void linkedFileStaysLink_data();
    void linkedFileStaysLink();
    void writtenThroughLinkIsRead_data();
    void writtenThroughLinkIsRead();
    void plantedTemporaryNameLeftAlone();
    void fileInPlaceReplacesWhatStandsThere_data();
    void fileInPlaceReplacesWhatStandsThere();
    void fileInPlaceDroppedUnlessPut();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_file;
};

void TestDurableFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_file = m_dir->filePath(QStringLiteral("Lumora.reg"));
}

void TestDurableFile::permissionBitsKept_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after"); // the whole mode's permission bits
    QTest::newRow("owner only") << 0600 << 0600;
    QTest::newRow("group may read") << 0640 << 0640;
    // The permission bits stay; set-user-id, set-group-id and sticky never
    // come over to the new file, whoever set them on the old one.
    QTest::newRow("set-user-id") << 04755 << 0755;
    QTest::newRow("set-group-id and sticky") << 03640 << 0640;
}

void TestDurableFile::permissionBitsKept()
{
    QFETCH(int, before);
    QFETCH(int, after);
    QVERIFY(writeAll(m_file, "old"));
    QCOMPARE(::chmod(QFile::encodeName(m_file).constData(), mode_t(before)), 0);
    QVERIFY(replaceFileDurably(m_file, "new"));
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(m_file).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 07777), after);
    QCOMPARE(readAll(m_file), QByteArray("new"));
    QCOMPARE(entries(m_dir->path()), QStringList { QStringLiteral("Lumora.reg") });
}

void TestDurableFile::linkedFileStaysLink_data()
{
    // Where the link points, relative to the scratch folder, and the
    // link's text: a dotfile manager keeps the real file in a folder of its
    // own and links to it, absolutely or relatively, sometimes through a
    // second link.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("links"); // [link name, link text], first the file itself
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("absolute link")
        << QStringLiteral("dots/Lumora.reg")
        << QStringList { QStringLiteral("Lumora.reg"), QStringLiteral("@/dots/Lumora.reg") }
        << true;
    QTest::newRow("relative link")
        << QStringLiteral("dots/Lumora.reg")
        << QStringList { QStringLiteral("Lumora.reg"), QStringLiteral("dots/Lumora.reg") } << true;
    QTest::newRow("link to a link")
        << QStringLiteral("dots/real/Lumora.reg")
        << QStringList { QStringLiteral("Lumora.reg"), QStringLiteral("dots/link.reg"),
               QStringLiteral("dots/link.reg"), QStringLiteral("real/Lumora.reg") }
        << true;
    QTest::newRow("link to no file yet")
        << QStringLiteral("dots/Lumora.reg")
        << QStringList { QStringLiteral("Lumora.reg"), QStringLiteral("dots/Lumora.reg") } << false;
}

void TestDurableFile::linkedFileStaysLink()
{
    QFETCH(QString, target);
    QFETCH(QStringList, links);
    QFETCH(bool, targetExists);
    const QDir dir(m_dir->path());
    const QString targetPath = dir.filePath(target);
    QVERIFY(dir.mkpath(QFileInfo(targetPath).absolutePath()));
    if (targetExists) {
        QVERIFY(writeAll(targetPath, "first"));
        QVERIFY(QFile::setPermissions(
            targetPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    }
    for (qsizetype i = 0; i + 1 < links.size(); i += 2) {
        QString text = links[i + 1];
        if (text.startsWith(u'@'))
            text = m_dir->path() + text.mid(1);
        QCOMPARE(::symlink(QFile::encodeName(text).constData(),
                     QFile::encodeName(dir.filePath(links[i])).constData()),
            0);
    }
    const QStringList linkFolder = entries(m_dir->path());
    QStringList targetFolder = entries(QFileInfo(targetPath).absolutePath());
    if (!targetExists)
        targetFolder << QFileInfo(targetPath).fileName();

    // Written twice, as the settings are saved twice.
    QVERIFY(replaceFileDurably(m_file, "second"));
    QVERIFY(replaceFileDurably(m_file, "third"));
    for (qsizetype i = 0; i + 1 < links.size(); i += 2)
        QVERIFY2(QFileInfo(dir.filePath(links[i])).isSymLink(), qPrintable(links[i]));
    QVERIFY(!QFileInfo(targetPath).isSymLink());
    QCOMPARE(readAll(targetPath), QByteArray("third"));
    QCOMPARE(readAll(m_file), QByteArray("third"));
    // The user's permissions stay; a new file is the owner's alone.
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(targetPath).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(targetExists ? 0640 : 0600));
    // No temporary file is left in either folder.
    QCOMPARE(entries(m_dir->path()), linkFolder);
    QCOMPARE(entries(QFileInfo(targetPath).absolutePath()), targetFolder);
}

// A file kept by a dotfile manager under a configuration folder that is
// itself a link (~/.config -> dotfiles/config): the write replaces the very
// file that a read, following the links as the kernel does, finds. A link's
// ".." leads from its folder's real place.
void TestDurableFile::writtenThroughLinkIsRead_data()
{
    QTest::addColumn<QString>("linkText"); // of home/.config/Kovrin Software/Lumora.reg
    QTest::addColumn<QString>("target"); // the real file, relative to the scratch folder
    QTest::newRow("absolute link") << QStringLiteral("@/dotfiles/lumora/Lumora.reg")
                                   << QStringLiteral("dotfiles/lumora/Lumora.reg");
    QTest::newRow("relative link") << QStringLiteral(
        "mine/Lumora.reg") << QStringLiteral("dotfiles/config/Kovrin Software/mine/Lumora.reg");
    // From dotfiles/config/Kovrin Software two folders up is dotfiles, not
    // home (where the link's path as written would lead).
    QTest::newRow("relative ../ link under a linked parent") << QStringLiteral(
        "../../lumora/Lumora.reg") << QStringLiteral("dotfiles/lumora/Lumora.reg");
}

void TestDurableFile::writtenThroughLinkIsRead()
{
    QFETCH(QString, linkText);
    QFETCH(QString, target);
    const QDir dir(m_dir->path());
    QVERIFY(dir.mkpath(QStringLiteral("home")));
    QVERIFY(dir.mkpath(QStringLiteral("dotfiles/config/Kovrin Software")));
    QCOMPARE(::symlink("../dotfiles/config",
                 QFile::encodeName(dir.filePath(QStringLiteral("home/.config"))).constData()),
        0);
    const QString targetPath = dir.filePath(target);
    QVERIFY(dir.mkpath(QFileInfo(targetPath).absolutePath()));
    QVERIFY(writeAll(targetPath, "first"));
    if (linkText.startsWith(u'@'))
        linkText = m_dir->path() + linkText.mid(1);
    const QString path = dir.filePath(QStringLiteral("home/.config/Kovrin Software/Lumora.reg"));
    QCOMPARE(
        ::symlink(QFile::encodeName(linkText).constData(), QFile::encodeName(path).constData()), 0);
    QCOMPARE(readAll(path), QByteArray("first")); // the link leads to the file

    QVERIFY(replaceFileDurably(path, "second"));
    QCOMPARE(readAll(path), QByteArray("second"));
    QVERIFY(QFileInfo(path).isSymLink());
    QCOMPARE(readAll(targetPath), QByteArray("second"));
    // Nothing was made where the link's text, read as plain text, leads.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("home/lumora"))));
}

void TestDurableFile::plantedTemporaryNameLeftAlone()
{
    // Another program puts links where a temporary file of a fixed name
    // would go; the write must neither write through them nor remove them.
    const QString victim = m_dir->filePath(QStringLiteral("victim"));
    QVERIFY(writeAll(victim, "the user's other file"));
    QVERIFY(writeAll(m_file, "first"));
    const QStringList planted { QStringLiteral("Lumora.reg.tmp"), QStringLiteral(".Lumora.reg.tmp"),
        QStringLiteral("Lumora.reg~"), QStringLiteral(".Lumora.reg.new") };
    for (const QString &name : planted)
        QCOMPARE(::symlink(QFile::encodeName(victim).constData(),
                     QFile::encodeName(m_dir->filePath(name)).constData()),
            0);
    QVERIFY(replaceFileDurably(m_file, "second"));
    QCOMPARE(readAll(victim), QByteArray("the user's other file"));
    QCOMPARE(readAll(m_file), QByteArray("second"));
    for (const QString &name : planted)
        QVERIFY2(QFileInfo(m_dir->filePath(name)).isSymLink(), qPrintable(name));
}

void TestDurableFile::fileInPlaceReplacesWhatStandsThere_data()
{
    QTest::addColumn<QString>("standing"); // what is at the final name first
    QTest::newRow("nothing") << QString();
    QTest::newRow("a file") << QStringLiteral("file");
    QTest::newRow("a link to another file") << QStringLiteral("link");
    QTest::newRow("a named pipe") << QStringLiteral("fifo");
}

// A map's file: a link or a named pipe at its name is replaced, never
// followed or opened (opening a pipe would wait for a writer for ever).
void TestDurableFile::fileInPlaceReplacesWhatStandsThere()
{
    QFETCH(QString, standing);
    const QString map = m_dir->filePath(QStringLiteral("mo_hoterkep.jpg"));
    const QString victim = m_dir->filePath(QStringLiteral("victim"));
    QVERIFY(writeAll(victim, "the user's other file"));
    const QByteArray name = QFile::encodeName(map);
    if (standing == QLatin1String("file"))
        QVERIFY(writeAll(map, "the old map"));
    else if (standing == QLatin1String("link"))
        QCOMPARE(::symlink(QFile::encodeName(victim).constData(), name.constData()), 0);
    else if (standing == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);

    FileInPlace file;
    QVERIFY(file.open(map));
    QVERIFY(file.write("the new "));
    QVERIFY(file.write("map"));
    QVERIFY(file.putInPlace());
    QVERIFY(!QFileInfo(map).isSymLink());
    QVERIFY(QFileInfo(map).isFile());
    QCOMPARE(readAll(map), QByteArray("the new map"));
    QCOMPARE(readAll(victim), QByteArray("the user's other file"));
    QCOMPARE(entries(m_dir->path()),
        (QStringList { QStringLiteral("mo_hoterkep.jpg"), QStringLiteral("victim") }));
}

void TestDurableFile::fileInPlaceDroppedUnlessPut()
{
    const QString map = m_dir->filePath(QStringLiteral("mo_hoterkep.jpg"));
    QVERIFY(writeAll(map, "the old map"));
    {
        FileInPlace file;
        QVERIFY(file.open(map));
        QVERIFY(file.write("half a map"));
    }
    QCOMPARE(readAll(map), QByteArray("the old map"));
    QCOMPARE(entries(m_dir->path()), QStringList { QStringLiteral("mo_hoterkep.jpg") });
}

QTEST_GUILESS_MAIN(TestDurableFile)
#include "test_durablefile.moc"
