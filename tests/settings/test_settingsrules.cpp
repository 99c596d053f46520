/*
 * Checks how the settings tab reacts to edits: what the interval field and the two filtered number
 * fields accept, and when a list or field counts as changed. Each test builds its own tab, drives
 * the controls with simulated keys, clicks or program calls, and reads Button4 as the sign that a
 * change was noticed. Program calls can enable that button too, so tests that need a clean start
 * set their values first, disable the button and only then act. A function ending in _data fills a
 * table, and its namesake runs once per row.
 */
#include "tabharness.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QToolButton>
#include <QtTest>

using namespace lumora;
using namespace lumora::test;

class TestSettingsRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this before each test and each data row, so text copied by one of them cannot
    // reach the next.
    void init() { QApplication::clipboard()->clear(); }

    void intervalRule_data();
    void intervalRule();
    void intervalButtonsAndKeys_data();
    void intervalButtonsAndKeys();
    void intervalPasteAndCutDoNothing();

    void characterFilter_data();
    void characterFilter();
    void filterKeepsPastedAndProgramText();

    void fieldRule();
    void listChangesOnlyFromTheUser();
    void changesOnlyWhenContentChanges_data();
    void changesOnlyWhenContentChanges();
    void wallpaperChoiceTypedEnablesButton4();
};

void TestSettingsRules::intervalRule_data()
{
    QTest::addColumn<QString>("start"); // replaced by the typing unless it ends in '|'
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("changed");
    // The field rounds down to a multiple of 5 while the user types, so 7 becomes 5 and not 10.
    QTest::newRow("7 shows 5") << "20"
                               << "7"
                               << "5" << true;
    QTest::newRow("1 shows 0") << "20"
                               << "1"
                               << "0" << true;
    QTest::newRow("5 stays") << "20"
                             << "5"
                             << "5" << true;
    // Deleting the selected 20 leaves no digits, and the field then shows 0 instead of staying
    // blank.
    QTest::newRow("empty shows 0") << "20"
                                   << ""
                                   << "0" << true;
    // A rejected letter must not replace the selection either: the selected 20 survives and
    // Button4 stays disabled.
    QTest::newRow("letters are not typed") << "20"
                                           << "ab"
                                           << "20" << false;
    // Every keystroke is a change: 1 becomes 0, then 02 reads 2 and becomes 0.
    QTest::newRow("12 keystroke by keystroke") << "20"
                                               << "12"
                                               << "0" << true;
    // The first 5 is already a multiple of 5 and stays; the second is added to it and gives 55,
    // which stays as well.
    QTest::newRow("55 keystroke by keystroke") << "20"
                                               << "55"
                                               << "55" << true;
    // The 9 is typed after 6555, giving 65559. That is over the limit and drops to 65535, which is
    // itself a multiple of 5 (13107 * 5).
    QTest::newRow("typed above the limit") << "6555|"
                                           << "9"
                                           << "65535" << true;
}

void TestSettingsRules::intervalRule()
{
    QFETCH(QString, start);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(bool, changed);
    SettingsTab tab;
    SpinEdit *spin = tab.CSpinEdit1();
    // The bar is only a marker for the cursor position and must not reach the field. The start
    // text goes in before Button4 is disabled, so that only the typing below can enable it.
    spin->setText(QString(start).remove(u'|'));
    tab.Button4()->setEnabled(false);
    // With the bar the new digit is appended to the start text; without it the whole text is
    // selected and the first accepted key replaces it.
    if (start.endsWith(u'|'))
        spin->end(false);
    else
        spin->selectAll();
    // keyClicks sends nothing for an empty string, so the empty row deletes the selection with
    // Backspace instead.
    if (typed.isEmpty())
        QTest::keyClick(spin, Qt::Key_Backspace);
    else
        QTest::keyClicks(spin, typed);
    QCOMPARE(spin->text(), shown);
    QCOMPARE(tab.Button4()->isEnabled(), changed);
}

void TestSettingsRules::intervalButtonsAndKeys_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("shown");
    // A step is 5, so up from 65535 would pass the limit and down from 0 would go negative; both
    // leave the value where it is.
    QTest::newRow("65535 up stays") << 65535 << "up button"
                                    << "65535";
    QTest::newRow("0 down stays") << 0 << "down button"
                                  << "0";
    QTest::newRow("10 up") << 10 << "up button"
                           << "15";
    QTest::newRow("10 down") << 10 << "down button"
                             << "5";
    QTest::newRow("Up key") << 30 << "Up key"
                            << "35";
    QTest::newRow("Down key") << 30 << "Down key"
                              << "25";
    QTest::newRow("65535 Up key stays") << 65535 << "Up key"
                                        << "65535";
    // An empty action means no key or click follows, so these rows test setValue alone: 70000 is
    // cut to 65535 and -5 is raised to 0.
    QTest::newRow("set above the limit") << 70000 << ""
                                         << "65535";
    QTest::newRow("set below the limit") << -5 << ""
                                         << "0";
}

void TestSettingsRules::intervalButtonsAndKeys()
{
    QFETCH(int, start);
    QFETCH(QString, action);
    QFETCH(QString, shown);
    SettingsTab tab;
    SpinEdit *spin = tab.CSpinEdit1();
    // The start value goes through setValue, which applies the limits itself; the starts used with
    // an action all lie within 0 to 65535.
    spin->setValue(start);
    if (action == QLatin1String("up button"))
        QTest::mouseClick(spin->upButton(), Qt::LeftButton);
    else if (action == QLatin1String("down button"))
        QTest::mouseClick(spin->downButton(), Qt::LeftButton);
    else if (action == QLatin1String("Up key"))
        QTest::keyClick(spin, Qt::Key_Up);
    else if (action == QLatin1String("Down key"))
        QTest::keyClick(spin, Qt::Key_Down);
    QCOMPARE(spin->text(), shown);
}

void TestSettingsRules::intervalPasteAndCutDoNothing()
{
    SettingsTab tab;
    SpinEdit *spin = tab.CSpinEdit1();
    spin->setValue(30);
    tab.Button4()->setEnabled(false);
    // 25 is a multiple of 5 within the limits, so a paste that got through would show as 25 and
    // could not be hidden by rounding.
    QApplication::clipboard()->setText(QStringLiteral("25"));
    spin->selectAll();
    // Both common key pairs are tried for each action: Ctrl+V and Shift+Insert paste, Ctrl+X and
    // Shift+Delete cut.
    QTest::keyClick(spin, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(spin, Qt::Key_Insert, Qt::ShiftModifier);
    QTest::keyClick(spin, Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(spin, Qt::Key_Delete, Qt::ShiftModifier);
    QCOMPARE(spin->text(), QStringLiteral("30"));
    // A cut that worked would have put the selected 30 on the clipboard, even if the field had
    // kept its text.
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("25"));
    QVERIFY(!tab.Button4()->isEnabled());

    // The context menu offers neither.
    QContextMenuEvent menuEvent(
        QContextMenuEvent::Mouse, QPoint(5, 5), spin->mapToGlobal(QPoint(5, 5)));
    // The event goes straight to the field, which opens its menu as a separate top-level window.
    // The menu is therefore looked up among the visible top-level widgets.
    QApplication::sendEvent(spin, &menuEvent);
    QMenu *menu = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *candidate = qobject_cast<QMenu *>(top); candidate && candidate->isVisible())
            menu = candidate;
    }
    QVERIFY(menu);
    // The count keeps the loop from passing without a match: it must meet paste and cut, both
    // disabled, and copy, enabled.
    int checked = 0;
    for (QAction *action : menu->actions()) {
        if (SpinEdit::isPasteOrCut(action)) {
            QVERIFY(!action->isEnabled());
            ++checked;
        } else if (action->text().startsWith(QLineEdit::tr("&Copy"))) {
            // Copy is enabled only while text is selected, so this also relies on the selectAll
            // above still holding after the four key presses.
            QVERIFY(action->isEnabled());
            ++checked;
        }
    }
    QCOMPARE(checked, 3);
    menu->close();
}

void TestSettingsRules::characterFilter_data()
{
    // Key and text are separate columns because the filter judges the character, while keys such
    // as Delete and Left act through their key code.
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("result");
    const int none = Qt::NoModifier;
    QTest::newRow("digit") << int(Qt::Key_5) << "5" << none << "47,55";
    QTest::newRow("comma") << int(Qt::Key_Comma) << "," << none << "47,5,";
    QTest::newRow("full stop") << int(Qt::Key_Period) << "." << none << "47,5.";
    QTest::newRow("minus") << int(Qt::Key_Minus) << "-" << none << "47,5";
    QTest::newRow("plus") << int(Qt::Key_Plus) << "+" << none << "47,5";
    QTest::newRow("blank") << int(Qt::Key_Space) << " " << none << "47,5";
    QTest::newRow("letter") << int(Qt::Key_A) << "a" << none << "47,5";
    QTest::newRow("accented letter") << int(Qt::Key_Eacute) << "é" << none << "47,5";
    QTest::newRow("dollar") << int(Qt::Key_Dollar) << "$" << none << "47,5";
    // Backspace carries the character \b, which the filter drops, so unlike Delete it removes
    // nothing.
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << "\b" << none << "47,5";
    // The cursor stands at position 3 of "47,5", before the 5, so deleting forward leaves "47,".
    QTest::newRow("Delete still deletes") << int(Qt::Key_Delete) << "\x7f" << none << "47,";
    QTest::newRow("Left moves") << int(Qt::Key_Left) << "" << none << "47,5";
}

void TestSettingsRules::characterFilter()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(int, modifiers);
    QFETCH(QString, result);
    // Both fields must give the same result for each row, and each gets a new tab so that nothing
    // carries over.
    for (const char *name : { "EditHossz", "EditSzel" }) {
        SettingsTab tab;
        auto *field = control<QLineEdit>(tab, name);
        // A disabled field takes no key input, so it is opened by hand here, without going through
        // the list that normally controls it.
        field->setEnabled(true);
        field->setText(QStringLiteral("47,5"));
        // The cursor before the last character: typing inserts there, Delete removes it.
        field->setCursorPosition(field->text().size() - (key == Qt::Key_Delete ? 1 : 0));
        // Sending key and text together makes the row independent of the keyboard layout, which
        // matters for a character such as é.
        QTest::sendKeyEvent(
            QTest::Click, field, Qt::Key(key), text, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(field->text(), result);
    }
}

void TestSettingsRules::filterKeepsPastedAndProgramText()
{
    SettingsTab tab;
    QLineEdit *field = tab.EditSzel();
    field->setEnabled(true);
    // The minus, the blank and the letter would each be dropped if typed; text set by the program
    // bypasses the filter.
    field->setText(QStringLiteral("-1 a"));
    QCOMPARE(field->text(), QStringLiteral("-1 a"));
    field->clear();
    // A paste delivers its text as a whole and not as typed characters, so the minus, the blank
    // and the é must arrive intact.
    QApplication::clipboard()->setText(QStringLiteral("-47 é"));
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(field->text(), QStringLiteral("-47 é"));
    field->selectAll();
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("-47 é"));

    // The handler itself: the characters that pass and those dropped.
    for (const QChar passes : QStringLiteral("0123456789,.")) {
        // The handler takes the character by reference and answers through it: an accepted one
        // stays as it was, a dropped one becomes null.
        QChar key = passes;
        tab.EditHosszKeyPress(key);
        QCOMPARE(key, passes);
    }
    // The list includes \x16 and \x03, the characters that Ctrl+V and Ctrl+C produce. The handler
    // drops them, yet the paste and copy above must still work in the field.
    for (const QChar dropped : QStringLiteral("-+ aZé$x\b\r\x16\x03\t")) {
        QChar key = dropped;
        tab.EditHosszKeyPress(key);
        // Some of these characters cannot be printed, so a failure reports the character code.
        QVERIFY2(key.isNull(), qPrintable(QString::number(dropped.unicode())));
    }
}

void TestSettingsRules::fieldRule()
{
    // The last list entry opens the two fields and their labels, and another entry closes them.
    // The texts stay in place when the fields open.
    SettingsTab tab;
    QSignalSpy cityStep(&tab, &SettingsTab::cityStepRequested);
    ChoiceComboBox *list = tab.ComboBox2();
    list->addItems(
        { QStringLiteral("Budapest"), QStringLiteral("Debrecen"), QStringLiteral("Egyéb...") });
    // Adding items to an empty list selects the first one, so the selection is cleared to start
    // with no entry chosen.
    list->setCurrentIndex(-1);
    tab.EditHossz()->setText(QStringLiteral("19,5"));
    tab.EditSzel()->setText(QStringLiteral("47,5"));
    tab.Button4()->setEnabled(false);
    // Reads the state anew at each call, fields first and then labels, so one comparison covers
    // all four controls.
    const auto open = [&] {
        return QList<bool> { tab.EditHossz()->isEnabled(), tab.EditSzel()->isEnabled(),
            tab.Label5()->isEnabled(), tab.Label8()->isEnabled() };
    };
    const QList<bool> allOpen { true, true, true, true };
    const QList<bool> allClosed { false, false, false, false };

    // Setting the index by program must not request a step: the count below is 1 after the key
    // press, not 2.
    list->setCurrentIndex(1);
    QTest::keyClick(list, Qt::Key_Down); // the user picks "Egyéb..."
    QCOMPARE(list->currentIndex(), 2);
    QCOMPARE(cityStep.count(), 1);
    QVERIFY(tab.Button4()->isEnabled());
    QCOMPARE(open(), allOpen);
    QCOMPARE(tab.EditHossz()->text(), QStringLiteral("19,5"));
    QCOMPARE(tab.EditSzel()->text(), QStringLiteral("47,5"));

    tab.Button4()->setEnabled(false);
    QTest::keyClick(list, Qt::Key_Up); // a city
    QCOMPARE(list->currentIndex(), 1);
    QCOMPARE(cityStep.count(), 2);
    QVERIFY(tab.Button4()->isEnabled());
    QCOMPARE(open(), allClosed);

    // Run by the program (start-up) it does the same.
    list->setCurrentIndex(2);
    tab.ComboBox2Change();
    QCOMPARE(open(), allOpen);
    QCOMPARE(cityStep.count(), 3);
}

void TestSettingsRules::listChangesOnlyFromTheUser()
{
    // The popup needs a tab that is really on screen, so this test uses the shown one.
    ShownTab shown;
    SettingsTab &tab = *shown.tab;
    QSignalSpy cityStep(&tab, &SettingsTab::cityStepRequested);
    ChoiceComboBox *list = tab.ComboBox2();
    list->addItems(
        { QStringLiteral("Budapest"), QStringLiteral("Debrecen"), QStringLiteral("Egyéb...") });
    list->setCurrentIndex(0);
    tab.ComboBox3()->setCurrentIndex(2);
    // Both lists were just changed by the program, and neither change may count as an edit.
    QCOMPARE(cityStep.count(), 0);
    QVERIFY(!tab.Button4()->isEnabled());

    // Picking the entry already selected from the open list changes nothing.
    list->showPopup();
    // The popup opens and closes with a delay, so the test waits for each state. Item positions
    // are read only once the view is visible and laid out.
    QAbstractItemView *view = list->view();
    QTRY_VERIFY(view->isVisible());
    const QRect current = view->visualRect(view->model()->index(0, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, current.center());
    QTRY_VERIFY(!view->isVisible());
    QCOMPARE(cityStep.count(), 0);
    QVERIFY(!tab.Button4()->isEnabled());

    // Picking another one is a change.
    list->showPopup();
    QTRY_VERIFY(view->isVisible());
    // Row 1 differs from the current entry 0, so this click must request exactly one step and
    // enable Button4.
    const QRect other = view->visualRect(view->model()->index(1, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, other.center());
    QTRY_VERIFY(!view->isVisible());
    QCOMPARE(list->currentIndex(), 1);
    QCOMPARE(cityStep.count(), 1);
    QVERIFY(tab.Button4()->isEnabled());
}

void TestSettingsRules::changesOnlyWhenContentChanges_data()
{
    QTest::addColumn<QString>("name");
    // Each row is named after its control, which the test then looks up by that object name.
    for (const char *name : { "EditHossz", "EditSzel", "Edit11", "Edit12", "CheckBox1",
             "CheckDlHom", "CheckDlLumora", "CheckDlSzel", "CheckBoxVar", "CSpinEdit1" })
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestSettingsRules::changesOnlyWhenContentChanges()
{
    QFETCH(QString, name);
    SettingsTab tab;
    QWidget *widget = tab.findChild<QWidget *>(name);
    auto *box = qobject_cast<QCheckBox *>(widget);
    // The branches below ask for the spin edit before the plain field, so it is driven through its
    // number and not its text.
    auto *spin = qobject_cast<SpinEdit *>(widget);
    auto *field = qobject_cast<QLineEdit *>(widget);
    const auto setSame = [&] {
        if (box)
            box->setChecked(box->isChecked());
        else if (spin)
            spin->setValue(spin->value());
        else
            field->setText(field->text());
    };
    const auto setOther = [&] {
        if (box)
            box->setChecked(!box->isChecked());
        else if (spin)
            spin->setValue(spin->value() + 10);
        else
            field->setText(field->text() + QStringLiteral("1"));
    };
    setSame();
    QVERIFY(!tab.Button4()->isEnabled());
    setOther();
    QVERIFY(tab.Button4()->isEnabled());
    // The second round shows that the comparison is with the current content, not with what the
    // tab held at the start.
    tab.Button4()->setEnabled(false);
    setSame();
    QVERIFY(!tab.Button4()->isEnabled());
}

void TestSettingsRules::wallpaperChoiceTypedEnablesButton4()
{
    SettingsTab tab;
    QComboBox *choice = tab.ComboBox3();
    choice->setCurrentIndex(3);
    QVERIFY(!tab.Button4()->isEnabled());
    // The key goes to the inner edit line of the list, so the text changes without an entry being
    // picked.
    QTest::keyClick(choice->lineEdit(), Qt::Key_X);
    QVERIFY(tab.Button4()->isEnabled());
    tab.Button4()->setEnabled(false);
    // The step starts from entry 3, although text was typed in between, and lands on 2.
    QTest::keyClick(choice, Qt::Key_Up); // the user steps to the entry above
    QCOMPARE(choice->currentIndex(), 2);
    QVERIFY(tab.Button4()->isEnabled());
}

// The test class is declared in a source file and not in a header, so its generated meta-object
// code has to be included at the end.
QTEST_MAIN(TestSettingsRules)
#include "test_settingsrules.moc"
