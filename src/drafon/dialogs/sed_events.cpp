// sed_events: event items, the two event lists, the tag-event dialog's
// requests and the event sink.
#include "src/drafon/dialogs/sed_events.h"

#include "base/fmt.h"
#include "src/drafon/dialogs/sed_session.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

uint32_t g_item_id = 0; // the last item identifier given

// Null stays null, because strdup must not be given a null pointer. The copy comes from malloc, so
// it is released with free, never with delete.
char* dup(const char* s) {
    return s ? strdup(s) : nullptr;
}

// Copies of n names into a NULL-terminated array.
char** copy_names(char* const* names, int n) {
    // The one extra zeroed element is the closing null at which loops over the array, and
    // sed_free_strings, stop.
    char** out = static_cast<char**>(calloc(static_cast<size_t>(n) + 1, sizeof(char*)));
    // A null name becomes an empty text; left as null it would end the array early and leak the
    // copies behind it.
    for (int i = 0; i < n; i++)
        out[i] = dup(names[i] ? names[i] : "");
    return out;
}

// Counts the names before the closing null; a null array counts as empty.
int count_names(char* const* names) {
    int n = 0;
    while (names && names[n])
        n++;
    return n;
}

// The trigger check of the registry; refuses everything while none is set.
bool triggers_valid(char** names, int n) {
    SedTriggerCheckFn check = sed_trigger_check();
    if (!check)
        return false;
    int index = -1;
    // Only an answer of exactly 1 accepts the names; whatever the check leaves in index is
    // dropped.
    return check(names, n, &index) == 1;
}

} // namespace

uint32_t sed_next_item_id(void) {
    // After 4294967295 the counter wraps to 0, which is skipped: accept() reads 0 as a new event,
    // and find_id() uses it for "no item".
    if (++g_item_id == 0)
        ++g_item_id;
    return g_item_id;
}

// ---- Items -----------------------------------------------------------------------------------

SedEventItem::SedEventItem(AnimDialog* session, const char* name, const char* args,
                           int16_t group)
    : name_(dup(name ? name : "")), args_(dup(args)), ref_(new SedMenuRef), session_(session),
      id_(sed_next_item_id()) {
    ref_->group = group;
    ref_->item = this;
    QJsonArray r;
    // Without a good answer menu_id keeps its preset 0, and the item exists all the same.
    if (session_->invoke(SED_ADD_EVENT_MENU_ITEM, {group, sed_to_bstr(name_)}, &r) == LINK_OK &&
        !r.isEmpty())
        sed_out_long(r[0], &ref_->menu_id);
}

// Frees local data only: no call goes out, so the entry in the script editor's menu outlives the
// item unless delete_routine() ran before.
SedEventItem::~SedEventItem() {
    free(name_);
    free(args_);
    delete ref_;
}

// The name is put together afresh at each call, so the session must have its drawing and ident
// before any item searches or adds a stub. Drawing "main", ident "pump" and event "click" give
// "main_pump_click".
void SedEventItem::routine_name(char* out) const {
    fmt_snprintf(out, SED_ROUTINE_MAX + 1, "%s_%s_%s", session_->drawing(), session_->ident(),
                 name_);
}

void SedEventItem::add_stub() {
    char name[SED_ROUTINE_MAX + 1];
    routine_name(name);
    char stub[SED_STUB_MAX + 1];
    // The argument list follows the name with nothing between, so it must bring its own brackets:
    // name "a_b_c" with args "(v)" gives the line "sub a_b_c(v)".
    fmt_snprintf(stub, sizeof stub, "\nsub %s%s\n\nend sub\n", name, args_ ? args_ : "");
    session_->invoke(SED_ADD_STUB_ROUTINE, {sed_to_bstr(stub)});
}

int32_t SedEventItem::find_routine() {
    char name[SED_ROUTINE_MAX + 1];
    routine_name(name);
    // The preset -1 survives a failed call, an empty answer and a value that is no integer, so
    // callers cannot tell a missing routine from one that could not be asked for.
    int32_t line = -1;
    QJsonArray r;
    if (session_->invoke(SED_SEARCH_ROUTINE, {sed_to_bstr(name)}, &r) == LINK_OK && !r.isEmpty())
        sed_out_long(r[0], &line);
    return line;
}

int32_t SedEventItem::refresh() {
    return find_routine();
}

void SedEventItem::go_to_routine() {
    if (find_routine() == -1) {
        add_stub();
        // The line found is not needed; the search is repeated because it makes the script editor
        // select the new stub.
        find_routine();
    }
}

// Sends 0 as well as 1, so a check mark left over from a routine that has since been removed is
// cleared. checked_names() reads these marks back, so it is only as fresh as the last refresh.
int32_t SedGuiEventItem::refresh() {
    int32_t line = find_routine();
    session_->invoke(SED_CHECK_MENU_ITEMS,
                     {static_cast<qint64>(ref_->menu_id), line != -1 ? 1 : 0});
    return line;
}

int SedGuiEventItem::is_checked() {
    // A failed call leaves 0 and so reads as not checked; any non-zero answer counts as checked.
    int16_t v = 0;
    QJsonArray r;
    if (session_->invoke(SED_IS_MENU_CHECKED, {static_cast<qint64>(ref_->menu_id)}, &r) ==
            LINK_OK &&
        !r.isEmpty())
        sed_out_short(r[0], &v);
    return v;
}

// The base constructor adds the menu entry before the triggers are copied. The names are taken
// here without the trigger check, and count must not exceed the names in the array.
SedTagEventItem::SedTagEventItem(AnimDialog* session, const char* name, char* const* triggers,
                                 int count)
    : SedEventItem(session, name, nullptr, SED_GROUP_TAG),
      triggers_(copy_names(triggers, count)), count_(count) {}

SedTagEventItem::~SedTagEventItem() {
    sed_free_strings(triggers_);
}

// A tag event, unlike a GUI event, gets its routine written when there is none, so this call can
// change the script text. The second search fetches the stub's line and stays -1 when the stub
// could not be added.
int32_t SedTagEventItem::refresh() {
    int32_t line = find_routine();
    if (line == -1) {
        add_stub();
        line = find_routine();
    }
    return line;
}

void SedTagEventItem::show_triggers() {
    // The list is wrapped as a single value so that it travels as one argument; the bare array in
    // braces could be taken as a copy, making every trigger an argument of its own.
    session_->invoke(SED_ADD_LIST_ITEM, QJsonArray{QJsonValue(sed_bstr_array(triggers_, count_))});
}

bool SedTagEventItem::replace_triggers(char* const* names, int count) {
    // Copies before anything is freed, so names may be the item's own array and a refusal leaves
    // the item untouched. Exactly count elements are read, so callers first cut count to what they
    // hold.
    char** fresh = copy_names(names, count);
    if (!triggers_valid(fresh, count)) {
        sed_free_strings(fresh);
        return false;
    }
    sed_free_strings(triggers_);
    triggers_ = fresh;
    count_ = count;
    return true;
}

void SedTagEventItem::delete_routine() {
    int32_t line = find_routine();
    if (line != -1)
        session_->invoke(SED_DELETE_TAG_RTN_TEXT,
                         {static_cast<qint64>(ref_->menu_id), static_cast<qint64>(line)});
}

void SedTagEventItem::rename(const char* new_name) {
    // The search builds the routine's name from name_, so it has to run before name_ changes.
    int32_t line = find_routine();
    if (line != -1)
        session_->invoke(SED_RENAME_ROUTINE,
                         {static_cast<qint64>(line), static_cast<qint64>(ref_->menu_id),
                          sed_to_bstr(name_), sed_to_bstr(new_name)});
    // Copied before the old name is freed, since new_name may point to it.
    char* n = dup(new_name ? new_name : "");
    free(name_);
    name_ = n;
}

// ---- Lists ------------------------------------------------------------------------------------

SedEventMenuList::~SedEventMenuList() {
    while (first_) {
        // The link is read before the delete, as it is lost with the item.
        SedEventItem* next = first_->next;
        delete first_;
        first_ = next;
    }
}

// The list owns the item from here on and deletes it in its destructor. Pushing A, B, C leaves C
// first.
void SedEventMenuList::push(SedEventItem* item) {
    item->next = first_;
    first_ = item;
    count_++;
}

// Runs each item's own override: GUI items only set check marks, while tag items may add stubs to
// the script.
void SedEventMenuList::refresh() {
    for (SedEventItem* i = first_; i; i = i->next)
        i->refresh();
}

SedGuiEventList::SedGuiEventList(AnimDialog* session, const GuiEventInfo* gui)
    : SedEventMenuList(session) {
    for (const GuiEventInfo* g = gui; g; g = g->next) {
        int16_t group = static_cast<int16_t>(g->category);
        // The group is enabled ahead of its entry, and again for each further event of the same
        // group.
        session_->invoke(SED_ENABLE_EVENT_MENU, {group});
        push(new SedGuiEventItem(session_, g->suffix, g->args, group));
    }
    refresh();
}

void SedGuiEventList::update(const GuiEventInfo* gui) {
    for (const GuiEventInfo* g = gui; g; g = g->next) {
        bool known = false;
        // A null suffix compares as "", the way an item stores it. Items pushed earlier in this
        // loop are compared too, so an event that occurs twice in gui is added once.
        for (SedEventItem* i = first_; i && !known; i = i->next)
            known = strcasecmp(i->name(), g->suffix ? g->suffix : "") == 0;
        if (known)
            continue;
        int16_t group = static_cast<int16_t>(g->category);
        session_->invoke(SED_ENABLE_EVENT_MENU, {group});
        // New entries are not refreshed here; their check marks follow with the next refresh().
        push(new SedGuiEventItem(session_, g->suffix, g->args, group));
    }
}

char** SedGuiEventList::checked_names() {
    // Holds pointers into the items, which is enough until the copies are made below. The cast in
    // the loop relies on this list holding GUI items only.
    std::vector<const char*> names;
    for (SedEventItem* i = first_; i; i = i->next)
        if (static_cast<SedGuiEventItem*>(i)->is_checked())
            names.push_back(i->name());
    char** out = static_cast<char**>(calloc(names.size() + 1, sizeof(char*)));
    for (size_t k = 0; k < names.size(); k++)
        out[k] = dup(names[k]);
    return out;
}

SedEventItem* SedGuiEventList::find(int16_t group, int32_t menu_id) const {
    for (SedEventItem* i = first_; i; i = i->next)
        if (i->ref()->group == group && i->ref()->menu_id == menu_id)
            return i;
    return nullptr;
}

SedTagEventList::SedTagEventList(AnimDialog* session, const TagEventInfo* tags)
    : SedEventMenuList(session) {
    for (const TagEventInfo* t = tags; t; t = t->next)
        push(new SedTagEventItem(session_, t->sub_name, t->triggers, count_names(t->triggers)));
    // With no tag events the tag group is not enabled here. The refresh that follows writes a stub
    // for each event whose routine is not found.
    if (count_ > 0)
        session_->invoke(SED_ENABLE_EVENT_MENU, {SED_GROUP_TAG});
    refresh();
}

SedEventItem* SedTagEventList::find(int16_t group, int32_t menu_id) const {
    for (SedEventItem* i = first_; i; i = i->next)
        if (i->ref()->group == group && i->ref()->menu_id == menu_id)
            return i;
    return nullptr;
}

SedTagEventItem* SedTagEventList::find_id(uint32_t id) const {
    // 0 is what the callers' preset holds after a failed call, so it must never match an item.
    if (id == 0)
        return nullptr;
    for (SedEventItem* i = first_; i; i = i->next)
        if (i->id() == id)
            return static_cast<SedTagEventItem*>(i);
    return nullptr;
}

int SedTagEventList::total_triggers() const {
    int n = 0;
    for (SedEventItem* i = first_; i; i = i->next)
        n += static_cast<SedTagEventItem*>(i)->trigger_count();
    return n;
}

TagEventInfo* SedTagEventList::to_info() const {
    TagEventInfo* out = nullptr;
    for (SedEventItem* i = first_; i; i = i->next) {
        auto* t = static_cast<SedTagEventItem*>(i);
        auto* node = static_cast<TagEventInfo*>(calloc(1, sizeof(TagEventInfo)));
        node->sub_name = dup(t->name());
        node->triggers = copy_names(t->triggers(), t->trigger_count());
        // Putting each node in front turns the newest-first list round: items 3, 2, 1 become nodes
        // 1, 2, 3. A list built again from them by push() has the same order as this one.
        node->next = out;
        out = node;
    }
    return out;
}

void SedTagEventList::define() {
    std::vector<int32_t> ids;
    std::vector<const char*> names;
    for (SedEventItem* i = first_; i; i = i->next) {
        // Identifiers travel as signed numbers and are cast back before find_id(): 4294967295 goes
        // out as -1 and comes back as the same identifier. Both arrays are filled in step, so the
        // n-th identifier belongs to the n-th name.
        ids.push_back(static_cast<int32_t>(i->id()));
        names.push_back(i->name());
    }
    session_->invoke(SED_POP_TAG_DEFINE_DLG,
                     {sed_long_array(ids.data(), static_cast<int>(ids.size())),
                      sed_bstr_array(names.data(), static_cast<int>(names.size()))});
    choose_event();
}

void SedTagEventList::choose_event() {
    // Without a good answer this stays 0, no item is found, and current_ keeps the earlier choice.
    int32_t id = 0;
    QJsonArray r;
    if (session_->invoke(SED_GET_COMBO_ITEM_ID, {}, &r) == LINK_OK && !r.isEmpty())
        sed_out_long(r[0], &id);
    SedTagEventItem* item = find_id(static_cast<uint32_t>(id));
    if (!item)
        return;
    current_ = item;
    item->show_triggers();
}

void SedTagEventList::accept() {
    int32_t count = 0, id = 0;
    QJsonArray r;
    char* name = nullptr;
    char** triggers = nullptr;
    int n = 0;
    // The outputs are count, name, triggers and identifier, in that order; rename_event() gets the
    // same four with the count and identifier swapped.
    if (session_->invoke(SED_GET_TAG_DEF_DLG_INFO, {}, &r) == LINK_OK && r.size() == 4) {
        sed_out_long(r[0], &count);
        name = sed_from_bstr(r[1]);
        sed_out_long(r[3], &id);
        if (count > 0)
            triggers = sed_from_bstr_array(r[2], &n);
    }
    // An empty array stands in for a missing one, so that the code below has a valid list to pass
    // on.
    if (!triggers)
        triggers = static_cast<char**>(calloc(1, sizeof(char*)));
    // Counted by the names that came, not by what the count claims.
    if (count > n)
        count = n;
    if (count < 0)
        count = 0;
    // A non-zero identifier that matches no item leaves old null; then neither branch for a new or
    // a changed event runs.
    SedTagEventItem* old = find_id(static_cast<uint32_t>(id));
    // A changed event's old triggers are taken off first. With 45 in all, 5 of them in the edited
    // event, 9 new ones make 9 + 45 - 5 = 49 and pass, while 10 make 50 and are refused.
    int total = count + total_triggers() - (old ? old->trigger_count() : 0);
    if (total >= SED_TRIGGER_LIMIT) {
        session_->show_box(0, session_->text_of("tsErrorT"), session_->text_of("tsTgEvNumTrig"));
    } else if (id == 0) {
        // Built without triggers, so that they enter only through the check in replace_triggers().
        // A new event needs at least one.
        auto* item = new SedTagEventItem(session_, name ? name : "", triggers, 0);
        if (count > 0 && item->replace_triggers(triggers, count)) {
            push(item);
            item->refresh();
            session_->set_status(session_->text_of("tsTgEvCreated"));
            session_->invoke(SED_END_TAG_DEFINE_DLG, {});
        } else {
            delete item; // its menu entry stays in the script editor
        }
    } else if (old) {
        // Only the triggers change here; a different name in the answer is not taken over.
        if (old->replace_triggers(triggers, count)) {
            session_->set_status(session_->text_of("tsTgEvModDone"));
            session_->invoke(SED_END_TAG_DEFINE_DLG, {});
        }
    }
    free(name);
    sed_free_strings(triggers);
}

void SedTagEventList::remove_event() {
    int32_t id = 0;
    QJsonArray r;
    if (session_->invoke(SED_GET_COMBO_ITEM_ID, {}, &r) == LINK_OK && !r.isEmpty())
        sed_out_long(r[0], &id);
    SedTagEventItem* item = find_id(static_cast<uint32_t>(id));
    if (!item)
        return;
    // Walking by the address of each link treats the first item like any other. The loop has no
    // end test because find_id() has just found the item in this list.
    SedEventItem** link = &first_;
    while (*link != item)
        link = &(*link)->next;
    *link = item->next;
    count_--;
    // Cleared before the delete, or current() would hand out a freed item.
    if (current_ == item)
        current_ = nullptr;
    // Must come before the delete, as it needs the item's name and menu id.
    item->delete_routine();
    delete item;
    session_->set_status(session_->text_of("tsTgEvDelDone"));
    session_->invoke(SED_END_TAG_DEFINE_DLG, {});
}

void SedTagEventList::rename_event() {
    // The error text is set first and replaced only on success, so the failing paths below need no
    // message of their own.
    session_->set_status(session_->text_of("tsTgEvRenErr"));
    int32_t id = 0, count = 0;
    char* name = nullptr;
    char** triggers = nullptr;
    int n = 0;
    QJsonArray r;
    if (session_->invoke(SED_RENAME_EVENT, {}, &r) == LINK_OK && r.size() == 4) {
        sed_out_long(r[0], &id);
        name = sed_from_bstr(r[1]);
        sed_out_long(r[3], &count);
        if (count > 0)
            triggers = sed_from_bstr_array(r[2], &n);
    }
    if (!triggers)
        triggers = static_cast<char**>(calloc(1, sizeof(char*)));
    if (count > n)
        count = n;
    if (count < 0)
        count = 0;
    SedTagEventItem* item = find_id(static_cast<uint32_t>(id));
    // The triggers go first because they can be refused; the item and its routine are renamed only
    // once they are accepted.
    if (item && name && item->replace_triggers(triggers, count)) {
        item->rename(name);
        session_->invoke(SED_END_TAG_DEFINE_DLG, {});
        session_->set_status(session_->text_of("tsTgEvRenModDone"));
    }
    free(name);
    sed_free_strings(triggers);
}

// ---- Sink --------------------------------------------------------------------------------------

void SedAdviseSink::OnDataChange(int16_t code) {
    // The handle is 0 until ScriptDialog::start() has registered the session, so codes that arrive
    // earlier are dropped. Later ones are only queued here, never handled inside the notification.
    SedRegistry* r = session_->registry();
    if (r && session_->handle())
        r->post_event(code, session_->handle());
}
