// sed_session: object-script and library sessions and their events.
#include "src/drafon/dialogs/sed_session.h"

#include "base/fmt.h"
#include "base/host.h"
#include "base/msg.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

char* dup(const char* s) {
    return s ? strdup(s) : nullptr;
}

} // namespace

bool sed_plain_file_name(const char* name) {
    // Accepts only the name of a single entry within a directory: "pump.scr" and ".pump" pass,
    // while "", "a/b", "." and ".." do not.
    if (!name || !*name || strchr(name, '/'))
        return false;
    return strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

// ---- ScriptDialog ------------------------------------------------------------------------

ScriptDialog::ScriptDialog(SedRegistry* registry, const char* class_name, int kind)
    : SedClient(registry, class_name), kind_(kind) {}

ScriptDialog::~ScriptDialog() {
    // Both derived destructors have already called disconnect(), so it must tolerate a second
    // call.
    disconnect();
}

// Needs a non-null err. On failure handle_ stays 0 and the session is in no table, so the caller
// still has the object to dispose of.
bool ScriptDialog::start(const char* text, std::string* err) {
    if (!connect(err))
        return false;
    invoke(SED_OPEN_EDITOR, {kind_, sed_to_bstr(text ? text : "")});
    // The test is on the channel, not on the call's result: an error answer alone does not stop
    // the session from being registered.
    if (!link_is_open(link_)) {
        *err = "scrivaneeditor: the channel ended";
        return false;
    }
    handle_ = registry_->table().add(this);
    return true;
}

void ScriptDialog::deliver(int code) {
    if (code == SED_EVENT_ENDED) {
        // ended() deletes the session, which a handler further up the stack would still be using,
        // so the end waits until the outermost delivery is done.
        if (busy_ > 0)
            ended_due_ = true; // the event being handled finishes first
        else
            ended();
        return;
    }
    // A failed save (code 13) holds back only a close that comes as the very next code. After 13
    // and 0 the session stays, and a second 0 closes it; after 13, 10, 0 it closes, because the 10
    // has cleared the flag.
    bool veto = code == 0 && save_failed_;
    save_failed_ = false;
    if (veto)
        return; // the edits were not stored: the session stays
    // The handler may delete this session (close, delete): what is needed
    // afterwards is kept aside.
    SedRegistry* reg = registry_;
    SedHandle h = handle_;
    // Only the outermost delivery starts a new operation. Clearing the mark in a nested one would
    // let its calls wait for a stalled script editor all over again.
    if (busy_ == 0)
        clear_stalled(); // a new operation
    busy_++;
    if (code >= 22 && code <= 25) {
        // The cast holds because only AnimDialog passes kind 1. For a library tags is null, and
        // the switch then falls to its default.
        SedTagEventList* tags =
            kind_ == 1 ? static_cast<AnimDialog*>(this)->tag_events() : nullptr;
        switch (tags ? code : 0) {
        case 22: tags->choose_event(); break;
        case 23: tags->accept(); break;
        case 24: tags->remove_event(); break;
        case 25: tags->rename_event(); break;
        default: break;
        }
    } else {
        handle_event(code);
    }
    // Compares pointers through the registry and touches no member, as this may already be
    // deleted.
    if (reg->table().get(h) != this)
        return; // closed meanwhile
    busy_--;
    // Runs the end that was put off above, once no handler is left on the stack.
    if (busy_ == 0 && ended_due_)
        ended();
}

std::string ScriptDialog::label() const {
    return "";
}

void ScriptDialog::ended() {
    ended_due_ = false;
    // The flag and the label are taken first, since close_me() destroys both.
    bool lost = modified_;
    std::string what = label();
    // The session ends whatever the close callback answers: there is no
    // script editor left to keep it open for.
    if (close_fn_)
        close_fn_(handle_, close_data_);
    char text[1024];
    fmt_snprintf(text, sizeof text, msg_lookup(lost ? "TS_SEDENDLOST" : "TS_SEDEND"), what.c_str());
    close_me(); // deletes this
    // Shown last, from local data only, because the session no longer exists.
    host_message_box_styled(text, msg_lookup("TS_RESLVTITLE"), MBK_WARN_OK);
}

// Returns 1 when the session can be used. After 0 it has been deleted, and the caller must not
// touch it again.
int ScriptDialog::end_if_dead() {
    clear_stalled(); // a command starts: its calls may wait again
    if (alive())
        return 1;
    ended();
    return 0;
}

void ScriptDialog::report_unread_text() {
    if (!alive())
        return; // its end tells the user what was lost
    // Copied, because the calls below can fail too and would overwrite error_.
    std::string why = error_;
    if (stalled()) {
        // The script editor answers nothing now: the graphics editor says it.
        char msg[1024];
        fmt_snprintf(msg, sizeof msg, msg_lookup("TS_SEDNOTEXT"), why.c_str());
        host_message_box_styled(msg, msg_lookup("TS_RESLVTITLE"), MBK_WARN_OK);
        return;
    }
    // The script editor still answers, so the reason appears there, in its status line and a box.
    set_status(text_of(kind_ == 1 ? "tsAnimNSaved" : "tsLibNSaved"));
    char msg[SED_CAPTION_MAX + 1];
    fmt_snprintf(msg, sizeof msg, text_of("tsTextNotRead"), why.c_str());
    show_box(0, text_of("tsErrorT"), msg);
}

// The codes shared by both session kinds. The derived handlers try this first and look at their
// own codes only when it returns 0.
int ScriptDialog::handle_common_event(int code, const char* suggested) {
    switch (code) {
    case 0:
        request_close(); // may delete this
        // Reads no member, as the session may be gone.
        return 1;
    case 10:
        validate();
        return 1;
    case 11:
        export_text(suggested);
        return 1;
    case 13:
        // Remembered for deliver(), which then ignores a close that follows directly, so unsaved
        // edits are not lost with the session.
        save_failed_ = save() == 0;
        return 1;
    // Counts as handled, though nothing is done.
    case 14:
        return 1;
    default:
        return 0;
    }
}

void ScriptDialog::request_close() {
    // The callback can refuse by answering non-zero; without a callback the session simply closes.
    int answer = close_fn_ ? close_fn_(handle_, close_data_) : 0;
    if (answer == 0)
        close_me();
}

void ScriptDialog::validate() {
    if (!validate_fn_) {
        show_box(0, text_of("tsInternalErrorT"), text_of("tsInternalValidate"));
        return;
    }
    char* error = nullptr;
    // 0 means valid, a positive result is the line of the error, and a negative one has no known
    // line. The error text belongs to this method and is freed on either path, even when the
    // result is 0.
    int result = validate_fn_(handle_, validate_data_, &error);
    if (result == 0) {
        free(error);
        set_status(text_of("tsScriptValid"));
        return;
    }
    // The status of an earlier validation no longer holds.
    set_status(text_of("tsValidateError"));
    if (error) {
        // Control characters other than a line feed become blanks: a tab (0x09) is replaced, 0x0A
        // stays. The cast keeps code-page bytes such as 0xE4, which could otherwise compare as
        // negative and be wiped.
        for (char* p = error; *p; p++)
            if (*p != '\n' && static_cast<unsigned char>(*p) < 0x20)
                *p = ' ';
            else if (*p == 0x7F)
                *p = ' ';
        show_box(result, text_of("tsValidateT"), error);
        free(error);
        return;
    }
    char msg[SED_VALIDATE_MAX + 1];
    // With no error text the message is made from the result alone: 12 fills the line number into
    // the catalogue text, -1 gives the unknown-error text.
    if (result > 0)
        fmt_snprintf(msg, sizeof msg, text_of("tsErrorOnLine"), result);
    else
        fmt_snprintf(msg, sizeof msg, "%s", text_of("tsUnknownError"));
    show_box(result, text_of("tsValidateError"), msg);
}

void ScriptDialog::export_text(const char* suggested) {
    // Only the suggested name is sent; the text itself is not fetched here.
    invoke(SED_WRITE_FILE, {sed_to_bstr(suggested)});
}

void ScriptDialog::confirm_saved() {
    // The save methods call this only after their callback reported success, so a failed save is
    // never confirmed to the script editor.
    invoke(SED_CONFIRM_SAVED, {});
}

// ---- AnimDialog -----------------------------------------------------------------------------

AnimDialog::AnimDialog(SedRegistry* registry) : ScriptDialog(registry, "AnimDialog", 1) {}

AnimDialog::~AnimDialog() {
    free_names();
    // Deleting the lists makes no calls to the script editor; its menu entries are left alone.
    delete gui_;
    delete tags_;
    gui_ = nullptr;
    tags_ = nullptr;
    disconnect();
}

std::string AnimDialog::label() const {
    // The names are null until set_names() has run, and a std::string cannot be built from null.
    // Drawing "main" and object "pump" give "main - pump".
    return std::string(drawing_ ? drawing_ : "") + " - " + (object_ ? object_ : "");
}

void AnimDialog::free_names() {
    free(drawing_);
    free(object_);
    free(ident_);
    // Nulled so that a second call, or a label() in between, meets no freed pointer.
    drawing_ = object_ = ident_ = nullptr;
}

bool AnimDialog::open(const char* text, const char* drawing, const char* object,
                      const char* ident, const GuiEventInfo* gui, const TagEventInfo* tags,
                      std::string* err) {
    if (!start(text, err))
        return false;
    // The names must be in place before the lists: the list constructors refresh their items,
    // which search for routines named after the drawing and ident.
    set_names(drawing, object, ident, 1);
    build_lists(gui, tags);
    return true;
}

// Overwrites both pointers, so any earlier lists must have been deleted by the caller, as reopen()
// does.
void AnimDialog::build_lists(const GuiEventInfo* gui, const TagEventInfo* tags) {
    gui_ = new SedGuiEventList(this, gui);
    tags_ = new SedTagEventList(this, tags);
}

void AnimDialog::reopen(const char* text, const char* drawing, const char* object,
                        const char* ident, const GuiEventInfo* gui, const TagEventInfo* tags) {
    // Copy first: the new names may be the old ones.
    char* d = dup(drawing);
    char* o = dup(object);
    char* i = dup(ident);
    free_names();
    delete gui_;
    delete tags_;
    gui_ = nullptr;
    tags_ = nullptr;
    // Same channel and same handle, only a new text. It has to arrive before build_lists(), whose
    // refresh looks for routines in it and adds missing tag stubs to it.
    invoke(SED_OPEN_EDITOR, {1, sed_to_bstr(text ? text : "")});
    set_names(d, o, i, 1);
    free(d);
    free(o);
    free(i);
    build_lists(gui, tags);
}

void AnimDialog::set_names(const char* drawing, const char* object, const char* ident,
                           int copy) {
    // With copy set all three names are replaced, null becoming "". Otherwise only a non-null
    // drawing or object is replaced, and ident stays as it is even when one is given. Each copy is
    // made before the old text is freed, so the arguments may be the current names.
    if (copy) {
        char* d = dup(drawing ? drawing : "");
        char* o = dup(object ? object : "");
        char* i = dup(ident ? ident : "");
        free_names();
        drawing_ = d;
        object_ = o;
        ident_ = i;
    } else {
        if (drawing) {
            char* d = dup(drawing);
            free(drawing_);
            drawing_ = d;
        }
        if (object) {
            char* o = dup(object);
            free(object_);
            object_ = o;
        }
    }
    set_title_from_names();
}

void AnimDialog::set_title_from_names() {
    char title[SED_TITLE_MAX + 1];
    // The catalogue text serves as the format and must take two strings, the drawing first and
    // then the object. A long title is cut to SED_TITLE_MAX characters.
    fmt_snprintf(title, sizeof title, text_of("tsAnimT"), drawing_, object_);
    set_title(title);
}

// Hands out copies that the caller frees; a null argument skips that name.
void AnimDialog::get_names(char** drawing, char** object, char** ident) const {
    if (drawing)
        *drawing = dup(drawing_);
    if (object)
        *object = dup(object_);
    if (ident)
        *ident = dup(ident_);
}

int AnimDialog::handle_event(int code) {
    // object_ is the file name suggested for an export. Returning at once matters for a close,
    // after which this may be deleted.
    if (handle_common_event(code, object_))
        return 1;
    switch (code) {
    case 17:
        delete_script(); // deletes this
        return 1;
    case 18:
        tags_->define();
        return 1;
    case 19:
        show_properties();
        return 1;
    case 21:
        pick_event();
        return 1;
    default:
        return 0;
    }
}

void AnimDialog::refresh_events() {
    if (gui_)
        gui_->refresh();
    if (tags_)
        tags_->refresh();
}

char* AnimDialog::get_text_and_events(char*** names, TagEventInfo** tags) {
    // Must come before the text is read: refreshing can add stubs for tag events, which belong in
    // the saved text, and it updates the check marks that checked_names() reads.
    refresh_events();
    char* text = get_text();
    // On failure *names and *tags are not written, so the caller's presets stand.
    if (!text)
        return nullptr;
    char** n = gui_->checked_names();
    TagEventInfo* t = tags_->to_info();
    // Each list either passes to the caller or is freed here when the caller has no use for it.
    if (names)
        *names = n;
    else
        sed_free_strings(n);
    if (tags)
        *tags = t;
    else
        scr_free_tag_events(t);
    return text;
}

int AnimDialog::save() {
    char** names = nullptr;
    TagEventInfo* tags = nullptr;
    char* text = get_text_and_events(&names, &tags);
    if (!text) {
        // Nothing is stored: the stored script stays and the text stays
        // modified in the script editor.
        report_unread_text();
        return 0;
    }
    invoke(SED_DISABLE_DIALOG, {});
    int result = 0;
    if (save_fn) {
        // The callback takes over the text, names and tags; they are freed here only when no
        // callback is set, and the result then stays 0 and is reported as not saved.
        result = save_fn(handle_, save_data, text, names, tags);
    } else {
        free(text);
        sed_free_strings(names);
        scr_free_tag_events(tags);
    }
    if (result)
        confirm_saved();
    set_status(text_of(result ? "tsAnimSaved" : "tsAnimNSaved"));
    // Undoes the disabling above and is reached whether the save succeeded or not, so keep any new
    // early return ahead of that call.
    invoke(SED_ENABLE_DIALOG, {});
    return result;
}

void AnimDialog::delete_script() {
    // Neither an answer from this callback nor the close callback is asked for: the session closes
    // in any case.
    if (delete_fn)
        delete_fn(handle_, delete_data);
    close_me();
}

void AnimDialog::show_properties() {
    QJsonArray r;
    invoke(SED_GET_SELECT_TEXT, {}, &r);
    char* selection = r.isEmpty() ? nullptr : sed_from_bstr(r[0]);
    // Without a selection the object's own name serves for the captions, while the callback still
    // receives null and can tell the two apart.
    const char* name = selection ? selection : object_;
    char** lines = properties_fn ? properties_fn(handle_, properties_data, selection) : nullptr;
    // A null result and an empty array are treated alike: both give the box saying there is
    // nothing to show.
    if (lines && lines[0]) {
        std::string list;
        for (char** p = lines; *p; p++) {
            list += *p;
            list += '\n';
        }
        char caption[SED_CAPTION_MAX + 1];
        fmt_snprintf(caption, sizeof caption, text_of("tsAnimPropT"), drawing_, name);
        invoke(SED_SHOW_OBJ_PROPERTY, {sed_to_bstr(caption), sed_to_bstr(list.c_str())});
    } else {
        char text[SED_CAPTION_MAX + 1];
        fmt_snprintf(text, sizeof text, text_of("tsAnimPropNone"), name);
        show_box(0, text_of("tsErrorT"), text);
    }
    sed_free_strings(lines);
    // name may point into selection, so this is freed only after the last use of name.
    free(selection);
}

void AnimDialog::pick_event() {
    QJsonArray r;
    // No event group is -1, so after a failed or incomplete answer neither list finds an item and
    // nothing happens.
    int16_t group = -1;
    int32_t menu = 0;
    if (invoke(SED_GET_CUR_SEL_MENU, {}, &r) == LINK_OK && r.size() == 2) {
        sed_out_short(r[0], &group);
        sed_out_long(r[1], &menu);
    }
    SedEventItem* item = gui_->find(group, menu);
    if (!item)
        item = tags_->find(group, menu);
    if (item)
        item->go_to_routine();
}

// ---- LibDialog --------------------------------------------------------------------------------

LibDialog::LibDialog(SedRegistry* registry) : ScriptDialog(registry, "LibDialog", 0) {}

LibDialog::~LibDialog() {
    free(name_);
    disconnect();
}

bool LibDialog::open(const char* name, const char* text, std::string* err) {
    if (!start(text, err))
        return false;
    // Follows start(), since setting the title is a call that needs the open channel.
    set_name(name);
    set_status(text_of("MsgLabelLib"));
    return true;
}

void LibDialog::set_name(const char* name) {
    // Copied before the old name is freed, since name may be name_ itself.
    char* n = dup(name ? name : "");
    free(name_);
    name_ = n;
    char title[SED_TITLE_MAX + 1];
    fmt_snprintf(title, sizeof title, text_of("tsLibT"), name_);
    set_title(title);
}

std::string LibDialog::label() const {
    return name_ ? name_ : "";
}

std::string LibDialog::export_name() const {
    std::string n = name_ ? name_ : "";
    // Cuts at the first colon and then at the last dot: "plant:pump.v2.scr" gives "pump.v2", and a
    // name with neither is returned whole.
    size_t colon = n.find(':');
    if (colon != std::string::npos)
        n = n.substr(colon + 1);
    size_t dot = n.rfind('.');
    if (dot != std::string::npos)
        n = n.substr(0, dot);
    return n;
}

int LibDialog::handle_event(int code) {
    // The temporary string lives until the call returns and is not part of the session, so it
    // stays valid even if a close deletes this.
    if (handle_common_event(code, export_name().c_str()))
        return 1;
    switch (code) {
    case 15:
        save_as();
        return 1;
    case 16:
        return 1;
    default:
        return 0;
    }
}

int LibDialog::save() {
    char* text = get_text();
    if (!text) {
        report_unread_text();
        return 0;
    }
    int result = 0;
    if (save_fn)
        result = save_fn(handle_, save_data, text, nullptr);
    else
        free(text);
    if (result)
        confirm_saved();
    set_status(text_of(result ? "tsLibSaved" : "tsLibNSaved"));
    return result;
}

void LibDialog::save_as() {
    // $QVAPP/<domain in lower case>/drw
    std::string domain = name_ ? name_ : "";
    // The domain is the part before the first colon. With QVAPP "/opt/app", "Plant:pump" gives
    // "/opt/app/plant/drw", and a name without a colon gives "/opt/app/drw".
    size_t colon = domain.find(':');
    domain = colon == std::string::npos ? std::string() : domain.substr(0, colon);
    for (char& c : domain)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    const char* app = getenv("QVAPP");
    std::string dir = app ? app : "";
    if (!domain.empty())
        dir += "/" + domain;
    dir += "/drw";
    QJsonArray r;
    invoke(SED_LIB_SAVE_AS, {sed_to_bstr(dir.c_str())}, &r);
    // A failed call also ends up as null here and is treated like a cancelled dialog.
    char* file = r.isEmpty() ? nullptr : sed_from_bstr(r[0]);
    if (!file)
        return; // cancelled
    // The answer has to be a bare file name. One with a directory in it is refused before the text
    // is read, and the status line says it was not saved.
    if (!sed_plain_file_name(file)) {
        free(file);
        set_status(text_of("tsLibNSaved"));
        return;
    }
    char* text = get_text();
    if (!text) {
        free(file);
        report_unread_text();
        return;
    }
    int result = 0;
    if (save_fn)
        result = save_fn(handle_, save_data, text, file);
    else {
        free(text);
        free(file);
    }
    if (result)
        confirm_saved();
    set_status(text_of(result ? "tsLibSaved" : "tsLibNSaved"));
}
