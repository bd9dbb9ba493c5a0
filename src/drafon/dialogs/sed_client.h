// sed_client: the registry of script-editor sessions, their handles, and
// the automation client every session is built on.
//
// One SedClient is one script-editor process and its link channel; the
// channel stands for both the document (calls by name, SedMethodTable) and
// the notifier (notifications {"method":"event","params":[code]}).  Strings
// go as UTF-8 on the link and are converted from and to the editor's code
// page (sed_to_bstr, sed_from_bstr).
//
// A call's outputs are preset by the caller and replaced only by elements of
// a good result: an error answer, a dead channel or a null element keeps the
// preset.  A failed call leaves its cause in the session (last_error).
// After a call finds no answer in time (a stopped or busy script editor),
// the other calls of the same operation (one event, one command) fail at
// once instead of each waiting as long.
//
// The end of a session's script editor (its channel closed: the process
// died or hung up) is noticed by the link's closed handler and handed to the
// session as the private event SED_EVENT_ENDED through the registry's
// queue, so it is acted on from the event loop, never inside a call.
#pragma once

#include "platform/automation/link.h"
#include "src/drafon/dialogs/sed.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct MsgNode;
class SedClient;

// ---- Methods ---------------------------------------------------------------------

// Method numbers (the call table's order); SED_CONFIRM_SAVED follows the 30.
enum SedMethod {
    SED_OPEN_EDITOR = 0, SED_GET_TEXT, SED_ENABLE_EVENT_MENU, SED_ADD_EVENT_MENU_ITEM,
    SED_SEARCH_ROUTINE, SED_CHECK_MENU_ITEMS, SED_POP_TAG_DEFINE_DLG, SED_GET_COMBO_ITEM_ID,
    SED_ADD_LIST_ITEM, SED_GET_TAG_DEF_DLG_INFO, SED_ADD_STUB_ROUTINE, SED_GET_CUR_SEL_MENU,
    SED_VALIDATE_BOX, SED_END_TAG_DEFINE_DLG, SED_DELETE_TAG_RTN_TEXT, SED_RENAME_EVENT,
    SED_RENAME_ROUTINE, SED_WRITE_FILE, SED_CLOSE_EDITOR, SED_GET_SELECT_TEXT,
    SED_SHOW_OBJ_PROPERTY, SED_IS_MENU_CHECKED, SED_CLOSE_TAG_DIALOG, SED_LIB_SAVE_AS,
    SED_IS_EDITOR_DIRTY, SED_SET_STATUS_MSG, SED_SET_EDITOR_TITLE, SED_RAISE_WINDOW,
    SED_DISABLE_DIALOG, SED_ENABLE_DIALOG, SED_CONFIRM_SAVED,
    SED_METHOD_COUNT // 31
};

// The private event code of a session whose script editor has ended.
constexpr int16_t SED_EVENT_ENDED = -1;

// One method of the table.
struct SedMethodEntry {
    const char* name; // the name on the link
    int dispid;       // kept for the table's layout; never written (-1)
};
// The table of SED_METHOD_COUNT entries, indexed by SedMethod.
const SedMethodEntry* sed_method_table(void);

// ---- Arguments ----------------------------------------------------------------------

// An input string: the editor's text converted to UTF-8; null for NULL.
QJsonValue sed_to_bstr(const char* text);
// An output string: a new text in the editor's code page with LF line ends
// (a CR before LF is dropped), NULL for a null
// value or anything that is not a string.
char* sed_from_bstr(const QJsonValue& v);
// A string array of the n texts and its closing null.
QJsonArray sed_bstr_array(const char* const* texts, int n);
// An integer array of the n values.
QJsonArray sed_long_array(const int32_t* values, int n);
// The texts of a string-array output up to its first null element, as a
// new NULL-terminated array; *count (may be null) receives their number.
// Anything that is not an array gives an empty array.
char** sed_from_bstr_array(const QJsonValue& v, int* count);
// Frees a NULL-terminated array of texts and the array (null allowed).
void sed_free_strings(char** list);
// Stores an integer output into *out when v is an integer that fits.
void sed_out_long(const QJsonValue& v, int32_t* out);
void sed_out_short(const QJsonValue& v, int16_t* out);

// ---- Registry --------------------------------------------------------------------------

// The editor's single client object: the root of its ownership.
class SedObject {
public:
    virtual ~SedObject() = default;
    // An empty hook.
    virtual void hook() {}
    // Takes the session and deletes it.
    virtual void release(SedClient* session);
    virtual void enter_modal() = 0;
    virtual void leave_modal() = 0;
    virtual int is_modal() = 0;
};

// Sessions by handle: handle = base + slot index, never 0.
class SedHandleTable {
public:
    explicit SedHandleTable(uintptr_t base) : base_(base) { slots_.assign(32, nullptr); }
    // Stores the session in the first empty slot at or above the hint
    // (growing the table when there is none) and returns its handle.
    SedHandle add(SedClient* session);
    // Adds 32 empty slots.
    void grow();
    // The session of handle, or null.
    SedClient* get(SedHandle h) const;
    // Empties handle's slot (the hint moves there).  1, or 0 when unknown.
    int remove(SedHandle h);
    // The handle of the lowest slot holding a session of kind (0 library,
    // 1 object script), or 0.
    SedHandle first_of_kind(int kind) const;
    // The same from the slot after h's; 0 for h 0 or when none follows.
    SedHandle next_of_kind(int kind, SedHandle h) const;
    int capacity() const { return static_cast<int>(slots_.size()); }
    uintptr_t base() const { return base_; }

private:
    SedHandle scan(int kind, size_t from) const;
    std::vector<SedClient*> slots_; // sessions, null = free
    size_t hint_ = 0;               // where the next add starts scanning
    uintptr_t base_;                // the first handle
};

// Opens the channel of a new session (for tests; the default starts the
// script editor).  Returns the link, or null with *err.
using SedConnectFn = std::function<Link*(std::string* err)>;

class SedRegistry : public SedObject {
public:
    SedRegistry();
    ~SedRegistry() override;
    // Removes the session's handle, drops its queued events and deletes it.
    void close_session(SedClient* session);
    void release(SedClient* session) override { close_session(session); }
    void enter_modal() override;
    void leave_modal() override;
    int is_modal() override { return modal_; }
    SedHandleTable& table() { return table_; }
    // Queues an event of the session h and asks for delivery.
    void post_event(int16_t code, SedHandle h);
    // Delivers queued events in order while not modal.
    void drain();
    // Number of events waiting.
    size_t queued() const { return queue_.size(); }
    SedHandle lib_cursor = 0;  // last handle of sed_lib_first/next
    SedHandle anim_cursor = 0; // last handle of sed_anim_first/next
    SedConnectFn connect;      // how a session's channel is opened

private:
    void schedule();
    int modal_ = 0;                                   // 1 while modal
    SedHandleTable table_;                            // open sessions
    std::deque<std::pair<int16_t, SedHandle>> queue_; // events waiting
    bool draining_ = false;                           // drain is running
    bool scheduled_ = false;                          // a drain is queued
};

// The registry, or null.
SedRegistry* sed_registry(void);
// Installs how sessions open their channel (null: start the script editor).
void sed_set_connector(SedConnectFn fn);
// The trigger check installed by sed_set_trigger_check, or null.
SedTriggerCheckFn sed_trigger_check(void);

class SedAdviseSink;

// ---- One session's client ---------------------------------------------------------------

class SedClient {
public:
    SedClient(SedRegistry* registry, const char* class_name);
    virtual ~SedClient();
    // Handles one event code: 1 handled, 0 not.
    virtual int handle_event(int code) {
        (void)code;
        return 0;
    }
    // The whole text, new ("" when the script editor leaves it NULL); NULL
    // when it cannot be read (no answer, an error or a malformed answer,
    // the script editor ended): last_error() says why.
    char* get_text();
    // 1 when the text is modified.
    int is_dirty();
    // Asks the registry to close this session (deletes it).
    virtual void close_me();
    void set_title(const char* text);
    void set_status(const char* text);
    void show_box(int32_t line, const char* caption, const char* text);
    void raise();
    const MsgNode* catalogue() const { return tree_; }
    // The text of a key in the session's catalogue (the key when missing).
    const char* text_of(const char* key) const;
    // 0 library session, 1 object script, -1 neither.
    virtual int kind() const { return -1; }

    // Calls the method with the inputs; on a good answer *out (may be null)
    // receives the outputs.  Returns a LinkResult; on failure last_error()
    // says why.
    int invoke(int method, const QJsonArray& in, QJsonArray* out = nullptr);
    // Why the last failed call failed ("" before any failure).
    const std::string& last_error() const { return error_; }
    // The script editor's modify flag as it last reported it.
    bool reported_modified() const { return modified_; }
    // Whether the channel to the script editor is open.
    bool alive() const { return link_ && link_is_open(link_); }
    // Whether a call of the operation under way found no answer in time;
    // until clear_stalled (the next operation) every call then fails at once.
    bool stalled() const { return stalled_; }
    void clear_stalled() { stalled_ = false; }
    // Opens the channel and greets the script editor.  false with *err when
    // it cannot be started or does not answer.
    bool connect(std::string* err);
    Link* link() const { return link_; }
    SedRegistry* registry() const { return registry_; }
    SedHandle handle() const { return handle_; }

protected:
    // Ends the channel: handlers removed, then closed (the process ends).
    void disconnect();
    SedAdviseSink* sink_ = nullptr; // the session's event sink (owned)
    Link* link_ = nullptr;          // document and notifier
    SedRegistry* registry_;         // the owner
    MsgNode* tree_ = nullptr;       // the session's catalogue
    SedHandle handle_ = 0;          // the handle while registered
    std::string error_;             // why the last failed call failed
    bool modified_ = false;         // the modify flag the script editor last reported
    bool stalled_ = false;          // a call of this operation timed out
};
