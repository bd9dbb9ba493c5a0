// gr_lists: the display lists and the blink tick.
#include "graphics/gr_lists.h"

#include <cstring>

#include "base/mem.h"
#include "graphics/drw.h"
#include "graphics/gdraw.h"
#include "graphics/gobj_class.h"
#include "graphics/gr_disp.h"
#include "graphics/gr_paint.h"
#include "graphics/gupcall.h"

// Keeps the lists that tie objects of a drawing to keyboard focus, keys, mouse areas, watches and
// blinking, and advances the blink phases. The list heads are untyped pointers in the
// DrawingRecord, cast back here to the entry type that belongs to each field. Entries point at
// objects without owning them, so taking an entry out frees the entry alone. The focus ring and
// the blink list have their own linking code because a change there also moves the focus or
// switches the timer; the other four share push, unlink_first and free_all.
ObjRecord* gr_pointed_object = nullptr;
DrawingRecord* gr_pointed_drawing = nullptr;
ObjRecord* gr_mouse_grabber = nullptr;
DrawingRecord* gr_grabber_drawing = nullptr;

// ---------------------------------------------------------------------------
// Focus ring

static void* flag_arg(int value) {
    // The number itself travels in the pointer-sized message argument, so a receiver must read it
    // as a value and not follow it as an address.
    return reinterpret_cast<void*>(intptr_t(value));
}

// A null entry, or one whose object has no parent, is passed over silently. Callers rely on this
// when there was no focus before or the ring is empty.
static void tell_focus(DrawingRecord* drawing, GrFocusEntry* e, int gained) {
    if (e && e->object && e->object->parent)
        gobj_send(drawing, e->object->parent, GOM_FOCUS, flag_arg(gained));
}

static GrFocusEntry* ring(const DrawingRecord* drawing) {
    return static_cast<GrFocusEntry*>(drawing->focus_ring);
}

// The drawing stores only the start of the ring, so the end is found by walking. An empty ring
// gives null.
static GrFocusEntry* ring_last(const DrawingRecord* drawing) {
    GrFocusEntry* e = ring(drawing);
    while (e && e->next)
        e = e->next;
    return e;
}

// Compares addresses only and never looks inside the object, so it also works for an object that
// is already gone.
static GrFocusEntry* entry_of(const DrawingRecord* drawing, const ObjRecord* object) {
    GrFocusEntry* e = ring(drawing);
    while (e && e->object != object)
        e = e->next;
    return e;
}

int gr_focus_add(DrawingRecord* drawing, ObjRecord* object) {
    if (!drawing || !object || !object->parent)
        return -1;
    auto* n = static_cast<GrFocusEntry*>(gobj_mem_alloc(sizeof(GrFocusEntry)));
    if (!n)
        return -1;
    // Memory is taken before the lock, so running out of it leaves the ring untouched and needs no
    // unlock.
    gr_lock(drawing, 0);
    n->object = object;
    n->parent = object->parent;
    GrFocusEntry* at = ring(drawing);
    GrFocusEntry* before = nullptr;
    // Passing equal ids as well as smaller ones keeps inputs of one parent in the order they were
    // added. With parents A, A, C in the ring, another A goes in after the second A, and a B goes
    // in before C.
    while (at && std::memcmp(at->object->parent->id, object->parent->id, 16) <= 0) {
        before = at;
        at = at->next;
    }
    n->prev = before;
    n->next = at;
    if (at)
        at->prev = n;
    if (before)
        before->next = n;
    else
        drawing->focus_ring = n;
    // The focus returns to the start of the ring even when the new entry landed elsewhere: with
    // the focus on the third entry, adding a fourth moves it to the first. For the very first
    // entry, current is null and only the gained message goes out.
    GrFocusEntry* first = ring(drawing);
    auto* current = static_cast<GrFocusEntry*>(drawing->current_focus);
    if (current != first) {
        if (drawing->window_flags & DRW_W_ACTIVE) {
            tell_focus(drawing, current, 0);
            tell_focus(drawing, first, 1);
        }
        drawing->current_focus = first;
    }
    gr_unlock(drawing);
    return 0;
}

int gr_focus_remove(DrawingRecord* drawing, ObjRecord* object) {
    if (!drawing)
        return -1;
    gr_lock(drawing, 0);
    GrFocusEntry* e = entry_of(drawing, object);
    if (e) {
        // An entry without prev is the start of the ring, so the head field has to move on instead
        // of a neighbour's link.
        if (e->prev)
            e->prev->next = e->next;
        else
            drawing->focus_ring = e->next;
        if (e->next)
            e->next->prev = e->prev;
        // current_focus points into the ring, so it must be cleared before the block is freed or
        // it would dangle.
        if (drawing->current_focus == e)
            drawing->current_focus = nullptr;
        gobj_mem_free(e);
    }
    gr_unlock(drawing);
    return e ? 0 : -1;
}

int gr_focus_remove_parent(DrawingRecord* drawing, ObjRecord* parent) {
    if (!drawing || !parent)
        return 0;
    int n = 0;
    for (;;) {
        // Each pass searches again from the start, because gr_focus_remove has just freed the
        // entry the last pass stopped at. Every successful pass shortens the ring by one, so the
        // loop ends. The object pointer is only handed on for comparison.
        GrFocusEntry* e = ring(drawing);
        while (e && e->parent != parent)
            e = e->next;
        if (!e || gr_focus_remove(drawing, e->object) != 0)
            return n;
        n++;
    }
}

static int16_t ask(DrawingRecord* drawing, ObjRecord* parent, int16_t code) {
    // The receiver answers by writing through the pointer in q. A parent that does not know the
    // query leaves the 0 in place, which means no leave check for 0x402 but a refusal for 0x409.
    // Both q and reply live only for the duration of the send.
    int16_t reply = 0;
    GobjQuery q = {code, 0, &reply};
    gobj_send(drawing, parent, GOM_QUERY, &q);
    return reply;
}

// The leave sequence; false when the focus object refused to give it up.
static bool leave_focus(DrawingRecord* drawing, bool any_mode) {
    auto* e = static_cast<GrFocusEntry*>(drawing->current_focus);
    if (!e)
        return true;
    ObjRecord* parent = e->object->parent;
    // This query is sent in every mode; outside run mode, and without any_mode, its answer is
    // simply not used and the focus is given up.
    int16_t reply = ask(drawing, parent, 0x402);
    if ((gobj_run_mode || any_mode) && reply != 0) {
        gobj_send(drawing, e->object, GOM_FOCUS_LEAVE, e);
        if (ask(drawing, parent, 0x409) == 0)
            return false;
    }
    // Reached only when the move is allowed, so a refusing object never sees a lost message.
    // current_focus still names the old entry here; the caller sets the new one.
    gobj_send(drawing, parent, GOM_FOCUS, flag_arg(0));
    return true;
}

static void focus_step(DrawingRecord* drawing, bool forward) {
    if (!drawing)
        return;
    gr_lock(drawing, 0);
    // The old entry is noted before the leave messages go out, since the step is counted from it.
    auto* e = static_cast<GrFocusEntry*>(drawing->current_focus);
    if (leave_focus(drawing, false)) {
        // With entries A, B, C, forward from C finds no next and wraps to A, and backward from A
        // wraps to C. Without a focus, forward starts at A and backward at C. A ring of one entry
        // steps onto itself and gets both the lost and the gained message.
        GrFocusEntry* to = e ? (forward ? e->next : e->prev) : nullptr;
        if (!to)
            to = forward ? ring(drawing) : ring_last(drawing);
        drawing->current_focus = to;
        tell_focus(drawing, to, 1);
    }
    gr_unlock(drawing);
}

void gr_focus_next(DrawingRecord* drawing) {
    focus_step(drawing, true);
}

void gr_focus_prev(DrawingRecord* drawing) {
    focus_step(drawing, false);
}

void gr_focus_set(DrawingRecord* drawing, ObjRecord* object) {
    if (!drawing || !object || !object->parent)
        return;
    gr_lock(drawing, 0);
    auto* current = static_cast<GrFocusEntry*>(drawing->current_focus);
    // The comparison comes first so that setting the focus where it already is sends no messages
    // at all. Passing true makes the object's refusal count outside run mode too, unlike in
    // focus_step.
    if ((!current || current->object != object) && leave_focus(drawing, true)) {
        if (GrFocusEntry* e = entry_of(drawing, object)) {
            drawing->current_focus = e;
            tell_focus(drawing, e, 1);
        }
    }
    gr_unlock(drawing);
}

void gr_focus_ring_notify(DrawingRecord* drawing) {
    if (!drawing)
        return;
    gr_lock(drawing, 0);
    for (GrFocusEntry* e = ring(drawing); e; e = e->next) {
        ObjRecord* parent = e->object->parent;
        // Parents with nothing attached are skipped. A parent with two inputs in the ring is
        // notified twice, once with each entry.
        if (parent && parent->first_attached)
            gobj_send_attached_run(drawing, parent, GOM_FOCUS_RING, e);
    }
    gr_unlock(drawing);
}

ObjRecord* gr_focus_parent(const DrawingRecord* drawing) {
    auto* e = drawing ? static_cast<GrFocusEntry*>(drawing->current_focus) : nullptr;
    return e && e->object ? e->object->parent : nullptr;
}

// ---------------------------------------------------------------------------
// Singly linked lists: added at the head, the first matching entry removed

template <typename Entry> static Entry* push(void*& head) {
    // Only next is filled in; the caller must set all other fields before it releases the lock.
    // When memory runs out the list stays as it was.
    auto* e = static_cast<Entry*>(gobj_mem_alloc(sizeof(Entry)));
    if (!e)
        return nullptr;
    e->next = static_cast<Entry*>(head);
    head = e;
    return e;
}

template <typename Entry, typename Match> static Entry* unlink_first(void*& head, Match match) {
    // Walks the address of the link rather than the entry, so removing the head and removing a
    // later entry are the same assignment. The unlinked block is returned unfreed and belongs to
    // the caller. As push adds at the head, the first match is the one added last.
    auto** link = reinterpret_cast<Entry**>(&head);
    while (*link && !match(*link))
        link = &(*link)->next;
    Entry* e = *link;
    if (e)
        *link = e->next;
    return e;
}

template <typename Entry> static void free_all(void*& head) {
    auto* e = static_cast<Entry*>(head);
    while (e) {
        // next is read before the entry is freed, because the link lies inside the freed block.
        Entry* next = e->next;
        gobj_mem_free(e);
        e = next;
    }
    head = nullptr;
}

int gr_named_key_add(DrawingRecord* drawing, ObjRecord* object, const char* name, int16_t key,
                     int16_t value) {
    if (!drawing || !object)
        return -1;
    gr_lock(drawing, 0);
    auto* e = push<GrNamedKey>(drawing->named_keys);
    if (e) {
        e->object = object;
        // The copy stops at 16 bytes, so a 20-character name keeps its first 16 and has no closing
        // zero. Readers must bound the name by the field size; shorter names are padded by this
        // memset.
        std::memset(e->name, 0, sizeof e->name);
        if (name)
            std::memcpy(e->name, name, strnlen(name, sizeof e->name));
        e->key = key;
        e->value = value;
        // The host is told last, when every field is set and the entry is already in the list.
        gup_runtime().named_entry_added(drawing, e);
    }
    gr_unlock(drawing);
    return e ? 0 : -1;
}

int gr_named_key_remove(DrawingRecord* drawing, ObjRecord* object) {
    if (!drawing)
        return -1;
    gr_lock(drawing, 0);
    // One call takes out one entry, so an object registered twice needs two calls, and the newer
    // entry goes first.
    auto* e = unlink_first<GrNamedKey>(drawing->named_keys,
                                       [&](GrNamedKey* k) { return k->object == object; });
    gobj_mem_free(e);
    gr_unlock(drawing);
    return e ? 0 : -1;
}

int gr_keybind_add(DrawingRecord* drawing, ObjRecord* object, int16_t key, int16_t modifiers) {
    if (!drawing || !object)
        return -1;
    gr_lock(drawing, 0);
    auto* e = push<GrKeyBinding>(drawing->key_bindings);
    if (e) {
        e->object = object;
        e->key = key;
        e->modifiers = modifiers;
    }
    gr_unlock(drawing);
    return e ? 0 : -1;
}

int gr_keybind_remove(DrawingRecord* drawing, ObjRecord* object) {
    if (!drawing)
        return -1;
    gr_lock(drawing, 0);
    auto* e = unlink_first<GrKeyBinding>(drawing->key_bindings,
                                         [&](GrKeyBinding* k) { return k->object == object; });
    gobj_mem_free(e);
    gr_unlock(drawing);
    return e ? 0 : -1;
}

int gr_hotspot_add(DrawingRecord* drawing, ObjRecord* object, const ObjRect* rect) {
    if (!drawing || !object || !rect)
        return -1;
    gr_lock(drawing, 0);
    auto* e = push<GrHotSpot>(drawing->hot_spots);
    if (e) {
        e->object = object;
        // The rectangle is copied, so the caller's may be a temporary.
        e->rect = *rect;
    }
    gr_unlock(drawing);
    return e ? 0 : -1;
}

int gr_hotspot_remove(DrawingRecord* drawing, ObjRecord* object) {
    if (!drawing)
        return -1;
    gr_lock(drawing, 0);
    auto* e = unlink_first<GrHotSpot>(drawing->hot_spots,
                                      [&](GrHotSpot* h) { return h->object == object; });
    gobj_mem_free(e);
    gr_unlock(drawing);
    return e ? 0 : -1;
}

int gr_watch_add(DrawingRecord* drawing, ObjRecord* object, int16_t id) {
    if (!drawing || !object)
        return -1;
    gr_lock(drawing, 0);
    auto* e = push<GrWatchEntry>(drawing->watch_list);
    if (e) {
        e->object = object;
        e->id = id;
        // push does not clear the block, so the remembered values are given a defined start here.
        e->short_value = 0;
        e->value = 0;
    }
    gr_unlock(drawing);
    return e ? 0 : -1;
}

int gr_watch_remove(DrawingRecord* drawing, int16_t id) {
    if (!drawing)
        return -1;
    gr_lock(drawing, 0);
    // Matches by id and not by object: when two objects watch the same id, the one added later is
    // removed, whoever asks.
    auto* e = unlink_first<GrWatchEntry>(drawing->watch_list,
                                         [&](GrWatchEntry* w) { return w->id == id; });
    gobj_mem_free(e);
    gr_unlock(drawing);
    return e ? 0 : -1;
}

void drw_end_pointed_at(const GobjPoint* point) {
    if (gr_pointed_object) {
        // The message gets a local copy, so the handler never receives the caller's const point.
        GobjPoint p = point ? *point : GobjPoint{0, 0};
        ObjRecord* o = gr_pointed_object;
        // Cleared before the send, so a handler that ends up here again finds no object and the
        // end message is not sent twice. The drawing is still needed for the send and is cleared
        // after it.
        gr_pointed_object = nullptr;
        gobj_send(gr_pointed_drawing, o, GOM_TSO_POINT_END, &p);
    }
    gr_pointed_drawing = nullptr;
}

// ---------------------------------------------------------------------------
// Blink list

int gr_blink_add(DrawingRecord* drawing, ObjRecord* object, int16_t word) {
    if (!drawing || !object)
        return -1;
    auto* e = static_cast<GrBlinkEntry*>(gobj_mem_alloc(sizeof(GrBlinkEntry)));
    if (!e)
        return -1;
    gr_lock(drawing, 0);
    // Noted before linking, since afterwards the list is never empty. Further entries leave the
    // running timer alone.
    bool was_empty = drawing->blink_list == nullptr;
    e->object = object;
    e->word = word;
    e->next = static_cast<GrBlinkEntry*>(drawing->blink_list);
    drawing->blink_list = e;
    if (was_empty)
        gr_start_blink_timer(drawing);
    gr_unlock(drawing);
    return 0;
}

int gr_blink_remove(DrawingRecord* drawing, ObjRecord* object) {
    if (!drawing)
        return -1;
    gr_lock(drawing, 0);
    auto** link = reinterpret_cast<GrBlinkEntry**>(&drawing->blink_list);
    while (*link && (*link)->object != object)
        link = &(*link)->next;
    GrBlinkEntry* e = *link;
    if (e) {
        *link = e->next;
        gobj_mem_free(e);
        // Checked only after an entry really went, so a failed removal on an empty list does not
        // stop a timer that is not running.
        if (!drawing->blink_list)
            gr_stop_blink_timer(drawing);
    }
    gr_unlock(drawing);
    return e ? 0 : -1;
}

void gr_blink_tick(DrawingRecord* drawing) {
    if (!drawing || gr_lock(drawing, 0) != 0)
        return;
    ObjRecord* root = drw_root(drawing);
    if (!drawing->blink_list || !root) {
        gr_unlock(drawing);
        return;
    }
    // Starting with both phases clear, the ticks give fast on and slow on, fast off, fast on and
    // slow off, fast off, and then repeat. Fast objects thus change on every tick and slow ones on
    // every second tick.
    drawing->window_flags ^= DRW_W_BLINK_FAST;
    uint32_t mask = GOBJ_F_BLINK_FAST;
    if (drawing->window_flags & DRW_W_BLINK_FAST) {
        drawing->window_flags ^= DRW_W_BLINK_SLOW;
        mask |= GOBJ_F_BLINK_SLOW;
    }
    bool shown_drawing = (drawing->flags & DRW_F_PAINTED) && !(drawing->flags & DRW_F_DIRECT);
    bool erase_ready = false; // the erase pen and brush are set for a run of erases
    for (auto* e = static_cast<GrBlinkEntry*>(drawing->blink_list); e; e = e->next) {
        ObjRecord* o = e->object;
        if (!o || !(o->flags & mask))
            continue;
        // The slow flag wins when an object has both. Such an object passes the mask on every tick
        // but is merely redrawn in the same state on the ticks where the slow phase stood still.
        uint32_t phase = (o->flags & GOBJ_F_BLINK_SLOW) ? DRW_W_BLINK_SLOW : DRW_W_BLINK_FAST;
        // The hidden flag is updated before the visibility test below, so objects out of view or
        // in an unpainted drawing keep in step and come up right at the next full paint.
        bool show = (drawing->window_flags & phase) != 0;
        if (show)
            o->flags &= ~uint32_t(GOBJ_F_HIDDEN);
        else
            o->flags |= GOBJ_F_HIDDEN;
        if (!shown_drawing || !gdraw_rect_visible(drawing, &o->rect))
            continue;
        if (o->flags & GOBJ_F_OFFSCREEN) {
            // Painting starts at the ROOT because the blank image holds no background. paint_area
            // leaves out hidden objects, so the flag set above decides whether this one appears.
            gr_redraw_offscreen(drawing, &o->rect, root, GR_REDRAW_FOLLOWING | GR_REDRAW_BLANK);
            erase_ready = false;
        } else if (show) {
            gobj_send(drawing, o, GOM_PAINT, nullptr);
            // A paint may select its own pen and brush, so the next erase has to set them again.
            erase_ready = false;
        } else {
            if (!erase_ready) {
                // A copy of the ROOT's line record: the stored one stays as it is.
                LineRecord pen = root->line;
                pen.style = 1;
                pen.colour = int32_t(root->fill.colour);
                gdraw_set_brush(drawing, &root->fill, 2);
                gdraw_set_pen(drawing, &pen, 2);
                erase_ready = true;
            }
            gobj_send(drawing, o, GOM_ERASE, nullptr);
        }
    }
    gr_unlock(drawing);
}

void gr_lists_free(DrawingRecord* drawing) {
    if (!drawing)
        return;
    gr_lock(drawing, 0);
    free_all<GrKeyBinding>(drawing->key_bindings);
    free_all<GrHotSpot>(drawing->hot_spots);
    // All entries are announced as dropped before the first is freed, so the host is handed intact
    // entries.
    for (auto* k = static_cast<GrNamedKey*>(drawing->named_keys); k; k = k->next)
        gup_runtime().named_entry_dropped(drawing, k);
    free_all<GrNamedKey>(drawing->named_keys);
    for (auto* f = ring(drawing); f;) {
        GrFocusEntry* next = f->next;
        gobj_mem_free(f);
        f = next;
    }
    drawing->focus_ring = nullptr;
    drawing->current_focus = nullptr;
    free_all<GrWatchEntry>(drawing->watch_list);
    auto* e = static_cast<GrBlinkEntry*>(drawing->blink_list);
    // Remembered because the list is already cleared when the timer is dealt with; a drawing that
    // never blinked has no timer to stop.
    bool had = e != nullptr;
    while (e) {
        GrBlinkEntry* next = e->next;
        gobj_mem_free(e);
        e = next;
    }
    drawing->blink_list = nullptr;
    if (had)
        gr_stop_blink_timer(drawing);
    gr_unlock(drawing);
}
