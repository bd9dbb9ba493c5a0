// sed_session: the two kinds of script-editor session and what each does
// with the events its script editor reports.
//
// Events: 0 close, 10 validate, 11 export, 13 save, 14 and 16 (accepted,
// nothing done), 15 library Save As, 17 delete, 18 define tag event, 19
// object properties, 21 Event-menu pick; 22-25 the tag-event dialog (object
// scripts only).  A 0 directly after a 13 whose save failed is refused: the
// session stays with its "not saved" status, and the next 0 asks again.
// After every successful store the script editor is told (ConfirmSaved), so
// its text is clean.  A text that cannot be read (the script editor ended,
// did not answer, answered with an error or not well-formed) stores
// nothing: the stored script stays, the status reads "not saved", the cause
// is shown in the script editor when it still answers (in the graphics
// editor when it runs but answers nothing, as when stopped), and its text
// stays modified.
//
// When the script editor ends (SED_EVENT_ENDED) the session ends: the close
// callback is called (its answer does not matter), the session is closed
// and the user is told once, in the graphics editor, that the script editor
// of the session ended and whether unsaved edits were lost (TS_SEDEND,
// TS_SEDENDLOST).
#pragma once

#include "src/drafon/dialogs/sed_client.h"
#include "src/drafon/dialogs/sed_events.h"

#include <string>

enum {
    SED_TITLE_MAX = 127,   // longest title
    SED_CAPTION_MAX = 1023, // longest properties caption and no-properties text
    SED_VALIDATE_MAX = 63, // longest validation message
};

// The base of both kinds.
class ScriptDialog : public SedClient {
public:
    ScriptDialog(SedRegistry* registry, const char* class_name, int kind);
    ~ScriptDialog() override;
    // Connects, opens the text in the script editor (OpenScvEditor) and
    // registers the session.  false with *err (nothing registered) when the
    // script editor cannot be started or does not answer.
    bool start(const char* text, std::string* err);
    // Delivers one event (the close veto after a failed save included).
    void deliver(int code);
    // Codes 0, 10, 11, 13 and 14: 1 handled, else 0.
    int handle_common_event(int code, const char* suggested);
    // Event 0: the close callback decides.
    void request_close();
    // Event 10.
    void validate();
    // Event 11.
    void export_text(const char* suggested);
    // Event 13: returns non-zero when stored.
    virtual int save() = 0;
    // The session's script editor ended: see above.  Deletes this.
    void ended();
    // 1 when the script editor runs; else ends the session now (ended) and
    // returns 0.
    int end_if_dead();
    // What the user knows the session by (drawing and object, library).
    virtual std::string label() const;
    int kind() const override { return kind_; }
    void set_validate(SedValidateFn fn, void* data) { validate_fn_ = fn, validate_data_ = data; }
    void set_close(SedCloseFn fn, void* data) { close_fn_ = fn, close_data_ = data; }

protected:
    // Tells the script editor its text is stored.
    void confirm_saved();
    // The text could not be read for a save: status, and the cause.
    void report_unread_text();
    SedValidateFn validate_fn_ = nullptr; // validate callback
    SedCloseFn close_fn_ = nullptr;       // close callback
    void* validate_data_ = nullptr;       // its data
    void* close_data_ = nullptr;          // its data
    int kind_;                            // 1 object script, 0 library
    bool save_failed_ = false;            // the last event was a 13 that failed
    int busy_ = 0;                        // events being handled on the stack
    bool ended_due_ = false;              // the end came while busy: act on it after
};

// An object's script.
class AnimDialog : public ScriptDialog {
public:
    explicit AnimDialog(SedRegistry* registry);
    ~AnimDialog() override;
    // Opens the session (see ScriptDialog::start), sets the names and the
    // title, and builds the event lists.
    bool open(const char* text, const char* drawing, const char* object, const char* ident,
              const GuiEventInfo* gui, const TagEventInfo* tags, std::string* err);
    // Shows another object's script in the same script editor.
    void reopen(const char* text, const char* drawing, const char* object, const char* ident,
                const GuiEventInfo* gui, const TagEventInfo* tags);
    // copy 1: stores copies of the three names; copy 0: replaces the drawing
    // and object names given (non-null), the identifier stays.  Sets the title.
    void set_names(const char* drawing, const char* object, const char* ident, int copy);
    // New copies of the names (null pointers skipped).
    void get_names(char** drawing, char** object, char** ident) const;
    int handle_event(int code) override;
    int save() override;
    std::string label() const override;
    // Every GUI entry checked by its routine; every tag stub added.
    void refresh_events();
    // Event 17.
    void delete_script();
    // Event 19.
    void show_properties();
    // Event 21.
    void pick_event();
    void update_events(const GuiEventInfo* gui) { gui_->update(gui); }
    // The text, names and tag events for sed_anim_get_text.
    char* get_text_and_events(char*** names, TagEventInfo** tags);
    const char* drawing() const { return drawing_; }
    const char* object() const { return object_; }
    const char* ident() const { return ident_; }
    SedGuiEventList* gui_events() const { return gui_; }
    SedTagEventList* tag_events() const { return tags_; }
    SedDeleteFn delete_fn = nullptr;         // delete callback
    void* delete_data = nullptr;             // its data
    SedAnimSaveFn save_fn = nullptr;         // save callback
    void* save_data = nullptr;               // its data
    SedPropertiesFn properties_fn = nullptr; // properties callback
    void* properties_data = nullptr;         // its data

private:
    void free_names();
    void build_lists(const GuiEventInfo* gui, const TagEventInfo* tags);
    void set_title_from_names();
    char* drawing_ = nullptr;         // drawing name without extension
    char* object_ = nullptr;          // object name as shown
    char* ident_ = nullptr;           // object identifier "#n"
    SedGuiEventList* gui_ = nullptr;  // GUI events (owned)
    SedTagEventList* tags_ = nullptr; // tag events (owned)
};

// A script library.
class LibDialog : public ScriptDialog {
public:
    explicit LibDialog(SedRegistry* registry);
    ~LibDialog() override;
    // Opens the session on the library "DOMAIN:file", sets the title and the
    // status.
    bool open(const char* name, const char* text, std::string* err);
    // A new name and title.
    void set_name(const char* name);
    const char* name() const { return name_; }
    int handle_event(int code) override;
    int save() override;
    std::string label() const override;
    // Event 15: Save As.  The status shows the save callback's result as
    // Save does (tsLibSaved / tsLibNSaved); a cancelled choice shows nothing.
    void save_as();
    // The export suggestion: the name after its first ":", cut at its last ".".
    std::string export_name() const;
    SedLibSaveFn save_fn = nullptr; // save callback
    void* save_data = nullptr;      // its data

private:
    char* name_ = nullptr; // "DOMAIN:file"
};

// Whether a name chosen in Save As is one plain file-name component (not
// empty, no "/", not "." or "..").
bool sed_plain_file_name(const char* name);
