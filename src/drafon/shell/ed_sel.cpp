// ed_sel: the selection, its rectangle, handles and marks.
#include "src/drafon/shell/ed_sel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/mem.h"
#include "graphics/drw.h"
#include "graphics/gdraw.h"
#include "graphics/gdraw_shape.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gr_event.h"
#include "graphics/gr_disp.h"
#include "graphics/pal.h"
#include "graphics/text.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/core/ed_doc.h"
#include "src/drafon/core/ed_notify.h"
#include "src/drafon/shell/ed_menu.h"
#include "src/drafon/shell/ed_track.h"
#include "src/drafon/shell/ed_undo.h"
#include "src/drafon/shell/ed_view.h"

namespace {

// Keeps the current selection in the EditorContext and runs select mode on it. ed_cmd_select takes
// the events: a press tests the handles and starts a band, move or stretch tracker, and the
// release selects objects or applies the new rectangle to them. ed_sel_bounds derives the handles
// that both drawing and hit testing use. Marks are drawn in XOR, so a second draw with unchanged
// handles erases them, and code that changes the selection erases first and redraws afterwards.
// member_context holds the first member of the composite being worked in, or null at the top
// level.
enum { ED_ID_SELECT_SUBOBJECT = 4137 };

// Current text attributes (ctx->text_colours, text_style).
enum {
    ED_TEXT_COLOUR = 0,       // index of the text colour
    ED_TEXT_BACKGROUND = 1,   // index of the background colour
    ED_TEXT_BORDER = 2,       // index of the border colour
    ED_TS_OPAQUE = 0x10000,   // text style: opaque background
    ED_TS_BORDER = 0x20000,   // text style: border drawn
    ED_TS_VARIABLE = 0x40000, // text style: variable text
};

// Reads ctx without a test, so callers check it for null first.
bool lone_composite(const EditorContext* ctx) {
    return ctx->selection_count == 1 && ctx->selection && gobj_type(ctx->selection[0]) == GT_COMPOSITE;
}

// Legends share the text attributes, yet ed_text_mode_event edits only GT_TEXT, so a true result
// here does not mean that the object can be typed into.
bool is_text_like(const ObjRecord* o) {
    int t = gobj_type(o);
    return t == GT_TEXT || t == GT_LEGEND;
}

} // namespace

// Gives an empty selection with room for capacity objects. Earlier contents are not carried over,
// even when the array is reused, and a capacity of 0 leaves no array at all.
void ed_sel_alloc(EditorContext* ctx, int capacity) {
    if (!ctx)
        return;
    if (capacity < 0)
        capacity = 0;
    if (capacity > ED_SELECTION_MAX)
        capacity = ED_SELECTION_MAX;
    // An array of the right size is kept, which spares a free and an allocation on repeated single
    // clicks.
    if (capacity != ctx->selection_capacity || !ctx->selection) {
        gobj_mem_free(ctx->selection);
        ctx->selection = nullptr;
        ctx->selection_capacity = 0;
        if (capacity > 0) {
            ctx->selection =
                static_cast<ObjRecord**>(gobj_mem_alloc((size_t)capacity * sizeof(ObjRecord*)));
            // A failed allocation leaves the capacity at 0, and ed_sel_add then refuses objects
            // instead of writing through null.
            ctx->selection_capacity = ctx->selection ? (int16_t)capacity : 0;
        }
    }
    ed_sel_clear(ctx);
}

void ed_sel_clear(EditorContext* ctx) {
    if (!ctx)
        return;
    ed_menu_check(ed_get_menu(ctx), ED_ID_SELECT_SUBOBJECT, 1);
    // select_by_points raises ED_SEL_KEEP_MEMBER around its search, because selecting goes through
    // ed_sel_alloc and so through here. Without it the reallocation would throw away the member
    // context the search has just set.
    if (ctx->selection_flags & ED_SEL_KEEP_MEMBER) {
        ctx->selection_flags &= ED_SEL_SUBOBJECT | ED_SEL_KEEP_MEMBER;
    } else {
        ctx->selection_flags = 0;
        ctx->member_context = nullptr;
    }
    ctx->selection_count = 0;
    ctx->selection_rect = {0, 0, 0, 0};
    // The whole capacity is zeroed, not just the used part, so no stale pointers remain behind the
    // count.
    if (ctx->selection)
        std::memset(ctx->selection, 0, (size_t)ctx->selection_capacity * sizeof(ObjRecord*));
    ed_notify(ctx, ED_N_SELECTION);
}

void ed_sel_add(EditorContext* ctx, ObjRecord* obj) {
    // Objects beyond the capacity are dropped without a message; the caller has to size the array
    // first.
    if (!ctx || !ctx->selection || ctx->selection_count >= ctx->selection_capacity)
        return;
    // The flag holds only while a single text or legend is selected: adding a text sets it, and
    // adding a box after it clears it again.
    if (ctx->selection_count == 0 && is_text_like(obj))
        ctx->selection_flags |= ED_SEL_LONE_TEXT;
    else
        ctx->selection_flags &= ~ED_SEL_LONE_TEXT;
    ctx->selection[ctx->selection_count++] = obj;
    ed_notify(ctx, ED_N_SELECTION);
}

void ed_sel_bounds(EditorContext* ctx) {
    if (!ctx || ctx->selection_count <= 0 || !ctx->selection)
        return;
    // The first entry is read without a null test, unlike the later ones, so it must hold an
    // object.
    ObjRect r = ctx->selection[0]->rect;
    for (int i = 1; i < ctx->selection_count; ++i)
        if (ctx->selection[i])
            gobj_rect_union(&r, &ctx->selection[i]->rect);
    ctx->selection_rect = r;
    int32_t w = 10, h = 10;
    gdraw_ten_pixel_size(ctx->current, &w, &h);
    ctx->handle_size[0] = w;
    ctx->handle_size[1] = h;
    // The handles lie one handle size outside the rectangle. For 0 to 100 both ways and a size of
    // 10, p[0] is (-10, -10), p[3] is (50, 110) and the centre p[8] is (50, 50). The order is
    // fixed: ed_hit_handle turns index i into i + 2, and ed_apply_stretch decides by those numbers
    // which sides move.
    const int32_t mx = (r.x1 + r.x2) / 2, my = (r.y1 + r.y2) / 2;
    EdPoint* p = ctx->handles;
    p[0] = {r.x1 - w, r.y1 - h};
    p[1] = {r.x1 - w, my};
    p[2] = {r.x1 - w, r.y2 + h};
    p[3] = {mx, r.y2 + h};
    p[4] = {r.x2 + w, r.y2 + h};
    p[5] = {r.x2 + w, my};
    p[6] = {r.x2 + w, r.y1 - h};
    p[7] = {mx, r.y1 - h};
    p[8] = {mx, my};
}

void ed_draw_selection_marks(EditorContext* ctx) {
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    if (!d || ctx->selection_count <= 0 || !ctx->selection)
        return;
    uint32_t highlight = (uint32_t)gdraw_colour_highlight(d);
    // The surface acquired here must be released at the end, so no return may be added between the
    // two.
    if (d->surface)
        gr_dc_acquire(d->surface);
    int32_t w = 10, h = 10;
    gdraw_ten_pixel_size(d, &w, &h);
    GdrawMarkerSpec spec = {highlight, GDRAW_MARK_FILLED_SQUARE};
    // A single composite gets hollow squares a quarter larger; a size of 10 becomes 12, as the
    // fraction is cut.
    if (lone_composite(ctx)) {
        spec.kind = GDRAW_MARK_SQUARE;
        w = (int32_t)(w * 1.25);
        h = (int32_t)(h * 1.25);
    }
    // Stored so that ed_hit_handle tests squares of the size drawn here, not the size
    // ed_sel_bounds left.
    ctx->handle_size[0] = w;
    ctx->handle_size[1] = h;
    gdraw_marker_setup(d, &spec, GDRAW_MODE_XOR);
    GobjPoint points[9];
    for (int i = 0; i < 9; ++i)
        points[i] = {ctx->handles[i].x, ctx->handles[i].y};
    gdraw_markers(d, points, 9);
    // While working inside a composite, its rectangle grown by 5 is outlined as well. It is XOR
    // too, so member_context must be the same at the erasing draw as it was at the first.
    if (ctx->member_context && ctx->member_context->parent) {
        ObjRect r = ctx->member_context->parent->rect;
        r.x1 -= 5, r.y1 -= 5, r.x2 += 5, r.y2 += 5;
        LineRecord pen = {1, 0, (int32_t)highlight, 5};
        gdraw_set_pen(d, &pen, GDRAW_MODE_XOR);
        gdraw_rectangle(d, &r, 0, GDRAW_OUTLINE);
    }
    if (d->surface)
        gr_dc_release(d->surface);
}

void ed_hit_handle(EditorContext* ctx) {
    if (!ctx)
        return;
    ctx->track.grabbed = 0;
    if (ctx->selection_count <= 0 || !ctx->current)
        return;
    GobjPoint m = {ctx->mouse.x, ctx->mouse.y};
    // The mouse is in device units and the handles are in logical ones, so the point is converted
    // before comparing.
    gdraw_dp_to_lp(ctx->current, &m, 1);
    const int32_t w = ctx->handle_size[0], h = ctx->handle_size[1];
    auto hit = [&](const EdPoint& p) {
        // The square is centred on the handle and both edges count: size 10 at x = 50 accepts 45
        // to 55.
        int32_t x1 = p.x - w / 2, y1 = p.y - h / 2;
        return m.x >= x1 && m.x <= x1 + w && m.y >= y1 && m.y <= y1 + h;
    };
    // The eight outer handles are tried before the centre, so on a tiny selection, where the
    // squares overlap, resizing wins over moving. Results are 2 to 9 here, 1 for the centre and 0
    // for a miss.
    for (int i = 0; i < 8; ++i)
        if (hit(ctx->handles[i])) {
            ctx->track.grabbed = (int16_t)(i + 2);
            return;
        }
    if (hit(ctx->handles[8]))
        ctx->track.grabbed = 1;
}

int ed_cmd_select_subobject(EditorContext* ctx, int) {
    if (ctx && lone_composite(ctx)) {
        ed_menu_check(ed_get_menu(ctx), ED_ID_SELECT_SUBOBJECT, 0);
        // The flag lasts for one selection: ed_select_at_point uses it to step into the composite,
        // and select_by_points clears it afterwards.
        ctx->selection_flags |= ED_SEL_SUBOBJECT;
    }
    return 0;
}

void ed_attrs_from_selection(EditorContext* ctx) {
    if (!ctx || ctx->selection_count <= 0 || !ctx->selection || !ctx->selection[0])
        return;
    DrawingRecord* d = ctx->current;
    // Each text object overwrites what the one before it set, so with several selected the later
    // answers win. A query that is not answered leaves the current attribute as it was.
    for (int i = 0; i < ctx->selection_count; ++i) {
        ObjRecord* o = ctx->selection[i];
        if (!o || !is_text_like(o))
            continue;
        int32_t colour = 0;
        GobjQuery q = {TEXT_SC_COLOUR, sizeof colour, &colour};
        if (gobj_send(d, o, GOM_QUERY, &q))
            ctx->text_colours[ED_TEXT_COLOUR] = colour;
        TextFontRecord font{};
        q = {TEXT_SC_FONT, sizeof font, &font};
        if (gobj_send(d, o, GOM_QUERY, &q)) {
            // Copies as many bytes as ctx->face holds, and the next line ends the string even if
            // the name filled the field.
            std::memcpy(ctx->face, font.face, sizeof ctx->face);
            ctx->face[sizeof ctx->face - 1] = '\0';
            ctx->text_metrics[2] = font.height;
            ctx->text_metrics[1] = font.mean_width;
            // The mask drops the opaque, border and variable bits left from an earlier object;
            // they are set again below only where they apply.
            ctx->text_style = font.style & 0x63;
        }
        int16_t align = 0;
        q = {TEXT_SC_ALIGN, sizeof align, &align};
        if (gobj_send(d, o, GOM_QUERY, &q))
            ctx->text_style += (uint32_t)(uint16_t)align << 4;
        int16_t variable = 0;
        q = {TEXT_SC_OPTION8, sizeof variable, &variable};
        if (gobj_send(d, o, GOM_QUERY, &q) && variable)
            ctx->text_style |= ED_TS_VARIABLE;
    }
    // Fill and line come from the object added last, whatever its type. For a text its line and
    // background colours go to the text colours, and ctx->line stays unchanged; a legend takes the
    // other branch.
    ObjRecord* last = ctx->selection[ctx->selection_count - 1];
    if (!last)
        return;
    if (gobj_type(last) == GT_TEXT) {
        if (last->line.style)
            ctx->text_style |= ED_TS_BORDER;
        if (last->fill.pattern)
            ctx->text_style |= ED_TS_OPAQUE;
        ctx->text_colours[ED_TEXT_BORDER] = last->line.colour;
        ctx->text_colours[ED_TEXT_BACKGROUND] = (int32_t)last->fill.colour;
        ctx->fill = last->fill;
    } else {
        ctx->fill = last->fill;
        ctx->line = last->line;
    }
}

// ---- Text editing --------------------------------------------------------------------

namespace {

// An object without a parent is its own top. Text editing needs this because a text that grows
// inside a composite changes the extent of the groups around it.
ObjRecord* topmost(ObjRecord* o) {
    while (o && o->parent)
        o = o->parent;
    return o;
}

void set_editing(DrawingRecord* d, ObjRecord* obj, int16_t on) {
    GobjQuery q = {TEXT_SC_GROW, (int16_t)sizeof on, &on};
    gobj_send(d, obj, GOM_SET, &q);
}

// The focus message tells on from off by its data pointer: an address for on, null for off.
void caret(DrawingRecord* d, ObjRecord* obj, int on) {
    gobj_send(d, obj, GOM_FOCUS, on ? &on : nullptr);
}

// The context's key record as the text class reads keys.
KeyEvent key_of(const KeyEventRecord& k) {
    KeyEvent e{};
    e.scan = (int16_t)k.scan;
    // Kind 2 fills key and adds GR_KM_KEY to the modifiers; other kinds fill the character fields
    // and leave key at 0.
    if (k.kind == 2) {
        e.modifiers = (int16_t)(GR_KM_KEY | k.modifiers);
        e.key = (int16_t)k.code;
    } else {
        e.modifiers = (int16_t)k.modifiers;
        // Codes above 0xFF are split into two bytes, the first sign-extended: 0x8140 gives ch1 =
        // -127 and ch2 = 0x40. A single byte is not sign-extended, so 0xE9 stays 233.
        if (k.code > 0xFF) {
            e.ch1 = (int16_t)(int8_t)(k.code >> 8);
            e.ch2 = (int16_t)(k.code & 0xFF);
        } else {
            e.ch1 = (int16_t)k.code;
        }
    }
    return e;
}

} // namespace

void ed_text_mode_event(EditorContext* ctx, int event, ObjRecord* obj) {
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    if (!d || gobj_type(obj) != GT_TEXT)
        return;
    switch (event & 0xFFFF) {
    case 50: {
        KeyEvent key = key_of(ctx->key);
        // Taken before the edit, since afterwards the old extent is gone and a text that shrank
        // would leave its former edge on the screen.
        ObjRect old = topmost(obj)->rect;
        // A key the text does not use changes nothing: no repaint and no modified mark.
        if (!text_edit_key(d, obj, &key))
            return;
        // The caret is taken away before the bounds change and the repaint, and put back at the
        // new place once the picture is right.
        caret(d, obj, 0);
        ObjRecord* top = topmost(obj);
        gobj_send(d, top, GOM_BOUNDS, &top->rect);
        // The union of old and new extents covers both what the edit added and what it uncovered.
        ObjRect area = old;
        gobj_rect_union(&area, &top->rect);
        ed_repaint(ctx, d, &area);
        caret(d, obj, 1);
        ed_doc_set_modified(ctx, d);
        return;
    }
    case 51:
    case 55:
        set_editing(d, obj, 1);
        if (obj->flags & 0x40)
            gobj_send(d, obj, GOM_BOUNDS, &obj->rect);
        caret(d, obj, 1);
        // The bounds may have changed above, so the rectangle and handles are worked out again
        // before anyone draws marks.
        ed_sel_bounds(ctx);
        return;
    case 52:
        // Undoes the start in reverse order: the caret goes first, then editing ends.
        caret(d, obj, 0);
        set_editing(d, obj, 0);
        return;
    default:
        return;
    }
}

// ---- Select mode ---------------------------------------------------------------------

namespace {

enum {
    ED_UNDO_MOVE = 15,           // undo kind of a move
    ED_UNDO_STRETCH = 16,        // of a resize
    ED_UNDO_STRETCHED_MOVE = 18, // of a resize with a move
};

// The first top-level object after the ROOT.
ObjRecord* first_top(DrawingRecord* d) {
    // The ROOT is skipped only as the head of the list; the searches test for it themselves.
    ObjRecord* o = d ? d->objects : nullptr;
    if (o && gobj_type(o) == GT_ROOT)
        o = o->next;
    return o;
}

// The first object of the list holding o.
ObjRecord* list_start(ObjRecord* o) {
    while (o && o->prev)
        o = o->prev;
    return o;
}

ObjRecord* list_last(ObjRecord* o) {
    while (o && o->next)
        o = o->next;
    return o;
}

// Climbs one level out of the member context: the parent composite's
// parent's first member, or the top level (member context null).
void climb(EditorContext* ctx) {
    // From a member of group B inside group A the context becomes the first member of A, and the
    // next climb makes it null, which is how the search loops come to an end.
    ObjRecord* group = ctx->member_context ? ctx->member_context->parent : nullptr;
    ObjRecord* outer = group ? group->parent : nullptr;
    ctx->member_context = outer && gobj_type(outer) == GT_COMPOSITE ? gobj_group_first(outer, nullptr)
                                                                      : nullptr;
}

// The topmost object from the end of first's list down to (not including)
// stop whose rectangle holds p; the ROOT ends the walk.
ObjRecord* find_under(ObjRecord* first, ObjRecord* stop, const GobjPoint& p) {
    // A null stop searches the whole list. Walking from the end finds the uppermost of overlapping
    // objects first.
    for (ObjRecord* o = list_last(first); o && o != stop; o = o->prev) {
        if (gobj_type(o) == GT_ROOT)
            break;
        if (gobj_rect_has_point(&o->rect, &p))
            return o;
    }
    return nullptr;
}

void select_one(EditorContext* ctx, ObjRecord* obj) {
    // Allocating also clears, so the old selection is gone before the new object is added.
    ed_sel_alloc(ctx, 1);
    ed_sel_add(ctx, obj);
}

ObjRecord* lone_text(EditorContext* ctx) {
    return (ctx->selection_flags & ED_SEL_LONE_TEXT) && ctx->selection_count == 1 && ctx->selection
               ? ctx->selection[0]
               : nullptr;
}

ObjRecord* top_of(ObjRecord* o) {
    while (o && o->parent)
        o = o->parent;
    return o;
}

// The selection rectangle united with the rectangles of the selected
// objects' topmost ancestors.
ObjRect selection_area(EditorContext* ctx) {
    // A change to a member can alter its outer composite, so the repaint area includes the topmost
    // ancestors. selection_rect must be up to date when this is called.
    ObjRect a = ctx->selection_rect;
    for (int i = 0; i < ctx->selection_count; ++i)
        if (ObjRecord* t = top_of(ctx->selection[i]))
            gobj_rect_union(&a, &t->rect);
    return a;
}

// Runs a tracker's event for the grabbed handle.
void track_for_handle(EditorContext* ctx, int event) {
    switch (ctx->track.grabbed) {
    case 0:
        ed_track_rect(ctx, event);
        return;
    case 1:
        ed_track_move(ctx, event, &ctx->selection_rect);
        return;
    default:
        ed_track_stretch(ctx, event);
        return;
    }
}

// The band tracker's event with snapping off.
void band_unsnapped(EditorContext* ctx, int event) {
    // The whole flag word is put back, so any other flag the tracker changed during the call would
    // be lost.
    uint16_t saved = ctx->flags;
    ctx->flags &= ~ED_F_SNAP;
    ed_track_rect(ctx, event);
    ctx->flags = saved;
}

// Where the button went down (device units), for telling a click from a
// drag.
EdMouse press_at;

// True when the mouse moved no farther than the drag threshold between
// the press and now: a click, not a drag.
bool no_drag(const EditorContext* ctx) {
    // Measured in device units, so the zoom does not alter how far the hand may tremble; each axis
    // is tested by itself.
    return std::abs(ctx->mouse.x - press_at.x) <= ED_DRAG_THRESHOLD &&
           std::abs(ctx->mouse.y - press_at.y) <= ED_DRAG_THRESHOLD;
}

// Click or band selection from the press and release points in the
// buffer.
void select_by_points(EditorContext* ctx) {
    DrawingRecord* d = ctx->current;
    PointBuf& t = ctx->track;
    if (t.count < 2)
        return;
    int32_t w = std::abs(t.points[0].x - t.points[1].x);
    int32_t h = std::abs(t.points[0].y - t.points[1].y);
    // Raised so that the clearing inside the search keeps the member context, and lowered again
    // below together with ED_SEL_SUBOBJECT.
    ctx->selection_flags |= ED_SEL_KEEP_MEMBER;
    // Both sides must exceed 2 to count as a band: a drag of 40 by 1 is treated as a click.
    if (w > 2 && h > 2)
        ed_select_in_rect(ctx, ctx->member_context ? ctx->member_context : first_top(d));
    else
        ed_select_at_point(ctx);
    ctx->selection_flags &= ~(ED_SEL_SUBOBJECT | ED_SEL_KEEP_MEMBER);
    if (ctx->selection_count > 0) {
        ed_sel_bounds(ctx);
        ed_attrs_from_selection(ctx);
    } else {
        ed_notify(ctx, ED_N_SELECTION);
    }
}

// A click on the selection's centre or on a handle: the outline goes, the
// objects stay where they are, and the click selects as a click elsewhere
// does (the centre: the object below the selected one, if any).
void click_on_selection(EditorContext* ctx) {
    PointBuf& t = ctx->track;
    const int16_t grabbed = t.grabbed;
    // The tracker must see the release while grabbed still names the handle, as that number picks
    // the tracker; only then is it reset.
    track_for_handle(ctx, ED_MODE_LEFT_UP);
    t.grabbed = 0;
    // Only a click on the centre goes on to select. On an outer handle the selection stays as it
    // is.
    if (grabbed != 1 || t.capacity < 2 || !t.points)
        return;
    // A move or stretch leaves a rectangle in the buffer, so the press and release points are put
    // there anew in logical units, the form select_by_points reads.
    GobjPoint p[2] = {{press_at.x, press_at.y}, {ctx->mouse.x, ctx->mouse.y}};
    gdraw_dp_to_lp(ctx->current, p, 2);
    t.points[0] = p[0];
    t.points[1] = p[1];
    t.count = 2;
    select_by_points(ctx);
}

void button_up(EditorContext* ctx) {
    DrawingRecord* d = ctx->current;
    PointBuf& t = ctx->track;
    ctx->selection_flags &= ~ED_SEL_BUTTON_DOWN;
    if (t.grabbed == 0) {
        band_unsnapped(ctx, ED_MODE_LEFT_UP);
        select_by_points(ctx);
    } else if (no_drag(ctx)) {
        click_on_selection(ctx);
    } else if (t.grabbed == 1) {
        // The tracker finishes first and leaves the final rectangle in the buffer, from which
        // ed_apply_stretch moves the objects.
        ed_track_move(ctx, ED_MODE_LEFT_UP, &ctx->selection_rect);
        ed_apply_stretch(ctx);
    } else {
        ed_track_stretch(ctx, ED_MODE_LEFT_UP);
        ed_apply_stretch(ctx);
    }
    if (ObjRecord* text = lone_text(ctx)) {
        GobjPoint m = {ctx->mouse.x, ctx->mouse.y};
        gdraw_dp_to_lp(d, &m, 1);
        int32_t lo = std::min(text->rect.x1, text->rect.x2), hi = std::max(text->rect.x1, text->rect.x2);
        // Keeps the point within the text so that a release beside it still lands on a character
        // position: for 100 to 180, 250 becomes 179 and 90 becomes 100. The lower limit comes last
        // and wins for a text of no width.
        if (m.x > hi - 1)
            m.x = hi - 1;
        if (m.x < lo)
            m.x = lo;
        gobj_send(d, text, GOM_LBUTTON_UP, &m);
        ed_text_mode_event(ctx, ED_MODE_EXECUTE, text);
    }
    ed_draw_selection_marks(ctx);
    // An emptied buffer makes ed_cmd_select ignore a further release that had no press.
    t.count = 0;
}

bool key_passes(const KeyEventRecord& k) {
    // Characters always reach the text, while kind 2 codes outside the list are dropped before the
    // marks are touched.
    if (k.kind != 2)
        return true;
    switch (k.code) {
    case 5: case 15: case 16: case 19: case 20: case 21: case 23: case 27: case 30:
        return true;
    default:
        return false;
    }
}

} // namespace

int ed_cmd_select(EditorContext* ctx, int event_in) {
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    if (!d)
        return 0;
    int event = event_in & 0xFFFF;
    PointBuf& t = ctx->track;
    switch (event) {
    case ED_MODE_EXECUTE:
    case ED_MODE_RESUME:
        // The marks come last because starting a text edit recalculates the handles.
        ed_track_rect(ctx, event);
        if (ObjRecord* text = lone_text(ctx))
            ed_text_mode_event(ctx, event, text);
        ed_draw_selection_marks(ctx);
        return 1;
    case ED_MODE_LEAVE:
        ed_track_rect(ctx, ED_MODE_LEAVE);
        // Leaving draws the marks a second time to erase them, before the text gives up editing.
        ed_draw_selection_marks(ctx);
        if (ObjRecord* text = lone_text(ctx))
            ed_text_mode_event(ctx, ED_MODE_LEAVE, text);
        return 1;
    case ED_MODE_REPAINT:
        if (t.tracking == 2)
            track_for_handle(ctx, ED_MODE_REPAINT);
        // The press has already erased the marks, so a repaint during a drag must not draw them,
        // or the draw at the release would erase them.
        if (!(ctx->selection_flags & ED_SEL_BUTTON_DOWN))
            ed_draw_selection_marks(ctx);
        return 0;
    case ED_MODE_CTRL_DOWN:
        ctx->selection_flags |= ED_SEL_SUBOBJECT;
        [[fallthrough]];
    case ED_MODE_LEFT_DOWN:
        // Capturing the mouse brings the release here even when the pointer has left the window.
        gr_set_capture(d, nullptr, 1);
        // Erases the marks while the handles are still those they were drawn with; button_up draws
        // them again.
        ed_draw_selection_marks(ctx);
        if (ObjRecord* text = lone_text(ctx))
            ed_text_mode_event(ctx, ED_MODE_LEAVE, text);
        ed_hit_handle(ctx);
        // Kept for no_drag(), which compares it with the mouse at the release.
        press_at = ctx->mouse;
        t.count = 0;
        ctx->selection_flags |= ED_SEL_BUTTON_DOWN;
        if (t.grabbed == 0)
            band_unsnapped(ctx, ED_MODE_LEFT_DOWN);
        else
            track_for_handle(ctx, ED_MODE_LEFT_DOWN);
        return 0;
    case ED_MODE_MOVE:
        if (t.tracking == 2)
            track_for_handle(ctx, ED_MODE_MOVE);
        return 0;
    case ED_MODE_LEFT_UP:
        gr_set_capture(d, nullptr, 0);
        // The capture is given back in any case, but a release without points from a press changes
        // nothing else.
        if (t.count > 0)
            button_up(ctx);
        return 0;
    case ED_MODE_KEY: {
        ObjRecord* text = lone_text(ctx);
        if (t.tracking == 2 || !text || !key_passes(ctx->key))
            return 0;
        // Typing can resize the text, so the marks are erased with the old handles, the bounds
        // renewed and the marks drawn with the new ones.
        ed_draw_selection_marks(ctx);
        ed_text_mode_event(ctx, ED_MODE_KEY, text);
        ed_sel_bounds(ctx);
        ed_draw_selection_marks(ctx);
        return 0;
    }
    default:
        return 0;
    }
}

void ed_select_at_point(EditorContext* ctx) {
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    PointBuf& t = ctx->track;
    if (!d || t.count < 2 || !t.points)
        return;
    // p is the press and r the release; the loop over lower objects tests p, the other tests use
    // r.
    const GobjPoint p = t.points[0], r = t.points[1];
    ObjRecord* stop = nullptr;
    if (ctx->selection_count == 1 && ctx->selection && ctx->selection[0] &&
        gobj_rect_has_point(&ctx->selection[0]->rect, &r)) {
        ObjRecord* sel = ctx->selection[0];
        ObjRecord* first = gobj_type(sel) == GT_COMPOSITE ? gobj_group_first(sel, nullptr) : nullptr;
        if ((ctx->selection_flags & ED_SEL_SUBOBJECT) && first) {
            // Steps into the composite: the search below then runs over its members, with stop
            // still null.
            ctx->member_context = first;
        } else {
            // Repeated clicks step down through a pile. With A, B and C overlapping and C on top,
            // clicks select C, then B, then A.
            for (ObjRecord* o = sel->prev; o && gobj_type(o) != GT_ROOT; o = o->prev)
                if (gobj_rect_has_point(&o->rect, &p)) {
                    select_one(ctx, o);
                    return;
                }
            // Nothing lies below, so the search starts from the top again and may go down as far
            // as the selected object itself. After A in a pile of three, C is found once more.
            stop = sel->prev;
        }
    }
    for (;;) {
        ObjRecord* start = ctx->member_context ? ctx->member_context : first_top(d);
        ObjRecord* found = start ? find_under(list_start(start), stop, r) : nullptr;
        if (found) {
            select_one(ctx, found);
            return;
        }
        if (!ctx->member_context)
            break;
        climb(ctx);
        // The stop belonged to the inner list and has no meaning one level out.
        stop = nullptr;
    }
    ed_sel_clear(ctx);
}

void ed_select_in_rect(EditorContext* ctx, ObjRecord* first) {
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    PointBuf& t = ctx->track;
    if (!d || t.count < 2 || !t.points)
        return;
    // The drag may run in any direction, so the corners are sorted before the containment tests.
    ObjRect band = {std::min(t.points[0].x, t.points[1].x), std::min(t.points[0].y, t.points[1].y),
                    std::max(t.points[0].x, t.points[1].x), std::max(t.points[0].y, t.points[1].y)};
    for (;;) {
        // Matches are counted first, because ed_sel_alloc fixes the array size before anything is
        // added. Beyond ED_SELECTION_MAX the capacity is smaller than n and ed_sel_add drops the
        // rest.
        int n = 0;
        for (ObjRecord* o = first; o; o = o->next)
            n += gobj_type(o) != GT_ROOT && gobj_rect_has_rect(&band, &o->rect);
        if (n > 0) {
            ed_sel_alloc(ctx, n);
            for (ObjRecord* o = first; o; o = o->next)
                if (gobj_type(o) != GT_ROOT && gobj_rect_has_rect(&band, &o->rect))
                    ed_sel_add(ctx, o);
            ed_notify(ctx, ED_N_SELECTION);
            return;
        }
        if (!ctx->member_context) {
            ed_sel_clear(ctx);
            return;
        }
        // No member lies fully inside the band, so the same band is tried one level further out,
        // until the top level gives up and clears the selection.
        climb(ctx);
        first = ctx->member_context ? list_start(ctx->member_context) : first_top(d);
    }
}

void ed_apply_stretch(EditorContext* ctx) {
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    PointBuf& t = ctx->track;
    if (!d || ctx->selection_count <= 0 || t.count < 2 || !t.points)
        return;
    const ObjRect old = ctx->selection_rect;
    const ObjRect now = {t.points[0].x, t.points[0].y, t.points[1].x, t.points[1].y};
    // An unchanged rectangle returns before the undo record, so no empty step is stored.
    if (std::memcmp(&old, &now, sizeof old) == 0)
        return;
    // Must be taken before the objects change, as it is the area they have to be wiped from.
    const ObjRect old_area = selection_area(ctx);
    int32_t dx = now.x1 - old.x1, dy = now.y1 - old.y1;
    bool resize = true, move = true;
    // The numbers are handle index plus 2. The move follows the x1, y1 corner: handles 5, 6 and 7
    // leave it in place, 4 shifts only x1, 8 and 9 only y1, and the centre moves without resizing.
    switch (t.grabbed) {
    case 1: resize = false; break;
    case 4: dy = 0; break;
    case 5: case 6: case 7: move = false; break;
    case 8: case 9: dx = 0; break;
    default: break;
    }
    // Recorded before the first message, while the objects still have their old shape.
    ed_undo_record(ctx, d, resize && move ? ED_UNDO_STRETCHED_MOVE
                           : resize      ? ED_UNDO_STRETCH
                                         : ED_UNDO_MOVE);
    // Scaling is anchored at the old x1, y1 corner, so it has to come before the move. Dragging
    // the left side of 100 to 200 out to 50 scales it to 100 to 250, and the move by -50 then
    // gives 50 to 200.
    GobjResizeArg scale = {gobj_scale_factor(old.x2 - old.x1, now.x2 - now.x1),
                           gobj_scale_factor(old.y2 - old.y1, now.y2 - now.y1), old.x1, old.y1};
    int32_t offset[2] = {dx, dy};
    for (int i = 0; i < ctx->selection_count; ++i) {
        ObjRecord* o = ctx->selection[i];
        if (!o)
            continue;
        if (resize)
            gobj_send(d, o, GOM_RESIZE, &scale);
        if (move)
            gobj_send(d, o, GOM_MOVE, offset);
        // The outer composite's bounds follow each change, so selection_area below reads current
        // rectangles.
        ObjRecord* top = top_of(o);
        gobj_send(d, top, GOM_BOUNDS, &top->rect);
    }
    ed_attrs_from_selection(ctx);
    // Must precede the new area, which starts from selection_rect.
    ed_sel_bounds(ctx);
    ObjRect new_area = selection_area(ctx);
    // Overlapping areas are repainted once as a union; areas far apart are repainted separately,
    // which spares the space between them.
    if (gobj_rect_overlap(&old_area, &new_area)) {
        ObjRect u = old_area;
        gobj_rect_union(&u, &new_area);
        ed_repaint(ctx, d, &u);
    } else {
        ed_repaint(ctx, d, &old_area);
        ed_repaint(ctx, d, &new_area);
    }
    ed_doc_set_modified(ctx, d);
}
