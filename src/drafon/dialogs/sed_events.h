// sed_events: an object-script session's event menu (its GUI events and tag
// events), the tag-event dialog's requests, and the event sink.
//
// Each event is an entry of the script editor's Event menu and has a routine
// named DRAWING_IDENT_EVENT in the script text.  Item identifiers come from
// one counter: non-zero and unique among the items of every session.
#pragma once

#include "script/scr_events.h"
#include "src/drafon/dialogs/sed.h"

#include <cstdint>

class AnimDialog;
class SedClient;
class SedEventItem;

enum {
    SED_ROUTINE_MAX = 176, // longest routine name
    SED_STUB_MAX = 500,    // longest routine stub
    SED_TRIGGER_LIMIT = 50, // an object's tag events hold fewer trigger tags
    SED_GROUP_TAG = 3,     // the event group of tag events
};

// An item's Event-menu entry.
struct SedMenuRef {
    int16_t group = 0;            // event group (0 drawing, 1 mouse, 2 text, 3 tag)
    int32_t menu_id = 0;          // the entry's id from AddEventMenuItem
    SedEventItem* item = nullptr; // the item it belongs to
};

// One event of the Event menu.
class SedEventItem {
public:
    // Copies the name and argument list and adds the menu entry.
    SedEventItem(AnimDialog* session, const char* name, const char* args, int16_t group);
    virtual ~SedEventItem();
    // Brings the entry up to date; returns the routine's line or -1.
    virtual int32_t refresh();
    // DRAWING_IDENT_NAME, cut to SED_ROUTINE_MAX characters, into out
    // (SED_ROUTINE_MAX + 1 bytes).
    void routine_name(char* out) const;
    // Adds "\nsub NAME ARGS\n\nend sub\n" (at most SED_STUB_MAX characters).
    void add_stub();
    // The routine's line, -1 when there is none.
    int32_t find_routine();
    // Finds the routine (adding its stub when missing); the script editor
    // selects it.
    void go_to_routine();
    const char* name() const { return name_; }
    uint32_t id() const { return id_; }
    SedMenuRef* ref() const { return ref_; }
    SedEventItem* next = nullptr; // the next item of the list

protected:
    char* name_;          // the event name
    char* args_;          // the stub's argument list, or null
    SedMenuRef* ref_;     // the menu entry (owned)
    AnimDialog* session_; // the session
    uint32_t id_;         // the item identifier
};

// A GUI event.
class SedGuiEventItem : public SedEventItem {
public:
    using SedEventItem::SedEventItem;
    // Checks the entry exactly when the routine exists.
    int32_t refresh() override;
    // Whether the entry is checked in the script editor.
    int is_checked();
};

// A tag event and its trigger tags.
class SedTagEventItem : public SedEventItem {
public:
    // Copies the count trigger names.
    SedTagEventItem(AnimDialog* session, const char* name, char* const* triggers, int count);
    ~SedTagEventItem() override;
    // Finds the routine, adding the stub when missing.
    int32_t refresh() override;
    // Lists the triggers in the tag-event dialog.
    void show_triggers();
    // Replaces the triggers with copies of names when the trigger check
    // accepts them all; else keeps the old ones.  Returns true when replaced.
    bool replace_triggers(char* const* names, int count);
    // Removes the routine (and the menu entry) when it is found.
    void delete_routine();
    // Renames the routine when found, and the item.
    void rename(const char* new_name);
    int trigger_count() const { return count_; }
    char* const* triggers() const { return triggers_; }

private:
    char** triggers_ = nullptr; // trigger names, count_ of them (NULL-terminated)
    int count_ = 0;             // their number
};

// The base of both lists: items linked from the newest.
class SedEventMenuList {
public:
    explicit SedEventMenuList(AnimDialog* session) : session_(session) {}
    virtual ~SedEventMenuList();
    SedEventItem* first() const { return first_; }
    int count() const { return count_; }
    // Refreshes every item.
    void refresh();

protected:
    void push(SedEventItem* item);
    AnimDialog* session_;           // the session
    SedEventItem* first_ = nullptr; // the newest item
    int count_ = 0;                 // items
};

class SedGuiEventList : public SedEventMenuList {
public:
    // Enables the groups, adds the entries and checks those whose routines
    // exist.
    SedGuiEventList(AnimDialog* session, const GuiEventInfo* gui);
    // Adds the events not yet listed (names compared without case).
    void update(const GuiEventInfo* gui);
    // New NULL-terminated array of the names whose entries are checked.
    char** checked_names();
    // The item of that menu entry, or null.
    SedEventItem* find(int16_t group, int32_t menu_id) const;
};

class SedTagEventList : public SedEventMenuList {
public:
    SedTagEventList(AnimDialog* session, const TagEventInfo* tags);
    // Event 18: opens the tag-event dialog with the events, then choose_event.
    void define();
    // Event 22: the event chosen in the dialog becomes current.
    void choose_event();
    // Event 23: OK of the dialog: a new or changed event.
    void accept();
    // Event 24: deletes the chosen event.
    void remove_event();
    // Event 25: renames an event.
    void rename_event();
    // A new TagEventInfo list, oldest first.
    TagEventInfo* to_info() const;
    SedEventItem* find(int16_t group, int32_t menu_id) const;
    SedTagEventItem* find_id(uint32_t id) const;
    SedTagEventItem* current() const { return current_; }

private:
    int total_triggers() const;
    SedTagEventItem* current_ = nullptr; // last chosen in the dialog
};

// The sink of one session's notifications.
class SedAdviseSink {
public:
    explicit SedAdviseSink(SedClient* session) : session_(session) {}
    // A notification: queues its code for the session.
    void OnDataChange(int16_t code);

private:
    SedClient* session_; // the session
};

// The next item identifier (never 0).
uint32_t sed_next_item_id(void);
