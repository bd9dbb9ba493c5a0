// sp_load: loading SP records from the configuration tables and saving
// them back, with the cross-references and structure members in step.
#include "anim/sp.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "anim/anim_db.h"
#include "anim/anim_int.h"
#include "anim/sp_int.h"
#include "base/fmt.h"
#include "base/key.h"
#include "base/mem.h"
#include "base/msg.h"
#include "base/tagname.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/tagdb.h"

namespace {

const char* caption_of(const TableDesc* t) {
    return t && t->title ? t->title : "";
}

void box(const TableDesc* caption_ct, const char* key, const char* a1 = nullptr,
         const char* a2 = nullptr) {
    char text[512];
    sp_format(text, sizeof text, key, a1, a2);
    sp_error_box(caption_of(caption_ct), text);
}

void db_error(const TableDesc* t) {
    box(t, "SPE_DBERR");
}

TableDesc* xref_table() {
    return tagdb_table(TAGDB_XREF);
}

bool is_multi(const TableDesc* t) {
    return (t->flags & TD_ID_10) != 0;
}

bool is_relate_keyed(const TableDesc* t) {
    return (t->flags & TD_ID_20) != 0;
}

FieldDesc* ptag_field(const TableDesc* t) {
    for (FieldDesc* f = t->fields; f; f = f->next)
        if (f->type == ct_ptag)
            return f;
    return nullptr;
}

FieldDesc* first_related_field(const TableDesc* t) {
    for (FieldDesc* f = t->fields; f; f = f->next)
        if (f->relations)
            return f;
    return nullptr;
}

bool same_text(const char* stored, const char* given) {
    return tagdb_text_cmp(stored ? stored : "", given ? given : "") == 0;
}

bool same_nocase(const char* a, const char* b) {
    std::string x = a ? a : "", y = b ? b : "";
    while (!x.empty() && x.back() == ' ')
        x.pop_back();
    while (!y.empty() && y.back() == ' ')
        y.pop_back();
    return strcasecmp(x.c_str(), y.c_str()) == 0;
}

// Splits a tag text into its name (without subscripts) and subscripts;
// -1 when it does not parse as a tag name.
int split_tag(const char* text, std::string* name, std::string* subs) {
    TagNameRec rec;
    tagname_clear(&rec);
    if (!text || tagname_parse(&rec, text) != TAGNAME_OK)
        return -1;
    char buf[TAGNAME_TEXT_MAX + 1] = {};
    tagname_format(&rec, TAGNAME_MASK_KEY, buf, sizeof buf - 1);
    *name = buf;
    *subs = rec.subscripts;
    return 0;
}

void unlock_both(TableDesc* xref, TableDesc* t) {
    cdb_unlock(t);
    cdb_unlock(xref);
}

// Locks the cross-reference table, then the CT; a box and -1 on failure
// (nothing stays locked).
int lock_both(TableDesc* t) {
    TableDesc* xref = xref_table();
    if (!xref || !xref->open || cdb_lock(xref) != 0) {
        db_error(xref);
        return -1;
    }
    if (cdb_lock(t) != 0) {
        cdb_unlock(xref);
        db_error(t);
        return -1;
    }
    return 0;
}

// Reads the current row into the buffers and reloads its key; 0, 1 when
// the row carries the delete mark (a cross-reference left behind), -1.
int read_row(TableDesc* t) {
    if (cdb_read_record(t) != 0)
        return -1;
    if (t->ecm == ECM_DELETED)
        return 1;
    return cdb_load_key(t) == 0 ? 0 : -1;
}

// The record number texts of the rows of a tag element in the CT reached
// through cross-references in the ct_ptag column (in walk order, once each).
int xref_rows(TableDesc* t, const char* name, const char* subs, std::vector<std::string>* rows) {
    FieldDesc* ptag = ptag_field(t);
    XrefRecord x;
    int r = tagdb_first_xref(name, subs, t->name, &x);
    for (; r == 0; r = tagdb_next_xref(name, subs, t->name, &x)) {
        if (!same_nocase(x.domain, anim_xref_domain) || !same_nocase(x.column, ptag->name))
            continue;
        bool known = false;
        for (const std::string& s : *rows)
            known = known || s == x.recid;
        if (!known)
            rows->emplace_back(x.recid);
    }
    return r == -1 ? -1 : 0;
}

// Opens a write bracket on the cross-reference table, then one on t.  0, or
// -1 after the error box with neither left open.
int begin_writes(TableDesc* t, TableDesc* xref) {
    if (cdb_begin_write(xref) != 0) {
        db_error(xref);
        return -1;
    }
    if (cdb_begin_write(t) != 0) {
        cdb_cancel_write(xref);
        db_error(t);
        return -1;
    }
    return 0;
}

// Ends the brackets begin_writes opened: with rc 0 commits t, then the
// cross-reference table, and gives 0; with another rc, or when a commit
// fails, every bracket still open is cancelled and -1 comes after the error
// box.  A failed cdb_end_write has cancelled its own bracket already.
int end_writes(TableDesc* t, TableDesc* xref, int rc) {
    if (rc != 0) {
        cdb_cancel_write(t);
        cdb_cancel_write(xref);
        db_error(t);
        return -1;
    }
    if (cdb_end_write(t) != 0) {
        cdb_cancel_write(xref);
        db_error(t);
        return -1;
    }
    if (cdb_end_write(xref) != 0) {
        db_error(xref);
        return -1;
    }
    return 0;
}

// Inside open brackets: deletes the rows of the tag element the
// cross-references lead to, with their cross-references.  0 or -1.
int delete_element_in_bracket(TableDesc* t, const char* name, const char* subs) {
    // The rows are gathered first, so deleting their cross-references does
    // not disturb the walk.
    std::vector<std::string> rows;
    int rc = xref_rows(t, name, subs, &rows);
    for (size_t i = 0; rc == 0 && i < rows.size(); ++i) {
        int read = cdb_goto(t, rows[i].c_str()) == 0 ? read_row(t) : -1;
        if (read == 1)
            continue;
        if (read != 0 || cdb_save_keys(t, nullptr, nullptr) != 0 ||
            tagdb_sync_row_xrefs(t, 0, nullptr) != 0 || cdb_delete(t) != 0)
            rc = -1;
    }
    return rc;
}

// The highest sequence number stored under the current domain and key
// values (0 for none); -1 on failure.
int highest_seq(TableDesc* t, int32_t* out) {
    int r = cdb_last_seq(t, out);
    if (r == ECM_NOTFND) {
        *out = 0;
        return 0;
    }
    return r == 0 ? 0 : -1;
}

// Copies the record's key and domain edit texts into the CT's buffers and
// keeps the key values.
void put_keys(SpRecord* rec) {
    TableDesc* t = rec->table;
    for (SpValue* v = rec->values; v; v = v->next) {
        if (v->key && v->key->value)
            sp_copy_cut(v->key->value, v->edit, v->key->width);
        else if (v->domain && v->domain->value)
            sp_copy_cut(v->domain->value, v->edit, v->domain->width);
    }
    cdb_save_keys(t, nullptr, nullptr);
}

void put_fields(SpRecord* rec) {
    for (SpValue* v = rec->values; v; v = v->next)
        if (v->field && v->field->value && anim_is_stored(v->field))
            sp_copy_cut(v->field->value, v->edit, v->field->width);
}

bool type_allowed(const FieldDesc* f, const char* type) {
    if (!f->keys)
        return true;
    for (const KeyValue* k = f->keys; k; k = k->next)
        if (same_nocase(k->text, type) || same_nocase(k->name, type))
            return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Opening and loading

int sp_open_ct(TableDesc* table) {
    if (!table)
        return -1;
    if (table->open)
        return 0;
    char app[512];
    return tagdb_open_table(anim_app_dir(app, sizeof app), table, 1) == 0 ? 0 : -1;
}

int sp_fill_from_row(SpRecord* rec) {
    if (!rec)
        return -1;
    TableDesc* t = rec->table;
    for (SpValue* v = rec->values; v; v = v->next) {
        const char* text = nullptr;
        int width = 0;
        if (v->field && v->field->value) {
            text = v->field->value;
            width = v->field->width;
        } else if (v->key && v->key->value) {
            text = v->key->value;
            width = v->key->width;
            if (!v->saved_key) {
                v->saved_key = static_cast<char*>(gobj_mem_alloc((size_t)width + 1));
                if (!v->saved_key)
                    return -1;
            }
            sp_copy_cut(v->saved_key, text, width);
            cdb_rtrim(v->saved_key);
        } else if (v->domain && v->domain->value) {
            text = v->domain->value;
            width = v->domain->width;
        }
        if (!text)
            continue;
        sp_copy_cut(v->committed, text, width);
        sp_copy_cut(v->edit, text, width);
        cdb_rtrim(v->committed);
        cdb_rtrim(v->edit);
    }
    rec->flags |= SP_LOADED;

    // A structure member's constant is shown instead of the member's name.
    FieldDesc* ptag = ptag_field(t);
    std::string name, subs;
    if (!ptag || !ptag->value || split_tag(ptag->value, &name, &subs) != 0)
        return 0;
    TagRecord tag{};
    if (tagdb_read_tag(nullptr, name.c_str(), &tag) != 0 || std::strchr(tag.flags, 'M'))
        return 0;
    for (SpValue* v = rec->values; v; v = v->next) {
        FieldDesc* f = v->field;
        if (!f || f->type != ct_tagnum || !f->structag || !f->structag->second)
            continue;
        if (v->edit[0] >= '0' && v->edit[0] <= '9')
            continue;
        std::string vname, vsubs;
        if (split_tag(v->edit, &vname, &vsubs) != 0)
            continue;
        std::string member = name + "." + f->structag->second;
        if (strcasecmp(vname.c_str(), member.c_str()) != 0)
            continue;
        TagRecord m{};
        if (tagdb_read_tag(nullptr, member.c_str(), &m) != 0)
            continue;
        if (std::strcmp(m.dimen, tag.dimen) != 0 || std::strchr(m.flags, 'S'))
            continue;
        sp_copy_cut(v->committed, m.def, f->width);
        sp_copy_cut(v->edit, m.def, f->width);
    }
    return 0;
}

SpRecord* sp_load_element_records(TableDesc* t, const char* tag, const char* subscripts) {
    if (!t || !tag)
        return nullptr;
    const char* subs = subscripts ? subscripts : "";
    if (!t->elem_records && !sp_new_record_array(t, tag))
        return nullptr;
    int index = 0;
    if (*subs) {
        index = sp_element_index(t, subs);
        if (index < 0) {
            box(t, "SPE_INVTAG", subs, tag);
            return nullptr;
        }
    }
    if (SpRecord* first = sp_element_first(t, index))
        return first->flags & SP_DELETED ? nullptr : first;
    if (sp_open_ct(t) != 0) {
        db_error(t);
        return nullptr;
    }
    FieldDesc* ptag = ptag_field(t);
    if (!ptag) {
        box(t, "SPE_INVCT");
        return nullptr;
    }
    std::string name, tag_subs;
    if (split_tag(tag, &name, &tag_subs) != 0)
        name = tag;
    if (lock_both(t) != 0)
        return nullptr;
    TableDesc* xref = xref_table();
    std::vector<std::string> rows;
    if (xref_rows(t, name.c_str(), subs, &rows) != 0) {
        unlock_both(xref, t);
        db_error(xref);
        return nullptr;
    }
    for (const std::string& recno : rows) {
        int read = cdb_goto(t, recno.c_str()) == 0 ? read_row(t) : -1;
        if (read == 1)
            continue; // the row is gone
        if (read != 0) {
            unlock_both(xref, t);
            db_error(t);
            return nullptr;
        }
        // The row must name this tag element: another tag's row reached
        // through a stale cross-reference is not edited as this one's.
        std::string row_name, row_subs;
        if (split_tag(ptag->value, &row_name, &row_subs) != 0 ||
            strcasecmp(row_name.c_str(), name.c_str()) != 0 || row_subs != subs) {
            unlock_both(xref, t);
            box(t, "SPE_INVXREF", tag, t->name);
            return nullptr;
        }
        SpRecord* rec = sp_new_record(t, name.c_str(), subs, 0);
        if (!rec || sp_fill_from_row(rec) != 0) {
            if (rec)
                sp_delete_record(rec);
            unlock_both(xref, t);
            box(t, "SPE_MEM");
            return nullptr;
        }
        if (!is_multi(t))
            break;
        rec->flags |= SP_VALIDATED;
    }
    unlock_both(xref, t);
    return sp_element_first(t, index);
}

int sp_load_table_ct(TaskDesc* task, KeyFieldDesc* key) {
    TableDesc* r = key && key->relating_ct ? sp_find_ct(task, key->relating_ct) : nullptr;
    if (!r)
        return -1;
    if (!r->elem_records && !sp_new_record_array(r, nullptr))
        return -1;
    if (r->elem_flags & SP_LOAD_TABLE)
        return 0;
    if (sp_open_ct(r) != 0)
        return -1;
    FieldDesc* link = cdb_find_field(r, key->relating_field ? key->relating_field : "");
    if (!link || cdb_lock(r) != 0)
        return -1;
    int rc = 0;
    for (int m = cdb_first(r); m == 0 && rc == 0; m = cdb_next(r)) {
        if (cdb_read_record(r) != 0) {
            rc = -1;
            break;
        }
        std::string text = link->value ? link->value : "";
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        if (r->domain && !same_nocase(r->domain->value, anim_xref_domain))
            continue;
        bool known = false;
        for (SpRecord* rec = sp_element_first(r, 0); rec && !known; rec = rec->next) {
            SpValue* v = sp_find_value(rec, nullptr, link->name);
            if (!v) {
                rc = -1;
                break;
            }
            known = text == v->edit;
        }
        if (rc != 0 || known)
            continue;
        SpRecord* rec = sp_new_record(r, nullptr, "", 0);
        if (!rec || sp_fill_from_row(rec) != 0)
            rc = -1;
    }
    if (rc == 0)
        r->elem_flags |= SP_LOAD_TABLE;
    cdb_unlock(r);
    return rc;
}

int sp_load_value_list_cts(TableDesc* t) {
    if (!t)
        return -1;
    for (FieldDesc* f = t->fields; f; f = f->next) {
        if (!f->validlist)
            continue;
        TableDesc* list = sp_find_ct(t->task, f->validlist->first);
        if (!list)
            return -1;
        if (list->elem_records)
            continue; // loaded once; the other lists are still loaded
        if (!sp_new_record_array(list, nullptr) || sp_open_ct(list) != 0 || cdb_lock(list) != 0)
            return -1;
        int rc = 0;
        for (int m = cdb_first(list); m == 0 && rc == 0; m = cdb_next(list)) {
            if (cdb_read_record(list) != 0) {
                rc = -1;
                break;
            }
            if (list->domain && !same_nocase(list->domain->value, anim_xref_domain))
                continue;
            SpRecord* rec = sp_new_record(list, nullptr, "", 0);
            if (!rec || sp_fill_from_row(rec) != 0)
                rc = -1;
        }
        cdb_unlock(list);
        if (rc != 0)
            return -1;
    }
    return 0;
}

SpRecord* sp_load_tag_records(const char* tag, const char* subscripts, TaskDesc* task,
                              ObjRecord* obj) {
    (void)obj;
    if (!task || !tag)
        return nullptr;
    bool placeholder = sp_has_placeholder(tag) != 0;
    if (!placeholder) {
        std::string name, subs;
        if (split_tag(tag, &name, &subs) == 0 && tagdb_is_member_tag(nullptr, name.c_str())) {
            char text[512], caption[256];
            sp_format(text, sizeof text, "SPE_MEMBER", tag, nullptr);
            sp_format(caption, sizeof caption, "SPE_LOADTAG", nullptr, nullptr);
            sp_error_box(caption, text);
            return nullptr;
        }
    }
    TableDesc* main = task->gtitle ? sp_find_ct(task, task->gtitle->first) : nullptr;
    if (!main) {
        box(nullptr, "SPE_INVCT");
        return nullptr;
    }
    if (!sp_new_record_array(main, placeholder ? nullptr : tag))
        return nullptr;
    SpRecord* first = placeholder ? sp_ctobj_records(task, obj)
                                  : sp_load_element_records(main, tag, subscripts);
    for (KeyFieldDesc* k = main->keys; k; k = k->next) {
        TableDesc* related = k->relating_ct ? sp_find_ct(task, k->relating_ct) : nullptr;
        if (placeholder && related &&
            sp_load_ctobj_records(related, obj, k->relating_field) != 0) {
            box(main, "SPE_TABLECT");
            return first;
        }
        if (sp_load_table_ct(task, k) != 0) {
            box(main, "SPE_TABLECT");
            return first;
        }
    }
    if (sp_load_value_list_cts(main) != 0) {
        box(main, "SPE_VLISTCT");
        return first;
    }
    if (placeholder) {
        // Every value list's objects are gathered, not only the last one's.
        for (FieldDesc* f = main->fields; f; f = f->next) {
            TableDesc* list = f->validlist ? sp_find_ct(task, f->validlist->first) : nullptr;
            if (list && sp_load_ctobj_records(list, obj, f->validlist->second) != 0) {
                box(main, "SPE_VLISTCT");
                return first;
            }
        }
    }
    return first;
}

// ---------------------------------------------------------------------------
// Walks of loaded records

SpRecord* sp_find_record_by_value(TableDesc* t, const char* text) {
    if (!t || !text)
        return nullptr;
    for (SpRecord* r = sp_element_first(t, 0); r; r = r->next)
        for (SpValue* v = r->values; v; v = v->next)
            if (v->field && v->field->relations) {
                if (std::strcmp(v->edit, text) == 0)
                    return r;
                break;
            }
    return nullptr;
}

const char* sp_list_first_value(TableDesc* t, const char* field_name) {
    sp_shared_cursor = t ? sp_element_first(t, 0) : nullptr;
    SpValue* v = sp_shared_cursor ? sp_find_value(sp_shared_cursor, field_name, nullptr) : nullptr;
    return v ? v->edit : nullptr;
}

const char* sp_list_next_value(TableDesc* t, const char* field_name) {
    (void)t;
    sp_shared_cursor = sp_shared_cursor ? sp_shared_cursor->next : nullptr;
    SpValue* v = sp_shared_cursor ? sp_find_value(sp_shared_cursor, field_name, nullptr) : nullptr;
    return v ? v->edit : nullptr;
}

SpRecord* sp_related_table_record(const SpRecord* rec) {
    if (!rec)
        return nullptr;
    for (SpValue* v = rec->values; v; v = v->next) {
        if (!v->key)
            continue;
        if (!v->key->relating_ct)
            return nullptr;
        TableDesc* r = sp_find_ct(rec->table->task, v->key->relating_ct);
        for (SpRecord* x = r ? sp_element_first(r, 0) : nullptr; x; x = x->next) {
            SpValue* link = sp_find_value(x, nullptr, v->key->relating_field);
            if (link && std::strcmp(link->edit, v->edit) == 0)
                return x;
        }
        return nullptr;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Positioning

int sp_seek_by_relate_field(SpRecord* rec) {
    TableDesc* t = rec ? rec->table : nullptr;
    FieldDesc* f = t ? first_related_field(t) : nullptr;
    if (!f)
        return -1;
    SpValue* v = sp_find_value(rec, f->id_text ? f->id_text : f->name, nullptr);
    if (!v || cdb_lock(t) != 0)
        return -1;
    int rc = SP_NO_ROW;
    for (int m = cdb_first(t); m == 0; m = cdb_next(t)) {
        if (cdb_read_record(t) != 0) {
            rc = -1;
            break;
        }
        if (same_text(f->value, v->edit)) {
            rc = cdb_load_key(t) == 0 ? 0 : -1;
            if (rc == 0)
                cdb_save_keys(t, nullptr, nullptr);
            break;
        }
    }
    cdb_unlock(t);
    return rc;
}

int sp_seek_by_xref(SpRecord* rec) {
    TableDesc* t = rec ? rec->table : nullptr;
    SpValue* tv = rec ? sp_tag_value(rec) : nullptr;
    FieldDesc* ptag = t ? ptag_field(t) : nullptr;
    if (!tv || !ptag)
        return -1;
    std::string name, subs;
    if (split_tag(tv->edit, &name, &subs) != 0)
        return -1;
    if (lock_both(t) != 0)
        return -1;
    TableDesc* xref = xref_table();
    std::vector<std::string> rows;
    int rc = xref_rows(t, name.c_str(), subs.c_str(), &rows) == 0 ? SP_NO_ROW : -1;
    for (size_t i = 0; rc == SP_NO_ROW && i < rows.size(); ++i) {
        if (cdb_goto(t, rows[i].c_str()) != 0) {
            rc = -1;
            break;
        }
        int read = read_row(t);
        if (read == 1)
            continue; // the row is gone
        if (read != 0) {
            unlock_both(xref, t);
            db_error(t);
            return -1;
        }
        cdb_save_keys(t, nullptr, nullptr);
        rc = 0;
    }
    unlock_both(xref, t);
    return rc;
}

int sp_seek_by_key(SpRecord* rec) {
    TableDesc* t = rec ? rec->table : nullptr;
    if (!t || !t->keys)
        return -1;
    // The row's key as it was loaded (a key being changed still finds it).
    auto loaded = [](const SpValue* v) { return v->saved_key ? v->saved_key : v->edit; };
    if (cdb_lock(t) != 0) {
        db_error(t);
        return -1;
    }
    int rc = SP_NO_ROW;
    for (int m = cdb_first(t); m == 0; m = cdb_next(t)) {
        int read = read_row(t);
        if (read == 1)
            continue;
        if (read != 0) {
            db_error(t);
            rc = -1;
            break;
        }
        bool same = true;
        for (const SpValue* v = rec->values; v && same; v = v->next) {
            if (v->key)
                same = same_nocase(v->key->value, loaded(v));
            else if (v->domain)
                same = same_nocase(v->domain->value, v->edit);
        }
        if (same) {
            cdb_save_keys(t, nullptr, nullptr);
            rc = 0;
            break;
        }
    }
    cdb_unlock(t);
    return rc;
}

namespace {

int seek_row(SpRecord* rec) {
    if (is_relate_keyed(rec->table))
        return sp_seek_by_relate_field(rec);
    // A table CT (rows not bound to a tag) is found by its domain and key.
    return ptag_field(rec->table) ? sp_seek_by_xref(rec) : sp_seek_by_key(rec);
}

} // namespace

// ---------------------------------------------------------------------------
// Structure members

int sp_resolve_structure_members(SpRecord* rec) {
    if (!rec)
        return -1;
    for (SpValue* v = rec->values; v; v = v->next) {
        FieldDesc* f = v->field;
        if (!f || (f->type != ct_tag && f->type != ct_tagnum) || !f->structag ||
            !f->structag->first || !f->structag->second)
            continue;
        SpValue* sv = sp_find_value(rec, nullptr, f->structag->first);
        if (!sv)
            continue;
        TagNameRec parsed;
        tagname_clear(&parsed);
        if (tagname_parse_no_member(&parsed, sv->edit) != TAGNAME_OK)
            return -1;
        char sname[TAGNAME_TEXT_MAX + 1] = {};
        tagname_format(&parsed, TAGNAME_MASK_KEY, sname, sizeof sname - 1);
        TagRecord st{};
        if (tagdb_read_tag(nullptr, sname, &st) != 0 || std::strchr(st.flags, 'M'))
            return -1;
        if (!std::strchr(st.flags, 'S') &&
            tagdb_set_tag_attr(nullptr, TAG_ATTR_FLAGS, sname, "S") != 0) {
            db_error(tagdb_table(TAGDB_OBJECT));
            return -1;
        }
        std::string shortname = std::string(sname) + "." + f->structag->second;
        std::string full = std::string(sname) + parsed.subscripts + "." + f->structag->second;
        auto add_member = [&]() {
            const char* type = f->def && *f->def ? f->def : st.type;
            const char* perwhen =
                f->structag->third && *f->structag->third ? f->structag->third : st.perwhen;
            return tagdb_add_tag(nullptr, shortname.c_str(), type, st.descr, st.def, st.domain,
                                 st.dimen, st.msglen, st.chgbits, perwhen, "M", st.task);
        };
        char c = v->edit[0];
        if (f->type == ct_tagnum && ((c >= '0' && c <= '9') || c == '-' || c == '+')) {
            TagRecord m{};
            if (tagdb_read_tag(nullptr, shortname.c_str(), &m) != 0) {
                if (add_member() != 0) {
                    db_error(tagdb_table(TAGDB_OBJECT));
                    return -1;
                }
            } else if (!type_allowed(f, m.type) || std::strcmp(m.dimen, st.dimen) != 0 ||
                       std::strchr(m.flags, 'S')) {
                continue;
            }
            if ((v->dirty & SP_DIRTY) &&
                tagdb_set_tag_attr(nullptr, TAG_ATTR_DEFAULT, shortname.c_str(), v->edit) != 0) {
                db_error(tagdb_table(TAGDB_OBJECT));
                return -1;
            }
            sp_copy_cut(v->edit, full.c_str(), f->width);
        } else if (f->type == ct_tag && !v->edit[0]) {
            TagRecord m{};
            if (tagdb_read_tag(nullptr, shortname.c_str(), &m) != 0 && add_member() != 0) {
                db_error(tagdb_table(TAGDB_OBJECT));
                return -1;
            }
            sp_copy_cut(v->edit, full.c_str(), f->width);
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Writing rows

int sp_prepare_row(SpRecord* rec) {
    TableDesc* t = rec->table;
    char recno[16] = {};
    cdb_recno_text(t, recno);
    char ct[64];
    cdb_table_name(t, ct, sizeof ct);
    int dropped = 0;
    for (SpValue* k = rec->values; k; k = k->next) {
        if (!k->key || !k->saved_key || std::strcmp(k->edit, k->saved_key) == 0)
            continue;
        for (SpValue* v = rec->values; v; v = v->next) {
            if (!v->field || !v->field->value || !cdb_field_holds_tag(v->field))
                continue;
            std::string old = v->field->value;
            while (!old.empty() && old.back() == ' ')
                old.pop_back();
            // A reference already gone is what the key change wants; any
            // other failure ends the row (the caller cancels its writes).
            if (!old.empty() && std::strchr(old.c_str(), '{') == nullptr &&
                tagdb_delete_xref(nullptr, old.c_str(), v->field->name, ct, k->saved_key, recno,
                                  "", anim_xref_domain) != 0 &&
                xref_table()->ecm != ECM_NOTFND)
                return -1;
        }
        dropped = 1;
        break;
    }
    put_keys(rec);
    for (SpValue* v = rec->values; v; v = v->next) {
        FieldDesc* f = v->field;
        if (!f || !f->value || !anim_is_stored(f))
            continue;
        if (cdb_field_holds_tag(f) && tagdb_sync_field_xref(t, f, v->edit, dropped) != 0)
            return -1; // the caller cancels its writes, then shows SPE_DBERR
        sp_copy_cut(f->value, v->edit, f->width);
    }
    return 0;
}

int sp_update_row(SpRecord* rec, int template_flag) {
    TableDesc* t = rec ? rec->table : nullptr;
    if (!t)
        return -1;
    if (sp_open_ct(t) != 0) {
        db_error(t);
        return -1;
    }
    if (sp_resolve_structure_members(rec) != 0) {
        box(t, "SPE_STRUCTAG");
        return -1;
    }
    int pos = seek_row(rec);
    if (pos != 0)
        return pos; // SP_NO_ROW: the row is gone
    if (is_relate_keyed(t) && template_flag)
        return 0;
    TableDesc* xref = xref_table();
    if (begin_writes(t, xref) != 0)
        return -1;
    auto fail = [&]() { return end_writes(t, xref, -1); };
    char recno[16] = {};
    if (cdb_recno_text(t, recno) != 0 || sp_prepare_row(rec) != 0)
        return fail();
    int mask = CDB_W_KEYS | CDB_W_FIELDS;
    bool key_changed = false;
    for (SpValue* v = rec->values; v; v = v->next)
        if ((v->key || v->domain) && (v->dirty & SP_DIRTY))
            key_changed = true;
    if (key_changed && t->seq) {
        int32_t high = 0;
        if (highest_seq(t, &high) != 0 || cdb_goto(t, recno) != 0 ||
            cdb_set_seq(t, high + 10000) != 0)
            return fail();
        t->seq->current = high + 10000;
        mask |= CDB_W_SEQ;
    }
    if (end_writes(t, xref, cdb_write_record(t, mask)) != 0)
        return -1;
    rec->flags = 0;
    return 0;
}

namespace {

// The row of one record appended inside the caller's write brackets.
int append_in_bracket(SpRecord* rec) {
    TableDesc* t = rec->table;
    put_fields(rec);
    put_keys(rec);
    if (t->seq) {
        int32_t high = 0;
        if (highest_seq(t, &high) != 0)
            return -1;
        t->seq->current = high + 10000;
    }
    if (cdb_append(t) != 0)
        return -1;
    char recno[16] = {};
    if (cdb_recno_text(t, recno) != 0 || tagdb_sync_row_xrefs(t, 1, recno) != 0)
        return -1;
    return 0;
}

} // namespace

int sp_append_row(SpRecord* rec) {
    TableDesc* t = rec ? rec->table : nullptr;
    if (!t)
        return -1;
    if (sp_open_ct(t) != 0) {
        db_error(t);
        return -1;
    }
    if (sp_resolve_structure_members(rec) != 0) {
        box(t, "SPE_STRUCTAG");
        return -1;
    }
    TableDesc* xref = xref_table();
    if (begin_writes(t, xref) != 0)
        return -1;
    if (end_writes(t, xref, append_in_bracket(rec)) != 0)
        return -1;
    rec->flags = 0;
    return 0;
}

int sp_delete_row(SpRecord* rec) {
    TableDesc* t = rec ? rec->table : nullptr;
    if (!t || sp_open_ct(t) != 0)
        return -1;
    if (seek_row(rec) != 0)
        return -1;
    TableDesc* xref = xref_table();
    if (begin_writes(t, xref) != 0)
        return -1;
    int rc = tagdb_sync_row_xrefs(t, 0, nullptr) != 0 || cdb_delete(t) != 0 ? -1 : 0;
    if (end_writes(t, xref, rc) != 0)
        return -1;
    rec->flags = 0;
    return 0;
}

int sp_delete_element_rows(TableDesc* t, const char* tag) {
    if (!t || !tag || !ptag_field(t))
        return -1;
    std::string name, subs;
    if (split_tag(tag, &name, &subs) != 0)
        return -1;
    if (sp_open_ct(t) != 0) {
        db_error(t);
        return -1;
    }
    TableDesc* xref = xref_table();
    if (begin_writes(t, xref) != 0)
        return -1;
    return end_writes(t, xref, delete_element_in_bracket(t, name.c_str(), subs.c_str()));
}

// ---------------------------------------------------------------------------
// Saving

namespace {

// One element of a multi-record CT: its rows are deleted and the live
// validated records appended, all inside one write bracket on the
// cross-reference table and one on the CT; the first failure cancels both.
int save_multi_element(TableDesc* t, SpRecord* first) {
    SpValue* tv = sp_tag_value(first);
    std::string name, subs;
    if (!tv || split_tag(tv->edit, &name, &subs) != 0 || sp_open_ct(t) != 0) {
        db_error(t);
        return -1;
    }
    for (SpRecord* r = first; r; r = r->next)
        if (!(r->flags & SP_DELETED) && (r->flags & SP_VALIDATED) &&
            sp_resolve_structure_members(r) != 0) {
            box(t, "SPE_STRUCTAG");
            return -1;
        }
    TableDesc* xref = xref_table();
    if (begin_writes(t, xref) != 0)
        return -1;
    int rc = delete_element_in_bracket(t, name.c_str(), subs.c_str());
    for (SpRecord* r = first; rc == 0 && r; r = r->next)
        if (!(r->flags & SP_DELETED) && (r->flags & SP_VALIDATED) && append_in_bracket(r) != 0)
            rc = -1;
    if (end_writes(t, xref, rc) != 0)
        return -1;
    for (SpRecord* r = first; r; r = r->next)
        if (!(r->flags & SP_DELETED))
            r->flags = 0;
    return 0;
}

} // namespace

int sp_save_ct_records(TaskDesc* task, TableDesc* t, const char* tag, int template_flag) {
    (void)task;
    (void)tag;
    if (!t || !t->elem_records)
        return 0;
    int count = template_flag ? 1 : sp_element_count(t);
    for (int e = 0; e < count; ++e) {
        SpRecord* first = sp_element_first(t, e);
        if (!first)
            continue;
        if (is_multi(t)) {
            if (save_multi_element(t, first) != 0)
                return -1;
            continue;
        }
        for (SpRecord* r = first; r; r = r->next) {
            int rc = 0;
            if (r->flags & SP_LOADED) {
                if (r->flags & SP_DELETED) {
                    rc = sp_delete_row(r);
                } else if ((r->flags & SP_CHANGED) && (r->flags & SP_VALIDATED)) {
                    rc = sp_update_row(r, template_flag);
                    if (rc == SP_NO_ROW) // the row went behind our back
                        rc = sp_append_row(r);
                }
            } else if (!(r->flags & SP_DELETED) && (r->flags & SP_VALIDATED)) {
                // A template's relate-keyed row that exists already stays.
                if (template_flag && is_relate_keyed(t) && sp_open_ct(t) == 0 &&
                    sp_seek_by_relate_field(r) == 0)
                    r->flags = 0;
                else
                    rc = sp_append_row(r);
            }
            if (rc != 0)
                return -1;
        }
    }
    return 0;
}

int sp_save_all(const char* tag, DrawingRecord* drawing, ObjRecord* obj) {
    bool placeholder = sp_has_placeholder(tag) != 0;
    int rc = 0;
    for (int i = 0; i < sp_task_count(); ++i) {
        TaskDesc* task = sp_task_at(i);
        for (TableDesc* t = task->tables; t; t = t->next) {
            int r = placeholder ? sp_save_ctobj_records(task, t, drawing, obj)
                                : sp_save_ct_records(task, t, tag, 0);
            if (r != 0)
                rc = -1; // the other CTs are still saved
        }
    }
    if (placeholder)
        sp_purge_orphan_ctobjs(drawing, obj);
    return rc;
}
