// animtag: the pending list of tag cross-reference changes and its commit.
#include "anim/animtag.h"

#include <strings.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <unordered_map>

#include "base/mem.h"
#include "base/msg.h"
#include "base/tagname.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb_err.h"

namespace {

XrefChange* g_head = nullptr;   // newest pending change
XrefChange* g_cursor = nullptr; // where the next walk step starts

// Every entry of the pending list by the hash of its record, so that the
// search for an equal entry does not walk the list (an import queues one
// entry per tag field).
std::unordered_multimap<uint64_t, XrefChange*> g_index;

// Copies at most size - 1 characters of text (null: "") and terminates.
void copy_cut(char* dest, size_t size, const char* text) {
    size_t n = text ? strnlen(text, size - 1) : 0;
    if (n)
        memcpy(dest, text, n);
    dest[n] = '\0';
}

bool same_record(const XrefRecord& a, const XrefRecord& b) {
    return strcmp(a.name, b.name) == 0 && strcmp(a.dimen, b.dimen) == 0 &&
           strcmp(a.domain, b.domain) == 0 && strcmp(a.task, b.task) == 0 &&
           strcmp(a.ctname, b.ctname) == 0 && strcmp(a.tblnam, b.tblnam) == 0 &&
           strcmp(a.recid, b.recid) == 0 && strcmp(a.column, b.column) == 0 &&
           strcmp(a.subrid, b.subrid) == 0;
}

uint64_t record_hash(const XrefRecord& x) {
    uint64_t h = 14695981039346656037ull;
    for (const char* f : {x.name, x.dimen, x.domain, x.task, x.ctname, x.tblnam, x.recid, x.column,
                          x.subrid}) {
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(f); *p; ++p)
            h = (h ^ *p) * 1099511628211ull;
        h = (h ^ 0xFF) * 1099511628211ull; // field end
    }
    return h;
}

void index_remove(XrefChange* c) {
    auto range = g_index.equal_range(record_hash(c->xref));
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == c) {
            g_index.erase(it);
            return;
        }
}

// Indexes the list starting at head, which becomes the pending list.
// false when memory runs out (the index is then empty and searches walk).
bool index_list(XrefChange* head) {
    g_index.clear();
    try {
        for (XrefChange* c = head; c; c = c->next)
            g_index.emplace(record_hash(c->xref), c);
    } catch (const std::bad_alloc&) {
        g_index.clear();
        return false;
    }
    return true;
}

bool g_index_ok = true; // the index holds every entry of the pending list

void link_at_head(XrefChange* c) {
    c->prev = nullptr;
    c->next = g_head;
    if (g_head)
        g_head->prev = c;
    g_head = c;
}

// Queues flag (an addition or a removal), or cancels an equal entry of the
// opposite kind.
int queue(int flag, const char* tag, const char* column, const char* ct_name,
          const char* table_name, const char* row_id, const char* sub_row_id, const char* domain,
          const char* task) {
    if (tagname_classify(tag) != 1)
        return 0;
    XrefChange candidate;
    animtag_fill_xref_change(&candidate, tag, column, ct_name, table_name, row_id, sub_row_id,
                             domain, task);
    // A text too long for a tag name splits into no name: no reference.
    if (!candidate.xref.name[0])
        return 0;
    if (XrefChange* found = animtag_find_xref_change(&candidate)) {
        if (found->flags != flag)
            animtag_unlink_xref_change(found);
        return 0;
    }
    XrefChange* c = static_cast<XrefChange*>(gobj_mem_alloc(sizeof(XrefChange)));
    if (!c)
        return -1;
    c->xref = candidate.xref;
    c->flags = flag;
    if (g_index_ok) {
        try {
            g_index.emplace(record_hash(c->xref), c);
        } catch (const std::bad_alloc&) {
            gobj_mem_free(c);
            return -1;
        }
    }
    link_at_head(c);
    return 0;
}

// Applies one change to the open tag database.  true when the table now
// holds what the change asks for.
bool apply(const XrefChange* c) {
    const XrefRecord& x = c->xref;
    char key[TAGDB_NAME_SIZE + TAGDB_DIMS_SIZE];
    strcpy(key, x.name);
    strcat(key, x.dimen);
    if (c->flags == XREF_CHANGE_ADD)
        return tagdb_add_xref(nullptr, key, x.column, x.ctname, x.tblnam, x.recid, x.subrid, x.task,
                              x.domain) == 0;
    if (tagdb_delete_xref(nullptr, key, x.column, x.ctname, x.tblnam, x.recid, x.subrid,
                          x.domain) == 0)
        return true;
    // A row that is gone already is what the removal wants; a locked or
    // unwritable table is not.
    TableDesc* xt = tagdb_table(TAGDB_XREF);
    return xt && xt->open && xt->ecm == ECM_NOTFND;
}

// One step of a walk from the cursor.
int walk(const char* tag, XrefChange** out, int* structure) {
    for (XrefChange* c = g_cursor; tag && c; c = c->next) {
        int member = 0;
        if (strcmp(c->xref.name, tag) != 0) {
            if (tagdb_is_member_of(nullptr, tag, c->xref.name) != 1)
                continue;
            member = 1;
        }
        g_cursor = c->next;
        if (out)
            *out = c;
        if (structure)
            *structure = member;
        return 0;
    }
    g_cursor = nullptr;
    if (out)
        *out = nullptr;
    return -3;
}

} // namespace

void animtag_fill_xref_change(XrefChange* change, const char* tag, const char* column,
                              const char* ct_name, const char* table_name, const char* row_id,
                              const char* sub_row_id, const char* domain, const char* task) {
    if (!change)
        return;
    memset(change, 0, sizeof *change);
    XrefRecord& x = change->xref;
    char name[TAGDB_NAME_SIZE] = "", dims[TAGDB_DIMS_SIZE] = "";
    if (tag)
        tagdb_split_tag_name(tag, name, dims);
    copy_cut(x.name, sizeof x.name, name);
    copy_cut(x.dimen, sizeof x.dimen, dims);
    copy_cut(x.column, sizeof x.column, column);
    copy_cut(x.ctname, sizeof x.ctname, ct_name);
    copy_cut(x.tblnam, sizeof x.tblnam, table_name);
    copy_cut(x.recid, sizeof x.recid, row_id);
    copy_cut(x.subrid, sizeof x.subrid, sub_row_id);
    copy_cut(x.domain, sizeof x.domain, domain);
    copy_cut(x.task, sizeof x.task, task);
    msg_strupr(x.ctname);
    msg_strupr(x.tblnam);
    msg_strupr(x.domain);
    msg_strupr(x.column);
}

int animtag_queue_xref_add(const char* tag, const char* column, const char* ct_name,
                           const char* table_name, const char* row_id, const char* sub_row_id,
                           const char* domain, const char* task) {
    return queue(XREF_CHANGE_ADD, tag, column, ct_name, table_name, row_id, sub_row_id, domain,
                 task);
}

int animtag_queue_xref_delete(const char* tag, const char* column, const char* ct_name,
                              const char* table_name, const char* row_id, const char* sub_row_id,
                              const char* domain, const char* task) {
    return queue(XREF_CHANGE_DELETE, tag, column, ct_name, table_name, row_id, sub_row_id, domain,
                 task);
}

int animtag_commit_xrefs(const char* domain, const char* table_name, int write) {
    const char* d = domain ? domain : "";
    const char* t = table_name ? table_name : "";
    int result = 0;
    XrefChange* c = g_head;
    while (c) {
        XrefChange* next = c->next;
        if (strcasecmp(c->xref.tblnam, t) == 0 && strcasecmp(c->xref.domain, d) == 0) {
            if (!write || apply(c))
                animtag_unlink_xref_change(c);
            else
                result = -1;
        }
        c = next;
    }
    return result;
}

XrefChange* animtag_find_xref_change(const XrefChange* change) {
    if (!change)
        return nullptr;
    if (!g_index_ok) {
        for (XrefChange* c = g_head; c; c = c->next)
            if (same_record(c->xref, change->xref))
                return c;
        return nullptr;
    }
    // The queue never holds two equal entries; a list put back from
    // elsewhere may: then the newest, as a walk from the head finds it.
    XrefChange* found = nullptr;
    int matches = 0;
    auto range = g_index.equal_range(record_hash(change->xref));
    for (auto it = range.first; it != range.second; ++it)
        if (same_record(it->second->xref, change->xref)) {
            found = it->second;
            matches++;
        }
    if (matches > 1)
        for (XrefChange* c = g_head; c; c = c->next)
            if (same_record(c->xref, change->xref))
                return c;
    return found;
}

int animtag_first_xref_change(const char* tag, XrefChange** out, int* structure) {
    g_cursor = g_head;
    return walk(tag, out, structure);
}

int animtag_next_xref_change(const char* tag, XrefChange** out, int* structure) {
    return walk(tag, out, structure);
}

XrefChange* animtag_get_xref_changes(void) {
    return g_head;
}

void animtag_set_xref_changes(XrefChange* head) {
    g_head = head;
    g_cursor = nullptr;
    g_index_ok = index_list(head);
}

void animtag_free_xref_changes(void) {
    XrefChange* c = g_head;
    while (c) {
        XrefChange* next = c->next;
        gobj_mem_free(c);
        c = next;
    }
    g_head = nullptr;
    g_cursor = nullptr;
    g_index.clear();
    g_index_ok = true;
}

void animtag_unlink_xref_change(XrefChange* change) {
    if (!change)
        return;
    if (g_index_ok)
        index_remove(change);
    if (g_cursor == change)
        g_cursor = change->next;
    if (change->prev)
        change->prev->next = change->next;
    else if (g_head == change)
        g_head = change->next;
    if (change->next)
        change->next->prev = change->prev;
    gobj_mem_free(change);
}
