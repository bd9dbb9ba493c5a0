// scr_tagevents: the tag events of scripted objects, their triggers and the
// TAG_SUBS section.
//
// A scripted graphic object can run a sub of its script whenever one of a
// set of real-time database tags changes.  Each such tag event is a
// TriggerGroup: the name of the sub (the called sub is the object's entry
// prefix followed by it) and its trigger tags, one RtdbTagVar each with the
// TagRef of the tag (kind byte 1) and a trigger id.  The tag events of one
// object form its TriggerGroupList.  Trigger ids are unique within one list
// and taken from 2301..2349; they are stored, and they are the attribute
// numbers under which the object's trigger tag names are read and replaced.
//
// Stored forms:
//   - binary record in drawing files (the second record of a scripted
//     object's class data): u16 group count, then per group u16 name length
//     n (the name and its NUL; at least 1), n bytes, u16 trigger count m and
//     m x 56 bytes (the 54-byte TagRef, u16 trigger id);
//   - the TAG_SUBS section of interchange files:
//         SCV_BEGIN TAG_SUBS
//         name "<sub>"                    one line per tag event
//         SCV_BEGIN TRIGGERS              only when the event has triggers
//         name "<tag>" id <n>             one line per trigger
//         SCV_END TRIGGERS
//         SCV_END TAG_SUBS
//     written only when the list holds a tag event; on reading the markers
//     are compared without case, the old "TAG_SUBS BEGIN" / "TRIGGERS BEGIN"
//     ... "END" forms are read too, and the id is optional;
//   - report lines of the documentation report.
//
// Imported trigger ids are made sound: a trigger without an id, with an id
// outside 2301..2350 or with one already used in the list gets the next free
// id; when none is free the import fails (an object with ids that collide
// could not be saved any more).
//
// Failures raise the library exception, code -3:
//   gro_badfile ("")          a short read or write, a name length below 1
//   gro_badimpfile (path)     a TAG_SUBS or TRIGGERS line that breaks the
//                             grammar, an early end of a TAG_SUBS section,
//                             a trigger for which no id is free
//   UNEXPECTED_END_OF_IMPORT_F  (the main catalogue's text) an early end of
//                             a TRIGGERS block
// A group whose binary record fails is not appended; a failed import keeps
// the groups and triggers read so far.
#pragma once

#include <cstdint>

#include "base/ufile.h"
#include "base/ulist.h"
#include "base/ustring.h"
#include "script/scr_tagvar.h"

struct GfsFile;
struct ObjRecord;
class ScrLineOutput;
class ScrSubLines;
class TriggerGroupList;

enum {
    SCR_TRIGGER_ID_FIRST = 2301,  // first trigger id
    SCR_TRIGGER_ID_LAST = 2349,   // last id handed out
    SCR_TRIGGER_ATTR_LAST = 2350, // last id accepted as a trigger attribute
    SCR_TRIGGER_RECORD_SIZE = 56, // bytes of one stored trigger
};

class TriggerGroup : public uObject {
public:
    // An event of that sub name (null: empty) without triggers.
    explicit TriggerGroup(const char* sub_name = nullptr);
    // A copy of the name and clones of the triggers.
    TriggerGroup(const TriggerGroup& src);
    ~TriggerGroup() override = default;

    // A new group copied as above (slot 1).
    uObject* clone() const override;

    // The trigger with that id, or null.
    RtdbTagVar* find_by_id(int16_t id) const;
    // A zeroed TagRef with the first 48 characters of the tag name, the kind
    // byte in its last byte and the TagId when given (else 0); then
    // add_trigger_ref.  Returns the new trigger.
    RtdbTagVar* add_trigger(const char* tag_name, int16_t id, uint8_t kind, const TagId* tag_id = nullptr);
    // A new variable from the record (looked up only in the run-time
    // program) with that id, appended.  Returns it.
    RtdbTagVar* add_trigger_ref(const TagRef& ref, int16_t id);

    // The group record (see the head of this file).  Reading empties the
    // name and the triggers first.
    void read_binary(GfsFile* f);
    void write_binary(GfsFile* f) const;
    // The name line, then the TRIGGERS block when there are triggers.
    void export_text(ScrLineOutput& out) const;
    // Empties the triggers, then reads the TRIGGERS block that may follow
    // the name line; a first line that opens none is pushed back.  owner is
    // the list this group belongs to (for the ids; null: a trigger without
    // a sound id fails).
    void import_text(uTextFile& reader, const TriggerGroupList* owner);
    // tsr_evttocline (name, line) or tsr_evttoc (name) when lines gives -1,
    // then tsr_triggeredby and the tag names separated by ", " when there
    // are triggers; one line through report.
    void write_report(const ScrSubLines& lines, ScrLineOutput& report) const;

    // ---- run time (script/scr_rtevents.cpp) ----
    // host_tag_subscribe_trigger (context, obj, a copy of the trigger's
    // TagRef, index, 1) for each trigger in order.
    void watch_tags(void* context, ObjRecord* obj, int16_t index) const;
    // A notification of the changed tag: a TagEvent of this group's sub
    // for the ScriptObject of obj (the TSO; none raises -6 gro_notsobj)
    // with a copy of the trigger whose TagId is tag (none: no tag listed),
    // handed to ScriptObject::post_event.
    void on_tag_change(void* context, ObjRecord* obj, TagId tag) const;

    uString sub_name;     // the tag event's sub name as the user gave it
    RtdbTagList triggers; // its trigger tags, each with its trigger id
};

// The tag events of one object (owning; a copy clones the groups).
class TriggerGroupList : public uTList<TriggerGroup> {
public:
    TriggerGroupList() = default;
    TriggerGroupList(const TriggerGroupList& src) : uTList<TriggerGroup>(src) {}
    ~TriggerGroupList() override = default;

    // The list record; reading empties the list first.
    void read_binary(GfsFile* f);
    void write_binary(GfsFile* f) const;
    // The TAG_SUBS section; nothing when the list is empty.
    void export_text(ScrLineOutput& out) const;
    // Empties the list, then reads a TAG_SUBS section from reader (options
    // trimming the lines and skipping blank ones).  A first line that opens
    // no section is pushed back; returns 1 when a section was read, else 0.
    int import_text(uTextFile& reader);
    // Each group's report line; returns the number of groups.
    int write_report(const ScrSubLines& lines, ScrLineOutput& report) const;

    // ---- run time (script/scr_rtevents.cpp) ----
    // The groups numbered from 0 in list order (16 bits): watch_tags of
    // each with its number.
    void watch_all(void* context, ObjRecord* obj) const;
    // The host's notification record: the group index as an i32 at offset
    // 8, the changed tag's TagId at offset 16.  The group at that index
    // handles it (TriggerGroup::on_tag_change); an index outside the list,
    // or a null record, is ignored.
    void on_tag_change(void* context, ObjRecord* obj, const void* notification) const;

    // The first group whose name equals sub_name without case, or null.
    TriggerGroup* find_group(const char* sub_name) const;
    // In the groups named exactly sub_name, the first trigger whose tag name
    // is exactly tag_name; null when none.
    RtdbTagVar* find_trigger(const char* sub_name, const char* tag_name) const;
    // The first trigger with that id in any group, or null.
    RtdbTagVar* find_trigger_by_id(int16_t id) const;
    // The smallest id of 2301..2349 no trigger carries; 0xFFFF when all are
    // taken.
    int next_free_trigger_id() const;
    // The enumeration of every trigger, groups in order: *state is null
    // before the first call; each call returns the next trigger's TagRef
    // and keeps its position in *state.  After the last trigger the state
    // is freed, *state becomes null and the result is null.
    const TagRef* next_trigger_ref(void** state) const;
};
