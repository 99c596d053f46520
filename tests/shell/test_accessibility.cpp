#include "formharness.h"
#include "support/accessiblenames.h"

#include "settings/settingstab.h"
#include "settings/spinedit.h"
#include "shell/tabcontrol.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QtTest>

using namespace lumora;
using namespace lumora::test;

Q_DECLARE_METATYPE(QAccessible::Role)

// What assistive technology reads from the window: each control's role and
// name through Qt's accessibility interfaces, which the AT-SPI bridge hands
// on as they are.
class TestAccessibility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void controls_data();
    void controls();
    void everyControlHasRoleAndName();
    void pageTabs();
    void spinButton();
    void calendarButtons_data();
    void calendarButtons();
    void tabKeyReachesEveryControl_data();
    void tabKeyReachesEveryControl();

private:
    QAccessibleInterface *of(const QString &objectName) const;
    static QString labelOf(QAccessibleInterface *control);

    std::unique_ptr<DemoSite> m_site;
    std::unique_ptr<FormHarness> m_harness;
};

void TestAccessibility::initTestCase()
{
    m_site = std::make_unique<DemoSite>();
    QVERIFY(m_site->isRunning());
    m_harness = std::make_unique<FormHarness>(m_site->baseUrl(), m_site->serverAddress());
    TForm1 &form = m_harness->create();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The hidden tabs' content, made as it is when they are first shown.
    QVERIFY(form.archiveView());
    QVERIFY(form.settingsTab());
    QVERIFY(form.aboutMemo());
}

void TestAccessibility::cleanupTestCase()
{
    m_harness.reset();
}

QAccessibleInterface *TestAccessibility::of(const QString &objectName) const
{
    auto *widget = m_harness->form->findChild<QWidget *>(objectName);
    return widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
}

void TestAccessibility::controls_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("name");
    const auto row = [](const char *object, QAccessible::Role role, const char *name) {
        QTest::newRow(object) << QString::fromLatin1(object) << role << QString::fromUtf8(name);
    };
    using A = QAccessible;
    row("ToolBar1", A::ToolBar, "Eszköztár");
    row("ToolButton1", A::Button, "Frissítés");
    row("ToolButton3", A::Button, "Kilépés");
    row("TabRows", A::PageTabList, "Lapok");
    row("TabHoterkepTab", A::PageTab, "Hőtérkép");
    row("TabSheet1Tab", A::PageTab, "Lumora");
    row("TabSzelTab", A::PageTab, "Szél és légnyomástérkép");
    row("TabArchiveTab", A::PageTab, "Archívum");
    row("TabBeallitTab", A::PageTab, "Beállítások");
    row("TabAboutTab", A::PageTab, "Készítők");
    row("Image1", A::Graphic, "Hőtérkép");
    // settings
    for (const AccessibleControl &control : settingsTabControls())
        row(control.object, control.role, control.name);
    // archive
    row("ComboBox1", A::ComboBox, "Város");
    row("Button3", A::Button, "Letöltés");
    // about
    row("Memo1", A::EditableText, "Készítők");
}

void TestAccessibility::controls()
{
    QFETCH(QString, object);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, name);
    QAccessibleInterface *control = of(object);
    QVERIFY2(control, qPrintable(object));
    QCOMPARE(control->role(), role);
    QCOMPARE(labelOf(control), name);
}

// What a screen reader announces a control by: its name, or for a combo box
// (whose name on Linux is its current text, as Qt has it) the label it is
// labelled by.
QString TestAccessibility::labelOf(QAccessibleInterface *control)
{
    if (control->role() != QAccessible::ComboBox)
        return control->text(QAccessible::Name);
    const auto labels = control->relations(QAccessible::Label);
    if (labels.isEmpty())
        return QStringLiteral("(no label)");
    QString label = labels.first().first->text(QAccessible::Name);
    if (label.endsWith(u':'))
        label.chop(1);
    return label;
}

// Every control a user can reach (focusable, or one that acts) has a role
// that says what it is and a name; nothing reads as a check box that is none.
void TestAccessibility::everyControlHasRoleAndName()
{
    QStringList unfit;
    int seen = 0;
    std::function<void(QAccessibleInterface *, const QString &)> walk
        = [&](QAccessibleInterface *node, const QString &path) {
              for (int i = 0; i < node->childCount(); ++i) {
                  QAccessibleInterface *child = node->child(i);
                  if (!child || !child->object())
                      continue;
                  // Hidden by design (the tool bar's overflow button); a
                  // page the tab control hides is still walked.
                  const auto *widget = qobject_cast<QWidget *>(child->object());
                  if (widget && widget->isHidden()
                      && !widget->parentWidget()->inherits("QStackedWidget"))
                      continue;
                  const QString where = path + u'/' + child->object()->objectName();
                  const QAccessible::State state = child->state();
                  const bool reachable = state.focusable
                      || (child->actionInterface()
                          && !child->actionInterface()->actionNames().isEmpty());
                  if (reachable) {
                      ++seen;
                      if (labelOf(child).isEmpty())
                          unfit << where + QStringLiteral(": no name");
                      if (child->role() == QAccessible::Client
                          || child->role() == QAccessible::NoRole)
                          unfit << where + QStringLiteral(": no role");
                  }
                  if (child->role() == QAccessible::CheckBox
                      && !qobject_cast<QAbstractButton *>(child->object()))
                      unfit << where + QStringLiteral(": a check box that is none");
                  // A combo box's list and field are its own parts.
                  if (child->role() != QAccessible::ComboBox)
                      walk(child, where);
              }
          };
    walk(QAccessible::queryAccessibleInterface(m_harness->form.get()), QStringLiteral("Form1"));
    QVERIFY2(unfit.isEmpty(), qPrintable(unfit.join(u'\n')));
    QVERIFY(seen > 20);
}

// A list of six page tabs named by their captions; the one shown is selected,
// pressing another shows its page.
void TestAccessibility::pageTabs()
{
    TForm1 &form = *m_harness->form;
    QAccessibleInterface *list = of(QStringLiteral("TabRows"));
    QVERIFY(list);
    QCOMPARE(list->childCount(), 6);
    QStringList names;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface *tab = list->child(i);
        QCOMPARE(tab->role(), QAccessible::PageTab);
        QVERIFY(tab->state().selectable);
        QVERIFY(!tab->state().checkable);
        QCOMPARE(bool(tab->state().selected), i == form.TabControl1->currentIndex());
        names << tab->text(QAccessible::Name);
    }
    QCOMPARE(names,
        (QStringList { "Hőtérkép", "Lumora", "Szél és légnyomástérkép", "Archívum", "Beállítások",
            "Készítők" }));

    QAccessibleInterface *settings = list->child(4);
    QVERIFY(settings->actionInterface());
    settings->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(form.TabControl1->currentIndex(), 4);
    QVERIFY(settings->state().selected);
    QVERIFY(!list->child(0)->state().selected);
    form.TabControl1->setCurrentIndex(0);
    QVERIFY(list->child(0)->state().selected);
    QVERIFY(!settings->state().selected);
}

// The interval field is a spin button: its value, limits and step, and a
// value set through it lands in the field.
void TestAccessibility::spinButton()
{
    SpinEdit *edit = m_harness->form->settingsTab()->CSpinEdit1();
    QAccessibleInterface *spin = QAccessible::queryAccessibleInterface(edit);
    QCOMPARE(spin->role(), QAccessible::SpinBox);
    QAccessibleValueInterface *value = spin->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->minimumValue().toInt(), 0);
    QCOMPARE(value->maximumValue().toInt(), 65535);
    QCOMPARE(value->minimumStepSize().toInt(), 5);
    edit->setValue(30);
    QCOMPARE(value->currentValue().toInt(), 30);
    QCOMPARE(spin->text(QAccessible::Value), QStringLiteral("30"));
    value->setCurrentValue(45);
    QCOMPARE(edit->text(), QStringLiteral("45"));
    QVERIFY(spin->state().editable);
}

void TestAccessibility::calendarButtons_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("name");
    const auto row
        = [](const char *what, const char *object, QAccessible::Role role, const char *name) {
              QTest::newRow(what) << QString::fromLatin1(object) << role << QString::fromUtf8(name);
          };
    row("previous month", "qt_calendar_prevmonth", QAccessible::Button, "Előző hónap");
    row("next month", "qt_calendar_nextmonth", QAccessible::Button, "Következő hónap");
    row("month", "qt_calendar_monthbutton", QAccessible::ButtonMenu, "Hónap");
    row("year", "qt_calendar_yearbutton", QAccessible::Button, "Év");
}

// The archive date's calendar: its buttons are named (and their tooltips
// say so) in Hungarian, while it is open.
void TestAccessibility::calendarButtons()
{
    QFETCH(QString, object);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, name);
    auto *picker = m_harness->form->findChild<QDateEdit *>(QStringLiteral("DateTimePicker1"));
    QVERIFY(picker);
    QCalendarWidget *calendar = picker->calendarWidget();
    auto *button = calendar->findChild<QAbstractButton *>(object);
    QVERIFY2(button, qPrintable(object));
    calendar->window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(calendar->window()));
    QAccessibleInterface *control = QAccessible::queryAccessibleInterface(button);
    QVERIFY(control);
    QCOMPARE(control->role(), role);
    QCOMPARE(control->text(QAccessible::Name), name);
    QCOMPARE(button->toolTip(), name);
    calendar->window()->hide();
}

// From the keyboard alone: with a tab shown and its tab button focused,
// the Tab key reaches each control of the page a user can act on now
// (enabled, shown, taking the focus by Tab) before it comes round again.
void TestAccessibility::tabKeyReachesEveryControl_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QStringList>("named"); // each must be among those reached
    QTest::newRow("archive") << 3 << QStringList { "ComboBox1", "DateTimePicker1", "Button3" };
    QTest::newRow("settings") << 4
                              << QStringList { "ComboBox2", "CheckBox1", "ComboBox3", "CSpinEdit1",
                                     "CheckBoxVar", "CheckDlHom", "CheckDlLumora", "CheckDlSzel" };
    QTest::newRow("about") << 5 << QStringList { "Memo1" };
}

void TestAccessibility::tabKeyReachesEveryControl()
{
    QFETCH(int, tab);
    QFETCH(QStringList, named);
    TForm1 &form = *m_harness->form;
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.TabControl1->setCurrentIndex(tab);
    QWidget *start = form.TabControl1->tabButton(tab);
    start->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), start);

    QList<QWidget *> reached;
    for (int i = 0; i < 100; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        QVERIFY(now);
        if (now == start)
            break;
        reached << now;
    }
    QVERIFY2(QApplication::focusWidget() == start, "the Tab key never came round");
    // A control counts as reached when it or a part of it (a spin box's or a
    // date field's text) had the focus.
    const auto wasReached = [&](const QWidget *control) {
        return std::any_of(reached.cbegin(), reached.cend(),
            [control](const QWidget *w) { return w == control || control->isAncestorOf(w); });
    };
    QWidget *page = form.TabControl1->widget(tab);
    QStringList missed;
    for (const QString &name : std::as_const(named)) {
        const auto *control = page->findChild<QWidget *>(name);
        QVERIFY2(control, qPrintable(name));
        if (!wasReached(control))
            missed << name;
    }
    for (QWidget *control : page->findChildren<QWidget *>()) {
        if (control->isVisibleTo(&form) && control->isEnabled()
            && (control->focusPolicy() & Qt::TabFocus) && !control->focusProxy()
            && !wasReached(control))
            missed << control->objectName() + u'(' + control->metaObject()->className() + u')';
    }
    QVERIFY2(missed.isEmpty(), qPrintable(missed.join(u' ')));
    form.TabControl1->setCurrentIndex(0);
}

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
