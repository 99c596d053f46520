// Qt's own texts in Hungarian once the program's start-up installs them,
// under a Hungarian desktop and under any other.
#include "base/qttexts.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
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
    QTest::newRow("ok") << int(QMessageBox::Ok) << QStringLiteral("OK");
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

void TestQtTexts::installedOnce()
{
    // A second call finds the texts in place and adds no second catalogue.
    QVERIFY(installHungarianQtTexts());
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Igen"));
}

QTEST_MAIN(TestQtTexts)
#include "test_qttexts.moc"
