// sed_client: registry, handle table, method table, arguments, the client
// of one script-editor process, and the handle facade.
#include "src/drafon/dialogs/sed_client.h"

#include "base/msg.h"
#include "src/drafon/dialogs/sed_events.h"
#include "src/drafon/dialogs/sed_session.h"
#include "src/drafon/ui/ed_dlg.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// A row's position is its method number: invoke() sends kMethods[method].name, so the rows must
// stand in the order of the SED_ constants. Two swapped rows would still compile and call the
// wrong method; a row left out would shift those after it and leave a NULL name at the end.
const SedMethodEntry kMethods[SED_METHOD_COUNT] = {
    {"OpenScvEditor", -1},   {"GetScvEdtrTxt", -1},    {"EnableEventMenu", -1},
    {"AddEventMenuItem", -1}, {"SearchRoutine", -1},   {"CheckMenuItems", -1},
    {"PopTagDefineDlg", -1}, {"GetComboItemId", -1},   {"AddListItem", -1},
    {"GetTagDefDlgInfo", -1}, {"AddStubRoutine", -1},  {"GetCurSelMenu", -1},
    {"ValidateBox", -1},     {"EndTagDefineDlg", -1},  {"DeleteTagRtnText", -1},
    {"RenameEvent", -1},     {"RenameRoutine", -1},    {"WriteFile", -1},
    {"CloseEditor", -1},     {"GetSelectText", -1},    {"ShowObjProperty", -1},
    {"isMenuChecked", -1},   {"CloseTagDialog", -1},   {"ScvLibSaveAs", -1},
    {"IsEditorDirty", -1},   {"SetStatusMsg", -1},     {"SetEditorTitle", -1},
    {"RaiseWindow", -1},     {"DisableDialog", -1},    {"EnableDialog", -1},
    {"ConfirmSaved", -1},
};

// NULL before sed_create_client() and again from the first step of sed_destroy_client(); the
// facade functions test it, directly or through session_of(), before they touch a session.
SedRegistry* g_registry = nullptr;
std::string g_last_error; // why the last open or text read failed
SedConnectFn g_connect; // installed before or after the registry exists
SedTriggerCheckFn g_trigger_check = nullptr; // the tag-event trigger check

char* dup(const char* s) {
    return s ? strdup(s) : nullptr;
}

// stat() follows symbolic links, so a link to a program counts. The S_ISREG test is needed because
// a directory can pass the X_OK test too.
bool is_program(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The default channel: the script editor started as a child.
Link* spawn_server(std::string* err) {
    char* server = sed_find_server();
    if (!server) {
        *err = "scrivaneeditor: the program is not installed";
        return nullptr;
    }
    std::vector<std::string> args;
    if (const char* lang = msg_get_language())
        args.push_back(std::string("--lang=") + lang);
    Link* l = link_spawn(server, args, err);
    free(server);
    return l;
}

// The one way from a handle to a session: NULL without a registry, for 0, and for a closed or
// foreign handle. The pointer holds only until the session is closed, so look it up again after
// anything that may close it.
SedClient* session_of(SedHandle h) {
    return g_registry ? g_registry->table().get(h) : nullptr;
}

// The cast is unchecked and relies on every session in the table being a ScriptDialog. A class
// derived from SedClient alone must not be added to the table.
ScriptDialog* script_of(SedHandle h) {
    return static_cast<ScriptDialog*>(session_of(h));
}

// Kind 1 marks object-script sessions. The test has to come before the cast, or a library handle
// would be used as an AnimDialog.
AnimDialog* anim_of(SedHandle h) {
    SedClient* s = session_of(h);
    return s && s->kind() == 1 ? static_cast<AnimDialog*>(s) : nullptr;
}

// Kind 0 marks library sessions; a handle of the other kind gives NULL, just as an unknown one
// does.
LibDialog* lib_of(SedHandle h) {
    SedClient* s = session_of(h);
    return s && s->kind() == 0 ? static_cast<LibDialog*>(s) : nullptr;
}

// The dialog framework's outermost modal level (ed_set_modal_follower):
// events wait while it is open.
void follow_modal(int modal) {
    if (modal)
        sed_enter_modal();
    else
        sed_leave_modal();
}

} // namespace

const SedMethodEntry* sed_method_table(void) {
    return kMethods;
}

// ---- Arguments ------------------------------------------------------------------------

QJsonValue sed_to_bstr(const char* text) {
    // NULL and "" stay distinct on the link: NULL goes out as JSON null, "" as an empty string.
    // Text for which the conversion gives NULL is sent as an empty string.
    if (!text)
        return QJsonValue(QJsonValue::Null);
    char* u = msg_cp_to_utf8(text);
    QJsonValue v(QString::fromUtf8(u ? u : ""));
    free(u);
    return v;
}

// Gives a new text in the editor's code page, or NULL when the value is not a string. Only the
// pair CR LF is changed: "a\r\nb" becomes "a\nb", while a lone CR stays.
char* sed_from_bstr(const QJsonValue& v) {
    if (!v.isString())
        return nullptr;
    // The script editor sends its text with CR LF line ends; the library's
    // texts end their lines with LF alone.
    QByteArray u = v.toString().toUtf8();
    u.replace("\r\n", "\n");
    return msg_utf8_to_cp(u.constData());
}

// The closing null is the end mark, so a NULL element inside the list has to go out as an empty
// string or it would end the list early: {"A", NULL} with n = 2 gives ["A", "", null].
QJsonArray sed_bstr_array(const char* const* texts, int n) {
    QJsonArray a;
    for (int i = 0; i < n; i++)
        a.append(texts[i] ? sed_to_bstr(texts[i]) : QJsonValue(QString()));
    a.append(QJsonValue(QJsonValue::Null));
    return a;
}

// Unlike sed_bstr_array() this adds no end mark: n values give exactly n elements.
QJsonArray sed_long_array(const int32_t* values, int n) {
    QJsonArray a;
    for (int i = 0; i < n; i++)
        a.append(static_cast<qint64>(values[i]));
    return a;
}

// Reads up to the first element that is not a string, so ["A", "B", null, "C"] gives two texts. A
// value that is no array gives an empty list, not NULL; the caller frees the result with
// sed_free_strings().
char** sed_from_bstr_array(const QJsonValue& v, int* count) {
    QJsonArray a = v.toArray();
    int n = 0;
    while (n < a.size() && a[n].isString())
        n++;
    // One element more than needed, zeroed by calloc, is the NULL that ends the list.
    char** out = static_cast<char**>(calloc(static_cast<size_t>(n) + 1, sizeof(char*)));
    for (int i = 0; i < n; i++)
        out[i] = sed_from_bstr(a[i]);
    if (count)
        *count = n;
    return out;
}

void sed_free_strings(char** list) {
    if (!list)
        return;
    for (char** p = list; *p; p++)
        free(*p);
    free(list);
}

// Leaves *out alone unless v is a whole number in the 32-bit range, so callers preset it: 7 is
// stored, while 2.5, 3000000000 and "7" are not. The range is tested before the cast to int64_t,
// because casting a double that does not fit is undefined.
void sed_out_long(const QJsonValue& v, int32_t* out) {
    if (!v.isDouble())
        return;
    double d = v.toDouble();
    if (d >= -2147483648.0 && d <= 2147483647.0 && d == static_cast<double>(static_cast<int64_t>(d)))
        *out = static_cast<int32_t>(d);
}

void sed_out_short(const QJsonValue& v, int16_t* out) {
    // The preset lies outside the 16-bit range, so a value refused by sed_out_long() fails the
    // test below just as 70000 does, and *out keeps its preset.
    int32_t l = 0x7FFFFFFF;
    sed_out_long(v, &l);
    if (l >= -32768 && l <= 32767)
        *out = static_cast<int16_t>(l);
}

// ---- Handle table ---------------------------------------------------------------------------

SedHandle SedHandleTable::add(SedClient* session) {
    // The search runs upward from hint_ only. When every slot from there on is taken, i is set to
    // the old size, which after grow() is the first new slot: with 32 full slots the new session
    // gets slot 32 of 64 and the handle base_ + 32.
    size_t i = hint_;
    while (i < slots_.size() && slots_[i])
        i++;
    if (i >= slots_.size()) {
        i = slots_.size();
        grow();
    }
    slots_[i] = session;
    hint_ = i + 1;
    return base_ + i;
}

// New slots are NULL, which means free. Growing may move the vector, but handles stay valid
// because they are base_ plus an index, not addresses of slots.
void SedHandleTable::grow() {
    slots_.resize(slots_.size() + 32, nullptr);
}

// The test against base_ comes first: for a smaller h, such as 0, the unsigned subtraction would
// wrap around to a huge index. A free slot gives NULL as well.
SedClient* SedHandleTable::get(SedHandle h) const {
    if (h < base_ || h - base_ >= slots_.size())
        return nullptr;
    return slots_[h - base_];
}

// Only forgets the session; deleting it is the caller's part. hint_ moves to the freed slot, so
// the very next add() gives out the same handle again, which is why close_session() also clears
// that handle's events.
int SedHandleTable::remove(SedHandle h) {
    if (!get(h))
        return 0;
    slots_[h - base_] = nullptr;
    hint_ = h - base_;
    return 1;
}

SedHandle SedHandleTable::scan(int kind, size_t from) const {
    for (size_t i = from; i < slots_.size(); i++)
        if (slots_[i] && slots_[i]->kind() == kind)
            return base_ + i;
    return 0;
}

SedHandle SedHandleTable::first_of_kind(int kind) const {
    return scan(kind, 0);
}

// Only the position of h counts, so the walk goes on even when the session at h has been closed
// meanwhile. An h of 0, the end of an earlier walk, gives 0 again.
SedHandle SedHandleTable::next_of_kind(int kind, SedHandle h) const {
    if (h == 0 || h < base_)
        return 0;
    return scan(kind, h - base_ + 1);
}

// ---- Registry -------------------------------------------------------------------------------

void SedObject::release(SedClient* session) {
    // Deletes the session and nothing else; the table entry and the waiting events are handled in
    // SedRegistry::close_session().
    delete session;
}

// The registry's own address serves as the base of the handles, so no handle is ever 0. It is used
// as a number only and never turned back into a pointer.
SedRegistry::SedRegistry() : table_(reinterpret_cast<uintptr_t>(this)) {}

SedRegistry::~SedRegistry() = default;

// Ends by deleting the session, so the caller's pointer is dead afterwards. The slot is emptied
// first, so a lookup by this handle during the destructor finds nothing.
void SedRegistry::close_session(SedClient* session) {
    if (!session)
        return;
    SedHandle h = session->handle();
    // A session without a handle, or whose slot holds another session, is deleted without touching
    // the table.
    if (h && table_.get(h) == session) {
        table_.remove(h);
        // A later session may get the same handle: its events start fresh.
        for (auto it = queue_.begin(); it != queue_.end();)
            it = it->second == h ? queue_.erase(it) : it + 1;
    }
    delete session;
}

// modal_ is a flag, not a count: after two enters the first leave already lets the events go. Only
// the outermost modal level may therefore call this pair.
void SedRegistry::enter_modal() {
    modal_ = 1;
}

// Schedules instead of delivering here, so the waiting events run from the event loop and not
// inside the caller that is just leaving its modal level.
void SedRegistry::leave_modal() {
    modal_ = 0;
    if (!queue_.empty())
        schedule();
}

// Events are queued even while modal: the scheduled drain() then finds modal_ set and delivers
// nothing, and leave_modal() schedules another.
void SedRegistry::post_event(int16_t code, SedHandle h) {
    queue_.emplace_back(code, h);
    schedule();
}

// Keeps at most one delivery pending, however many events arrive. Without an application object
// nothing is scheduled and the events stay queued until a later call.
void SedRegistry::schedule() {
    if (scheduled_ || !QCoreApplication::instance())
        return;
    scheduled_ = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            // The registry may be gone, or replaced, before this runs, so it is looked up anew
            // instead of captured. The flag is cleared before drain() so that events posted during
            // the delivery can schedule the next one.
            if (g_registry) {
                g_registry->scheduled_ = false;
                g_registry->drain();
            }
        },
        Qt::QueuedConnection);
}

// A callback may run an event loop of its own and come back here; the draining_ guard keeps such
// an inner call from delivering events ahead of the one still being handled.
void SedRegistry::drain() {
    if (draining_)
        return; // the outer delivery goes on with the queue
    draining_ = true;
    // modal_ is tested before each event: if a callback leaves the editor modal, the rest stays
    // queued for leave_modal().
    while (!modal_ && !queue_.empty()) {
        // Copied and taken off the queue before the delivery, because the callback may close
        // sessions, and close_session() erases elements of queue_.
        auto [code, h] = queue_.front();
        queue_.pop_front();
        sed_dispatch_event(code, h);
        // Compares the pointer without using the object: if the registry was deleted, even
        // resetting draining_ would write to freed memory.
        if (g_registry != this)
            return; // the registry went while delivering
    }
    draining_ = false;
}

SedRegistry* sed_registry(void) {
    return g_registry;
}

// Kept in g_connect as well as in the registry, so it takes effect whether it is called before or
// after sed_create_client(). An empty function brings back spawn_server().
void sed_set_connector(SedConnectFn fn) {
    g_connect = std::move(fn);
    if (g_registry)
        g_registry->connect = g_connect;
}

// ---- Client ----------------------------------------------------------------------------------

SedClient::SedClient(SedRegistry* registry, const char* class_name) : registry_(registry) {
    (void)class_name;
    tree_ = msg_load_tree(nullptr, "mimicraft");
}

// The link goes first, since its callbacks hold a pointer to this object.
SedClient::~SedClient() {
    disconnect();
    msg_free_tree(tree_);
}

// Starts or obtains the channel, greets, and only then installs the callbacks. On failure link_ is
// NULL again and *err says why.
bool SedClient::connect(std::string* err) {
    SedConnectFn fn = registry_->connect ? registry_->connect : SedConnectFn(spawn_server);
    link_ = fn(err);
    if (!link_)
        return false;
    QJsonArray r;
    int rc = link_call(link_, "link.hello", QJsonArray{"ScrivaneEditor.Document"}, &r, nullptr,
                       LINK_TABLE_TIMEOUT);
    // The one accepted greeting answer is an array holding just the number 1; anything else counts
    // as no answer.
    if (rc != LINK_OK || r.size() != 1 || r[0].toInt() != 1) {
        *err = "scrivaneeditor: no answer to the greeting";
        // The link's own reason has to be read before link_close() ends the link.
        if (!link_error(link_).empty())
            *err += ": " + link_error(link_);
        link_close(link_);
        link_ = nullptr;
        return false;
    }
    sink_ = new SedAdviseSink(this);
    SedAdviseSink* sink = sink_;
    SedClient* self = this;
    // The callback holds plain pointers to the sink and this session, so disconnect() must remove
    // it before either is deleted.
    link_on_notification(link_, [sink, self](const QString& method, const QJsonArray& params) {
        if (method == QLatin1String("modified") && params.size() == 1) {
            // Keeps the last state reported, which outlives the script editor; is_dirty() has to
            // ask and gives 0 once the link is closed.
            self->modified_ = params[0].toInt() != 0;
            return;
        }
        // Only the event codes of this session's own channel.
        if (method != QLatin1String("event") || params.size() != 1)
            return;
        int16_t code = 0;
        // The preset is outside the 16-bit range, so a parameter that is no whole number is
        // dropped by the range test, as 40000 is, instead of passing as code 0.
        int32_t probe = 0x7FFFFFFF;
        sed_out_long(params[0], &probe);
        if (probe < -32768 || probe > 32767)
            return;
        code = static_cast<int16_t>(probe);
        sink->OnDataChange(code);
    });
    // The script editor ended: the session hears it from the event loop.
    link_on_closed(link_, [self] {
        // Only queued, so the session is not ended, and deleted, from within a callback of its own
        // link. Before the session has a handle there is nothing to post to.
        if (self->handle_ && self->registry_)
            self->registry_->post_event(SED_EVENT_ENDED, self->handle_);
    });
    return true;
}

// Both callbacks are removed before the link is closed, so closing it cannot report an end to this
// session or reach the sink deleted below. A second call finds both pointers NULL and does
// nothing.
void SedClient::disconnect() {
    if (link_) {
        link_on_notification(link_, nullptr);
        link_on_closed(link_, nullptr);
        link_close(link_);
        link_ = nullptr;
    }
    delete sink_;
    sink_ = nullptr;
}

// All calls of the script-editor methods pass through here. *out is written only for LINK_OK, so
// callers keep their presets on any failure; for a valid method number a failure also leaves its
// reason in error_.
int SedClient::invoke(int method, const QJsonArray& in, QJsonArray* out) {
    if (method < 0 || method >= SED_METHOD_COUNT)
        return LINK_ERR_PROTOCOL;
    const char* name_text = kMethods[method].name;
    if (!link_ || !link_is_open(link_)) {
        error_ = std::string(name_text) + ": the script editor has ended";
        if (link_ && !link_error(link_).empty())
            error_ += " (" + link_error(link_) + ")";
        return LINK_ERR_CLOSED;
    }
    if (stalled_) {
        // One call of this operation found no answer in time: the others
        // would wait as long for nothing.
        error_ = std::string(name_text) +
                 ": the script editor did not answer an earlier call in time (stopped or busy)";
        return LINK_ERR_TIMEOUT;
    }
    QString name = QString::fromLatin1(name_text);
    QJsonArray r;
    QJsonObject e;
    int rc = link_call(link_, name, in, &r, &e, LINK_TABLE_TIMEOUT);
    switch (rc) {
    case LINK_OK: {
        QString why;
        // Only methods known to the link's table have their answer checked; for any other name the
        // answer is passed on as it came.
        if (link_find_method(name) && link_check_result(name, r, &why) != 0) {
            error_ = "the script editor's answer is not well-formed: " + why.toStdString();
            return LINK_ERR_PROTOCOL; // outputs keep their presets
        }
        if (out)
            *out = r;
        return LINK_OK;
    }
    case LINK_ERR_TIMEOUT:
        error_ = std::string(name_text) + ": the script editor did not answer in time";
        stalled_ = true;
        break;
    case LINK_ERR_CLOSED:
        error_ = std::string(name_text) + ": the script editor has ended";
        if (!link_error(link_).empty())
            error_ += " (" + link_error(link_) + ")";
        break;
    case LINK_ERR_REMOTE:
        // Only this case fills e, with the error object sent by the other side.
        error_ = std::string(name_text) + ": the script editor answered with an error: " +
                 e.value("message").toString().toStdString();
        break;
    default:
        error_ = std::string(name_text) + ": the script editor's answer is not well-formed";
        break;
    }
    return rc;
}

// NULL stands for a failed call or an answer without elements. A JSON null in the answer counts as
// an empty script and gives a new "".
char* SedClient::get_text() {
    QJsonArray r;
    if (invoke(SED_GET_TEXT, {}, &r) != LINK_OK || r.isEmpty()) {
        if (error_.empty())
            error_ = "GetScvEdtrTxt: no text came back";
        return nullptr;
    }
    char* t = sed_from_bstr(r[0]);
    return t ? t : strdup("");
}

// Any non-zero answer becomes 1. A failed call leaves the preset, so 0 means either "not modified"
// or "no answer".
int SedClient::is_dirty() {
    QJsonArray r;
    int16_t v = 0;
    if (invoke(SED_IS_EDITOR_DIRTY, {}, &r) == LINK_OK && !r.isEmpty())
        sed_out_short(r[0], &v);
    return v ? 1 : 0;
}

// Deletes this object: nothing of the session may be used after the call returns.
void SedClient::close_me() {
    registry_->close_session(this);
}

// The result of the call is dropped, here and in the three methods below: a failure shows only in
// error_.
void SedClient::set_title(const char* text) {
    invoke(SED_SET_EDITOR_TITLE, {sed_to_bstr(text)});
}

void SedClient::set_status(const char* text) {
    invoke(SED_SET_STATUS_MSG, {sed_to_bstr(text)});
}

void SedClient::show_box(int32_t line, const char* caption, const char* text) {
    invoke(SED_VALIDATE_BOX, {static_cast<qint64>(line), sed_to_bstr(caption), sed_to_bstr(text)});
}

void SedClient::raise() {
    invoke(SED_RAISE_WINDOW, {});
}

const char* SedClient::text_of(const char* key) const {
    return msg_lookup_in(tree_, key);
}

// ---- Facade: registry -------------------------------------------------------------------------

int sed_create_client(void) {
    // A second call keeps the existing registry with its sessions and only sets the modal follower
    // again.
    if (!g_registry) {
        g_registry = new SedRegistry;
        g_registry->connect = g_connect;
    }
    ed_set_modal_follower(follow_modal);
    return 1;
}

// g_registry is cleared before the delete: a delivery still pending in the event loop then does
// nothing, and a drain() in progress sees the change and returns.
void sed_destroy_client(void) {
    SedRegistry* r = g_registry;
    g_registry = nullptr;
    delete r;
}

void sed_enter_modal(void) {
    if (g_registry)
        g_registry->enter_modal();
}

void sed_leave_modal(void) {
    if (g_registry)
        g_registry->leave_modal();
}

void sed_set_trigger_check(SedTriggerCheckFn fn) {
    g_trigger_check = fn;
}

SedTriggerCheckFn sed_trigger_check(void) {
    return g_trigger_check;
}

// The pointer leads into g_last_error, so the next failure may invalidate it; copy the text to
// keep it.
const char* sed_last_error(void) {
    return g_last_error.c_str();
}

char* sed_find_server(void) {
    // An empty QVROOT counts as unset; otherwise the path tried would start at the root directory.
    if (const char* root = getenv("QVROOT"); root && *root) {
        std::string p = std::string(root) + "/bin/scrivaneeditor";
        if (is_program(p))
            return strdup(p.c_str());
    }
    char self[4096];
    // readlink() adds no terminating NUL, so the string below is built from the length n.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string p(self, static_cast<size_t>(n));
        size_t slash = p.rfind('/');
        // Keeps the directory with its slash: "/opt/q/bin/drafon" has its last slash at 10, so the
        // first 11 characters stay and give "/opt/q/bin/scrivaneeditor".
        p = p.substr(0, slash + 1) + "scrivaneeditor";
        if (is_program(p))
            return strdup(p.c_str());
    }
    return nullptr;
}

// ---- Facade: any session ------------------------------------------------------------------------

int sed_message_box(SedHandle h, const char* caption, const char* text) {
    SedClient* s = session_of(h);
    if (!s)
        return 4;
    s->show_box(0, caption, text);
    return 0;
}

int sed_is_modified(SedHandle h, int* answer) {
    SedClient* s = session_of(h);
    if (!s)
        return 0;
    int v = s->is_dirty();
    if (answer)
        *answer = v;
    return v;
}

int sed_set_validate_callback(SedHandle h, SedValidateFn fn, void* data) {
    ScriptDialog* s = script_of(h);
    if (!s)
        return 0;
    s->set_validate(fn, data);
    return 1;
}

int sed_set_close_callback(SedHandle h, SedCloseFn fn, void* data) {
    ScriptDialog* s = script_of(h);
    if (!s)
        return 0;
    s->set_close(fn, data);
    return 1;
}

int sed_close_session(SedHandle h) {
    SedClient* s = session_of(h);
    if (!s)
        return 0;
    // g_registry cannot be NULL here, since session_of() found s in its table.
    g_registry->close_session(s);
    return 1;
}

int sed_raise(SedHandle h) {
    SedClient* s = session_of(h);
    if (!s)
        return 0;
    s->raise();
    return 1;
}

int sed_check_alive(SedHandle h) {
    ScriptDialog* s = script_of(h);
    // end_if_dead() may close the session, so s must not be used after it.
    return s ? s->end_if_dead() : -1;
}

// The handle is looked up at delivery, so an event whose session has closed meanwhile is ignored.
// deliver() may close the session too, so nothing may touch s after it.
void sed_dispatch_event(int code, SedHandle h) {
    ScriptDialog* s = script_of(h);
    if (s)
        s->deliver(code);
}

// ---- Facade: libraries -----------------------------------------------------------------------------

char* sed_lib_name(const char* domain, const char* file_name) {
    std::string n = std::string(domain ? domain : "") + ":" + (file_name ? file_name : "");
    return strdup(n.c_str());
}

SedHandle sed_lib_open(const char* name, const char* text) {
    if (!g_registry)
        return 0;
    LibDialog* d = new LibDialog(g_registry);
    std::string err;
    // Until open() succeeds the session belongs to this function. The plain delete removes no
    // table entry, so a failing open() must not leave one behind.
    if (!d->open(name, text, &err)) {
        g_last_error = err;
        delete d;
        return 0;
    }
    return d->handle();
}

char* sed_lib_get_text(SedHandle h) {
    LibDialog* d = lib_of(h);
    if (!d)
        return nullptr;
    char* t = d->get_text();
    // Only a failed read of a known library sets the reason; an unknown handle leaves the earlier
    // one in place.
    if (!t)
        g_last_error = d->last_error();
    return t;
}

int sed_lib_set_name(SedHandle h, const char* name) {
    LibDialog* d = lib_of(h);
    if (!d)
        return 0;
    d->set_name(name);
    return 1;
}

char* sed_lib_get_name(SedHandle h) {
    LibDialog* d = lib_of(h);
    return d ? dup(d->name()) : nullptr;
}

// Starts a walk whose position is kept in the registry, one for all callers: a second library walk
// begun inside the first moves the first one's position.
SedHandle sed_lib_first(void) {
    if (!g_registry)
        return 0;
    return g_registry->lib_cursor = g_registry->table().first_of_kind(0);
}

SedHandle sed_lib_next(void) {
    if (!g_registry)
        return 0;
    // At the end the cursor becomes 0, and further calls give 0 until sed_lib_first() starts
    // again.
    return g_registry->lib_cursor = g_registry->table().next_of_kind(0, g_registry->lib_cursor);
}

int sed_lib_set_callbacks(SedHandle h, SedLibSaveFn fn, void* data) {
    LibDialog* d = lib_of(h);
    if (!d)
        return 0;
    // The session keeps the plain data pointer, so what it points to must stay valid until the
    // session closes or the callback is replaced.
    d->save_fn = fn;
    d->save_data = data;
    return 1;
}

// ---- Facade: object scripts --------------------------------------------------------------------------

SedHandle sed_anim_open(SedHandle h, const char* drawing, const char* object, const char* ident,
                        const char* text, const GuiEventInfo* gui, const TagEventInfo* tags) {
    if (!g_registry)
        return 0;
    if (h) {
        AnimDialog* d = anim_of(h);
        // A handle that is given but closed, or names a library, gives 0; no new session is opened
        // in its place.
        if (!d)
            return 0;
        d->reopen(text, drawing, object, ident, gui, tags);
        return h;
    }
    AnimDialog* d = new AnimDialog(g_registry);
    std::string err;
    if (!d->open(text, drawing, object, ident, gui, tags, &err)) {
        g_last_error = err;
        delete d;
        return 0;
    }
    return d->handle();
}

int sed_anim_update_events(SedHandle h, const GuiEventInfo* gui) {
    AnimDialog* d = anim_of(h);
    if (!d)
        return 0;
    d->update_events(gui);
    return 1;
}

char* sed_anim_get_text(SedHandle h, char*** names, TagEventInfo** tags) {
    AnimDialog* d = anim_of(h);
    if (!d)
        return nullptr;
    char* t = d->get_text_and_events(names, tags);
    if (!t)
        g_last_error = d->last_error();
    return t;
}

int sed_anim_set_title(SedHandle h, const char* drawing, const char* object) {
    AnimDialog* d = anim_of(h);
    if (!d)
        return 0;
    // The NULL leaves the object identifier as it is.
    d->set_names(drawing, object, nullptr, 0);
    return 1;
}

int sed_anim_get_names(SedHandle h, char** drawing, char** object, char** ident) {
    AnimDialog* d = anim_of(h);
    if (!d)
        return 0;
    d->get_names(drawing, object, ident);
    return 1;
}

SedHandle sed_anim_first(void) {
    if (!g_registry)
        return 0;
    // This cursor is separate from lib_cursor, so a walk over object scripts and one over
    // libraries can run side by side.
    return g_registry->anim_cursor = g_registry->table().first_of_kind(1);
}

SedHandle sed_anim_next(void) {
    if (!g_registry)
        return 0;
    return g_registry->anim_cursor = g_registry->table().next_of_kind(1, g_registry->anim_cursor);
}

int sed_anim_set_delete_callback(SedHandle h, SedDeleteFn fn, void* data) {
    AnimDialog* d = anim_of(h);
    if (!d)
        return 0;
    d->delete_fn = fn;
    d->delete_data = data;
    return 1;
}

int sed_anim_set_save_callback(SedHandle h, SedAnimSaveFn fn, void* data) {
    AnimDialog* d = anim_of(h);
    if (!d)
        return 0;
    d->save_fn = fn;
    d->save_data = data;
    return 1;
}

int sed_anim_set_properties_callback(SedHandle h, SedPropertiesFn fn, void* data) {
    AnimDialog* d = anim_of(h);
    if (!d)
        return 0;
    d->properties_fn = fn;
    d->properties_data = data;
    return 1;
}
