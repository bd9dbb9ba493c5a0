// sp_edit: editing SP records between loading and saving: commit, the
// copy to every element of an array tag, revert, marking for deletion and
// ordering alarm records by condition.
#include "anim/sp.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "anim/sp_int.h"
#include "base/tagname.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb.h"
#include "cfgdb/tagdb.h"

namespace {

// Works on the linked record lists that a table keeps per array element, between loading and
// saving. Each value carries an edit text and a committed text: commit copies edit to committed
// and revert copies it back. Committing may go on to offer the same records to the other elements
// of the array tag, which happens only if none of them has records or rows of its own. Deletion of
// stored records is only marked here and carried out by a later save, while unsaved records are
// freed at once. Functions that free records can free the one they were given.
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

// Returns the address of the list's slot, not the first record, so a caller can read the head
// again after records were deleted.
SpRecord** head_of(const SpRecord* rec) {
    return &static_cast<SpRecord**>(rec->table->elem_records)[rec->element];
}

// The tag name of a tag text without subscripts; "" when it does not parse.
std::string name_part(const char* text) {
    TagNameRec rec;
    tagname_clear(&rec);
    if (!text || tagname_parse(&rec, text) != TAGNAME_OK)
        return "";
    char buf[TAGNAME_TEXT_MAX + 1] = {};
    tagname_format(&rec, TAGNAME_MASK_KEY, buf, sizeof buf - 1);
    return buf;
}

// The full tag text of an element: the tag's text with the element's
// subscripts; "" when it cannot be formed.
std::string element_text(const TableDesc* t, const char* tag, int element) {
    char subs[64];
    if (sp_element_subscripts(t, element, subs, sizeof subs) != 0)
        return "";
    TagNameRec rec;
    tagname_clear(&rec);
    if (tagname_parse(&rec, tag) != TAGNAME_OK || tagname_set_dims(&rec, subs) != TAGNAME_OK)
        return "";
    char buf[TAGNAME_TEXT_MAX + 1] = {};
    tagname_format(&rec, TAGNAME_MASK_ALL, buf, sizeof buf - 1);
    return buf;
}

// 1 when the element of the tag has a row in the CT by its
// cross-references (ct_ptag column); -1 when the table cannot be searched.
int element_has_row(const TableDesc* t, const std::string& name, const char* subs) {
    FieldDesc* ptag = ptag_field(t);
    if (!ptag)
        return 0;
    XrefRecord x;
    int r = tagdb_first_xref(name.c_str(), subs, t->name, &x);
    // The tag may be referenced by other columns of the same CT, so the walk goes on until a
    // reference from the ct_ptag column turns up.
    for (; r == 0; r = tagdb_next_xref(name.c_str(), subs, t->name, &x))
        if (tagdb_text_cmp(x.column, ptag->name) == 0 || strcasecmp(x.column, ptag->name) == 0)
            return 1;
    return r == -1 ? -1 : 0;
}

const char* const kConditions[] = {"HIHI", "HI", "LO", "LOLO", "ON", "OFF", "TGL"};

// The position in kConditions is the rank: HIHI is 0 and TGL is 6. An unknown text gets 7 and so
// sorts behind the known ones.
int cond_rank(const char* text) {
    int i = 0;
    for (const char* c : kConditions) {
        if (std::strcmp(c, text) == 0)
            return i;
        ++i;
    }
    return i;
}

} // namespace

// ---------------------------------------------------------------------------
// Commit and the copy to every element

int sp_retarget_tag_texts(SpRecord* rec, const char* from, const char* to) {
    // An empty search text is refused because strstr would find it at each position.
    if (!rec || !from || !to || !*from)
        return -1;
    size_t nf = std::strlen(from);
    for (SpValue* v = rec->values; v; v = v->next) {
        if (!v->field || (v->field->type != ct_tag && v->field->type != ct_char))
            continue;
        for (char* text : {v->edit, v->committed}) {
            // Only an occurrence that is a whole tag name: TANK[1] inside
            // BIGTANK[1] names another tag.
            for (char* p = std::strstr(text, from); p; p = std::strstr(p + 1, from)) {
                bool starts = p == text || !tagname_is_name_char((unsigned char)p[-1], "@$_.");
                // A following bracket means more subscripts and thus another tag. A dot is listed
                // as a name character only for the side before the match, so with from "TANK[1]"
                // the text "TANK[1].PV" is not ruled out by that list.
                bool ends = p[nf] != '[' && !tagname_is_name_char((unsigned char)p[nf], "@$_");
                if (!starts || !ends)
                    continue;
                std::string result = std::string(text, p) + to + (p + nf);
                // A result wider than the field would overrun the text, so the old text stays.
                // With width 8, "TANK[9]" becoming "TANK[10]" just fits.
                if ((int)result.size() <= v->field->width)
                    std::memcpy(text, result.c_str(), result.size() + 1);
                break;
            }
        }
    }
    return 0;
}

int sp_copy_to_all_elements(SpRecord* rec) {
    TableDesc* t = rec->table;
    SpValue* tv = sp_tag_value(rec);
    if (!tv)
        return -1;
    std::string tag = tv->edit;
    // The full name of the source element is what gets replaced in the copies, for example
    // "TANK[1]" by "TANK[2]" when element texts take that form.
    std::string from = element_text(t, tag.c_str(), rec->element);
    int count = sp_element_count(t);
    for (int e = 0; e < count; ++e) {
        if (e == rec->element)
            continue;
        char subs[64];
        sp_element_subscripts(t, e, subs, sizeof subs);
        std::string to = element_text(t, tag.c_str(), e);
        // The walk starts at rec, so records ahead of it in the list are not copied. A caller that
        // wants the whole element passes the first record.
        for (SpRecord* src = rec; src; src = src->next) {
            if (src->flags & SP_DELETED)
                continue;
            SpRecord* copy = sp_new_record(t, tag.c_str(), subs, SP_NEW);
            if (!copy) {
                char text[512];
                sp_format(text, sizeof text, "SPE_COPYDIMS", nullptr, nullptr);
                sp_error_box(tag.c_str(), text);
                return -1;
            }
            copy->flags &= ~SP_DELETED;
            // The two value lists are walked in step, which relies on records of one table having
            // their values in the same order.
            for (SpValue *s = src->values, *d = copy->values; s && d; s = s->next, d = d->next) {
                // The ct_ptag value names the element. The copy got its own from sp_new_record,
                // and copying the source's would point it back to the source element.
                if (d->field && d->field->type == ct_ptag)
                    continue;
                int w = sp_value_width(d);
                sp_copy_cut(d->edit, s->edit, w);
                sp_copy_cut(d->committed, s->committed, w);
            }
            sp_retarget_tag_texts(copy, from.c_str(), to.c_str());
            // sp_save_ctobj_records writes a record only when both flags are set, so without them
            // the copies would be skipped there.
            copy->flags |= SP_CHANGED | SP_VALIDATED;
        }
    }
    return 0;
}

int sp_apply_to_all_elements(SpRecord* rec, uint32_t apply) {
    TableDesc* t = rec->table;
    SpValue* tv = sp_tag_value(rec);
    std::string name = tv ? name_part(tv->edit) : "";
    int count = sp_element_count(t);
    TableDesc* xref = tagdb_table(TAGDB_XREF);
    bool locked = false;
    for (int e = 0; e < count; ++e) {
        if (e == rec->element)
            continue;
        bool owned = false;
        if (SpRecord* first = sp_element_first(t, e)) {
            // For a loaded element the records decide: one not marked deleted is enough to make
            // the element owned, and the database is not asked.
            for (SpRecord* r = first; r && !owned; r = r->next)
                owned = !(r->flags & SP_DELETED);
        } else {
            char subs[64];
            if (sp_element_subscripts(t, e, subs, sizeof subs) != 0)
                break;
            // The cross-reference table is locked at the first element that needs it and stays
            // locked for the rest of the loop. If all elements are loaded it is not locked at all.
            if (!locked) {
                if (!xref || !xref->open || cdb_lock(xref) != 0) {
                    char text[512];
                    sp_format(text, sizeof text, "SPE_DBERR", nullptr, nullptr);
                    sp_error_box(xref && xref->title ? xref->title : "", text);
                    return 0;
                }
                locked = true;
            }
            owned = element_has_row(t, name, subs) == 1;
        }
        // One occupied element stops the whole copy, so nothing there is overwritten or doubled.
        // This is a normal outcome and returns 0.
        if (owned) {
            if (locked)
                cdb_unlock(xref);
            return 0;
        }
    }
    // The lock is released before the question, so it is not held while the user decides.
    if (locked)
        cdb_unlock(xref);
    // Only SP_APPLY_ALL without SP_APPLY_ASK_ALT copies unasked. SP_APPLY_ASK_ALT asks even
    // together with SP_APPLY_ALL, using its own text.
    if (!((apply & SP_APPLY_ALL) && !(apply & SP_APPLY_ASK_ALT))) {
        char text[512];
        sp_format(text, sizeof text, apply & SP_APPLY_ASK_ALT ? "APPTOALLDIM2" : "APPTOALLDIM",
                  nullptr, nullptr);
        if (sp_question_box(t->title ? t->title : "", text) != 0)
            return 0;
    }
    return sp_copy_to_all_elements(rec);
}

int sp_commit_record(SpRecord* rec, uint32_t apply) {
    if (!rec || !rec->table || !rec->table->elem_records)
        return -1;
    TableDesc* t = rec->table;
    SpRecord** head = head_of(rec);
    if (is_multi(t)) {
        for (SpRecord* r = rec; r;) {
            // The next pointer is taken first because sp_delete_record may free r.
            SpRecord* next = r->next;
            r->flags &= ~SP_NEW;
            // A record with an owner still has an object to remove, so it stays marked for the
            // save.
            if ((r->flags & SP_DELETED) && !r->owner)
                sp_delete_record(r); // the only record of the element stays, marked
            r = next;
        }
        bool present = false;
        // Only the pointer is compared with the records still in the list; rec is not read, as it
        // may have been freed.
        for (SpRecord* r = *head; r && !present; r = r->next)
            present = r == rec;
        if (!present)
            rec = *head; // rec itself went
    } else {
        rec->flags &= ~(SP_DELETED | SP_NEW);
    }
    // The commit covers the element's whole list from the head, including records ahead of rec.
    for (SpRecord* r = *head; r; r = r->next) {
        for (SpValue* v = r->values; v; v = v->next) {
            // The comparison must come before the copy, which makes both texts equal. The mark is
            // added and not cleared here, so earlier changes stay marked.
            if (std::strcmp(v->committed, v->edit) != 0)
                v->dirty |= SP_DIRTY;
            std::strcpy(v->committed, v->edit);
        }
        r->flags |= SP_CHANGED;
    }
    SpValue* tv = rec ? sp_tag_value(rec) : nullptr;
    // Copying makes sense only for an array tag with further elements and a real tag name. A table
    // keyed by a relation, a placeholder or SP_APPLY_NEVER also ends the commit here with 0.
    if (t->dim_count == 0 || is_relate_keyed(t) || !tv || sp_has_placeholder(tv->edit) ||
        sp_element_count(t) == 1 || (apply & SP_APPLY_NEVER))
        return 0;
    return sp_apply_to_all_elements(rec, apply);
}

// ---------------------------------------------------------------------------
// Revert and delete marks

int sp_revert_values(SpValue* first) {
    if (!first)
        return -1;
    for (SpValue* v = first; v; v = v->next)
        std::strcpy(v->edit, v->committed);
    return 0;
}

int sp_revert_record(SpRecord* rec) {
    if (!rec)
        return -1;
    for (SpRecord* r = rec; r; r = r->next)
        if (r->values)
            sp_revert_values(r->values);
    if (rec->table && is_multi(rec->table)) {
        // Reverting a multi-record table also undoes additions and deletions: marks are cleared,
        // and new records without an owner are freed. That can include rec, so the caller must
        // fetch the list again.
        for (SpRecord* r = rec; r;) {
            SpRecord* next = r->next;
            r->flags &= ~SP_DELETED;
            if ((r->flags & SP_NEW) && !r->owner)
                sp_delete_record(r);
            r = next;
        }
    }
    return 0;
}

int sp_mark_records_deleted(SpRecord* first) {
    if (!first)
        return -1;
    for (SpRecord* r = first; r;) {
        SpRecord* next = r->next;
        for (SpValue* v = r->values; v; v = v->next)
            v->dirty = 0;
        // Loaded records have a stored counterpart that the save must remove, so they are only
        // marked. A record without stored data or owner can go at once.
        if (r->flags & (SP_LOADED | SP_FROM_OBJ))
            r->flags |= SP_CHANGED | SP_DELETED;
        else if (!r->owner)
            sp_delete_record(r);
        r = next;
    }
    return 0;
}

int sp_mark_ct_records_deleted(TableDesc* table, const char* tag) {
    if (!table || !table->elem_records || table->dim_count == 0)
        return -1;
    TaskDesc* task = table->task;
    bool main = task && task->gtitle && sp_find_ct(task, task->gtitle->first) == table;
    int count = sp_element_count(table);
    for (int e = 0; e < count; ++e) {
        // An element not loaded yet is loaded first, because a stored row can only be marked
        // through a record. The main CT and the other CTs have different loaders.
        if (!sp_element_first(table, e)) {
            char subs[64];
            if (sp_element_subscripts(table, e, subs, sizeof subs) != 0)
                continue;
            if (main)
                sp_load_tag_records(tag, subs, task, nullptr);
            else
                sp_load_element_records(table, tag, subs);
        }
        if (SpRecord* first = sp_element_first(table, e))
            sp_mark_records_deleted(first);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Order by condition

SpRecord* sp_sort_by_cond(SpRecord* first, const char* tag, const char* subscripts) {
    if (!first || !first->next || !first->table || !first->table->elem_records)
        return first;
    TableDesc* t = first->table;
    int element = 0;
    // Without a usable tag and subscripts the list of element 0 is sorted. Subscripts that give no
    // valid index leave the order alone.
    if (tag && !sp_has_placeholder(tag) && subscripts && *subscripts) {
        element = sp_element_index(t, subscripts);
        if (element < 0)
            return first;
    }
    SpRecord** head = &static_cast<SpRecord**>(t->elem_records)[element];
    std::vector<SpRecord*> sorted, rest;
    for (SpRecord* r = *head; r; r = r->next)
        rest.push_back(r);
    size_t i = 0;
    for (; i < rest.size(); ++i) {
        SpValue* cond = sp_find_value(rest[i], nullptr, "COND");
        if (!cond)
            break; // the order reached so far stays
        int rank = cond_rank(cond->edit);
        size_t at = sorted.size();
        while (at > 0) {
            SpValue* c = sp_find_value(sorted[at - 1], nullptr, "COND");
            // Stopping at an equal rank puts a record behind its equals, so they keep their order.
            // LO, HI, HIHI, HI becomes HIHI, first HI, second HI, LO.
            if (cond_rank(c->edit) <= rank)
                break;
            --at;
        }
        sorted.insert(sorted.begin() + (long)at, rest[i]);
    }
    // Records from the first one without a COND value onward are not ranked and follow in their
    // old order, so none is lost from the list.
    for (; i < rest.size(); ++i)
        sorted.push_back(rest[i]);
    // The links are rewritten only after sorting, and the last record must get null or the list
    // could run in a circle. Callers must go on with the returned head, since first may now stand
    // elsewhere.
    for (size_t k = 0; k < sorted.size(); ++k)
        sorted[k]->next = k + 1 < sorted.size() ? sorted[k + 1] : nullptr;
    *head = sorted.empty() ? nullptr : sorted[0];
    return *head;
}
