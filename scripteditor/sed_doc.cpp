// sed_doc: the script editor's document and its automation methods.
#include "scripteditor/sed_doc.h"

#include "scripteditor/scr_res.h"
#include "scripteditor/sed_ui.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

// The fixed ids each Event group hands out, in order.
const int kGroup0[] = {61205, 61206, 61208, 61207};
const int kGroup1[] = {32818, 32824, 32823, 32819, 32821, 32822};
const int kGroup2[] = {32825, 32826, 32827, 32828};
// Indexed by group number together with kGroupSize. add_event_item reads entry counts_[group] and
// group_of scans the whole row, so a changed row needs its new length in kGroupSize, or both would
// read past its end or miss ids.
const int* const kGroups[3] = {kGroup0, kGroup1, kGroup2};
const int kGroupSize[3] = {4, 6, 4};
constexpr int kTagBase = 61211; // the n-th further tag item has id kTagBase + n
constexpr qint64 kImportMax = 64000;

// Windows-1252's characters for 0x80..0x9F (0: undefined, kept as C1).
const char16_t k1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                            0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

QJsonValue str_or_null(const QString& s, bool is_null) {
    return is_null ? QJsonValue() : QJsonValue(s);
}

// Leaves the code of the reply at LinkReply's default; result holds the method's outputs in order,
// empty for a method without any.
LinkReply ok(const QJsonArray& result = {}) {
    LinkReply r;
    r.result = result;
    return r;
}

} // namespace

QString sed_text_from_wire(const QString& text) {
    QString t = text;
    // CRLF has to go first. With the lone CR replaced first, "a\r\nb" would become "a\n\nb" and
    // gain an empty line.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QChar('\r'), QChar('\n'));
    return t;
}

QString sed_text_to_wire(const QString& text) {
    QString t = text;
    t.replace(QChar(0x2029), QChar('\n')); // paragraph separators of a selection
    // Expects LF only: a CRLF already in the text would come out as CR CR LF.
    t.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return t;
}

QString sed_decode_file_text(const QByteArray& bytes) {
    // Stateless makes an unfinished sequence count as an error instead of being held back for a
    // next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Drop a sequence cut short at the very end (a read limit may split one).
    qsizetype n = bytes.size();
    // Three bytes back are enough, as a cut sequence of at most four bytes has at most three left.
    // Ending in E2 82, the loop passes 82, finds E2 at back 2 needing 3 bytes, and drops both.
    // Ending in E2 82 AC it finds E2 at back 3, needs 3, and drops nothing. The test against n
    // covers input shorter than three bytes.
    for (qsizetype back = 1; back <= 3 && back <= n; back++) {
        unsigned char c = static_cast<unsigned char>(bytes[n - back]);
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: look further back
        int need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (need > back)
            n -= back;
        break;
    }
    QString s = utf8.decode(QByteArrayView(bytes.constData(), n));
    if (!utf8.hasError())
        return s;
    // The fallback goes over all the bytes, not just the first n: in a one-byte encoding the tail
    // dropped above is made of characters of its own.
    QString w;
    w.reserve(bytes.size());
    for (char ch : bytes) {
        unsigned char c = static_cast<unsigned char>(ch);
        // 0x80 becomes U+20AC from the table, 0x81 has a 0 there and stays U+0081, and 0xE9 lies
        // outside the table's range and maps to U+00E9 directly.
        char16_t u = c >= 0x80 && c < 0xA0 && k1252[c - 0x80] ? k1252[c - 0x80] : char16_t(c);
        w.append(QChar(u));
    }
    return w;
}

CScrivaneEditorDoc::CScrivaneEditorDoc() : frame_(std::make_unique<CMainFrame>()) {
    // The callbacks hold this, so the document must stay at its address while the frame lives. A
    // false from OnCommand hands the command back to the frame.
    frame_->on_command = [this](int id) { return OnCommand(id); };
    frame_->notify = [this](int16_t code) { send(code); };
    QObject::connect(view()->document(), &QTextDocument::modificationChanged, frame_.get(),
                     [this](bool modified) {
                         if (notify_modified)
                             notify_modified(modified);
                     });
}

// Members go in reverse order of declaration: the dialogs, which were built on the frame, go
// before it, and the public callbacks go after it, so a signal during the frame's end still finds
// them.
CScrivaneEditorDoc::~CScrivaneEditorDoc() = default;

// The one way out for event codes, whether they come from the frame, the tag event dialog or a
// menu command.
void CScrivaneEditorDoc::send(int16_t code) {
    if (notify)
        notify(code);
}

QString CScrivaneEditorDoc::text_crlf() const {
    return sed_text_to_wire(view()->toPlainText());
}

// Gives null for an id that no item has; callers test for it. The isValid test matters for id 0,
// since a missing property also reads as 0 with toInt.
QAction* CScrivaneEditorDoc::find_action(int id) const {
    if (QAction* a = frame_->action(id))
        return a;
    // Tag items added to the Tag Routines popup are on no table.
    if (QMenu* m = frame_->event_group(3))
        for (QAction* a : m->actions())
            if (a->property("cmdId").isValid() && a->property("cmdId").toInt() == id)
                return a;
    return nullptr;
}

// Resets what belongs to one script. The caller sets the text afterwards; the object properties
// box is left as it is.
void CScrivaneEditorDoc::new_document(int menu) {
    end_tag_define_dlg();
    frame_->set_menu(menu);
    for (int16_t& c : counts_)
        c = 0;
    // One entry from the start, though the count is 0: it stands for the grayed item, which the
    // first tag item will take over.
    tag_ids_.assign(1, SCR_ID_FIRST_TAG_ITEM);
    pick_group_ = 0;
    pick_id_ = 0;
    // No text of this document has been read yet, so a ConfirmSaved meant for the previous one
    // cannot clear the modify flag.
    read_revision_ = -1;
}

void CScrivaneEditorDoc::enable_group(int group) {
    if (QMenu* m = frame_->event_group(group))
        m->menuAction()->setEnabled(true);
}

// Returns the id given to the item, or null when the group number is out of range or the group is
// full. The group's popup is enabled before the check for room, so a full group is enabled too.
QJsonValue CScrivaneEditorDoc::add_event_item(int group, const QString& caption) {
    if (group < 0 || group > 3)
        return QJsonValue();
    enable_group(group);
    if (group < 3) {
        if (counts_[group] >= kGroupSize[group])
            return QJsonValue(); // a full group ignores further items
        // The count before the addition picks the id: in group 1 the first item gets 32818, the
        // third 32823, and a seventh gets null. The id is counted and returned even when the menu
        // has no action for it.
        int id = kGroups[group][counts_[group]];
        if (QAction* a = find_action(id)) {
            a->setText(caption);
            a->setEnabled(true);
        }
        counts_[group]++;
        return id;
    }
    if (counts_[3] >= SED_TAG_ITEMS_MAX)
        return QJsonValue();
    int id;
    // With no live tag item the popup still holds one action, so that one gets the new caption
    // instead of a second being added. Its id need not be 32829: if 61212 was the last item
    // deleted, 61212 is used again.
    if (counts_[3] == 0 && !tag_ids_.empty()) {
        id = tag_ids_.front(); // the item kept grayed (32829 at first)
        if (QAction* a = find_action(id)) {
            a->setText(caption);
            a->setEnabled(true);
        }
    } else {
        id = next_tag_id();
        tag_ids_.push_back(id);
        if (QMenu* m = frame_->event_group(3)) {
            QAction* a = m->addAction(caption);
            // This property is how find_action and delete_tag_item recognise the action later, as
            // the frame's own table does not know it.
            a->setProperty("cmdId", id);
            // The lambda takes the frame and the id by value, and the frame is the connection's
            // context, so the connection ends with the frame.
            CMainFrame* f = frame_.get();
            QObject::connect(a, &QAction::triggered, f, [f, id] { f->command(id); });
        }
    }
    counts_[3]++;
    return id;
}

// The lowest of 32829, 61212, 61213, ... that no tag item holds.
int CScrivaneEditorDoc::next_tag_id() const {
    auto held = [this](int id) {
        return std::find(tag_ids_.begin(), tag_ids_.end(), id) != tag_ids_.end();
    };
    if (!held(SCR_ID_FIRST_TAG_ITEM))
        return SCR_ID_FIRST_TAG_ITEM;
    // With 32829, 61212 and 61214 held, 61212 is passed over and 61213 returned. The loop ends
    // because the list of held ids is finite.
    int id = kTagBase + 1;
    while (held(id))
        id++;
    return id;
}

// The Event-menu step of DeleteTagRtnText.
void CScrivaneEditorDoc::delete_tag_item(int id) {
    // The last item keeps its action and its entry in tag_ids_, and only the popup is grayed;
    // enable_group undoes that at the next addition.
    if (counts_[3] == 1) {
        if (QMenu* m = frame_->event_group(3))
            m->menuAction()->setEnabled(false);
    } else if (counts_[3] > 1) {
        auto it = std::find(tag_ids_.begin(), tag_ids_.end(), id);
        if (it != tag_ids_.end()) {
            tag_ids_.erase(it);
            if (QMenu* m = frame_->event_group(3))
                for (QAction* a : m->actions())
                    if (a->property("cmdId").toInt() == id) {
                        // Removing while walking works because actions() returns a list of its
                        // own. The break keeps the loop from touching the deleted action again.
                        m->removeAction(a);
                        delete a;
                        break;
                    }
        }
    }
    // Going from 1 to 0 is what makes add_event_item take over the kept item next time. At 0
    // nothing happens, so the count never turns negative.
    if (counts_[3] > 0)
        counts_[3]--;
}

// The Event group of a fixed item id, 3 for the tag items, -1 for others.
int CScrivaneEditorDoc::group_of(int id) const {
    // Looks at the full rows, so a fixed id belongs to its group even before add_event_item has
    // handed it out.
    for (int g = 0; g < 3; g++)
        for (int k = 0; k < kGroupSize[g]; k++)
            if (kGroups[g][k] == id)
                return g;
    if (std::find(tag_ids_.begin(), tag_ids_.end(), id) != tag_ids_.end())
        return 3;
    return -1;
}

// Fixed commands come first, then the Event items by group_of; any other id returns false.
bool CScrivaneEditorDoc::OnCommand(int id) {
    switch (id) {
    case SCR_ID_IMPORT: import_file(); return true;
    case SCR_ID_VALIDATE: send(10); return true;
    case SCR_ID_EXPORT: send(11); return true;
    case SCR_ID_SAVE: send(13); return true; // the flag waits for ConfirmSaved
    case SCR_ID_SAVE_AS: send(15); return true;
    case SCR_ID_DELETE:
        if (sed_ui()->ask(frame_.get(), scr_res_text(57344), scr_res_text(61220), SED_B_YES_NO,
                          SED_I_QUESTION) == SED_A_YES)
            send(17);
        else
            frame_->set_message(scr_res_text(61216));
        return true;
    case SCR_ID_DEFINE_TAG_EVENT: send(18); return true;
    case SCR_ID_OBJECT_PROPERTIES: send(19); return true;
    }
    int g = group_of(id);
    if (g < 0)
        return false;
    // The pick must be stored before code 21 goes out, because the receiver asks for it with
    // GetCurSelMenu.
    pick_group_ = static_cast<int16_t>(g);
    pick_id_ = id;
    if (g < 3)
        if (QAction* a = find_action(id)) {
            // An action ignores setChecked until it is checkable. Once it is, a second pick
            // toggles the mark off, and setChecked(true) puts it back, so a picked item stays
            // marked. Tag items get no mark here.
            a->setCheckable(true);
            a->setChecked(true);
        }
    send(21);
    return true;
}

void CScrivaneEditorDoc::import_file() {
    SedFileAsk a;
    a.title = scr_res_text(61228);
    a.filter = "Scrivane Text (*.txt)";
    a.default_ext = "txt";
    a.initial = "*.txt";
    QString path = sed_ui()->choose_file(frame_.get(), a);
    if (path.isEmpty()) {
        frame_->set_message(scr_res_text(61213));
        return;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        sed_ui()->ask(frame_.get(), scr_res_text(57344),
                      QString("%1 cannot be read: %2").arg(path, f.errorString()), SED_B_OK,
                      SED_I_ERROR);
        return;
    }
    // Reads at most kImportMax bytes; a character split by that limit is dropped by the decoder.
    QByteArray bytes = f.read(kImportMax);
    QString text = sed_text_from_wire(sed_decode_file_text(bytes));
    QTextCursor c(view()->document());
    c.movePosition(QTextCursor::End);
    // One edit block, so that a single undo takes back the separating line ends and the imported
    // text together.
    c.beginEditBlock();
    c.insertText("\n\n");
    c.insertText(text);
    c.endEditBlock();
    // The insertion always goes to the end, wherever the caret was; now the caret stands behind
    // the new text.
    view()->setTextCursor(c);
    frame_->set_message(scr_res_text(61212));
}

void CScrivaneEditorDoc::validate_box(int32_t line, const QString& caption, const QString& text) {
    sed_ui()->ask(frame_.get(), caption, text, SED_B_OK, SED_I_NONE);
    if (line == 0)
        return;
    QTextBlock b = view()->document()->findBlockByNumber(line - 1);
    if (line < 0 || !b.isValid())
        return; // no such line: nothing is selected
    QTextCursor c(view()->document());
    c.setPosition(b.position());
    // A block's length includes its separator, hence the minus 1. A line "abc" at position 10 has
    // length 4 and is selected from 10 to 13; an empty line gives an empty selection.
    c.setPosition(b.position() + b.length() - 1, QTextCursor::KeepAnchor);
    view()->setTextCursor(c);
}

void CScrivaneEditorDoc::write_file(const QString& name) {
    SedFileAsk a;
    a.title = scr_res_text(61229);
    a.filter = "*.txt";
    a.default_ext = "txt";
    a.initial = name;
    a.save = true;
    QString path = sed_ui()->choose_file(frame_.get(), a);
    if (path.isEmpty()) {
        frame_->set_message(scr_res_text(61215));
        return;
    }
    // The file gets LF line ends in UTF-8, without the CRLF conversion used on the channel. The
    // modify flag is not touched, as a written file does not count as saving the script.
    QString text = view()->toPlainText();
    QTextCursor sel = view()->textCursor();
    if (sel.hasSelection() &&
        sed_ui()->ask(frame_.get(), scr_res_text(61229), scr_res_text(61219), SED_B_YES_NO,
                      SED_I_QUESTION) == SED_A_YES)
        text = sel.selectedText().replace(QChar(0x2029), QChar('\n'));
    // A new file beside the target, renamed over it once complete: the old
    // file survives any failure.
    // Unbuffered, so that a short write shows here and not in a flush that
    // QSaveFile may take for success.
    QSaveFile out(path);
    QByteArray bytes = text.toUtf8();
    // Compared with the size in bytes, not in characters. Only a full write reaches commit;
    // otherwise cancelWriting keeps the unfinished file from replacing the target.
    bool done = out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
                out.write(bytes) == bytes.size();
    if (done)
        done = out.commit();
    else
        out.cancelWriting();
    if (!done) {
        sed_ui()->ask(frame_.get(), scr_res_text(61223),
                      QString("%1 cannot be written: %2").arg(path, out.errorString()), SED_B_OK,
                      SED_I_ERROR);
        return;
    }
    frame_->set_message(scr_res_text(61214));
}

// Only asks for a name and writes nothing itself. The answer is the name without its folder, so
// "/a/b/x.tss" gives "x.tss", and null means the user cancelled.
QJsonValue CScrivaneEditorDoc::lib_save_as(const QString& dir) {
    SedFileAsk a;
    a.title = scr_res_text(61230);
    a.filter = "Scrivane Libary(*.tss)";
    a.default_ext = "tss";
    a.initial = "*.tss";
    a.directory = dir;
    a.save = true;
    QString path = sed_ui()->choose_file(frame_.get(), a);
    if (path.isEmpty()) {
        frame_->set_message(scr_res_text(61217));
        return QJsonValue();
    }
    return QFileInfo(path).fileName();
}

void CScrivaneEditorDoc::pop_tag_define_dlg(const QJsonValue& ids, const QJsonValue& names) {
    // Tested before the old dialog is ended, so a call with the wrong kind of argument leaves an
    // open dialog alone.
    if (!ids.isArray() || !names.isArray())
        return;
    // A dialog still held is ended first: its OK would send 23 for a
    // dialog the graphics editor no longer reads.
    end_tag_define_dlg();
    tag_dlg_ = std::make_unique<CTagEventDlg>(frame_.get());
    tag_dlg_->notify = [this](int16_t code) { send(code); };
    tag_dlg_->status = [this](const QString& t) { frame_->set_message(t); };
    tag_dlg_->mark_modified = [this] { view()->document()->setModified(true); };
    QJsonArray id_list = ids.toArray(), name_list = names.toArray();
    // The names decide the count and end at the first entry that is not a string. Names ["A", "B",
    // null] with ids [5] give A the id 5 and B the id 0.
    for (qsizetype i = 0; i < name_list.size() && name_list[i].isString(); i++)
        tag_dlg_->push_event(name_list[i].toString(),
                             i < id_list.size() ? id_list[i].toInt() : 0);
    // show returns at once, so the method is answered while the dialog is open; its results are
    // fetched by later calls.
    tag_dlg_->show();
}

void CScrivaneEditorDoc::end_tag_define_dlg() {
    if (!tag_dlg_)
        return;
    tag_dlg_->done(QDialog::Rejected);
    tag_dlg_.reset();
}

// The dialog's tags closed by null, or null (untouched) for an empty list.
QJsonValue CScrivaneEditorDoc::tags_of_dialog() const {
    // Needs a dialog; the callers test tag_dlg_ first. Tags A and B give ["A", "B", null].
    QStringList t = tag_dlg_->tags();
    if (t.isEmpty())
        return QJsonValue();
    QJsonArray a;
    for (const QString& s : t)
        a.append(s);
    a.append(QJsonValue());
    return a;
}

void CScrivaneEditorDoc::show_obj_property(const QString& title, const QString& text) {
    // Made once and then kept, so a later call replaces the contents of the same box.
    if (!prop_dlg_)
        prop_dlg_ = std::make_unique<CObjPropDlg>(frame_.get());
    prop_dlg_->set_contents(title, text);
    prop_dlg_->show();
}

LinkReply CScrivaneEditorDoc::invoke(const QString& m, const QJsonArray& p) {
    if (m == "OpenScvEditor") {
        // Every open starts a new document: a fresh menu (Event groups
        // empty and grayed, counts 0) and the given text, also when it is
        // empty, so nothing of the previous object's script is carried over.
        frame_->show_frame();
        // The menu and counts are reset before the text is set. Only 0 selects menu 143; any other
        // value gives 128.
        new_document(p[0].toInt() == 0 ? 143 : 128);
        view()->setPlainText(sed_text_from_wire(p[1].toString()));
        view()->document()->setModified(false);
        return ok();
    }
    if (m == "GetScvEdtrTxt") {
        // Remembered for ConfirmSaved, which must know whether the text changed after it was
        // handed over.
        read_revision_ = view()->document()->revision();
        return ok(QJsonArray{text_crlf()});
    }
    if (m == "GetSelectText") {
        QTextCursor c = view()->textCursor();
        // Null tells the caller that nothing is selected.
        return ok(QJsonArray{str_or_null(sed_text_to_wire(c.selectedText()), !c.hasSelection())});
    }
    if (m == "IsEditorDirty")
        return ok(QJsonArray{view()->document()->isModified() ? 1 : 0});
    if (m == "ConfirmSaved") {
        // If the text was read at revision 12 and the user typed since, the revision is higher and
        // the flag stays set, as those edits are not in the stored text. A negative value means
        // nothing was read.
        if (read_revision_ >= 0 && view()->document()->revision() == read_revision_)
            view()->document()->setModified(false);
        return ok();
    }
    if (m == "EnableEventMenu") {
        int g = p[0].toInt();
        if (g >= 0 && g <= 3)
            enable_group(g);
        return ok();
    }
    if (m == "AddEventMenuItem")
        return ok(QJsonArray{add_event_item(p[0].toInt(), p[1].toString())});
    // Reading does not clear the pick; it stays until the next pick or the next OpenScvEditor.
    if (m == "GetCurSelMenu")
        return ok(QJsonArray{pick_group_, pick_id_});
    if (m == "CheckMenuItems") {
        if (QAction* a = find_action(p[0].toInt())) {
            a->setCheckable(true);
            a->setChecked(p[1].toInt() != 0);
        }
        return ok();
    }
    if (m == "isMenuChecked") {
        QAction* a = find_action(p[0].toInt());
        // A grayed item counts as unchecked even while it carries a mark.
        bool checked = a && a->isChecked() && a->isEnabled();
        return ok(QJsonArray{checked ? 1 : 0});
    }
    if (m == "ValidateBox") {
        validate_box(p[0].toInt(), p[1].toString(), p[2].toString());
        return ok();
    }
    if (m == "WriteFile") {
        write_file(p[0].toString());
        return ok();
    }
    if (m == "ScvLibSaveAs")
        return ok(QJsonArray{lib_save_as(p[0].toString())});
    if (m == "SetStatusMsg") {
        frame_->set_message(p[0].toString());
        return ok();
    }
    if (m == "SetEditorTitle") {
        frame_->setWindowTitle(p[0].toString());
        return ok();
    }
    if (m == "RaiseWindow") {
        frame_->raise();
        frame_->activateWindow();
        return ok();
    }
    if (m == "DisableDialog") {
        frame_->hide();
        frame_->setEnabled(false);
        return ok();
    }
    if (m == "EnableDialog") {
        frame_->setEnabled(true);
        frame_->show();
        return ok();
    }
    if (m == "CloseEditor") {
        // The answer is returned only after this call, so the callback must not end the program on
        // the spot.
        if (close_editor)
            close_editor();
        return ok();
    }
    if (m == "SearchRoutine")
        return ok(QJsonArray{view()->SearchRoutine(p[0].toString())});
    if (m == "AddStubRoutine") {
        view()->AddStubRoutine(p[0].toString());
        return ok();
    }
    if (m == "RenameRoutine") {
        // The menu item takes the new name only when the view reports success, which keeps menu
        // and text in step.
        if (view()->RenameRoutine(p[0].toInt(), p[2].toString(), p[3].toString()))
            if (QAction* a = find_action(p[1].toInt()))
                a->setText(p[3].toString());
        return ok();
    }
    if (m == "DeleteTagRtnText") {
        delete_tag_item(p[0].toInt());
        view()->DeleteRoutineText(p[1].toInt());
        return ok();
    }
    if (m == "PopTagDefineDlg") {
        pop_tag_define_dlg(p[0], p[1]);
        return ok();
    }
    if (m == "GetComboItemId")
        return ok(QJsonArray{tag_dlg_ ? QJsonValue(tag_dlg_->combo_item_id()) : QJsonValue()});
    if (m == "AddListItem") {
        if (tag_dlg_ && p[0].isArray())
            for (const QJsonValue& v : p[0].toArray()) {
                // Tags after the first entry that is not a string are not looked at.
                if (!v.isString())
                    break; // the closing null
                tag_dlg_->add_tag(v.toString());
            }
        return ok();
    }
    if (m == "GetTagDefDlgInfo") {
        // Four nulls keep the number of outputs the same as with a dialog.
        if (!tag_dlg_)
            return ok(QJsonArray{QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue()});
        return ok(QJsonArray{static_cast<int>(tag_dlg_->tags().size()), tag_dlg_->event_name(),
                             tags_of_dialog(), tag_dlg_->combo_item_id()});
    }
    if (m == "RenameEvent") {
        if (!tag_dlg_)
            return ok(QJsonArray{QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue()});
        // Same kind of outputs as GetTagDefDlgInfo but in another order: here the id comes first
        // and the tag count last.
        int32_t id = tag_dlg_->combo_item_id();
        return ok(QJsonArray{id, tag_dlg_->renamed(), tags_of_dialog(),
                             static_cast<int>(tag_dlg_->tags().size())});
    }
    if (m == "EndTagDefineDlg") {
        end_tag_define_dlg();
        return ok();
    }
    if (m == "ShowObjProperty") {
        show_obj_property(p[0].toString(), p[1].toString());
        return ok();
    }
    // Reached when no name matched; the channel stays usable and the caller gets the method's name
    // back in the message.
    LinkReply r;
    r.code = LINK_E_METHOD;
    r.message = m + " is not available in this editor";
    return r;
}
