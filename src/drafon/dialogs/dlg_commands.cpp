// dlg_commands: the dialogs' command handlers registered in the editor's
// command table (see dlg_commands.h).
#include "src/drafon/dialogs/dlg_commands.h"

#include "src/drafon/dialogs/dlg_anim.h"
#include "src/drafon/dialogs/dlg_attr.h"
#include "src/drafon/dialogs/dlg_security.h"
#include "src/drafon/dialogs/dlg_table.h"
#include "src/drafon/dialogs/dlg_tmpl.h"
#include "src/drafon/dialogs/objscr.h"
#include "src/drafon/dialogs/tagdict.h"
#include "src/drafon/shell/ed_cmd.h"

namespace {

// Pairs a command id with the function that the editor's command table is to call for it.
struct Command {
    int id;                // the command id
    EdModeHandler handler; // its handler
};

// The order of the rows does not matter, as each is registered by its own id. An id must appear
// once: a second row would replace the first handler, and the check in dlg_register_commands would
// not notice.
const Command kCommands[] = {
    {4115, tagdict_cmd_tag_dictionary},
    {4170, dlg_cmd_line},
    {4171, dlg_cmd_fill},
    {4172, dlg_cmd_text},
    {4173, dlg_cmd_screen_color},
    {4174, dlg_cmd_object_name},
    {4176, dlg_cmd_window_setup},
    {4177, dlg_select_view_window},
    {4179, dlg_cmd_window_management},
    {4200, dlg_cmd_paint},
    {4201, dlg_cmd_bar},
    {4202, dlg_cmd_symbol},
    {4203, dlg_cmd_button},
    {4204, dlg_cmd_chart},
    {4205, dlg_cmd_output_text},
    {4206, dlg_cmd_input_text},
    {4207, dlg_cmd_function_key},
    {4208, dlg_cmd_nothing},
    {4209, dlg_cmd_print_screen},
    {4210, dlg_cmd_beep},
    {4211, dlg_cmd_legend},
    {4213, dlg_cmd_security_animation},
    {4214, dlg_cmd_template},
    {4216, objscr_cmd_script},
    {4401, dlg_cmd_security_classes},
    {4402, dlg_cmd_assign_users},
    {4403, dlg_cmd_login_options},
    {4404, dlg_cmd_error_dialog},
    {4405, dlg_cmd_login_dialog},
    {4406, dlg_cmd_event_log_config},
};

} // namespace

// Returns 0 when every handler was taken, else -1. A failure does not stop the loop, so the
// remaining commands are still registered.
int dlg_register_commands(void) {
    int rc = 0;
    for (const Command& c : kCommands) {
        ed_command_set_handler(c.id, c.handler);
        // Reading the handler back is how a refused id is detected.
        if (ed_command_handler(c.id) != c.handler)
            rc = -1;
    }
    return rc;
}
