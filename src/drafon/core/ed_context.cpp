// ed_context: the editor's globals declared in ed_context.h, with their
// values before ed_init sets them, and the current domain (ed_set_domain).
#include "src/drafon/core/ed_context.h"

#include <cstdio>
#include <cstring>

#include "anim/anim_db.h"
#include "base/msg.h"
#include "platform/os/osl.h"

EditorContext* ed_context = nullptr;
char ed_root_dir[ED_DIR_SIZE] = "/qvroot";
char ed_app_dir[ED_DIR_SIZE];
char ed_domain[ED_DOMAIN_SIZE] = "USER";
char ed_drawing_dir[ED_DRAWDIR_SIZE];
char ed_log_path[ED_DIR_SIZE];
char ed_startup_file[ED_DIR_SIZE];
int ed_undo_depth = 1;
int ed_keep_aspect = 0;
int ed_version_option = 0;
char* ed_message_buffer = nullptr;
int ed_busy_flag = 0;

void ed_set_domain(const char* domain) {
    char d[ED_DOMAIN_KEEP + 1];
    ed_copy_cut(d, sizeof d, domain ? domain : "", ED_DOMAIN_KEEP);
    // The directory's name is the domain lower-cased, or the spelling an
    // existing directory has.
    char lower[ED_DOMAIN_KEEP + 1];
    std::strcpy(lower, d);
    msg_strlwr(lower);
    char want[ED_DRAWDIR_SIZE];
    if (lower[0])
        std::snprintf(want, sizeof want, "%s/%s/drw", ed_app_dir, lower);
    else
        std::snprintf(want, sizeof want, "%s/drw", ed_app_dir);
    if (osl_resolve_case(want, ed_drawing_dir, sizeof ed_drawing_dir, 0) != 0)
        ed_copy_cut(ed_drawing_dir, sizeof ed_drawing_dir, want, sizeof ed_drawing_dir - 1);
    std::strcpy(ed_domain, d);
    msg_strupr(ed_domain);
    // One current domain: the cross-references, display numbers and
    // security-class counts of the library follow it.
    ed_copy_cut(anim_xref_domain, sizeof anim_xref_domain, ed_domain, sizeof anim_xref_domain - 1);
}

void ed_copy_cut(char* dst, size_t size, const char* src, size_t max) {
    size_t n = std::strlen(src);
    if (n > max)
        n = max;
    if (n > size - 1)
        n = size - 1;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}
