// sed_doc: the script editor's document (CScrivaneEditorDoc), the one
// automation object ("ScrivaneEditor.Document") the graphics editor drives,
// and the handler of the editor's own menu commands.
//
// The document, its frame and its view exist (hidden) from the start, so
// every method works before OpenScvEditor.  Methods are called by name with
// arguments already checked against link_scrivane_methods (invoke); the
// text travels with CRLF line ends (on input LF, CRLF and a lone CR each
// end one line).
//
// Commands send event codes through the notifier: Validate 10, Export 11,
// Save 13 (the modify flag is left alone: ConfirmSaved clears it once the
// graphics editor has stored the text it read), Save As 15, Delete 17
// (after question 61220; No shows 61216), Define Tag Event 18, Object
// Properties 19, an Event-menu pick 21.  Import (32774) inserts a text file
// at the end.
//
// OpenScvEditor starts a new document each time: the text given (an empty
// one too) replaces the editor's, and the menu is put up afresh (128 for an
// object script, 143 for a library), so the Event groups are empty, grayed
// and counted from 0 again; the tag event dialog and the last pick go.
// A document's Event counts only grow between two OpenScvEditor calls.
//
// The modify flag's changes are reported as they happen (notify_modified):
// the graphics editor then knows, should this program end, whether edits
// were lost.
//
// Tag items of the Event menu (group 3): the first gets 32829, each
// further one the lowest of 32829, 61212, 61213, ... that no item of the
// Tag Routines popup holds, so a deleted item's id is reused and never a
// live one.  DeleteTagRtnText of the last item grays the popup and keeps
// the item; the next AddEventMenuItem reuses it.
//
// The tag event dialog (140) exists from PopTagDefineDlg to
// EndTagDefineDlg; the dialog methods do nothing, with null outputs, while
// there is none.  An argument array of the wrong kind makes a method do
// nothing.
#pragma once

#include "platform/automation/link.h"
#include "scripteditor/scr_res.h"
#include "scripteditor/sed_frame.h"
#include "scripteditor/sed_tagdlg.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The Event-menu groups.
enum { SED_GROUP_DRAWING = 0, SED_GROUP_MOUSE = 1, SED_GROUP_TEXT = 2, SED_GROUP_TAG = 3 };
constexpr int SED_TAG_ITEMS_MAX = 2048; // tag items of the Event menu

class CScrivaneEditorDoc {
public:
    CScrivaneEditorDoc();
    ~CScrivaneEditorDoc();
    CMainFrame* frame() const { return frame_.get(); }
    CScrivaneEditorVw* view() const { return frame_->view(); }
    // Serves one automation method.  Unknown names give LINK_E_METHOD.
    LinkReply invoke(const QString& method, const QJsonArray& params);
    // Handles a menu command; false when the frame is to handle it.
    bool OnCommand(int id);
    // Sends event codes (the notifier); unset: nothing is sent.
    std::function<void(int16_t code)> notify;
    // Called each time the text's modify flag changes (unset: nothing).
    std::function<void(bool modified)> notify_modified;
    // Called by CloseEditor: ends the program.
    std::function<void()> close_editor;

    // The editor text with CRLF line ends.
    QString text_crlf() const;
    // The last pick of an Event-menu item.
    int16_t pick_group() const { return pick_group_; }
    int32_t pick_id() const { return pick_id_; }
    // Items added to an Event group so far (group 3: the live tag items).
    int group_count(int group) const { return counts_[group]; }
    // The tag event dialog, null while there is none.
    CTagEventDlg* tag_dialog() const { return tag_dlg_.get(); }
    // The object properties box, null before the first ShowObjProperty.
    CObjPropDlg* prop_dialog() const { return prop_dlg_.get(); }

private:
    void send(int16_t code);
    // A new document: menu 128 or 143 afresh, Event counts and picks 0.
    void new_document(int menu);
    void enable_group(int group);
    QAction* find_action(int id) const;
    QJsonValue add_event_item(int group, const QString& caption);
    int group_of(int id) const;
    void import_file();
    void validate_box(int32_t line, const QString& caption, const QString& text);
    void write_file(const QString& name);
    QJsonValue lib_save_as(const QString& dir);
    int next_tag_id() const;
    void delete_tag_item(int id);
    void pop_tag_define_dlg(const QJsonValue& ids, const QJsonValue& names);
    void end_tag_define_dlg();
    QJsonValue tags_of_dialog() const;
    void show_obj_property(const QString& title, const QString& text);

    std::unique_ptr<CMainFrame> frame_;        // frame and view
    int16_t pick_group_ = 0;                   // last picked event item: group
    int32_t pick_id_ = 0;                      // and command id
    std::vector<int> tag_ids_{SCR_ID_FIRST_TAG_ITEM}; // ids of the Tag Routines popup's items
    std::unique_ptr<CTagEventDlg> tag_dlg_;   // dialog 140 while it exists
    std::unique_ptr<CObjPropDlg> prop_dlg_;   // dialog 141 from its first use
    int16_t counts_[4] = {};                   // items added to groups 0..3
    int read_revision_ = -1;                   // document revision at the last GetScvEdtrTxt
};

// Line breaks: LF, CRLF and a lone CR each end one line; the result has LF.
QString sed_text_from_wire(const QString& text);
// LF line ends to CRLF.
QString sed_text_to_wire(const QString& text);
// Bytes of a file as text: UTF-8 when they are valid UTF-8 (an incomplete
// sequence at the very end is dropped), else Windows-1252.
QString sed_decode_file_text(const QByteArray& bytes);
