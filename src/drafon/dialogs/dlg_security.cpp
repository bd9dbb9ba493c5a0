// The security commands of the Application menu.
#include "src/drafon/dialogs/dlg_security.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "base/fmt.h"
#include "base/host.h"
#include "base/msg.h"
#include "base/os.h"
#include "base/path.h"
#include "src/drafon/shell/ed_cmd.h"
#include "src/drafon/shell/ed_context.h"
#include "src/drafon/shell/ed_ui.h"

int dlg_cmd_assign_users(EditorContext* ctx, int event) {
    if (!ctx || event != ED_MODE_EXECUTE)
        return 0;
    char root[ED_DIR_SIZE];
    const char* r = os_getenv("QVROOT", root, sizeof root);
    const std::string program = std::string(r && *r ? r : ed_root_dir) + "/bin/qvadmin";
    const std::string app = std::string("-A") + ed_app_dir;
    const char* const args[] = {"-q", app.c_str(), nullptr};
    errno = 0;
    if (ed_ui()->start_program(program.c_str(), args) == 0)
        return 0;
    const int error = errno;
    char text[1024];
    fmt_snprintf(text, sizeof text, msg_lookup("QVADMINERR"), program.c_str(),
                 error ? std::strerror(error) : "the program could not be started");
    host_message_box(text, msg_lookup("ERROR"), 32);
    return 0;
}
