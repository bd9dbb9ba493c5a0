// sed_tagdlg: the tag event dialogs.
#include "scripteditor/sed_tagdlg.h"

#include "scripteditor/scr_res.h"
#include "scripteditor/sed_ui.h"
#include "scripteditor/ui_objprop.h"
#include "scripteditor/ui_renameevent.h"
#include "scripteditor/ui_tagevent.h"

namespace {

// Runs three dialogs: a modeless one that names an event and lists its tags, a modal one that asks
// for a new event name, and a modeless one that shows a text. In the tag event dialog, widget
// signals lead to the On handlers, which bring selected_, the tag list and the buttons up to date
// and then report an event code through the notify callback. The handlers do not rename or delete
// entries themselves; that is left to whoever receives the code. Boxes and the rename dialog are
// run through sed_ui().
bool ascii_alnum(QChar c) {
    char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

} // namespace

// Length and characters must both pass: "Click1" is valid, while "Btn_Click" fails at the
// underscore and "" fails before the loop starts.
bool sed_event_name_valid(const QString& name) {
    bool valid = !name.isEmpty() && name.size() <= SED_EVENT_NAME_MAX;
    for (QChar c : name)
        valid = valid && ascii_alnum(c);
    return valid;
}

bool sed_check_event_name(QWidget* parent, const QString& name) {
    if (name.isEmpty())
        return false;
    bool valid = sed_event_name_valid(name);
    if (!valid)
        sed_ui()->ask(parent, scr_res_text(61223), scr_res_text(61222), SED_B_OK, SED_I_ERROR);
    return valid;
}

// ---- Dialog 146 ------------------------------------------------------------

CRenameEventDlg::CRenameEventDlg(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::SedRenameEventDialog>()) {
    ui_->setupUi(this);
    setWindowTitle(scr_res_dlg_text(146, 0));
    ui_->label->setText(scr_res_dlg_text(146, -1));
    ui_->ok->setText(scr_res_dlg_text(146, 1));
    ui_->cancel->setText(scr_res_dlg_text(146, 2));
    ui_->name->setMaxLength(SED_EVENT_NAME_MAX);
    connect(ui_->ok, &QPushButton::clicked, this, [this] { accept(); });
    connect(ui_->cancel, &QPushButton::clicked, this, [this] { reject(); });
}

CRenameEventDlg::~CRenameEventDlg() = default;

QLineEdit* CRenameEventDlg::name_edit() const {
    return ui_->name;
}

// The name is stored before the dialog closes, so OnRename can read it once run_dialog returns.
// Cancel goes through reject and leaves the earlier name in place. The characters are not checked
// here; OnRename does that.
void CRenameEventDlg::accept() {
    new_name_ = ui_->name->text().left(SED_EVENT_NAME_MAX);
    QDialog::accept();
}

// ---- Dialog 140 ------------------------------------------------------------

CTagEventDlg::CTagEventDlg(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::SedTagEventDialog>()), rename_(this) {
    ui_->setupUi(this);
    setModal(false);
    setWindowTitle(scr_res_dlg_text(140, 0));
    ui_->nameLabel->setText(scr_res_dlg_text(140, -1));
    ui_->tagGroup->setTitle(scr_res_dlg_text(140, -2));
    // These numbers serve both as text ids and as arguments of button(). Each one needs a case
    // there, because the result is used without a null test.
    const int ids[] = {1011, 1012, 1, 3, 4, 2, 5};
    for (int id : ids)
        button(id)->setText(scr_res_dlg_text(140, id));
    ui_->names->setMaxVisibleItems(ui_->names->maxVisibleItems() + 3);
    ui_->names->clear();
    ui_->names->lineEdit()->setMaxLength(SED_EVENT_NAME_MAX);
    ui_->names->setCompleter(nullptr); // a typed name stays as typed
    ui_->tag->setMaxLength(SED_TAG_NAME_MAX);
    // With no tags yet there is nothing to confirm. Adding a tag beside a valid name, or typing a
    // valid name beside listed tags, enables OK.
    ui_->ok->setEnabled(false);
    connect(ui_->add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(ui_->remove, &QPushButton::clicked, this, [this] { OnRemove(); });
    // The list also raises this signal for changes made by code. The quiet_ test keeps those from
    // overwriting what stands in the tag field.
    connect(ui_->tags, &QListWidget::itemSelectionChanged, this, [this] {
        if (!quiet_)
            OnSelectTag();
    });
    // Qt sends textEdited for the user's edits only, so setCurrentIndex in push_event and
    // combo_item_id does not come back as a typed name and reset selected_.
    connect(ui_->names->lineEdit(), &QLineEdit::textEdited, this, [this] { OnEditName(); });
    connect(ui_->names->lineEdit(), &QLineEdit::editingFinished, this, [this] { OnLeaveName(); });
    connect(ui_->names, &QComboBox::activated, this, [this](int i) { OnSelectName(i); });
    connect(ui_->rename, &QPushButton::clicked, this, [this] { OnRename(); });
    connect(ui_->del, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(ui_->ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(ui_->cancel, &QPushButton::clicked, this, [this] { reject(); });
}

CTagEventDlg::~CTagEventDlg() {
    // The name field loses its focus while the widgets are torn down: that
    // is no leaving of the field by the user.
    ui_->names->lineEdit()->disconnect(this);
}

QComboBox* CTagEventDlg::combo() const {
    return ui_->names;
}
QLineEdit* CTagEventDlg::tag_edit() const {
    return ui_->tag;
}
QListWidget* CTagEventDlg::tag_list() const {
    return ui_->tags;
}

QPushButton* CTagEventDlg::button(int id) const {
    switch (id) {
    case 1011: return ui_->add;
    case 1012: return ui_->remove;
    case 1: return ui_->ok;
    case 3: return ui_->del;
    case 4: return ui_->rename;
    case 2: return ui_->cancel;
    case 5: return ui_->help;
    }
    return nullptr;
}

void CTagEventDlg::send(int16_t code) {
    if (notify)
        notify(code);
}

void CTagEventDlg::set_status(const QString& text) {
    if (status)
        status(text);
}

void CTagEventDlg::clear_tags() {
    quiet_ = true;
    ui_->tags->clear();
    quiet_ = false;
}

// Gives the first match from the top, so of two equal names the one pushed last is found. "click"
// finds "Click", but "Cli" does not.
int CTagEventDlg::find_name(const QString& name) const {
    for (int i = 0; i < ui_->names->count(); i++)
        if (ui_->names->itemText(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Inserting at 0 moves the other entries down by one, which would leave an older selected_
// pointing at the wrong name; it is therefore set again here. The id travels as the entry's item
// data, from where combo_item_id reads it.
void CTagEventDlg::push_event(const QString& name, int32_t id) {
    ui_->names->insertItem(0, name.left(SED_EVENT_NAME_MAX), id);
    ui_->names->setCurrentIndex(0);
    selected_ = 0;
}

// This can change the selection. If "click" is typed and "Click" is entry 2, the field takes the
// entry's spelling, selected_ becomes 2 and entry 2's id is returned; the next call then skips the
// search.
int32_t CTagEventDlg::combo_item_id() {
    if (selected_ < 0) {
        int i = find_name(ui_->names->currentText());
        if (i < 0)
            return 0;
        ui_->names->setCurrentIndex(i);
        selected_ = i;
    }
    return ui_->names->itemData(selected_).toInt();
}

void CTagEventDlg::add_tag(const QString& tag) {
    quiet_ = true;
    ui_->tags->addItem(tag);
    quiet_ = false;
}

QStringList CTagEventDlg::tags() const {
    QStringList t;
    for (int i = 0; i < ui_->tags->count(); i++)
        t << ui_->tags->item(i)->text();
    return t;
}

// A selected entry wins over the text in the field. Typing resets selected_ to -1, so from the
// first keystroke on the typed text counts.
QString CTagEventDlg::event_name() const {
    QString n = selected_ >= 0 ? ui_->names->itemText(selected_) : ui_->names->currentText();
    return n.left(SED_EVENT_NAME_MAX);
}

void CTagEventDlg::OnAdd() {
    QString t = ui_->tag->text().left(SED_TAG_NAME_MAX);
    // If the tag is refused as empty or already listed, its text stays in the field selected, so
    // the next keystroke replaces it.
    ui_->tag->selectAll();
    // Tags are compared with regard to case, unlike event names: "Pump" and "pump" can both be
    // listed.
    if (t.isEmpty() || tags().contains(t, Qt::CaseSensitive))
        return;
    add_tag(t);
    ui_->tag->clear();
    if (sed_event_name_valid(ui_->names->currentText()))
        ui_->ok->setEnabled(true);
}

void CTagEventDlg::OnRemove() {
    quiet_ = true;
    int row = ui_->tags->currentRow();
    // A row can be current without being selected, so both are tested. takeItem hands the item
    // over to the caller, hence the delete.
    if (row >= 0 && ui_->tags->item(row)->isSelected())
        delete ui_->tags->takeItem(row);
    ui_->tags->clearSelection();
    ui_->tags->setCurrentRow(-1);
    quiet_ = false;
    // Only the number of tags counts here; OnOK checks the name again before anything is sent.
    ui_->ok->setEnabled(ui_->tags->count() > 0);
}

void CTagEventDlg::OnSelectTag() {
    QList<QListWidgetItem*> sel = ui_->tags->selectedItems();
    ui_->tag->setText(sel.isEmpty() ? QString() : sel.first()->text());
}

void CTagEventDlg::OnEditName() {
    // This comes first so that event_name and combo_item_id, if called while event 22 is handled,
    // go by the typed text and not by the entry picked before.
    selected_ = -1;
    QString text = ui_->names->currentText();
    // Checked quietly while typing; the message comes on OK or when the
    // field is left.
    if (sed_event_name_valid(text) && ui_->tags->count() > 0)
        ui_->ok->setEnabled(true);
    else
        ui_->ok->setEnabled(false);
    // A name that matches an entry drops the tags listed so far, so whoever handles event 22 can
    // fill in that event's tags from an empty list. A new name keeps them.
    bool existing = find_name(text) >= 0;
    if (existing)
        clear_tags();
    ui_->del->setEnabled(existing);
    ui_->rename->setEnabled(existing);
    // Sent last, when the selection, the tag list and the buttons are already settled.
    send(22);
}

// A picked entry exists by definition, so Delete and Rename are enabled without a search.
void CTagEventDlg::OnSelectName(int index) {
    selected_ = index;
    clear_tags();
    ui_->del->setEnabled(true);
    ui_->rename->setEnabled(true);
    send(22);
}

void CTagEventDlg::OnRename() {
    if (find_name(ui_->names->currentText()) < 0) {
        set_status(scr_res_text(61224));
        // done() is used and not reject(), because reject() would replace the status text just set
        // with 61218.
        done(QDialog::Rejected);
        return;
    }
    if (sed_ui()->run_dialog(&rename_) != QDialog::Accepted)
        return;
    QString name = rename_.new_name();
    // The search ignores case, so changing "Click" to "click" also counts as a name already in use
    // and is refused.
    if (find_name(name) >= 0) {
        // The name is put in by replacement: it is never read as a format.
        QString text = scr_res_text(61227);
        text.replace(QLatin1String("%s"), name);
        sed_ui()->ask(this, scr_res_text(57344), text, SED_B_OK, SED_I_WARNING);
        return;
    }
    // The combo box still holds the old name at this point; the receiver of code 25 gets the new
    // one from renamed().
    if (sed_check_event_name(this, name))
        send(25);
}

void CTagEventDlg::OnDelete() {
    if (find_name(ui_->names->currentText()) < 0) {
        set_status(scr_res_text(61225));
        done(QDialog::Rejected);
        return;
    }
    // Only Yes sends the code. The entry itself stays in the combo box until the receiver acts on
    // it.
    if (sed_ui()->ask(this, scr_res_text(57344), scr_res_text(61221), SED_B_YES_NO,
                      SED_I_QUESTION) == SED_A_YES)
        send(24);
}

void CTagEventDlg::OnLeaveName() {
    QString text = ui_->names->currentText();
    if (text == warned_)
        return; // told once for this text
    if (!text.isEmpty() && !sed_event_name_valid(text)) {
        // Recorded before the box opens: the box takes the focus from the field, which can raise
        // editingFinished again, and the test above then stops a second message for the same text.
        warned_ = text;
        sed_check_event_name(this, text);
    }
}

void CTagEventDlg::OnOK() {
    if (!sed_event_name_valid(event_name())) {
        // As in OnLeaveName, the text is recorded first so that losing the focus to the box does
        // not report it twice.
        warned_ = ui_->names->currentText();
        sed_check_event_name(this, event_name());
        return;
    }
    send(23);
    if (mark_modified)
        mark_modified();
}

// No path calls QDialog::accept, so the dialog stays open. When OK is disabled only because tags
// are missing, nothing happens.
void CTagEventDlg::accept() {
    if (ui_->ok->isEnabled())
        OnOK();
    else if (!ui_->names->currentText().isEmpty() && !sed_event_name_valid(ui_->names->currentText()))
        OnLeaveName(); // Enter on an invalid name: say why OK does nothing
}

// Qt also comes here for Escape and for closing the window, so those show the same status text as
// Cancel.
void CTagEventDlg::reject() {
    set_status(scr_res_text(61218));
    QDialog::reject();
}

// ---- Dialog 141 ------------------------------------------------------------

CObjPropDlg::CObjPropDlg(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::SedObjPropDialog>()) {
    ui_->setupUi(this);
    setModal(false);
    setWindowTitle(scr_res_dlg_text(141, 0));
    ui_->ok->setText(scr_res_dlg_text(141, 1));
    ui_->help->setText(scr_res_dlg_text(141, 1021));
    // The dialog is only hidden, so its text is still there when it is shown again.
    connect(ui_->ok, &QPushButton::clicked, this, [this] { hide(); });
}

CObjPropDlg::~CObjPropDlg() = default;

QPlainTextEdit* CObjPropDlg::text_edit() const {
    return ui_->text;
}

// The title replaces the caption set in the constructor. Line ends are converted in a copy, and
// any earlier text is replaced as a whole.
void CObjPropDlg::set_contents(const QString& title, const QString& text) {
    setWindowTitle(title);
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    ui_->text->setPlainText(t);
}
