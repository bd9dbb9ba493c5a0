// scr_xref: the tag cross-reference rows of scripted objects (see scr_xref.h).
#include "script/scr_xref.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "anim/animtag.h"
#include "base/uexception.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/tagdb.h"
#include "script/scr_engine.h"
#include "script/scr_object.h"

// Turns the tag uses of a scripted object into cross-reference rows and adds or removes them. One
// walk serves both directions: it fills a row with the values shared by the whole object, changes
// tag, column and sub-row for each use, and hands the row to the chosen row operation. That
// operation normalises the texts and then queues the row or goes to the table, depending on
// anim_xref_queueing at that moment. A removal finds what an addition wrote as long as the
// script's data stay the same in between.
const char* const SCR_XREF_CT = "scrivane";
const char* const SCR_XREF_TASK = "GRAPH";
const char* const SCR_XREF_LIBRARY = "LIBRARY";

namespace {

const char* text(const char* s) {
    return s != nullptr ? s : "";
}

// Copies at most max characters of s into out (max + 1 bytes), upper case.
void upper_copy(char* out, int max, const char* s) {
    int n = 0;
    // A null s becomes "" first, so the result is then just the terminator. With max 16,
    // "pump_station_overview" ends up as "PUMP_STATION_OVE".
    for (s = text(s); n < max && s[n] != 0; n++) {
        // The cast keeps bytes above 127 from reaching toupper as negative values, for which its
        // behaviour is undefined.
        out[n] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[n])));
    }
    out[n] = 0;
}

[[noreturn]] void missing_ct() {
    uRaiseKey(-1, "gro_efindlogictd", nullptr);
}

// The texts of a row as both ways write them.
struct RowTexts {
    char table[SCR_XREF_TABLE_MAX + 1]; // drawing name, cut, upper case
    char ct[17];                        // CT name, upper case
    char column[17];                    // column, upper case
    char domain[17];                    // domain, upper case
};

void fill_texts(RowTexts& t, const ScrXrefRow& row) {
    upper_copy(t.table, SCR_XREF_TABLE_MAX, row.table);
    upper_copy(t.ct, 16, row.ct);
    upper_copy(t.column, 16, row.column);
    upper_copy(t.domain, 16, row.domain);
}

// Raises gro_exrefrow with the tag, followed by the table's message when
// the table refused the row (from_table set).
[[noreturn]] void row_failed(const ScrXrefRow& row, int from_table) {
    char message[600];
    scr_format_key(message, sizeof message, "gro_exrefrow", "s", text(row.tag));
    if (from_table == 0) {
        uException::raise(-1, "%s", message);
    }
    uException::raise(-1, "%s: %s", message, cdb_error_text(tagdb_table(TAGDB_XREF)));
}

// The rows of one scripted object, added or removed.
void update_rows(ObjRecord* tso, int library, int add) {
    TableDesc* ct = anim_find_ct(anim_task, SCR_XREF_CT);
    FieldDesc* tagvar = anim_find_field(ct, SCR_XREF_TAGVAR_FIELD);
    if (ct == nullptr || tagvar == nullptr) {
        missing_ct();
    }
    ScriptObject* s = scr_get_script_object(tso);
    ScrXrefRow row{};
    row.ct = ct->name;
    row.table = s->drawing_name();
    row.object = library != 0 ? SCR_XREF_LIBRARY : s->object_name();
    row.domain = s->domain();
    // Chosen once here, so the two loops below build identical rows for an addition and a removal.
    void (*apply)(const ScrXrefRow&) = add != 0 ? scr_xref_add_row : scr_xref_remove_row;
    uIterator groups;
    for (TriggerGroup* g = s->tag_events.first(groups); g != nullptr; g = s->tag_events.next(groups)) {
        uIterator it;
        for (RtdbTagVar* v = g->triggers.first(it); v != nullptr; v = g->triggers.next(it)) {
            FieldDesc* f = anim_find_field(ct, v->trigger_id());
            if (f == nullptr) {
                missing_ct();
            }
            // The row borrows this string's buffer, so name has to live until apply has returned.
            uString name = v->name();
            row.tag = name.c_str();
            row.column = f->name;
            row.sub_row = "";
            apply(row);
        }
    }
    // Positions count from 1 over the whole tag list, including tags whose addition is skipped: if
    // the second of three names holds "{", the rows added are "1" and "3".
    int position = 1;
    uIterator it;
    for (RtdbTagVar* v = s->tags.first(it); v != nullptr; v = s->tags.next(it), position++) {
        uString name = v->name();
        char sub[16];
        std::snprintf(sub, sizeof sub, "%d", position);
        row.tag = name.c_str();
        row.column = tagvar->name;
        row.sub_row = sub;
        apply(row);
    }
}

} // namespace

void scr_xref_add_row(const ScrXrefRow& row) {
    if (std::strchr(text(row.tag), '{') != nullptr) {
        return;
    }
    RowTexts t;
    fill_texts(t, row);
    int r;
    if (anim_xref_queueing != 0) {
        r = animtag_queue_xref_add(text(row.tag), t.column, t.ct, t.table, text(row.object),
                                   text(row.sub_row), t.domain, SCR_XREF_TASK);
    } else {
        // Here the task comes before the domain, while the queue call above takes the domain
        // first; swapping them would still compile, as both are strings.
        r = tagdb_add_xref(nullptr, text(row.tag), t.column, t.ct, t.table, text(row.object),
                           text(row.sub_row), SCR_XREF_TASK, t.domain);
    }
    if (r != 0) {
        row_failed(row, anim_xref_queueing == 0 ? 1 : 0);
    }
}

void scr_xref_remove_row(const ScrXrefRow& row) {
    RowTexts t;
    fill_texts(t, row);
    if (anim_xref_queueing != 0) {
        if (animtag_queue_xref_delete(text(row.tag), t.column, t.ct, t.table, text(row.object),
                                      text(row.sub_row), t.domain, SCR_XREF_TASK) != 0) {
            row_failed(row, 0);
        }
        return;
    }
    if (tagdb_delete_xref(nullptr, text(row.tag), t.column, t.ct, t.table, text(row.object),
                          text(row.sub_row), t.domain) == 0) {
        return;
    }
    // A row that is not there is what the removal wants; a locked or
    // unwritable table is not.
    TableDesc* xt = tagdb_table(TAGDB_XREF);
    // Without an open table ecm tells nothing about this row, so that case counts as a failure
    // too.
    if (xt == nullptr || xt->open == nullptr || xt->ecm != ECM_NOTFND) {
        row_failed(row, 1);
    }
}

void scr_add_tag_xrefs(ObjRecord* tso, int library) {
    update_rows(tso, library, 1);
}

void scr_remove_tag_xrefs(ObjRecord* tso, int library) {
    update_rows(tso, library, 0);
}

int scr_update_tag_xrefs(ObjRecord* tso, int add) {
    uException::reset();
    // Turns a raise from the walk into the return value, so no exception leaves through this
    // entry.
    try {
        update_rows(tso, 0, add);
    } catch (...) {
        uException::check();
        return -1;
    }
    return 0;
}
