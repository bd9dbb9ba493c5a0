// ed_draw: the draw modes and the naming of new objects.
#include "src/drafon/shell/ed_draw.h"

#include <cstring>

#include "base/host.h"
#include "graphics/drw.h"
#include "graphics/font.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/gr_disp.h"
#include "graphics/text.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/core/ed_context.h"
#include "src/drafon/core/ed_doc.h"
#include "src/drafon/core/ed_notify.h"
#include "src/drafon/shell/ed_menu.h"
#include "src/drafon/shell/ed_sel.h"
#include "src/drafon/shell/ed_track.h"
#include "src/drafon/shell/ed_undo.h"
#include "src/drafon/shell/ed_view.h"

namespace {

// The prefix letters: base-16 digits h = 0 ... z = 15.
const char kPrefixDigits[] = "hjkmnpqrstuvwxyz";

// Writes i in base 16 with the prefix letters into out (no leading zeros,
// at least one letter); the number of letters.
int prefix_of(unsigned long i, char* out) {
    char rev[16];
    int n = 0;
    do {
        // The lowest digit comes out first, so 18 gives k and then j, and the copy below turns
        // them round to jk. Testing i after the division gives 0 its one letter, h.
        rev[n++] = kPrefixDigits[i % 16];
        i /= 16;
    } while (i && n < 15);
    for (int k = 0; k < n; ++k)
        out[k] = rev[n - 1 - k];
    return n;
}

} // namespace

void ed_unique_object_name(EditorContext* ctx, ObjRecord* target, ObjRecord* level) {
    if (!ctx || !ctx->current || !target || !level)
        return;
    char digits[17] = {};
    const char* id = target->id[0] == '#' ? target->id + 1 : target->id;
    // An identifier may fill its 16 bytes without an ending zero, so the length is bounded by what
    // is left of the field after a skipped "#". At most 16 characters reach digits, whose 17th
    // byte stays zero.
    size_t d = strnlen(id, sizeof target->id - (id - target->id));
    std::memcpy(digits, id, d);
    if (d >= 15)
        return; // no room for a prefix within the 15 characters of a name
    // For #1007, d is 4 and 11 characters are free, so the cap of 7 letters applies and limit is
    // 16^7 = 268435456. With 12 digits only 3 letters fit and limit is 4096. The cap also keeps
    // the shift at 28 bits or fewer, within a 32-bit unsigned long.
    int letters = 15 - (int)d < 7 ? 15 - (int)d : 7;
    unsigned long limit = 1ul << (4 * letters);
    for (unsigned long i = 0; i < limit; ++i) {
        char candidate[16] = {};
        int n = prefix_of(i, candidate);
        std::memcpy(candidate + n, digits, d);
        if (!gobj_find_sibling_by_name(ctx->current, level, candidate)) {
            // The whole zero-filled buffer is copied, so nothing of a longer earlier name stays
            // behind the new one. Prefix and digits together take at most 15 characters, which
            // leaves the ending zero.
            std::memcpy(target->name, candidate, sizeof candidate);
            return;
        }
    }
}

void ed_name_new_object(EditorContext* ctx, ObjRecord* obj, int naming) {
    if (!ctx || !obj)
        return;
    // The identifier has to be there first, because the name is built from its digits.
    host_assign_object_ids(ctx->current, obj);
    if (naming)
        ed_unique_object_name(ctx, obj, obj);
}

// ---- Creating and linking ---------------------------------------------------------

namespace {

enum {
    ED_UNDO_DRAW = 9,           // undo kind of a drawn object
    ED_SC_ELLIPSE_FORM = 517,   // ELLIPSE form: 0 full, 4 arc
    ED_SC_POLYGON_FORM = 769,   // POLYGON form: 0 polygon, 2 spline
    ED_TS_OPAQUE = 0x10000,     // current text style: opaque
    ED_TS_BORDER = 0x20000,     // current text style: border
    ED_TS_VARIABLE = 0x40000,   // current text style: variable
    ED_LEGEND_FORMAT = 272,     // format word of a new legend's text block
};

// The one slot all draw modes share for the object in work, null when there is none. In the
// outline modes the object is not yet linked and belongs to the mode; in Text mode it is already
// linked and the slot only marks the text being typed.
ObjRecord* pending(EditorContext* ctx) {
    return static_cast<ObjRecord*>(ctx->drawn_object);
}

int set_word(EditorContext* ctx, ObjRecord* obj, int16_t code, int16_t value) {
    // The query points at the parameter itself, so the value can be read only while the send runs.
    // The size tells the receiver its width: 2 bytes here, 4 in set_long.
    GobjQuery q = {code, (int16_t)sizeof value, &value};
    return gobj_send(ctx->current, obj, GOM_SET, &q);
}

int set_long(EditorContext* ctx, ObjRecord* obj, int16_t code, int32_t value) {
    GobjQuery q = {code, (int16_t)sizeof value, &value};
    return gobj_send(ctx->current, obj, GOM_SET, &q);
}

void capture(EditorContext* ctx, int on) {
    // Capturing reads the pending slot, so a press must store its object there before it calls
    // this. Letting go always passes null.
    gr_set_capture(ctx->current, on ? pending(ctx) : nullptr, on);
}

// The events every point mode shares: 51, 55, 4 and 49.  1 when handled,
// with *result the handler's answer.
bool common_event(EditorContext* ctx, int event, int* result) {
    *result = 0;
    switch (event) {
    case ED_MODE_EXECUTE:
        // Only picking the command empties the selection; a resume leaves it as it is.
        ed_sel_clear(ctx);
        ed_track_draw(ctx, ED_MODE_EXECUTE);
        *result = 1;
        return true;
    case ED_MODE_RESUME:
        ed_track_draw(ctx, ED_MODE_RESUME);
        *result = 1;
        return true;
    case ED_MODE_REPAINT:
        // The pending object is not in the drawing's list yet, so its outline is shown again by
        // sending it the tracked points.
        if (pending(ctx) && ctx->current)
            gobj_send(ctx->current, pending(ctx), GOM_TRACK, &ctx->track);
        return true;
    case ED_MODE_MOVE:
        ed_track_draw(ctx, ED_MODE_MOVE);
        return true;
    default:
        return false;
    }
}

// Makes obj the only selected object and lets the menus and the current
// attributes follow.
void select_alone(EditorContext* ctx, ObjRecord* obj) {
    // The object is added and the bounds are worked out before the notice goes out, so whoever
    // follows the selection finds it complete.
    ed_sel_alloc(ctx, 1);
    ed_sel_add(ctx, obj);
    ed_sel_bounds(ctx);
    ed_notify(ctx, ED_N_SELECTION);
    ed_attrs_from_selection(ctx);
}

// The legend's text block from the current text attributes.
void legend_text_attrs(EditorContext* ctx, ObjRecord* obj) {
    LegendData* l = static_cast<LegendData*>(gobj_data(obj));
    if (!l)
        return;
    TextBlock& t = l->text;
    std::memcpy(t.face, ctx->face, sizeof t.face);
    // The copy takes the full width of the field, so a face name that fills it would bring no
    // ending zero.
    t.face[sizeof t.face - 1] = '\0';
    // The opaque, border and variable bits lie above the low 16 and are cut off here: 0x10001
    // becomes 0x0001.
    t.style = (uint16_t)(ctx->text_style & 0xFFFF);
    t.height = (int16_t)ctx->text_metrics[2];
    t.mean_width = (int16_t)ctx->text_metrics[1];
    t.flags = ED_LEGEND_FORMAT;
    t.colour = ctx->text_colours[0];
    t.descent = t.layout_spare = t.cursor_dx = t.cursor_dy = 0;
    gdraw_text_font(ctx->current, &t);
}

// Creates the object of a press in a mode completed by a release; null when
// creation failed.
ObjRecord* create_for_press(EditorContext* ctx, const char* cls) {
    ObjRecord* obj = ed_create_object(ctx, cls);
    if (!obj)
        return nullptr;
    // From here on the capture, the repaint and ed_draw_finish find the object through this slot.
    // When creation fails the slot stays as it was, and ed_create_object has already beeped.
    ctx->drawn_object = obj;
    return obj;
}

// Line, Box, Ellipse and Legend.
int simple_mode(EditorContext* ctx, int event_in, const char* cls) {
    int event = event_in & 0xFFFF, result = 0;
    if (!ctx || common_event(ctx, event, &result))
        return result;
    // This test comes after the shared events, so picking or resuming the mode answers 1 even with
    // no drawing open.
    if (!ctx->current)
        return 0;
    switch (event) {
    case ED_MODE_LEFT_DOWN: {
        // A second press during a drag must not replace the pending object, which would then have
        // no owner.
        if (pending(ctx))
            return 0;
        ObjRecord* obj = create_for_press(ctx, cls);
        if (!obj)
            return 0;
        const bool line = std::strcmp(cls, "LINE") == 0;
        if (std::strcmp(cls, "LEGEND") == 0)
            legend_text_attrs(ctx, obj);
        // A copy, so that taking the fill from a line leaves the user's current fill pattern
        // alone.
        FillRecord fill = ctx->fill;
        if (line)
            fill.pattern = 0; // a line has no fill
        gobj_send(ctx->current, obj, GOM_SET_FILL, &fill);
        gobj_send(ctx->current, obj, GOM_SET_LINE, &ctx->line);
        gobj_send(ctx->current, obj, GOM_PREPARE, nullptr);
        if (std::strcmp(cls, "ELLIPSE") == 0)
            set_word(ctx, obj, ED_SC_ELLIPSE_FORM, 0);
        ed_track_draw(ctx, ED_MODE_LEFT_DOWN);
        capture(ctx, 1);
        return 0;
    }
    case ED_MODE_LEFT_UP:
    case ED_MODE_LEAVE:
        capture(ctx, 0);
        // The tracker gets the closing event before the object is finished, since ed_draw_finish
        // judges and hands over the points as they stand then.
        ed_track_draw(ctx, event);
        ed_draw_finish(ctx, 0);
        return 1;
    default:
        return 0;
    }
}

// Parabola (3 points) and Arc (4 points).
int multi_click_mode(EditorContext* ctx, int event_in, bool arc) {
    int event = event_in & 0xFFFF, result = 0;
    if (!ctx || common_event(ctx, event, &result))
        return result;
    if (!ctx->current)
        return 0;
    const int need = arc ? 4 : 3;
    switch (event) {
    case ED_MODE_LEFT_DOWN:
        // Only the first press creates an object; the later ones just pass to the tracker while
        // that object is pending.
        if (ctx->track.count == 0) {
            if (pending(ctx))
                return 0;
            ObjRecord* obj = create_for_press(ctx, arc ? "ELLIPSE" : "PARABOLA");
            if (!obj)
                return 0;
            ed_apply_current_attrs(ctx, obj);
            if (arc)
                set_word(ctx, obj, ED_SC_ELLIPSE_FORM, 4);
            capture(ctx, 1);
            ed_track_draw(ctx, ED_MODE_LEFT_DOWN);
        } else if (pending(ctx)) {
            ed_track_draw(ctx, ED_MODE_LEFT_DOWN);
        }
        return 0;
    case ED_MODE_LEFT_UP:
        // A release before the last point keeps the mode collecting: a Parabola with 2 points goes
        // on, with 3 it falls through and is completed.
        if (ctx->track.count < need) {
            ed_track_draw(ctx, ED_MODE_LEFT_UP);
            return 0;
        }
        [[fallthrough]];
    case ED_MODE_LEAVE:
        capture(ctx, 0);
        ed_track_draw(ctx, event);
        // More than 2 points are enough here, so an Arc left with 3 of its 4 points is still kept.
        ed_draw_finish(ctx, 2);
        return 1;
    default:
        return 0;
    }
}

// Polygon (form 0) and Spline (form 2).
int polygon_mode(EditorContext* ctx, int event_in, int16_t form) {
    int event = event_in & 0xFFFF, result = 0;
    if (!ctx || common_event(ctx, event, &result))
        return result;
    if (!ctx->current)
        return 0;
    switch (event) {
    case ED_MODE_LEFT_DOWN:
        if (ctx->track.count == 0 && !pending(ctx)) {
            ObjRecord* obj = create_for_press(ctx, "POLYGON");
            if (!obj)
                return 0;
            set_word(ctx, obj, ED_SC_POLYGON_FORM, form);
            ed_apply_current_attrs(ctx, obj);
        }
        ed_track_draw(ctx, ED_MODE_LEFT_DOWN);
        capture(ctx, 1);
        return 0;
    case ED_MODE_LEFT_UP:
        // The capture lasts only while the button is held; the object stays pending between
        // presses until the right button or leaving the mode ends it.
        capture(ctx, 0);
        ed_track_draw(ctx, ED_MODE_LEFT_UP);
        return 0;
    case ED_MODE_RIGHT_DOWN:
        if (ctx->track.tracking == 2)
            return 1; // the left button is held
        capture(ctx, 0);
        ed_draw_finish(ctx, 0);
        ed_track_draw(ctx, ED_MODE_RESUME); // the next press starts a new one
        return 1;
    case ED_MODE_LEAVE:
        capture(ctx, 0);
        ed_track_draw(ctx, ED_MODE_LEAVE);
        ed_draw_finish(ctx, 0);
        return 1;
    default:
        return 0;
    }
}

} // namespace

ObjRecord* ed_create_object(EditorContext* ctx, const char* class_name) {
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    ObjRecord* obj = d && class_name ? gobj_create(d, class_name) : nullptr;
    if (!obj) {
        gr_beep(d);
        return nullptr;
    }
    // The object is named while still unlinked, and serves as both target and level of the search
    // for a free name.
    ed_name_new_object(ctx, obj, 1);
    return obj;
}

int ed_apply_current_attrs(EditorContext* ctx, ObjRecord* obj) {
    if (!ctx || !obj)
        return 0;
    gobj_send(ctx->current, obj, GOM_SET_FILL, &ctx->fill);
    gobj_send(ctx->current, obj, GOM_SET_LINE, &ctx->line);
    return gobj_send(ctx->current, obj, GOM_PREPARE, nullptr);
}

void ed_append_object(EditorContext* ctx, ObjRecord* obj) {
    DrawingRecord* d = ctx ? ctx->current : nullptr;
    if (!d || !obj || !d->objects || gobj_type(d->objects) != GT_ROOT)
        return;
    gobj_append(&d->objects, obj);
    // The count includes the ROOT: a new drawing starts at 1, so its first object makes it 2.
    d->object_count++;
    ed_doc_set_modified(ctx, d);
    // The bounds are written into the object's own rectangle before it is drawn.
    gobj_send(d, obj, GOM_BOUNDS, &obj->rect);
    gobj_send(d, obj, GOM_DRAW, nullptr);
}

void ed_draw_finish(EditorContext* ctx, int fewest) {
    if (!ctx || !pending(ctx))
        return;
    DrawingRecord* d = ctx->current;
    ObjRecord* obj = pending(ctx);
    PointBuf& t = ctx->track;
    // The outline is drawn by XOR, so sending the same points once more erases it. This has to
    // happen while the points and the object still exist.
    if (t.count > 0)
        gobj_send(d, obj, GOM_TRACK, &t);
    // Only the first two points are compared: (5,5), (5,5), (9,9) is dropped although it has
    // three.
    const bool click = t.count >= 2 && t.points && t.points[0].x == t.points[1].x &&
                       t.points[0].y == t.points[1].y;
    if (!d || t.count <= fewest || click || !d->objects) {
        // The object was never linked, so it is destroyed here and the drawing needs no repair.
        gobj_destroy(d, obj);
    } else {
        gobj_send(d, obj, GOM_SET_POINTS, &t);
        ed_append_object(ctx, obj);
        select_alone(ctx, obj);
        ed_undo_record(ctx, d, ED_UNDO_DRAW);
    }
    // The modes with several presses take a count of 0 as the start of a new object, so it must be
    // reset whether the object was kept or dropped.
    t.count = 0;
    ctx->drawn_object = nullptr;
}

int ed_cmd_draw_line(EditorContext* ctx, int event) {
    return simple_mode(ctx, event, "LINE");
}
int ed_cmd_draw_box(EditorContext* ctx, int event) {
    return simple_mode(ctx, event, "BOX");
}
int ed_cmd_draw_ellipse(EditorContext* ctx, int event) {
    return simple_mode(ctx, event, "ELLIPSE");
}
int ed_cmd_draw_legend(EditorContext* ctx, int event) {
    return simple_mode(ctx, event, "LEGEND");
}
int ed_cmd_draw_parabola(EditorContext* ctx, int event) {
    return multi_click_mode(ctx, event, false);
}
int ed_cmd_draw_arc(EditorContext* ctx, int event) {
    return multi_click_mode(ctx, event, true);
}
int ed_cmd_draw_polygon(EditorContext* ctx, int event) {
    return polygon_mode(ctx, event, 0);
}
int ed_cmd_draw_spline(EditorContext* ctx, int event) {
    return polygon_mode(ctx, event, 2);
}

// ---- Text mode -----------------------------------------------------------------------

namespace {

// 1 when the text has no characters.
bool text_empty(DrawingRecord* d, ObjRecord* obj) {
    // No buffer is passed: only the length is wanted, and it is read from aux.
    GobjQuery q = {TEXT_SC_TEXT, 0, nullptr};
    gobj_send(d, obj, GOM_QUERY, &q);
    return q.aux <= 0;
}

// Ends the pending text: caret off, the event to its editing (52 ends it),
// and an empty text leaves the drawing at once: unlinked, its area
// repainted, destroyed, and the selection emptied.
void end_text(EditorContext* ctx, int event) {
    ObjRecord* obj = pending(ctx);
    DrawingRecord* d = ctx->current;
    if (!obj || !d)
        return;
    gobj_send(d, obj, GOM_FOCUS, nullptr);
    // Event 0 stands for a press that ends the text; it is not passed on to the editing.
    if (event)
        ed_text_mode_event(ctx, event, obj);
    if (text_empty(d, obj)) {
        // The rectangle is copied because the repaint comes after the object is destroyed.
        ObjRect area = obj->rect;
        for (int i = 0; i < ctx->selection_count; ++i)
            if (ctx->selection && ctx->selection[i] == obj) {
                // The selection must let go of the object before it is destroyed, or it would keep
                // a pointer to freed memory.
                ed_sel_clear(ctx);
                break;
            }
        gobj_unlink(&d->objects, obj);
        d->object_count--;
        gobj_destroy(d, obj);
        ed_repaint(ctx, d, &area);
    }
    // A text with characters stays linked and belongs to the drawing; only the slot is emptied.
    ctx->drawn_object = nullptr;
}

// Creates the text at the current point on the release (state 2).
void place_text(EditorContext* ctx) {
    DrawingRecord* d = ctx->current;
    PointBuf& t = ctx->track;
    capture(ctx, 0);
    ed_track_point(ctx, &t.cursor);
    ObjRecord* obj = ed_create_object(ctx, "TEXT");
    if (!obj) {
        // State 0 makes later presses do nothing until the command is picked again or resumed.
        t.tracking = 0;
        t.count = 0;
        return;
    }
    GobjPoint at = t.cursor;
    GobjQuery q = {TEXT_SC_ANCHOR, (int16_t)sizeof at, &at};
    gobj_send(d, obj, GOM_SET, &q);
    TextFontRecord font{};
    std::memcpy(font.face, ctx->face, sizeof font.face);
    font.face[sizeof font.face - 1] = '\0';
    font.style = (uint16_t)(ctx->text_style & 0xFFFF);
    font.height = (int16_t)ctx->text_metrics[2];
    font.mean_width = (int16_t)ctx->text_metrics[1];
    q = {TEXT_SC_FONT, (int16_t)sizeof font, &font};
    gobj_send(d, obj, GOM_SET, &q);
    set_long(ctx, obj, TEXT_SC_COLOUR, ctx->text_colours[0]);
    if (ctx->text_style & ED_TS_VARIABLE)
        set_word(ctx, obj, TEXT_SC_OPTION8, 1);
    set_word(ctx, obj, TEXT_SC_GROW, 1);
    ed_apply_current_attrs(ctx, obj);
    // These four fields come from the text attributes and must be written after
    // ed_apply_current_attrs, which sends the current fill and line records.
    obj->fill.pattern = (ctx->text_style & ED_TS_OPAQUE) ? 1 : 0;
    obj->fill.colour = (uint32_t)ctx->text_colours[1];
    obj->line.style = (ctx->text_style & ED_TS_BORDER) ? 1 : 0;
    obj->line.colour = ctx->text_colours[0]; // the text colour, not the border colour
    ctx->drawn_object = obj;
    // Unlike the other modes, the text is linked and recorded for undo while still empty, so
    // end_text has to take it out again if nothing is typed.
    ed_append_object(ctx, obj);
    select_alone(ctx, obj);
    int on = 1;
    gobj_send(d, obj, GOM_FOCUS, &on);
    ed_undo_record(ctx, d, ED_UNDO_DRAW);
    t.count = 0;
}

} // namespace

int ed_cmd_draw_text(EditorContext* ctx, int event_in) {
    if (!ctx)
        return 0;
    int event = event_in & 0xFFFF;
    PointBuf& t = ctx->track;
    DrawingRecord* d = ctx->current;
    switch (event) {
    case ED_MODE_EXECUTE:
        ed_sel_clear(ctx);
        [[fallthrough]];
    case ED_MODE_RESUME:
        // A text suspended in state 4 goes back to typing in state 2; from other states the mode
        // becomes ready for a press.
        t.tracking = t.tracking == 4 ? 2 : 1;
        return 1;
    case ED_MODE_SUSPEND:
        if (t.tracking == 2)
            t.tracking = 4;
        return 0;
    case ED_MODE_REPAINT:
        if (pending(ctx) && d)
            gobj_send(d, pending(ctx), GOM_DRAW, nullptr);
        return 1;
    case ED_MODE_LEFT_DOWN:
        if (!d)
            return 0;
        if (t.tracking == 1) {
            // No object exists until the release, so the capture is taken without one.
            gr_set_capture(d, nullptr, 1);
            ed_track_point(ctx, &t.cursor);
            t.tracking = 2;
        } else if (t.tracking == 2) {
            // The state stays 2, so the release of this same click places the next text.
            end_text(ctx, 0);
        }
        return 1;
    case ED_MODE_LEFT_UP:
        if (t.tracking != 2 || !d)
            return 0;
        place_text(ctx);
        return 1;
    case ED_MODE_MOVE:
        ed_track_point(ctx, &t.cursor);
        return 0;
    case ED_MODE_KEY:
        if (pending(ctx))
            ed_text_mode_event(ctx, ED_MODE_KEY, pending(ctx));
        return 1;
    case ED_MODE_RIGHT_DOWN:
    case ED_MODE_LEAVE:
        // While suspended, neither the right button nor leaving ends the text, so it is still
        // pending when the mode resumes.
        if (t.tracking == 4)
            return 1;
        end_text(ctx, event);
        t.count = 0;
        if (t.tracking == 2)
            capture(ctx, 0);
        // After the right button the mode is ready for another text; after leaving it is off.
        t.tracking = event == ED_MODE_RIGHT_DOWN ? 1 : 0;
        return 1;
    default:
        return 0;
    }
}
