// ed_cmd: command dispatch, the mode protocol, the command table, File/Exit.
#include "src/drafon/shell/ed_cmd.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/drw.h"
#include "graphics/gr_event.h"
#include "platform/gui/gui.h"
#include "script/scr_engine.h"
#include "script/scr_report.h"
#include "src/drafon/core/ed_doc.h"
#include "src/drafon/core/ed_notify.h"
#include "src/drafon/shell/ed_arrange.h"
#include "src/drafon/shell/ed_find.h"
#include "src/drafon/shell/ed_draw.h"
#include "src/drafon/shell/ed_file.h"
#include "src/drafon/shell/ed_frame.h"
#include "src/drafon/shell/ed_menu.h"
#include "src/drafon/shell/ed_prompt.h"
#include "src/drafon/shell/ed_sel.h"
#include "src/drafon/shell/ed_test.h"
#include "src/drafon/shell/ed_toolbox.h"
#include "src/drafon/shell/ed_undo.h"
#include "src/drafon/shell/ed_clip.h"
#include "src/drafon/shell/ed_compose.h"
#include "src/drafon/shell/ed_view.h"
#include "src/drafon/shell/ed_xchg.h"
#include "src/drafon/dialogs/objscr.h"

namespace {

// Document Scrivane (4114): the report command takes a record whose first
// field is the drawing, as the editor's context is.
int ed_cmd_document_scripts(EditorContext* ctx, int event) {
    return scr_cmd_document_scripts(ctx, event);
}

// The third field is the handler's identifier turned to text by the preprocessor: H(4101,
// ed_cmd_open) gives {4101, ed_cmd_open, "ed_cmd_open"}.
#define H(id, fn) {id, fn, #fn}
// A dialog's command: its handler is registered by the dialogs
// (dlg_register_commands) when the editor starts.
#define D(id) {id, nullptr, "dialogs"}

// The command table, in id order.
const EdCommand kBuiltIn[] = {
    H(4101, ed_cmd_open),
    H(4102, ed_cmd_close),
    H(4103, ed_cmd_save),
    H(4104, ed_cmd_save_as),
    H(4105, ed_print_screen),
    H(4106, ed_exit),
    H(4108, ed_cmd_delete_file),
    H(4109, ed_cmd_export),
    H(4110, ed_cmd_import),
    H(4111, ed_cmd_open_pack),
    H(4112, ed_cmd_tag_count),
    H(4113, ed_cmd_open_library),
    {4114, ed_cmd_document_scripts, "scr_cmd_document_scripts"},
    D(4115),
    H(4121, ed_cmd_select),
    H(4122, ed_cmd_find),
    H(4123, ed_cmd_delete),
    H(4124, ed_cmd_copy),
    H(4125, ed_cmd_cut),
    H(4126, ed_cmd_paste),
    H(4127, ed_cmd_reshape),
    H(4128, ed_cmd_snap),
    H(4129, ed_cmd_to_front),
    H(4130, ed_cmd_to_back),
    H(4131, ed_cmd_align),
    H(4132, ed_cmd_compose),
    H(4133, ed_cmd_combine),
    H(4134, ed_cmd_connect),
    H(4135, ed_cmd_separate),
    H(4136, ed_undo),
    H(4137, ed_cmd_select_subobject),
    H(4138, ed_cmd_rotate),
    H(4139, ed_cmd_find_by_name),
    H(4140, ed_cmd_find_next),
    H(4150, ed_cmd_draw_line),
    H(4151, ed_cmd_draw_arc),
    H(4152, ed_cmd_draw_parabola),
    H(4153, ed_cmd_draw_box),
    H(4154, ed_cmd_draw_ellipse),
    H(4155, ed_cmd_draw_polygon),
    H(4156, ed_cmd_draw_spline),
    H(4157, ed_cmd_draw_text),
    H(4158, ed_cmd_draw_legend),
    D(4170),
    D(4171),
    D(4172),
    D(4173),
    D(4174),
    D(4176),
    D(4177),
    D(4179),
    D(4200),
    D(4201),
    D(4202),
    D(4203),
    D(4204),
    D(4205),
    D(4206),
    D(4207),
    D(4208),
    D(4209),
    D(4210),
    D(4211),
    H(4212, ed_cmd_test_mode),
    D(4213),
    D(4214),
    D(4216),
    H(4220, ed_cmd_grid),
    H(4221, ed_cmd_toggle_grid),
    H(4222, ed_cmd_toggle_snap),
    H(4223, ed_cmd_toggle_view_flag),
    H(4227, ed_cmd_zoom_object),
    H(4228, ed_cmd_zoom_out),
    H(4229, ed_cmd_zoom_area),
    H(4230, ed_cmd_test_mode),
    H(4231, ed_cmd_toolbox),
    H(4232, ed_cmd_template_vars),
    H(4233, ed_cmd_actual_size),
    H(4234, ed_cmd_whole_drawing),
    H(4235, ed_cmd_recalc_text_clip),
    H(4236, ed_cmd_toggle_actual_whole),
    H(4239, ed_cmd_help_contents),
    H(4240, ed_cmd_help_menu_bar),
    H(4241, ed_cmd_about),
    D(4401),
    D(4402),
    D(4403),
    D(4404),
    D(4405),
    D(4406),
    H(5012, ed_cmd_switch_domain),
};

#undef H
#undef D

constexpr int kRows = (int)(sizeof kBuiltIn / sizeof kBuiltIn[0]);
// The working copy: lookups read it and ed_command_set_handler writes it. kBuiltIn stays constant,
// so that a built-in handler can be put back.
EdCommand table[kRows];
bool table_ready = false;
int exits = 0;

// Fills the working table on first use. Once table_ready is set, later calls leave replaced
// handlers alone.
void ready(void) {
    if (!table_ready) {
        std::copy(kBuiltIn, kBuiltIn + kRows, table);
        table_ready = true;
    }
}

// The built-in row of id (id has a row).
const EdCommand* row_of_table(int id) {
    for (const EdCommand& c : kBuiltIn)
        if (c.id == id)
            return &c;
    return nullptr;
}

// Searches the working copy, filled first if need be, so a lookup works at any time. A dialog's
// row is found even while its handler is null, which is what lets ed_command_set_handler register
// it.
EdCommand* row(int id) {
    ready();
    for (EdCommand& c : table)
        if (c.id == id)
            return &c;
    return nullptr;
}

// The mode gets event; the current mode is dropped afterwards.
void leave_mode(EditorContext* ctx) {
    EdModeHandler m = ctx->mode;
    if (!m)
        return;
    // ctx->mode still names the handler during this call and is cleared only afterwards, so a mode
    // set by the handler while leaving does not survive.
    m(ctx, ED_MODE_LEAVE);
    ctx->mode = nullptr;
}

} // namespace

const EdCommand* ed_command_table(int* count) {
    ready();
    if (count)
        *count = kRows;
    return table;
}

// Null also stands for a dialog's row with nothing registered; dispatch sends both cases to
// ed_activate_by_menu_id.
EdModeHandler ed_command_handler(int id) {
    EdCommand* c = row(id);
    return c ? c->handler : nullptr;
}

EdModeHandler ed_command_set_handler(int id, EdModeHandler handler) {
    EdCommand* c = row(id);
    if (!c)
        return nullptr;
    EdModeHandler old = c->handler;
    // row(id) has found the id and both tables hold the same ids, so row_of_table cannot answer
    // null here.
    c->handler = handler ? handler : row_of_table(id)->handler;
    return old;
}

void ed_command_reset(void) {
    // Dropping the flag forces a fresh copy at once, so a pointer obtained earlier from
    // ed_command_table shows the built-in handlers too.
    table_ready = false;
    ready();
}

// ---------------------------------------------------------------------------
// Dispatch

namespace {

int dispatch(EditorContext* ctx, int id_in) {
    // The table's ids are 16 bits wide, so higher bits are dropped: 69748 (65536 + 4212) runs as
    // 4212.
    const int id = (int16_t)id_in;
    if (id == ED_ID_TEST) {
        leave_mode(ctx);
        ed_toolbox_select(ed_toolbox(), id);
        return ed_command_handler(id)(ctx, ed_test_mode ? ED_MODE_LEAVE : ED_MODE_EXECUTE);
    }
    if (id == ED_ID_CYCLE_TEST)
        return ed_command_handler(id)(ctx, ED_MODE_TEST_CYCLE);
    // Looked up before the mode is left, so an id without a handler does not disturb the current
    // mode.
    EdModeHandler handler = ed_command_handler(id);
    if (!handler)
        return ed_activate_by_menu_id(ctx, id);

    // a. The current mode leaves; a displaced Reshape resumes as Select.
    EdModeHandler previous = ctx->mode;
    leave_mode(ctx);
    // The match is by handler, not by id, and ctx->command changes along with it because step d
    // selects the toolbox entry from it. Example: Reshape is current and 4129 answers 0; Select's
    // handler gets the resume event and the toolbox selects 4121, not 4127.
    EdModeHandler reshape = ed_command_handler(ED_ID_RESHAPE);
    if (previous && previous == reshape) {
        previous = ed_command_handler(ED_ID_SELECT);
        ctx->command = ED_ID_SELECT;
    }
    // b, c.
    ed_toolbox_select(ed_toolbox(), id);
    int result = handler(ctx, ED_MODE_EXECUTE);
    // d.
    if (result == ED_CMD_NOTHING) {
        // Without a displaced mode, the toolbox selection made for id is not changed back here.
        if (!previous)
            return 0;
        previous(ctx, ED_MODE_RESUME);
        ctx->mode = previous;
        return ed_toolbox_select(ed_toolbox(), ctx->command);
    }
    // e.
    if (result != ED_CMD_DONE) {
        // For ED_CMD_DONE this is skipped, so ctx->command keeps the id it had before.
        ctx->mode = handler;
        ed_set_cursor(ctx, id);
        ctx->command = id;
    }
    int value = id;
    // Reached for answers 1 and 2 only: a command that answered 0 has returned above and leaves
    // the pending mark as it was.
    ObjRecord* first = ed_paste_first(ctx);
    if (id != ED_ID_PASTE && first) {
        first->flags &= ~(uint32_t)ED_PASTE_PENDING;
        value = (int)first->flags;
    }
    return value;
}

} // namespace

// The command runs inside a change bracket: what it changes is shown once,
// when it ends (also for commands it dispatches itself).
int ed_dispatch_command(EditorContext* ctx, int id) {
    if (!ctx)
        return 0;
    // Begin and end must stay paired. The null test stands before the bracket and dispatch has its
    // own function, so that its many returns all pass through ed_change_end.
    ed_change_begin(ctx);
    const int result = dispatch(ctx, id);
    ed_change_end(ctx);
    return result;
}

int ed_mouse_event(EditorContext* ctx, int event, int x, int y) {
    // A null mode is let through in test mode only, where the branch below returns before
    // ctx->mode is called.
    if (!ctx || (!ctx->mode && !ed_test_mode))
        return 0;
    if (ed_test_mode) {
        DrawingRecord* d = ctx->current;
        if (d && (d->editor_state & ED_D_TEST_RUNNING))
            gr_dispatch_mouse(d, event, x, y);
        return 0;
    }
    // Limited to the range rather than cast: x = 40000 becomes 32767, where a plain cast would
    // wrap it to -25536.
    ctx->mouse.x = (int16_t)std::clamp(x, -32768, 32767);
    ctx->mouse.y = (int16_t)std::clamp(y, -32768, 32767);
    ed_change_begin(ctx);
    const int result = ctx->mode(ctx, event);
    ed_change_end(ctx);
    return result;
}

// ---------------------------------------------------------------------------
// File/Exit

int ed_exit(EditorContext* ctx, int event) {
    if (!ctx || (event & 0xFFFF) != ED_MODE_EXECUTE)
        return 0;
    // 1, 2.
    ed_sel_clear(ctx);
    // A nonzero answer abandons the exit before any drawing is asked about. Answering 0 lets the
    // dispatch resume the mode it displaced.
    if (objscr_confirm_library_saves(ctx) != 0)
        return 0;
    // 3. Newest first: a Cancel (or a failed save) keeps that drawing current.
    for (DrawingRecord* d = ctx->drawings; d; d = d->next) {
        // Nothing is closed in this loop, so an abandoned exit leaves every drawing open. With
        // undo on, three drawings and a Cancel at the second, the first has already lost its undo
        // list, but all three remain.
        ed_doc_set_current(ctx, d);
        if (ed_save_prompt(ctx) == 1) {
            ed_mdi_activate(ctx);
            return 0;
        }
        if (ed_undo_depth > 0 && d->undo)
            ed_undo_free_list(d);
        ed_notify(ctx, ED_N_UNDO);
    }
    // 4.
    objscr_close_libraries(ctx);
    // Done before the closing loop, so that the current drawing is not one of the records freed
    // there.
    ed_doc_set_current(ctx, nullptr);
    // The paste buffer goes with the editor (every record keeping it is gone).
    if (PasteBuffer* b = ed_paste_buffer(ctx)) {
        b->use_count = 0;
        ed_free_paste_buffer(ctx, &b);
    }
    // 5.
    if (ctx->mode) {
        // The dispatch has already dropped the mode when it calls this command, so this serves a
        // direct call. It comes before the drawings go, while the mode can still reach them.
        ctx->mode(ctx, ED_MODE_LEAVE);
        ctx->mode = nullptr;
    }
    // The list head is read again each round, so the loop ends only because
    // ed_destroy_drawing_view unlinks d. That must come before drw_free, or the head would name a
    // freed record.
    while (DrawingRecord* d = ctx->drawings) {
        objscr_close_open_script(ctx, d);
        ed_destroy_drawing_view(ctx, d); // unlinks it
        drw_free(d);
    }
    // 6, 7.  The toolbox is a child of the frame, so it goes first.
    ed_toolbox_destroy(ed_toolbox());
    ed_free_cursors();
    scr_stop_engine();
    ed_destroy_frame_window();
    // The abandoned exits return earlier and are not counted.
    ++exits;
    if (gui_running())
        gui_quit(0);
    // ctx must outlive this call: the dispatch still reads it, and ed_change_end receives it.
    return 0;
}

int ed_exit_count(void) {
    return exits;
}
