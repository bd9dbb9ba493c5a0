/*
 * Keeps groups of tag triggers, each group under the name of a script sub, and moves them between
 * memory, a binary file, a text section and a report. The list handles the count or the section
 * markers and passes the content of a group to TriggerGroup. Text import checks trigger ids
 * against the whole list and replaces unusable ones, while binary import takes them as stored.
 * Lookups by name or id and next_trigger_ref walk the groups in list order.
 */
#include "script/scr_tagevents.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/msg.h"
#include "base/uexception.h"
#include "script/scr_engine.h"
#include "script/scr_guisubs.h"
#include "script/scr_source.h"

namespace {

[[noreturn]] void bad_import(const uTextFile& reader) {
    uRaiseKey(-3, "gro_badimpfile", reader.path());
}

// Reads the next line; at the end of the file fail() is called.
template <class F> uString next_line(uTextFile& reader, F fail) {
    if (reader.eof() != 0) {
        fail();
    }
    uString line = reader.read_line();
    if (line.is_empty() != 0 && reader.eof() != 0) {
        fail();
    }
    return line;
}

// The trigger record: the 54 bytes of the reference and the u16 id.
void write_trigger(GfsFile* f, const RtdbTagVar& t) {
    // TriggerGroup::read_binary reads these two fields in the same order, so both places must
    // change together.
    scr_gfs_write(f, t.reference().bytes, TAGREF_SIZE);
    scr_gfs_write_u16(f, static_cast<uint16_t>(t.trigger_id()));
}

// The position of the enumeration of next_trigger_ref.
struct TriggerWalk {
    uIterator group;        // the group being walked
    uIterator trigger;      // the trigger last returned
    TriggerGroup* current;  // the group of that trigger
};

int id_is_sound(int id) {
    // The upper bound is SCR_TRIGGER_ATTR_LAST, not the SCR_TRIGGER_ID_LAST at which
    // next_free_trigger_id stops. The test for acceptable ids and the search for a free one thus
    // use separate limits.
    return id >= SCR_TRIGGER_ID_FIRST && id <= SCR_TRIGGER_ATTR_LAST ? 1 : 0;
}

} // namespace

// ---- TriggerGroup -----------------------------------------------------------------------------

TriggerGroup::TriggerGroup(const char* name) : sub_name(name) {}

TriggerGroup::TriggerGroup(const TriggerGroup& src)
    : uObject(src), sub_name(src.sub_name), triggers(src.triggers) {}

uObject* TriggerGroup::clone() const {
    return uNew<TriggerGroup>(*this);
}

RtdbTagVar* TriggerGroup::find_by_id(int16_t id) const {
    return triggers.find_by_id(id);
}

RtdbTagVar* TriggerGroup::add_trigger(const char* tag_name, int16_t id, uint8_t kind, const TagId* tag_id) {
    TagRef ref;
    // Zeroing comes first, so a short name is followed by zero bytes, and a null tag_name or
    // tag_id leaves its part of the reference zero.
    std::memset(ref.bytes, 0, sizeof ref.bytes);
    if (tag_name != nullptr) {
        std::size_t n = std::strlen(tag_name);
        // A longer name is cut silently to SCR_TAGVAR_NAME_MAX bytes.
        if (n > SCR_TAGVAR_NAME_MAX) {
            n = SCR_TAGVAR_NAME_MAX;
        }
        std::memcpy(ref.bytes + TAGREF_TEXT_OFFSET, tag_name, n);
    }
    ref.bytes[TAGREF_KIND_OFFSET] = kind;
    if (tag_id != nullptr) {
        tagref_set_id(&ref, *tag_id);
    }
    return add_trigger_ref(ref, id);
}

// Appends without looking for a duplicate id; import_text does that check before it calls. The
// returned trigger is the one in the list, not a copy.
RtdbTagVar* TriggerGroup::add_trigger_ref(const TagRef& ref, int16_t id) {
    RtdbTagVar* v = uNew<RtdbTagVar>(ref);
    v->set_trigger_id(id);
    triggers.append(v);
    return v;
}

void TriggerGroup::read_binary(GfsFile* f) {
    triggers.clear();
    sub_name = "";
    int16_t n = static_cast<int16_t>(scr_gfs_read_u16(f));
    // The stored length includes the terminating NUL, so even an empty name has length 1. Lengths
    // of 0x8000 and more turn negative in the cast and are refused here too.
    if (n < 1) {
        uRaiseKey(-3, "gro_badfile", "");
    }
    uString bytes;
    scr_gfs_read(f, bytes.resize(n), n);
    sub_name = uString(bytes.c_str()); // up to the first NUL
    uint16_t m = scr_gfs_read_u16(f);
    // If a read raises midway, the group keeps the triggers read so far;
    // TriggerGroupList::read_binary then deletes the group.
    for (int i = 0; i < m; i++) {
        TagRef ref;
        scr_gfs_read(f, ref.bytes, TAGREF_SIZE);
        int16_t id = static_cast<int16_t>(scr_gfs_read_u16(f));
        add_trigger_ref(ref, id);
    }
}

void TriggerGroup::write_binary(GfsFile* f) const {
    // The NUL is counted, so the name "abc" is written as length 4 and four bytes.
    int n = sub_name.length() + 1;
    scr_gfs_write_u16(f, static_cast<uint16_t>(n));
    scr_gfs_write(f, sub_name.c_str(), n); // with its NUL
    scr_gfs_write_u16(f, static_cast<uint16_t>(triggers.count()));
    uIterator it;
    for (RtdbTagVar* t = triggers.first(it); t != nullptr; t = triggers.next(it)) {
        write_trigger(f, *t);
    }
}

void TriggerGroup::export_text(ScrLineOutput& out) const {
    uString line;
    line = "name \"";
    line += sub_name;
    line += "\"";
    out.puts(line.c_str());
    // A group without triggers consists of its name line alone. import_text accepts that by
    // pushing back the line it finds instead of a TRIGGERS marker.
    if (triggers.count() == 0) {
        return;
    }
    out.puts("SCV_BEGIN TRIGGERS");
    uIterator it;
    for (RtdbTagVar* t = triggers.first(it); t != nullptr; t = triggers.next(it)) {
        // The kind and tag id of the reference are not part of the text form; import_text creates
        // its triggers with kind 1 and no tag id.
        line.format("name \"%s\" id %d", t->name().c_str(), static_cast<int>(t->trigger_id()));
        out.puts(line.c_str());
    }
    out.puts("SCV_END TRIGGERS");
}

// Reads the triggers of a group whose name line the list has already consumed. owner is the list
// used to check ids and find free ones; without it, ids are checked within this group.
void TriggerGroup::import_text(uTextFile& reader, const TriggerGroupList* owner) {
    triggers.clear();
    uString line = reader.read_line();
    const char* end_line = nullptr;
    if (line.icompare("TRIGGERS BEGIN") == 0) {
        end_line = "END";
    } else if (line.icompare("SCV_BEGIN TRIGGERS") == 0) {
        end_line = "SCV_END TRIGGERS";
    } else {
        // The line belongs to whatever follows, such as the next group's name or the end of the
        // list, so it goes back to the reader.
        reader.unread_line(line);
        return;
    }
    auto early_end = [] { uException::raise(-3, "%s", msg_lookup("UNEXPECTED_END_OF_IMPORT_F")); };
    for (;;) {
        line = next_line(reader, early_end);
        if (line.icompare(end_line) == 0) {
            return;
        }
        uStringList tokens;
        scr_split_section_line(line, tokens);
        if (tokens.count() < 2 || tokens.at(0)->icompare("name") != 0 || tokens.at(1)->c_str()[0] == 0) {
            bad_import(reader); // a name is the text before a zero byte: it must not be empty
        }
        // -1 stands for a line without an id.
        int id = -1;
        // The id is optional, but once a third token is present it must be "id" followed by a
        // value.
        if (tokens.count() >= 3) {
            if (tokens.at(2)->icompare("id") != 0 || tokens.count() < 4) {
                bad_import(reader);
            }
            id = static_cast<int16_t>(std::atol(tokens.at(3)->c_str()));
        }
        // A missing, out-of-range or already used id gets the next free one.
        if (id_is_sound(id) == 0 || (owner != nullptr && owner->find_trigger_by_id(static_cast<int16_t>(id)) != nullptr) ||
            (owner == nullptr && find_by_id(static_cast<int16_t>(id)) != nullptr)) {
            // Free ids are searched across the owning list, so without an owner a bad id cannot be
            // replaced and the import fails.
            if (owner == nullptr) {
                bad_import(reader);
            }
            // The id chosen here may be one that a later line names itself; that line then finds
            // it taken and gets a new id in turn.
            id = owner->next_free_trigger_id();
            if (id == 0xFFFF) {
                bad_import(reader);
            }
        }
        add_trigger(tokens.at(1)->c_str(), static_cast<int16_t>(id), 1);
    }
}

void TriggerGroup::write_report(const ScrSubLines& lines, ScrLineOutput& report) const {
    char head[1200];
    // A result of -1 means that the sub has no known line, and the message form without a line
    // number is used.
    int at = lines.sub_line(sub_name.c_str());
    if (at == -1) {
        scr_format_key(head, sizeof head, "tsr_evttoc", "s", sub_name.c_str());
    } else {
        scr_format_key(head, sizeof head, "tsr_evttocline", "sd", sub_name.c_str(), at);
    }
    uString text(head);
    if (triggers.count() > 0) {
        text += uMsgText("tsr_triggeredby");
        uIterator it;
        int i = 0;
        for (RtdbTagVar* t = triggers.first(it); t != nullptr; t = triggers.next(it), i++) {
            // The separator goes in front of all names but the first, giving "A, B, C" on a single
            // report line.
            if (i > 0) {
                text += ", ";
            }
            text += t->name();
        }
    }
    report.puts(text.c_str());
}

// ---- TriggerGroupList -------------------------------------------------------------------------

void TriggerGroupList::read_binary(GfsFile* f) {
    clear();
    uint16_t n = scr_gfs_read_u16(f);
    for (int i = 0; i < n; i++) {
        TriggerGroup* g = uNew<TriggerGroup>();
        try {
            g->read_binary(f);
        } catch (...) {
            // The group is not in the list yet, so it has to be deleted here. Groups read before
            // it stay in the list when the exception goes on.
            delete g;
            throw;
        }
        append(g);
    }
}

void TriggerGroupList::write_binary(GfsFile* f) const {
    scr_gfs_write_u16(f, static_cast<uint16_t>(count()));
    uIterator it;
    for (TriggerGroup* g = first(it); g != nullptr; g = next(it)) {
        g->write_binary(f);
    }
}

void TriggerGroupList::export_text(ScrLineOutput& out) const {
    // An empty list writes no section at all, and import_text then returns 0 for it.
    if (count() == 0) {
        return;
    }
    out.puts("SCV_BEGIN TAG_SUBS");
    uIterator it;
    for (TriggerGroup* g = first(it); g != nullptr; g = next(it)) {
        g->export_text(out);
    }
    out.puts("SCV_END TAG_SUBS");
}

// Returns 1 once the end marker is reached, even if the section held no groups. When the section
// is absent it returns 0 and the line is pushed back, but the old groups are gone by then.
int TriggerGroupList::import_text(uTextFile& reader) {
    clear();
    uString line = reader.read_line();
    const char* end_line = nullptr;
    if (line.icompare("TAG_SUBS BEGIN") == 0) {
        end_line = "END";
    } else if (line.icompare("SCV_BEGIN TAG_SUBS") == 0) {
        end_line = "SCV_END TAG_SUBS";
    } else {
        reader.unread_line(line);
        return 0;
    }
    for (;;) {
        line = next_line(reader, [&reader] { bad_import(reader); });
        if (line.icompare(end_line) == 0) {
            return 1;
        }
        uStringList tokens;
        scr_split_section_line(line, tokens);
        if (tokens.count() < 2 || tokens.at(0)->icompare("name") != 0 || tokens.at(1)->c_str()[0] == 0) {
            bad_import(reader); // a name is the text before a zero byte: it must not be empty
        }
        TriggerGroup* g = uNew<TriggerGroup>(tokens.at(1)->c_str());
        // The group joins the list before its triggers are read, so the id checks made through the
        // owner also see the triggers this group has gained so far. Appending afterwards would let
        // ids repeat within a group.
        append(g);
        g->import_text(reader, this);
    }
}

int TriggerGroupList::write_report(const ScrSubLines& lines, ScrLineOutput& report) const {
    uIterator it;
    for (TriggerGroup* g = first(it); g != nullptr; g = next(it)) {
        g->write_report(lines, report);
    }
    // The result is the number of groups.
    return count();
}

TriggerGroup* TriggerGroupList::find_group(const char* sub_name) const {
    uIterator it;
    for (TriggerGroup* g = first(it); g != nullptr; g = next(it)) {
        // This comparison ignores case, while find_trigger compares the sub name exactly. A null
        // name matches no group.
        if (sub_name != nullptr && strcasecmp(g->sub_name.c_str(), sub_name) == 0) {
            return g;
        }
    }
    return nullptr;
}

RtdbTagVar* TriggerGroupList::find_trigger(const char* sub_name, const char* tag_name) const {
    uIterator it;
    for (TriggerGroup* g = first(it); g != nullptr; g = next(it)) {
        if (g->sub_name.compare(sub_name) != 0) {
            continue;
        }
        // The search goes on after a miss, so a second group with the same sub name is looked at
        // as well.
        RtdbTagVar* t = g->triggers.find_by_name(tag_name);
        if (t != nullptr) {
            return t;
        }
    }
    return nullptr;
}

RtdbTagVar* TriggerGroupList::find_trigger_by_id(int16_t id) const {
    uIterator it;
    for (TriggerGroup* g = first(it); g != nullptr; g = next(it)) {
        RtdbTagVar* t = g->find_by_id(id);
        if (t != nullptr) {
            return t;
        }
    }
    return nullptr;
}

int TriggerGroupList::next_free_trigger_id() const {
    // Returns the lowest unused id, so ids of removed triggers are given out again. The value
    // 0xFFFF means that the range is full, and callers must test for it.
    for (int id = SCR_TRIGGER_ID_FIRST; id <= SCR_TRIGGER_ID_LAST; id++) {
        if (find_trigger_by_id(static_cast<int16_t>(id)) == nullptr) {
            return id;
        }
    }
    return 0xFFFF;
}

const TagRef* TriggerGroupList::next_trigger_ref(void** state) const {
    // The caller starts with a null *state and passes it back unchanged on later calls. The walk
    // is freed when the end is reached, so the enumeration has to be carried through until it
    // returns null.
    TriggerWalk* w = static_cast<TriggerWalk*>(*state);
    RtdbTagVar* t = nullptr;
    if (w == nullptr) {
        w = uNew<TriggerWalk>();
        w->current = first(w->group);
        if (w->current != nullptr) {
            t = w->current->triggers.first(w->trigger);
        }
    } else {
        // The current group cannot be null here, because a state is handed back only together with
        // a trigger that was found.
        t = w->current->triggers.next(w->trigger);
    }
    // Moves past groups without triggers. With groups of 0, 2 and 0 triggers, the first call skips
    // to the second group, and the third call runs past the last group and ends the walk.
    while (t == nullptr && w->current != nullptr) {
        w->current = next(w->group);
        if (w->current != nullptr) {
            t = w->current->triggers.first(w->trigger);
        }
    }
    if (t == nullptr) {
        delete w;
        *state = nullptr;
        return nullptr;
    }
    *state = w;
    return &t->reference();
}
