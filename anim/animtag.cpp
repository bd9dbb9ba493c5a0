// animtag: the pending list of tag cross-reference changes and its commit.
#include "anim/animtag.h"

#include <strings.h>

#include <cstring>

#include "base/mem.h"
#include "base/msg.h"
#include "base/tagname.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb_err.h"

namespace {

XrefChange* g_head = nullptr;   // newest pending change
XrefChange* g_cursor = nullptr; // where the next walk step starts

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
    for (XrefChange* c = g_head; c; c = c->next)
        if (same_record(c->xref, change->xref))
            return c;
    return nullptr;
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
}

void animtag_unlink_xref_change(XrefChange* change) {
    if (!change)
        return;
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
