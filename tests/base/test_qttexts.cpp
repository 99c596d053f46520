// Qt's own texts in Hungarian once the program's start-up installs them,
// under a Hungarian desktop and under any other.
#include "base/qttexts.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <QtTest>

#include <memory>

using namespace lumora;

class TestQtTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void messageBoxButtons_data();
    void messageBoxButtons();
    void textFieldMenu_data();
    void textFieldMenu();
    void installedOnce();
};

void TestQtTexts::initTestCase()
{
    QString error;
    QVERIFY2(installHungarianQtTexts(&error), qPrintable(error));
}

void TestQtTexts::messageBoxButtons_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("text");
    // The ampersand underlines the letter that presses the button.
    QTest::newRow("yes") << int(QMessageBox::Yes) << QStringLiteral("&Igen");
    QTest::newRow("no") << int(QMessageBox::No) << QStringLiteral("&Nem");
    // Texts that read otherwise without the Hungarian catalogue.
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << QStringLiteral("Mégse");
    QTest::newRow("close") << int(QMessageBox::Close) << QStringLiteral("Bezárás");
}

void TestQtTexts::messageBoxButtons()
{
    QFETCH(int, button);
    QFETCH(QString, text);
    QMessageBox box(QMessageBox::Information, QStringLiteral("Lumora"), QStringLiteral("?"),
        QMessageBox::StandardButton(button));
    QVERIFY(box.button(QMessageBox::StandardButton(button)));
    QCOMPARE(box.button(QMessageBox::StandardButton(button))->text(), text);
}

void TestQtTexts::textFieldMenu_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("undo") << QStringLiteral("&Visszavonás");
    QTest::newRow("cut") << QStringLiteral("&Kivágás");
    QTest::newRow("copy") << QStringLiteral("&Másolás");
    QTest::newRow("paste") << QStringLiteral("&Beillesztés");
    QTest::newRow("select all") << QStringLiteral("Összes kijelölése");
}

void TestQtTexts::textFieldMenu()
{
    QFETCH(QString, text);
    QLineEdit field;
    const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << action->text().section(u'\t', 0, 0); // without the shortcut
    QVERIFY2(texts.contains(text), qPrintable(texts.join(QStringLiteral(" | "))));
}

namespace {

// Marks every text it is asked for: "[&Yes]".
class MarkingCatalogue : public QTranslator
{
public:
    bool isEmpty() const override { return false; }
    QString translate(const char *, const char *source, const char *, int) const override
    {
        return u'[' + QString::fromUtf8(source) + u']';
    }
};

} // namespace

void TestQtTexts::installedOnce()
{
    // A catalogue of the test's own after the program's: one that a second
    // call put in would be asked first, and no text would reach this one.
    MarkingCatalogue marking;
    QVERIFY(QCoreApplication::installTranslator(&marking));
    QVERIFY(installHungarianQtTexts());
    QMessageBox box(QMessageBox::Information, QStringLiteral("Lumora"), QStringLiteral("?"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::Close);
    QStringList texts;
    for (const QAbstractButton *button : box.buttons())
        texts << button->text();
    QCoreApplication::removeTranslator(&marking);
    texts.sort();
    QCOMPARE(texts,
        QStringList({ QStringLiteral("[&No]"), QStringLiteral("[&Yes]"), QStringLiteral("[Cancel]"),
            QStringLiteral("[Close]") }));
}

QTEST_MAIN(TestQtTexts)
#include "test_qttexts.moc"
