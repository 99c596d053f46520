/*
 * Checks the settings tab against its design: geometry and captions, starting values, room for
 * text, Tab order, accessible names, the keys of the Apply button and the fields as drawn. Most
 * tests build a bare SettingsTab on the stack and read its widgets without showing it. The
 * defaultButton and lookAsDesigned tests use a ShownTab instead, because key presses, focus and
 * grabbed pictures need a window on the screen. Each test makes its own tab, so no state passes
 * from one to the next.
 */
#include "support/accessiblenames.h"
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

class TestSettingsTab : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name plus "_data" and runs it once per row of
    // that table, so the two names must change together.
    void designedControls_data();
    void designedControls();
    void designValues();
    void nothingClipped();
    void keyboardOrder();
    void accessibleNames();
    void defaultButton();
    void lookAsDesigned_data();
    void lookAsDesigned();
};

void TestSettingsTab::designedControls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("designed");
    // The name serves both as the row's tag in the test output and as the object name that
    // designedControls() looks up, so it has to be unique.
    auto row = [](const char *name, const char *parent, const QString &caption, QRect designed) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(parent) << caption
                            << designed;
    };
    // Rectangles are x, y, width, height, relative to the parent named in the second column and
    // not to the tab.
    row("GroupBox2", "SettingsTab", QStringLiteral("Alapbeállítások"), { 0, 4, 257, 105 });
    row("Label12", "GroupBox2", QStringLiteral("Legközelebbi város:"), { 4, 20, 95, 13 });
    // An empty caption marks a widget that is no label, button or group box; designedControls()
    // fails if such a row has text.
    row("ComboBox2", "GroupBox2", {}, { 104, 16, 145, 21 });
    row("Label5", "GroupBox2", QStringLiteral("Földrajzi hosszúság:"), { 36, 48, 94, 13 });
    row("EditHossz", "GroupBox2", {}, { 132, 44, 113, 21 });
    row("Label8", "GroupBox2", QStringLiteral("Földrajzi szélesség:"), { 36, 72, 90, 13 });
    row("EditSzel", "GroupBox2", {}, { 132, 68, 113, 21 });
    row("GroupBox1", "SettingsTab", QStringLiteral("Proxy szerver"), { 0, 116, 257, 129 });
    row("CheckBox1", "GroupBox1", QStringLiteral("Proxy Szerver használata"), { 8, 16, 165, 17 });
    row("Label20", "GroupBox1", QStringLiteral("Proxy Szerver: "), { 7, 36, 71, 13 });
    row("Edit11", "GroupBox1", {}, { 8, 51, 121, 21 });
    row("Label21", "GroupBox1", QStringLiteral("Proxy Port: "), { 7, 80, 54, 13 });
    row("Edit12", "GroupBox1", {}, { 12, 93, 21, 21 });
    row("GroupBox3", "SettingsTab", QStringLiteral("Automata Windows háttér"), { 0, 248, 257, 85 });
    row("Label3", "GroupBox3", QStringLiteral("Térkép:"), { 8, 24, 37, 13 });
    row("ComboBox3", "GroupBox3", {}, { 56, 20, 185, 21 });
    row("Label4", "GroupBox3",
        QStringLiteral("(A háttér pozícióját (nyújtás, mozaik stb.) ott állíthatjuk be, ahol az "
                       "egyéb hátterekét)"),
        { 8, 48, 237, 29 });
    row("GroupBox4", "SettingsTab", QStringLiteral("Frissítés"), { 268, 4, 249, 189 });
    row("Label1", "GroupBox4", QStringLiteral("Automata frissítés:"), { 8, 20, 86, 13 });
    row("CSpinEdit1", "GroupBox4", {}, { 100, 16, 61, 22 });
    row("Label2", "GroupBox4", QStringLiteral("percenként. (0 = nincs frissítés)"),
        { 164, 12, 81, 26 });
    row("CheckBoxVar", "GroupBox4", QStringLiteral("Minden alkalommal más képet frissítsen"),
        { 20, 48, 213, 17 });
    // This box is nested: at 8, 72 inside GroupBox4, which is at 268, 4, it lands at 276, 76 on
    // the tab.
    row("GroupBox5", "GroupBox4", QStringLiteral("Frissítendő képek"), { 8, 72, 185, 105 });
    row("CheckDlHom", "GroupBox5", QStringLiteral("Hőtérkép"), { 12, 20, 97, 17 });
    row("CheckDlLumora", "GroupBox5", QStringLiteral("Lumora"), { 12, 44, 97, 17 });
    row("CheckDlSzel", "GroupBox5", QStringLiteral("Széltérkép"), { 12, 68, 97, 17 });
    // The ampersand belongs to the expected text, since text() returns it along with the caption;
    // it is what makes Alt+A work in defaultButton().
    row("Button4", "SettingsTab", QStringLiteral("&Alkalmaz"), { 0, 336, 75, 25 });
}

void TestSettingsTab::designedControls()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QString, caption);
    QFETCH(QRect, designed);
    SettingsTab tab;
    // The search goes through all levels, so it would also find a control in the wrong box; the
    // parent check below rules that out and gives the coordinates their meaning.
    QWidget *widget = tab.findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    // Check boxes are abstract buttons too, so the second branch covers them as well as Button4.
    if (auto *label = qobject_cast<QLabel *>(widget))
        QCOMPARE(label->text(), caption);
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        QCOMPARE(button->text(), caption);
    else if (auto *group = qobject_cast<QGroupBox *>(widget))
        QCOMPARE(group->title(), caption);
    else
        QVERIFY(caption.isEmpty());

    // Positions stay; captions size to their text in the Linux font (the two
    // coordinate captions move left to make room), and the port field is
    // wide enough for a port number. Everything else keeps its size.
    QCOMPARE(widget->y(), designed.y());
    // These two may start up to 12 pixels further left but never further right: Label5, designed
    // at 36, passes from 24 to 36.
    const bool coordinateCaption
        = name == QLatin1String("Label5") || name == QLatin1String("Label8");
    if (coordinateCaption)
        QVERIFY(widget->x() <= designed.x() && widget->x() >= designed.x() - 12);
    else
        QCOMPARE(widget->x(), designed.x());
    // A word-wrapped label is left out here: it must keep its designed width and may only grow in
    // height, which the last branch checks.
    const bool sizedToText
        = (qobject_cast<QLabel *>(widget) && !static_cast<QLabel *>(widget)->wordWrap())
        || qobject_cast<QCheckBox *>(widget);
    if (sizedToText) {
        // Label12, designed 95 by 13, passes with a width of 83 to 107 and a height of 11 to 15.
        QVERIFY2(qAbs(widget->width() - designed.width()) <= 12, qPrintable(name));
        QVERIFY(qAbs(widget->height() - designed.height()) <= 2);
    } else if (name == QLatin1String("Edit12")) {
        // Only a lower limit here; nothingClipped() checks that the width is enough for "65535".
        QVERIFY(widget->width() >= designed.width());
        QCOMPARE(widget->height(), designed.height());
    } else {
        QCOMPARE(widget->width(), designed.width());
        // A control may be up to 13 pixels taller than designed but not shorter, so a wrapped
        // label designed 26 high passes up to 39.
        QVERIFY(widget->height() >= designed.height());
        QVERIFY(widget->height() <= designed.height() + 13);
    }
}

void TestSettingsTab::designValues()
{
    SettingsTab tab;
    QVERIFY(!tab.Button4()->isEnabled());
    // The casts give the braced list one element type; with four different pointer types the loop
    // would not compile.
    for (QWidget *closed :
        { static_cast<QWidget *>(tab.EditHossz()), static_cast<QWidget *>(tab.EditSzel()),
            static_cast<QWidget *>(tab.Label5()), static_cast<QWidget *>(tab.Label8()) })
        QVERIFY(!closed->isEnabled());
    QCOMPARE(tab.ComboBox2()->currentIndex(), -1);
    QVERIFY(!tab.ComboBox2()->isEditable());
    QVERIFY(tab.ComboBox3()->isEditable());
    // No entry is selected although the edit text equals the first one, so code that reads the
    // index sees -1 here and not 0.
    QCOMPARE(tab.ComboBox3()->currentIndex(), -1);
    QCOMPARE(tab.ComboBox3()->currentText(), QStringLiteral("Kikapcsolva"));
    QStringList entries;
    for (int i = 0; i < tab.ComboBox3()->count(); ++i)
        entries << tab.ComboBox3()->itemText(i);
    QCOMPARE(entries,
        QStringList({ "Kikapcsolva", "Hőtérkép", "Lumora", "Szél és légnyomástérkép",
            "Minden frissítéskor más" }));
    QCOMPARE(tab.CSpinEdit1()->text(), QStringLiteral("0"));
    QCOMPARE(tab.CSpinEdit1()->increment(), 5);
    QCOMPARE(tab.CSpinEdit1()->minValue(), 0);
    // The limit is a whole number of steps from 0: 13107 times 5 is 65535.
    QCOMPARE(tab.CSpinEdit1()->maxValue(), 65535);
    QVERIFY(!tab.CheckBox1()->isChecked());
    QVERIFY(!tab.CheckBoxVar()->isChecked());
    QVERIFY(tab.CheckDlHom()->isChecked() && tab.CheckDlLumora()->isChecked()
        && tab.CheckDlSzel()->isChecked());
    QVERIFY(tab.Edit11()->text().isEmpty() && tab.Edit12()->text().isEmpty());
    QVERIFY(tab.EditHossz()->text().isEmpty() && tab.EditSzel()->text().isEmpty());
    // QFontInfo tells which font was really found, while font() only tells what was asked for. The
    // width checks in the other tests depend on this font.
    const QFontInfo font(tab.font());
    QVERIFY2(font.family() == QLatin1String("Liberation Sans")
            || font.family() == QLatin1String("DejaVu Sans"),
        qPrintable(font.family()));
    QCOMPARE(tab.font().pointSize(), 8);
}

void TestSettingsTab::nothingClipped()
{
    SettingsTab tab;
    // Large enough for the whole design: GroupBox4 ends at 268 + 249 = 517 and Button4 at 336 + 25
    // = 361. In a smaller tab the containment check would fail for the tab's own children.
    tab.resize(560, 400);
    for (QWidget *widget : tab.findChildren<QWidget *>()) {
        // Unnamed widgets are inner parts of others, and a window's geometry is in screen
        // coordinates, so comparing it with its parent's rectangle would mean nothing.
        if (widget->objectName().isEmpty() || widget->isWindow())
            continue;
        const QString name = widget->objectName();
        QVERIFY2(widget->parentWidget()->rect().contains(widget->geometry()), qPrintable(name));
        const QFontMetrics metrics(widget->font());
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            // Wrapped text is measured by the height it needs at the label's present width, a
            // single line by its advance width.
            if (label->wordWrap())
                QVERIFY2(
                    label->heightForWidth(label->width()) <= label->height(), qPrintable(name));
            else
                QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->width()
                        && metrics.height() <= label->height() + 1,
                    qPrintable(name));
            // A caption ends before the field it names.
            if (label->buddy() && label->buddy()->y() < label->y() + label->height()
                && label->buddy()->x() > label->x())
                QVERIFY2(label->x() + label->width() <= label->buddy()->x(), qPrintable(name));
        } else if (auto *box = qobject_cast<QCheckBox *>(widget)) {
            // The size hint counts the indicator and its gap as well as the text, so measuring the
            // text alone would not be enough.
            QVERIFY2(box->sizeHint().width() <= box->width(), qPrintable(name));
        } else if (auto *group = qobject_cast<QGroupBox *>(widget)) {
            QVERIFY2(
                metrics.horizontalAdvance(group->title()) + 16 <= group->width(), qPrintable(name));
        } else if (auto *button = qobject_cast<QPushButton *>(widget)) {
            // Measured without the ampersand, which the button does not draw. At the designed
            // width of 75 the text may take up to 63 pixels.
            QVERIFY(metrics.horizontalAdvance(QStringLiteral("Alkalmaz")) + 12 <= button->width());
        }
    }
    QVERIFY(tab.ComboBox3()->sizeHint().width() <= tab.ComboBox3()->width());
    const QFontMetrics metrics(tab.Edit12()->font());
    const int frame = tab.Edit12()->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    // The frame takes room on both sides, so it counts twice.
    QVERIFY(metrics.horizontalAdvance(QStringLiteral("65535")) + 2 * frame + 4
        <= tab.Edit12()->width());
    // designedControls() holds this field at 61 pixels, which leaves at most 39 for the digits.
    QVERIFY(metrics.horizontalAdvance(QStringLiteral("65535")) + 22 <= tab.CSpinEdit1()->width());
}

void TestSettingsTab::keyboardOrder()
{
    SettingsTab tab;
    QStringList order;
    QWidget *widget = tab.Button4();
    // The focus chain is a ring, so the walk ends when it is back at Button4. Testing at the end
    // lets the starting button be listed too.
    do {
        // The policy does not depend on whether a widget is enabled, so EditHossz and EditSzel are
        // listed although they start disabled. A widget with a focus proxy is skipped because it
        // hands the focus on to another.
        if (tab.isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus)
            && !widget->objectName().isEmpty() && !widget->focusProxy())
            order << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != tab.Button4());
    // The order is not that of the layout: CheckBoxVar comes last although it stands above the
    // three download boxes.
    QCOMPARE(order,
        QStringList({ "Button4", "CheckBox1", "Edit11", "Edit12", "ComboBox2", "EditHossz",
            "EditSzel", "ComboBox3", "CSpinEdit1", "CheckDlHom", "CheckDlLumora", "CheckDlSzel",
            "CheckBoxVar" }));
}

void TestSettingsTab::accessibleNames()
{
    SettingsTab tab;
    for (const AccessibleControl &expected : settingsTabControls()) {
        const char *name = expected.object;
        const QString accessible = QString::fromUtf8(expected.name);
        QWidget *widget = control(tab, name);
        // The name is checked twice: as set on the widget, and below as an accessibility client
        // gets it through the interface.
        QCOMPARE(widget->accessibleName(), accessible);
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(face);
        // Lists are named by their text on Linux; the caption labels them.
        if (qobject_cast<QComboBox *>(widget)) {
            bool labelled = false;
            // The label's text ends in a colon that the accessible name lacks, so it is added
            // before comparing.
            for (const auto &[other, relation] : face->relations(QAccessible::Label))
                labelled = labelled || other->text(QAccessible::Name) == accessible + u':';
            QVERIFY2(labelled, name);
        } else {
            QCOMPARE(face->text(QAccessible::Name), accessible);
        }
    }
    // Catches named widgets that the table above does not list, such as a newly added control.
    // Names starting with "qt_" belong to Qt's own inner widgets.
    for (QWidget *widget : tab.findChildren<QWidget *>()) {
        const QString name = widget->objectName();
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")))
            QVERIFY2(!widget->accessibleName().isEmpty(), qPrintable(widget->objectName()));
    }
}

void TestSettingsTab::defaultButton()
{
    ShownTab shown;
    SettingsTab &tab = *shown.tab;
    // Shortcuts such as Alt+A work only in the active window, so keys sent earlier could be lost.
    QVERIFY(QTest::qWaitForWindowActive(&shown.window));
    // The spy is never cleared, so the counts below add up from one step to the next.
    QSignalSpy apply(&tab, &SettingsTab::applyRequested);
    tab.Edit11()->setFocus();

    // Disabled: Enter and Alt+A do nothing.
    QTest::keyClick(tab.Edit11(), Qt::Key_Return);
    QTest::keyClick(tab.Edit11(), Qt::Key_A, Qt::AltModifier);
    QVERIFY(!tab.Button4()->isDown()); // Alt+A would press it at once and click it soon after
    QCOMPARE(apply.count(), 0);

    tab.Button4()->setEnabled(true);
    QTest::keyClick(tab.Edit11(), Qt::Key_Return);
    QCOMPARE(apply.count(), 1);
    // Enter on the keypad has a key code of its own, and the spin edit must let it through to the
    // button.
    QTest::keyClick(tab.CSpinEdit1(), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(apply.count(), 2);
    QTest::keyClick(tab.Edit11(), Qt::Key_A, Qt::AltModifier);
    // The click follows the press after a short delay, so the count is polled; a plain comparison
    // could still see 2.
    QTRY_COMPARE(apply.count(), 3);
    // Enter from a control outside the tab's children still reaches it.
    QTest::keyClick(shown.window.tabBar(), Qt::Key_Return);
    QCOMPARE(apply.count(), 4);

    // Another tab shown: neither reaches the button.
    shown.window.setCurrentWidget(shown.otherPage);
    // The button is still enabled at this point, so it is the hidden page alone that must keep
    // both keys from it.
    QTest::keyClick(shown.window.tabBar(), Qt::Key_Return);
    QTest::keyClick(shown.window.tabBar(), Qt::Key_A, Qt::AltModifier);
    QVERIFY(!tab.Button4()->isDown());
    QCOMPARE(apply.count(), 4);
}

namespace {

// Column of the first pixel where two pictures of the same size differ, or -1.
int firstDifferentColumn(const QImage &a, const QImage &b)
{
    // Going column by column makes the first hit the leftmost difference. Both loops use the size
    // of the first picture, so the caller compares the sizes beforehand.
    for (int x = 0; x < a.width(); ++x)
        for (int y = 0; y < a.height(); ++y)
            if (a.pixel(x, y) != b.pixel(x, y))
                return x;
    return -1;
}

} // namespace

void TestSettingsTab::lookAsDesigned_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value"); // the widest value the field takes

    QTest::newRow("proxy port") << QStringLiteral("Edit12") << QStringLiteral("65535");
    QTest::newRow("proxy server") << QStringLiteral("Edit11") << QStringLiteral("proxy.example.hu");
    // Ten characters have to fit the 113 pixels that designedControls() allows the coordinate
    // fields.
    QTest::newRow("longitude") << QStringLiteral("EditHossz") << QStringLiteral("22,8977000");
    QTest::newRow("latitude") << QStringLiteral("EditSzel") << QStringLiteral("48,5853000");
}

void TestSettingsTab::lookAsDesigned()
{
    QFETCH(QString, field);
    QFETCH(QString, value);

    // On the screen the field shows its value whole: drawn without its last
    // character, the picture is the same up to where that character starts
    // (nothing scrolled out on the left), and differs after it (the last
    // character is not cut off on the right).
    ShownTab shown;
    shown.window.resize(540, 400);
    shown.tab->ComboBox2()->addItems({ QStringLiteral("Budapest"), QStringLiteral("Egyéb...") });
    shown.tab->CheckBox1()->setChecked(true);
    auto *edit = shown.tab->findChild<QLineEdit *>(field);
    QVERIFY(edit);
    // The coordinate fields start disabled, so the test opens the field itself.
    edit->setEnabled(true);
    shown.tab->Button4()->setFocus(); // no text cursor in the picture
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));

    edit->setText(value);
    const QImage whole = edit->grab().toImage();
    // For "65535" this leaves "6553": the two pictures share four digits and should first differ
    // where the fifth begins.
    edit->setText(value.chopped(1));
    const QImage shorter = edit->grab().toImage();
    QCOMPARE(whole.size(), shorter.size());
    // The text cursor stands at the end of the shorter value.
    const int lastStarts = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    // If the longer value had scrolled, its earlier characters would be shifted and the first
    // difference would lie far to the left of the last character.
    const int column = firstDifferentColumn(whole, shorter);
    QVERIFY2(column >= 0, "the last character is not drawn");
    // Two pixels are allowed because a glyph may be drawn slightly left of its start: with a start
    // at 30, column 28 passes and 27 fails.
    QVERIFY2(column >= lastStarts - 2,
        qPrintable(
            QStringLiteral("the picture differs at column %1, the last character starts at %2")
                .arg(column)
                .arg(lastStarts)));

    // LUMORA_SETTINGS_PICTURE names a PNG file to look at the tab as a user would.
    const QString file = qEnvironmentVariable("LUMORA_SETTINGS_PICTURE");
    // With the variable unset the name is empty and nothing is written; when it is set, a failed
    // save fails the test.
    if (!file.isEmpty())
        QVERIFY(shown.window.grab().save(file));
}

QTEST_MAIN(TestSettingsTab)
#include "test_settingstab.moc"
