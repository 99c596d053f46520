/*
 * Builds the settings page from plain Qt widgets at fixed pixel positions and puts the
 * SettingsForm calls on top of them, so loading, saving and takeOver address controls by Flag,
 * Text and List ids. Edits reach small change handlers, which enable Button4; a click on it is
 * passed on through applyRequested. Setters that change a text or a check box run the same
 * handlers, so code filling the tab has to set Button4's state last. An event filter sifts what is
 * typed into the two coordinate fields and keeps the Enter shortcut in step with Button4.
 */
#include "settings/settingstab.h"

#include "base/conversions.h"
#include "settings/choicecombobox.h"
#include "settings/spinedit.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>

#include <algorithm>

namespace lumora {

namespace {

// The parent owns the new widget, so the pointers kept in members are never deleted by hand. The
// position is relative to that parent: a control inside a group box counts from the box's corner,
// not the tab's.
template<class W>
W *place(QWidget *parent, const char *name, int left, int top, int width, int height)
{
    auto *widget = new W(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QGroupBox *groupBox(QWidget *parent, const char *name, const QString &title, QRect geometry)
{
    auto *box = place<QGroupBox>(
        parent, name, geometry.x(), geometry.y(), geometry.width(), geometry.height());
    box->setTitle(title);
    box->setAccessibleName(title);
    return box;
}

// The accessible name is trimmed because captions such as "Proxy Port: " end with a space.
QLabel *label(QWidget *parent, const char *name, const QString &text, QRect geometry)
{
    auto *label = place<QLabel>(
        parent, name, geometry.x(), geometry.y(), geometry.width(), geometry.height());
    label->setText(text);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setAccessibleName(text.trimmed());
    return label;
}

QCheckBox *checkBox(
    QWidget *parent, const char *name, const QString &text, bool checked, QRect geometry)
{
    auto *box = place<QCheckBox>(
        parent, name, geometry.x(), geometry.y(), geometry.width(), geometry.height());
    box->setText(text);
    box->setChecked(checked);
    box->setAccessibleName(text);
    return box;
}

// The caption must exist before its field, which takes its accessible name from it and becomes its
// buddy. "Proxy Port: " gives the name "Proxy Port".
template<class W> W *field(QWidget *parent, const char *name, QLabel *caption, QRect geometry)
{
    auto *widget
        = place<W>(parent, name, geometry.x(), geometry.y(), geometry.width(), geometry.height());
    // The field is named after its caption, without the colon.
    QString accessible = caption->text().trimmed();
    // Trimming comes first: with the trailing space still there, the colon would not be the last
    // character and would stay in the name.
    if (accessible.endsWith(u':'))
        accessible.chop(1);
    widget->setAccessibleName(accessible);
    caption->setBuddy(widget);
    return widget;
}

// Keys that edit through the clipboard or the undo history rather than type
// a character; the coordinate fields keep them.
bool isEditCommand(QKeyEvent *event)
{
    for (const auto command : { QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste,
             QKeySequence::SelectAll, QKeySequence::Undo, QKeySequence::Redo }) {
        // matches() follows the platform's bindings, so alternative shortcuts for the same command
        // are recognised too.
        if (event->matches(command))
            return true;
    }
    return false;
}

} // namespace

// The order of the four steps matters. Start values are set before the handlers are connected, so
// they do not enable Button4; room is made once the controls exist and the font is set, since it
// measures both; the keyboard order links finished widgets.
SettingsTab::SettingsTab(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SettingsTab"));
    setAccessibleName(QStringLiteral("Beállítások"));
    // The tab was drawn for an 8-point sans serif; these two are metric
    // compatible stand-ins shipped with Debian.
    QFont designFont;
    designFont.setFamilies({ QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans") });
    designFont.setStyleHint(QFont::SansSerif);
    designFont.setPointSize(8);
    setFont(designFont);

    createControls();
    makeRoomForText();
    connectHandlers();
    setKeyboardOrder();
}

void SettingsTab::createControls()
{
    m_groupBox2
        = groupBox(this, "GroupBox2", QStringLiteral("Alapbeállítások"), { 0, 4, 257, 105 });
    m_label12
        = label(m_groupBox2, "Label12", QStringLiteral("Legközelebbi város:"), { 4, 20, 95, 13 });
    m_comboBox2 = field<ChoiceComboBox>(m_groupBox2, "ComboBox2", m_label12, { 104, 16, 145, 21 });
    m_label5
        = label(m_groupBox2, "Label5", QStringLiteral("Földrajzi hosszúság:"), { 36, 48, 94, 13 });
    m_editHossz = field<QLineEdit>(m_groupBox2, "EditHossz", m_label5, { 132, 44, 113, 21 });
    m_label8
        = label(m_groupBox2, "Label8", QStringLiteral("Földrajzi szélesség:"), { 36, 72, 90, 13 });
    m_editSzel = field<QLineEdit>(m_groupBox2, "EditSzel", m_label8, { 132, 68, 113, 21 });
    m_comboBox2->setCurrentIndex(designedIndex(List::Location));
    // The coordinates and their captions start closed. They open through ComboBox2Change or, when
    // earlier settings are taken over, through takeOver.
    for (QWidget *closed :
        { static_cast<QWidget *>(m_editHossz), static_cast<QWidget *>(m_editSzel),
            static_cast<QWidget *>(m_label5), static_cast<QWidget *>(m_label8) })
        closed->setEnabled(false);
    for (QLineEdit *coordinate : { m_editHossz, m_editSzel }) {
        // Typed characters go through the filter; composed input would not.
        coordinate->setAttribute(Qt::WA_InputMethodEnabled, false);
        coordinate->installEventFilter(this);
    }

    m_groupBox1
        = groupBox(this, "GroupBox1", QStringLiteral("Proxy szerver"), { 0, 116, 257, 129 });
    m_checkBox1 = checkBox(m_groupBox1, "CheckBox1", QStringLiteral("Proxy Szerver használata"),
        designedFlag(Flag::UseProxy), { 8, 16, 165, 17 });
    m_label20 = label(m_groupBox1, "Label20", QStringLiteral("Proxy Szerver: "), { 7, 36, 71, 13 });
    m_edit11 = field<QLineEdit>(m_groupBox1, "Edit11", m_label20, { 8, 51, 121, 21 });
    m_label21 = label(m_groupBox1, "Label21", QStringLiteral("Proxy Port: "), { 7, 80, 54, 13 });
    m_edit12 = field<QLineEdit>(m_groupBox1, "Edit12", m_label21, { 12, 93, 21, 21 });

    m_groupBox3 = groupBox(
        this, "GroupBox3", QStringLiteral("Automata Windows háttér"), { 0, 248, 257, 85 });
    m_label3 = label(m_groupBox3, "Label3", QStringLiteral("Térkép:"), { 8, 24, 37, 13 });
    m_comboBox3 = field<ChoiceComboBox>(m_groupBox3, "ComboBox3", m_label3, { 56, 20, 185, 21 });
    m_comboBox3->setEditable(true);
    // Without this, Enter in the editable box would add the typed text as an entry, and the index
    // of the last entry would no longer mean a different map at each refresh.
    m_comboBox3->setInsertPolicy(QComboBox::NoInsert);
    // The position in this list is what gets stored: 0 is off, the maps follow from 1 in table
    // order, and the random choice comes last. SettingsValues counts on the same layout,
    // kMapKindCount + 2 entries, so a change here needs one there.
    m_comboBox3->addItem(QStringLiteral("Kikapcsolva"));
    for (const MapRow &map : kMapRows)
        m_comboBox3->addItem(mapText(map.caption));
    m_comboBox3->addItem(QStringLiteral("Minden frissítéskor más"));
    m_comboBox3->setCurrentIndex(designedIndex(List::Wallpaper));
    // An editable box keeps its text apart from its selection, so the text is set as well as the
    // index.
    m_comboBox3->setEditText(QStringLiteral("Kikapcsolva"));
    m_label4 = label(m_groupBox3, "Label4",
        QStringLiteral("(A háttér pozícióját (nyújtás, mozaik stb.) ott "
                       "állíthatjuk be, ahol az egyéb hátterekét)"),
        { 8, 48, 237, 29 });
    m_label4->setWordWrap(true);

    m_groupBox4 = groupBox(this, "GroupBox4", QStringLiteral("Frissítés"), { 268, 4, 249, 189 });
    m_label1
        = label(m_groupBox4, "Label1", QStringLiteral("Automata frissítés:"), { 8, 20, 86, 13 });
    m_cSpinEdit1 = field<SpinEdit>(m_groupBox4, "CSpinEdit1", m_label1, { 100, 16, 61, 22 });
    // Minutes, in steps of the stored unit, within the spin edit's limits.
    const SettingRow &interval = settingRow(SettingControl::interval());
    // The scale is the minutes in one stored unit. With units of 5 minutes a stored 6 shows as 30,
    // and each step of the arrows changes the stored value by one.
    m_cSpinEdit1->setIncrement(interval.scale);
    m_cSpinEdit1->setRange(interval.minimum, interval.maximum);
    m_cSpinEdit1->setValue(designedInterval());
    m_label2 = label(m_groupBox4, "Label2", QStringLiteral("percenként. (0 = nincs frissítés)"),
        { 164, 12, 81, 26 });
    m_label2->setWordWrap(true);
    // The label beside the field is not its caption, so the unit and the meaning of 0 are handed
    // to screen readers as a description.
    m_cSpinEdit1->setAccessibleDescription(m_label2->text());
    m_checkBoxVar = checkBox(m_groupBox4, "CheckBoxVar",
        QStringLiteral("Minden alkalommal más képet frissítsen"), designedFlag(Flag::Var),
        { 20, 48, 213, 17 });
    m_groupBox5 = groupBox(
        m_groupBox4, "GroupBox5", QStringLiteral("Frissítendő képek"), { 8, 72, 185, 105 });
    // The three boxes differ in kind and height alone; caption and start state come from the
    // tables through the kind.
    const auto mapCheck = [this](const char *name, MapKind kind, int top) {
        return checkBox(m_groupBox5, name, mapText(mapRow(kind).checkCaption),
            designedFlag(mapFlag(kind)), { 12, top, 97, 17 });
    };
    m_checkDlHom = mapCheck("CheckDlHom", MapKind::Hoterkep, 20);
    m_checkDlLumora = mapCheck("CheckDlLumora", MapKind::Lumora, 44);
    m_checkDlSzel = mapCheck("CheckDlSzel", MapKind::Szelterkep, 68);

    m_button4 = place<QPushButton>(this, "Button4", 0, 336, 75, 25);
    m_button4->setText(QStringLiteral("&Alkalmaz")); // Alt+A, while shown and enabled
    m_button4->setAccessibleName(QStringLiteral("Alkalmaz"));
    m_button4->setEnabled(false);

    // Enter clicks the button from anywhere in the window while the tab is
    // shown (a hidden tab's shortcut does not fire) and the button is enabled.
    m_defaultKey = new QShortcut(this);
    m_defaultKey->setKeys({ QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter) });
    m_defaultKey->setContext(Qt::WindowShortcut);
    // Set by hand to match Button4, which was disabled before the filter below was installed; from
    // then on eventFilter copies each change. An enabled shortcut would take Enter away from the
    // focused control even with nothing to apply.
    m_defaultKey->setEnabled(false);
    m_button4->installEventFilter(this);
}

// Runs once, after the font is set, because it measures text. Check boxes, wrapped captions and
// the port field only grow; single-line captions take exactly the size of their text.
void SettingsTab::makeRoomForText()
{
    // The tab keeps its arrangement; only where a caption is wider in the
    // Linux font than in the original one does its control grow, and a
    // caption that would then run into its field moves left instead.
    for (QLabel *caption : findChildren<QLabel *>()) {
        if (caption->wordWrap()) {
            // A wrapped caption keeps its width and grows downwards, so it cannot run into a
            // neighbour at its side.
            const int needed = caption->heightForWidth(caption->width());
            if (needed > caption->height())
                caption->resize(caption->width(), needed);
        } else {
            // Captions size themselves to their text.
            caption->resize(caption->sizeHint());
        }
    }
    for (QCheckBox *box : findChildren<QCheckBox *>()) {
        if (box->sizeHint().width() > box->width())
            box->resize(box->sizeHint().width(), box->height());
    }
    // Both captions share one left edge, set by the wider one and ending at least 4 pixels before
    // the fields. With the fields at 132 and a widest caption of 110, the edge is min(36, 132 - 4
    // - 110) = 18; a width of 92 or less leaves it at 36.
    const int coordinateCaptions = std::max(m_label5->width(), m_label8->width());
    const int captionLeft = std::min(m_label5->x(), m_editHossz->x() - 4 - coordinateCaptions);
    m_label5->move(captionLeft, m_label5->y());
    m_label8->move(captionLeft, m_label8->y());
    // The port field shows a whole port number: its text, the frame on both
    // sides and the field's inner margins.
    const int frame
        = m_edit12->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, m_edit12);
    // 65535 is the highest TCP port. With text 35 wide and a frame of 2, the field needs 35 + 4 +
    // 6 = 45 pixels and grows from its designed 21.
    const int portWidth
        = m_edit12->fontMetrics().horizontalAdvance(QStringLiteral("65535")) + 2 * frame + 6;
    m_edit12->resize(std::max(m_edit12->width(), portWidth), m_edit12->height());
}

// The text fields and check boxes use signals that also fire when code changes them, so loading a
// different value enables Button4. The two lists report the user's choices instead, which lets
// select() restore an entry silently.
void SettingsTab::connectHandlers()
{
    connect(m_comboBox2, &ChoiceComboBox::userChanged, this, &SettingsTab::ComboBox2Change);
    connect(m_editHossz, &QLineEdit::textChanged, this, &SettingsTab::EditHosszChange);
    connect(m_editSzel, &QLineEdit::textChanged, this, &SettingsTab::EditHosszChange);
    connect(m_checkBox1, &QCheckBox::toggled, this, &SettingsTab::CheckBox1Click);
    connect(m_edit11, &QLineEdit::textChanged, this, &SettingsTab::Edit11Change);
    connect(m_edit12, &QLineEdit::textChanged, this, &SettingsTab::Edit12Change);
    // The wallpaper choice changes by a pick from the list or by typing.
    connect(m_comboBox3, &ChoiceComboBox::userChanged, this, &SettingsTab::ComboBox3Change);
    // lineEdit() exists because the box was made editable in createControls. textEdited, unlike
    // textChanged, stays silent when selecting an entry rewrites the text.
    connect(m_comboBox3->lineEdit(), &QLineEdit::textEdited, this, &SettingsTab::ComboBox3Change);
    for (QCheckBox *map : { m_checkDlHom, m_checkDlLumora, m_checkDlSzel, m_checkBoxVar })
        connect(map, &QCheckBox::toggled, this, &SettingsTab::ComboBox3Change);
    connect(m_cSpinEdit1, &SpinEdit::changed, this, &SettingsTab::CSpinEdit1Change);
    connect(m_button4, &QPushButton::clicked, this, &SettingsTab::applyRequested);
    // Going through click() puts Enter on the same path as the mouse: clicked, then
    // applyRequested.
    connect(m_defaultKey, &QShortcut::activated, this, [this] {
        if (m_button4->isEnabled())
            m_button4->click();
    });
}

void SettingsTab::setKeyboardOrder()
{
    // Button4 comes first, then the proxy, location, wallpaper and refresh controls, which differs
    // from the order of creation that Qt would otherwise follow. The loop links neighbours from
    // front to back, 12 links for 13 widgets; a new control has to be added here to get its place.
    const QList<QWidget *> order { m_button4, m_checkBox1, m_edit11, m_edit12, m_comboBox2,
        m_editHossz, m_editSzel, m_comboBox3, m_cSpinEdit1, m_checkDlHom, m_checkDlLumora,
        m_checkDlSzel, m_checkBoxVar };
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);
}

// Never returns null. The proxy and Var flags are matched by name; the rest are taken as map
// flags.
QCheckBox *SettingsTab::checkBoxFor(Flag which) const
{
    if (which == Flag::UseProxy)
        return m_checkBox1;
    if (which == Flag::Var)
        return m_checkBoxVar;
    // Map flags are numbered from FirstMap in the order of MapKind, so FirstMap + 2 becomes kind
    // 2.
    return mapCheckBox(MapKind(int(which) - int(Flag::FirstMap)));
}

QCheckBox *SettingsTab::mapCheckBox(MapKind kind) const
{
    // A map more in the map table needs its check box here.
    switch (kind) {
    case MapKind::Hoterkep:
        return m_checkDlHom;
    case MapKind::Lumora:
        return m_checkDlLumora;
    case MapKind::Szelterkep:
        // The last kind leaves the switch instead of returning, so there is a result on every
        // path. Without a default label, compilers can warn about a kind that has no case.
        break;
    }
    return m_checkDlSzel;
}

QLineEdit *SettingsTab::fieldFor(Text which) const
{
    switch (which) {
    case Text::Longitude:
        return m_editHossz;
    case Text::Latitude:
        return m_editSzel;
    case Text::ProxyServer:
        return m_edit11;
    case Text::ProxyPort:
        break;
    }
    return m_edit12;
}

ChoiceComboBox *SettingsTab::listFor(List which) const
{
    return which == List::Location ? m_comboBox2 : m_comboBox3;
}

bool SettingsTab::flag(Flag which) const
{
    return checkBoxFor(which)->isChecked();
}

// A box already in the wanted state raises nothing, so Button4 is left alone.
void SettingsTab::setFlag(Flag which, bool on)
{
    checkBoxFor(which)->setChecked(on);
}

QString SettingsTab::text(Text which) const
{
    return fieldFor(which)->text();
}

// Bypasses the coordinate key filter, which sees key presses only: the text arrives as given.
void SettingsTab::setText(Text which, const QString &text)
{
    fieldFor(which)->setText(text);
}

int SettingsTab::count(List which) const
{
    return listFor(which)->count();
}

int SettingsTab::index(List which) const
{
    return listFor(which)->currentIndex();
}

// Same rule as SettingsValues::select: with 5 entries, 4 is the last valid index, while 5 or -2
// clears the selection. The list must therefore be filled before a stored index is selected.
void SettingsTab::select(List which, int index)
{
    listFor(which)->setCurrentIndex(index >= 0 && index < count(which) ? index : -1);
}

int SettingsTab::interval() const
{
    return m_cSpinEdit1->value();
}

// A changed value runs CSpinEdit1Change, so it is rounded like a typed one and enables Button4.
void SettingsTab::setInterval(int minutes)
{
    m_cSpinEdit1->setValue(minutes);
}

bool SettingsTab::applyEnabled() const
{
    return m_button4->isEnabled();
}

// Switches the Enter shortcut as well, through the event filter.
void SettingsTab::setApplyEnabled(bool enabled)
{
    m_button4->setEnabled(enabled);
}

// The lists must already hold their entries, or the copied selections are dropped. Copying texts
// and flags may enable Button4 on the way, so its state is set at the end. Selecting a location
// runs no handler, which is why the open or closed state of the coordinate fields is carried over
// separately.
void SettingsTab::takeOver(const SettingsValues &values)
{
    copySettings(values, *this);
    setCoordinateFieldsOpen(values.coordinateFieldsOpen());
    setApplyEnabled(values.applyEnabled());
}

void SettingsTab::enableButton4()
{
    m_button4->setEnabled(true);
}

// The first two steps match SettingsValues::noteLocationChange and should stay alike. The signal
// goes last, so a directly connected slot finds the coordinate fields already opened or closed.
void SettingsTab::ComboBox2Change()
{
    enableButton4();
    openCoordinateFields();
    emit cityStepRequested();
}

void SettingsTab::openCoordinateFields()
{
    // The last entry, "Egyéb...", stands for free coordinates.
    setCoordinateFieldsOpen(m_comboBox2->currentIndex() == m_comboBox2->count() - 1);
}

// Fields and captions switch together, so a closed field's caption is greyed too.
void SettingsTab::setCoordinateFieldsOpen(bool open)
{
    for (QWidget *widget :
        { static_cast<QWidget *>(m_editHossz), static_cast<QWidget *>(m_editSzel),
            static_cast<QWidget *>(m_label5), static_cast<QWidget *>(m_label8) })
        widget->setEnabled(open);
}

void SettingsTab::EditHosszChange()
{
    enableButton4();
}

// The parameter works both ways: a refused character comes back as a null QChar. Each character is
// judged alone, so "7" passes and "k" does not, but a second comma cannot be noticed here; the
// whole text is converted by readReal on saving.
void SettingsTab::EditHosszKeyPress(QChar &key)
{
    if (key == u',' || key == u'.')
        return;
    // Any other character passes only if it reads as an integer on its own.
    if (!tryReadInteger(QByteArrayView(toCp1250(QStringView(&key, 1)))))
        key = QChar();
}

void SettingsTab::CheckBox1Click()
{
    enableButton4();
}

void SettingsTab::Edit11Change()
{
    enableButton4();
}

void SettingsTab::Edit12Change()
{
    enableButton4();
}

// Shared by the wallpaper list, its typed text, the map check boxes and CheckBoxVar.
void SettingsTab::ComboBox3Change()
{
    enableButton4();
}

void SettingsTab::CSpinEdit1Change()
{
    // Setting the value changes the text, which runs this handler again on
    // the corrected text; it then finds nothing to correct.
    if (m_cSpinEdit1->text().isEmpty())
        m_cSpinEdit1->setValue(0);
    const int value = m_cSpinEdit1->value();
    // Integer division rounds towards zero to a multiple of the 5-minute unit: 17 becomes 15, and
    // 3 becomes 0, which means no refresh.
    if (value % 5 != 0)
        m_cSpinEdit1->setValue(value / 5 * 5);
    enableButton4();
}

// True means the key is used up here, false that the line edit handles it as usual.
bool SettingsTab::filterCoordinateKey(QObject *field, QKeyEvent *event)
{
    // Keys that type no character (Delete, arrows, Tab) and editing commands
    // pass; Backspace is a typed character here and is dropped like the rest.
    const int key = event->key();
    // These need naming because they can carry a control character as their text, Tab for one, and
    // the character test below would drop them.
    if (key == Qt::Key_Delete || key == Qt::Key_Tab || key == Qt::Key_Backtab
        || isEditCommand(event))
        return false;
    const QString typed = event->text();
    if (typed.isEmpty() && key != Qt::Key_Backspace)
        return false;
    QString passed;
    // The loop works on a copy of each character, so blanking it leaves the typed text whole for
    // the comparison that follows.
    for (QChar character : typed) {
        EditHosszKeyPress(character);
        if (!character.isNull())
            passed.append(character);
    }
    // When nothing was refused, the original event goes on, leaving the insertion to the line
    // edit.
    if (passed == typed && key != Qt::Key_Backspace)
        return false;
    // One event can carry several characters. From "1k" the "1" is inserted at the cursor,
    // replacing any selection, and the event itself is held back. The cast holds because
    // eventFilter passes only the two coordinate fields.
    if (!passed.isEmpty())
        static_cast<QLineEdit *>(field)->insert(passed);
    return true;
}

bool SettingsTab::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && (watched == m_editHossz || watched == m_editSzel))
        return filterCoordinateKey(watched, static_cast<QKeyEvent *>(event));
    // Qt sends this event after the state has changed, so isEnabled() gives the new one. The event
    // is only observed and still reaches the button.
    if (watched == m_button4 && event->type() == QEvent::EnabledChange)
        m_defaultKey->setEnabled(m_button4->isEnabled());
    return QWidget::eventFilter(watched, event);
}

} // namespace lumora
