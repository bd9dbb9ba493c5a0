// dlg_tvo: template-variable lists across Combine, Separate, Copy, Paste
// and Delete.
#include "src/drafon/dialogs/dlg_tvo.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "anim/tgrep.h"
#include "base/host.h"
#include "base/mem.h"
#include "base/msg.h"
#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "graphics/tvo.h"
#include "src/drafon/dialogs/dlg_tmpl_var.h"
#include "src/drafon/core/ed_context.h"

namespace {

DrawingRecord* drawing_of(EditorContext* ctx) {
    // A given context without a current drawing yields null; the editor's context is consulted
    // only when ctx itself is null.
    return ctx ? ctx->current : (ed_context ? ed_context->current : nullptr);
}

void show_nomem() {
    host_message_box(msg_lookup("nomem"), msg_lookup("CAUTION"), 36);
}

ObjRecord* outermost(ObjRecord* o) {
    while (o && o->parent)
        o = o->parent;
    return o;
}

// obj's TVO: obj itself when it is one, else the first attached one.
ObjRecord* tvo_of(ObjRecord* obj) {
    if (!obj)
        return nullptr;
    return gobj_type(obj) == GT_TVO ? obj : tvo_find_attached(obj);
}

// The default compares the whole name field; strncmp keeps within it even when no zero ends the
// name. A smaller n compares only that many leading characters.
bool same_name(const TvoEntry* a, const TvoEntry* b, size_t n = sizeof a->name) {
    return std::strncmp(a->name, b->name, n) == 0;
}

bool has_prompt(const TvoEntry* e) {
    return e->value[0] != 0;
}

bool same_prompt(const TvoEntry* a, const TvoEntry* b) {
    return std::strncmp(a->value, b->value, sizeof a->value) == 0;
}

// A heap copy of an entry, linked nowhere; null when memory runs out.
TvoEntry* copy_entry(const TvoEntry* e) {
    auto* c = static_cast<TvoEntry*>(gobj_mem_alloc(sizeof(TvoEntry)));
    if (!c)
        return nullptr;
    *c = *e;
    // The struct copy also took over the links into the source's ring. Pointing them at the copy
    // itself makes it a ring of one, ready for tvo_entry_insert_before.
    c->next = c->prev = c;
    return c;
}

// Every TVO of obj's tree (obj's own attached ones included).
void collect_tvos(ObjRecord* obj, std::vector<ObjRecord*>* out) {
    // A TVO is listed before anything found below it, and attached objects come before composite
    // members at each level.
    for (ObjRecord* a = obj->first_attached; a; a = a->next) {
        if (gobj_type(a) == GT_TVO)
            out->push_back(a);
        collect_tvos(a, out);
    }
    if (gobj_type(obj) == GT_COMPOSITE)
        for (ObjRecord* m = gobj_group_first(obj, nullptr); m; m = m->next)
            collect_tvos(m, out);
}

// The conflict check of the copies: TV_TWOVAL or a cancelled conflict
// dialog fail.
bool check_copies(ObjRecord* tvo, TvoEntry* ring,
                  const std::vector<std::pair<TvoEntry*, TvoEntry*>>& copies) {
    // Maps a copy back to the list entry it was made from; an entry without a pair stands for
    // itself.
    auto source = [&](TvoEntry* c) {
        for (const auto& p : copies)
            if (p.first == c)
                return p.second;
        return c;
    };
    // Each unmarked entry is compared with all entries after it. Once a conflict is resolved,
    // every entry of that name carries the same prompt, so three entries prompting "Tank", "Pump"
    // and "Valve" for one name open a single dialog: the third already equals the first when its
    // turn comes.
    for (TvoEntry* p = tvo_entry_next_unmarked(ring); p; p = tvo_entry_next_unmarked(p)) {
        for (TvoEntry* q = tvo_entry_next(p); q; q = tvo_entry_next(q)) {
            if (!same_name(p, q))
                continue;
            const TvoEntry* sp = source(p);
            const TvoEntry* sq = source(q);
            // Two different non-empty values cannot be settled by a prompt: "101" against "102"
            // fails the check, while "101" against an empty value passes on to the prompts.
            if (sp->text[0] && sq->text[0] && std::strncmp(sp->text, sq->text, 32) != 0) {
                char name[sizeof p->name + 1] = {};
                std::memcpy(name, p->name, sizeof p->name);
                char text[256];
                std::snprintf(text, sizeof text, msg_lookup("TV_TWOVAL"), name);
                host_message_box(text, msg_lookup("ANMERR"), 36);
                return false;
            }
            if (has_prompt(p) && has_prompt(q) && !same_prompt(p, q) &&
                dlg_resolve_variable_conflict(tvo, p, q, ring) != 0)
                return false;
        }
    }
    return true;
}

} // namespace

ObjRecord* dlg_new_tvo(EditorContext* ctx, ObjRecord* obj, int placement) {
    if (placement == DLG_TVO_OUTERMOST)
        obj = outermost(obj);
    // Tested before the TVO is created, so that no object is made that has nowhere to hang.
    if (!obj)
        return nullptr;
    DrawingRecord* d = drawing_of(ctx);
    ObjRecord* tvo = gobj_create(d, "TVO");
    if (!tvo) {
        show_nomem();
        return nullptr;
    }
    host_assign_object_ids(d, tvo);
    // The old head is saved in next before it is replaced, otherwise the objects already attached
    // would be lost. At the front, the new TVO comes before any older one in a search for the
    // first attached TVO.
    tvo->next = obj->first_attached;
    obj->first_attached = tvo;
    obj->attached_count++;
    tvo->parent = obj;
    obj->flags |= GOBJ_F_TEMPLATE;
    return tvo;
}

// Conflicts are worked out on a temporary ring of copies, and the selected objects' own entries
// are written only after every check has passed. A cancelled dialog or a lack of memory thus
// returns -1 with all lists as they were.
int dlg_check_template_variable_conflicts(EditorContext* ctx) {
    if (!ctx || !ctx->selection)
        return 0;
    TvoEntry* ring = tvo_ring_new();
    if (!ring) {
        show_nomem();
        return -1;
    }
    std::vector<std::pair<TvoEntry*, TvoEntry*>> copies; // (copy, source)
    ObjRecord* first_tvo = nullptr;
    bool ok = true;
    for (int i = 0; ok && i < ctx->selection_count; ++i) {
        ObjRecord* tvo = tvo_find_attached(ctx->selection[i]);
        TvoData* t = tvo_data(tvo);
        if (!t || (t->flags & TVO_F_MERGED) || !t->ring)
            continue;
        if (!first_tvo)
            first_tvo = tvo;
        for (TvoEntry* e = tvo_entry_next_unmarked(t->ring); e; e = tvo_entry_next_unmarked(e)) {
            TvoEntry* c = copy_entry(e);
            if (!c) {
                show_nomem();
                ok = false;
                break;
            }
            // Cleared so that after check_copies the flag means a conflict settled in this run,
            // not one remembered from an earlier time.
            c->flags &= ~(uint16_t)DLG_TVO_E_RESOLVED;
            tvo_entry_insert_before(ring, c);
            copies.emplace_back(c, e);
        }
    }
    // When copying ran out of memory the checks are skipped, so no dialog opens on an incomplete
    // set.
    ok = ok && check_copies(first_tvo, ring, copies);
    // Only the prompt goes back to the source entries; their flags, names and values are left
    // alone.
    if (ok)
        for (const auto& p : copies)
            if (p.first->flags & DLG_TVO_E_RESOLVED)
                std::memcpy(p.second->value, p.first->value, sizeof p.second->value);
    tvo_ring_free_all(ring);
    return ok ? 0 : -1;
}

// Leaves one unmarked entry per name where it can and marks the others TVO_E_MERGED, then gives
// entries of a name a common value. All entries stay in the ring, since
// dlg_split_template_variables has to hand them back to their owners.
void dlg_reconcile_template_variables(EditorContext*, ObjRecord* obj) {
    ObjRecord* tvo = tvo_of(obj);
    TvoData* t = tvo_data(tvo);
    if (!t || !t->ring)
        return;
    // Marks of an earlier pass are dropped first, because entries may have joined the ring or
    // changed their prompts since.
    for (TvoEntry* e = tvo_entry_next(t->ring); e; e = tvo_entry_next(e))
        e->flags &= ~(uint16_t)TVO_E_MERGED;
    for (TvoEntry* s = tvo_entry_next(t->ring); s; s = tvo_entry_next(s)) {
        // An entry with a prompt wins over one without, otherwise the earlier one wins. With
        // prompts "", "Tank" and "" for one name, the first is marked when it meets the second,
        // which ends its loop; the second then marks the third and remains. The dialog's result is
        // not looked at: after a cancel both entries stay unmarked.
        for (TvoEntry* e = tvo_entry_next(s); e && !(s->flags & TVO_E_MERGED);
             e = tvo_entry_next(e)) {
            if ((e->flags & TVO_E_MERGED) || !same_name(s, e))
                continue;
            if (has_prompt(s)) {
                if (has_prompt(e) && !same_prompt(s, e))
                    dlg_resolve_variable_conflict(tvo, s, e, t->ring);
                else
                    e->flags |= TVO_E_MERGED;
            } else if (has_prompt(e)) {
                s->flags |= TVO_E_MERGED;
            } else {
                e->flags |= TVO_E_MERGED;
            }
        }
    }
    for (TvoEntry* s = tvo_entry_next_unmarked(t->ring); s; s = tvo_entry_next_unmarked(s)) {
        // An empty survivor takes its value from its duplicates. The test for empty is made once
        // before the loop, so with duplicates holding "101" and then "102" the last one, "102",
        // stays.
        if (!s->text[0])
            for (TvoEntry* e = tvo_entry_next(t->ring); e; e = tvo_entry_next(e))
                if (e != s && (e->flags & TVO_E_MERGED) && same_name(s, e, 30) && e->text[0])
                    std::memcpy(s->text, e->text, sizeof s->text);
        // The survivor's value then overwrites that of every duplicate, so each list still has it
        // after the entries are separated again.
        if (s->text[0])
            for (TvoEntry* e = tvo_entry_next(t->ring); e; e = tvo_entry_next(e))
                if (e != s && (e->flags & TVO_E_MERGED) && same_name(s, e, 30))
                    std::memcpy(e->text, s->text, sizeof e->text);
    }
}

void dlg_merge_template_variables(EditorContext* ctx, ObjRecord* composite) {
    if (!composite)
        return;
    ObjRecord* tvo = dlg_new_tvo(ctx, composite, DLG_TVO_OUTERMOST);
    TvoData* t = tvo_data(tvo);
    if (!t)
        return;
    t->owned_count = 0;
    t->ring_size = 0;
    tvo_merge_subtree(tvo->parent);
    // The TVO itself is passed, not composite: it hangs on the outermost object, and composite may
    // lie further inside.
    dlg_reconcile_template_variables(ctx, tvo);
    composite->flags |= GOBJ_F_TEMPLATE;
    dlg_template_menu_on(ctx);
    // The names are copied out first, so the loop over them does not depend on the ring staying
    // unchanged during the tgrep_tvr_rename calls.
    std::vector<std::string> names;
    for (TvoEntry* e = tvo_entry_next_unmarked(t->ring); e; e = tvo_entry_next_unmarked(e))
        names.emplace_back(e->name, strnlen(e->name, sizeof e->name));
    for (const std::string& n : names)
        tgrep_tvr_rename(ctx, composite, n.c_str(), nullptr, TGREP_TVR_RESOLVE);
}

void dlg_split_template_variables(EditorContext*, ObjRecord* composite) {
    ObjRecord* tvo = tvo_of(composite);
    TvoData* t = tvo_data(tvo);
    if (!t || !t->ring)
        return;
    // Allocated before anything is changed, so a failure leaves the merged list whole.
    TvoEntry* fresh = tvo_ring_new();
    if (!fresh)
        return;
    // The merged ring is taken out and an empty one put in its place. The top TVO can then collect
    // its own entries in the loop below like any other, without moving them within the ring being
    // walked.
    TvoEntry* old = t->ring;
    t->flags &= ~(int16_t)TVO_F_MERGED;
    t->ring = fresh;
    std::vector<ObjRecord*> tvos;
    collect_tvos(composite, &tvos);
    for (ObjRecord* o : tvos) {
        TvoData* od = tvo_data(o);
        if (!od || !od->ring)
            continue;
        int moved = 0;
        // The owner key alone decides where an entry goes: with owners 5, 7, 5 in the old ring,
        // the TVO of key 5 gets the first and third entries in that order. The successor is read
        // first because unlinking changes the entry's links.
        for (TvoEntry* e = tvo_entry_next(old); e;) {
            TvoEntry* next = tvo_entry_next(e);
            if (e->owner == od->key) {
                tvo_entry_unlink(e);
                tvo_entry_insert_before(od->ring, e);
                ++moved;
            }
            e = next;
        }
        if (o != tvo)
            od->flags &= ~(int16_t)TVO_F_MERGED;
        // Counted from the ring and not from the entries moved, as the ring may have held some
        // before.
        od->ring_size = tvo_count(od->ring);
        (void)moved;
    }
    // Entries no TVO of the tree owns: nothing refers to them any more.
    tvo_ring_free_all(old);
}

// First step of three: the source's variables are parked on the target as pending copies,
// dlg_keep_referenced_template_variables picks those in use, and dlg_commit_template_variables
// moves these into the list and frees the rest.
void dlg_stash_template_variables(EditorContext* ctx, ObjRecord* source, ObjRecord* target) {
    TvoData* s = tvo_data(tvo_find_attached(source));
    if (!s || (s->flags & TVO_F_MERGED) || !s->ring || !target)
        return;
    TvoEntry* ring = tvo_ring_new();
    if (!ring) {
        show_nomem();
        return;
    }
    for (TvoEntry* e = tvo_entry_next_unmarked(s->ring); e; e = tvo_entry_next_unmarked(e)) {
        TvoEntry* c = copy_entry(e);
        if (!c) {
            show_nomem();
            // The copies made so far are still stashed.
            break;
        }
        c->flags |= TVO_E_PENDING;
        tvo_entry_insert_before(ring, c);
    }
    ObjRecord* tvo = tvo_find_attached(target);
    // A target without a list gets one only when it holds template references; otherwise the
    // copies are freed below.
    if (!tvo && tgrep_has_tvr(target) != 0) {
        tvo = dlg_new_tvo(ctx, target, 0);
        if (TvoData* t = tvo_data(tvo))
            t->owned_count = 0;
    }
    TvoData* t = tvo_data(tvo);
    if (!t) {
        tvo_ring_free_all(ring);
        return;
    }
    // The copies belong to the target's list from now on: a clone of the
    // target (the pasted object) copies only the entries its list owns.
    for (TvoEntry* e = tvo_entry_next(ring); e; e = tvo_entry_next(e))
        e->owner = t->key;
    // A new stash replaces an earlier one that was not committed; the two are not joined.
    tvo_ring_free_all(t->pending);
    t->pending = ring;
}

void dlg_keep_referenced_template_variables(EditorContext* ctx, ObjRecord* obj) {
    TvoData* t = tvo_data(tvo_find_attached(obj));
    if (!t || !t->pending)
        return;
    // A name the target's list already has keeps its pending mark, so the commit drops the copy
    // and the target's own entry stands. Other names lose the mark only when the TGREP_TVR_TEST
    // call reports more than 0 for them.
    for (TvoEntry* p = tvo_entry_next(t->pending); p; p = tvo_entry_next(p)) {
        if (!(p->flags & TVO_E_PENDING))
            continue;
        bool present = false;
        for (TvoEntry* e = t->ring ? tvo_entry_next(t->ring) : nullptr; e && !present;
             e = tvo_entry_next(e))
            present = same_name(p, e);
        if (present)
            continue;
        char name[sizeof p->name + 1] = {};
        std::memcpy(name, p->name, sizeof p->name);
        if (tgrep_tvr_rename(ctx, obj, name, nullptr, TGREP_TVR_TEST) > 0)
            p->flags &= ~(uint16_t)TVO_E_PENDING;
    }
}

void dlg_commit_template_variables(EditorContext*, ObjRecord* obj) {
    TvoData* t = tvo_data(tvo_find_attached(obj));
    if (!t || !t->pending)
        return;
    for (TvoEntry* p = tvo_entry_next(t->pending); p;) {
        TvoEntry* next = tvo_entry_next(p);
        // Entries still marked were not found in use. Without a ring to receive them, the unmarked
        // ones are freed as well.
        if ((p->flags & TVO_E_PENDING) || !t->ring) {
            tvo_entry_free(p);
        } else {
            tvo_entry_unlink(p);
            // The owner must match this list's key, because a later dlg_split_template_variables
            // returns entries by that key alone and frees those no list claims.
            p->owner = t->key;
            tvo_entry_insert_before(t->ring, p);
            t->owned_count++;
            t->ring_size++;
        }
        p = next;
    }
    tvo_ring_free(t->pending);
    // Cleared so that a second commit returns at once instead of walking a freed ring.
    t->pending = nullptr;
}
