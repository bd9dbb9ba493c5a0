// envset: directory texts to path objects, QVROOT and QVAPP (see envset.h).
#include "utilities/common/envset.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/path.h"

namespace {

// The static block of one setter: the assignment and the old value.
struct EnvBlock {
    // Together with the name and '=' this limits the value: QVROOT takes up to 512 characters,
    // since 6 + 1 + 512 = 519 leaves one byte for the terminator.
    char assignment[520]; // "NAME=value", kept by the environment
    char old[512];        // the value before the last call
};

const char* set_dir(EnvBlock** block, const char* name, const char* value) {
    if (!value)
        return nullptr;
    // The block is made on first use and is never freed, because the environment goes on pointing
    // into it. calloc makes the old value start empty.
    if (!*block) {
        *block = static_cast<EnvBlock*>(std::calloc(1, sizeof(EnvBlock)));
        if (!*block)
            return nullptr;
    }
    EnvBlock* b = *block;
    // The environment holds the assignment buffer: a value that does not
    // fit is refused before the buffer is touched.
    if (std::strlen(name) + 1 + std::strlen(value) >= sizeof b->assignment)
        return nullptr;
    // After an earlier call, getenv returns a pointer into b->assignment itself, so the old value
    // must be copied out before os_set_env_pair overwrites that buffer.
    const char* cur = std::getenv(name);
    if (cur)
        std::snprintf(b->old, sizeof b->old, "%s", cur);
    if (os_set_env_pair(name, value, b->assignment, sizeof b->assignment) != 0)
        return nullptr;
    return b->old;
}

// Each variable has its own block: with a shared one, setting the second variable would overwrite
// the text the environment holds for the first.
EnvBlock* g_app = nullptr;
EnvBlock* g_root = nullptr;

} // namespace

PathObject* path_from_directory(PathObject* p, const char* dir) {
    const char* text = dir ? dir : "";
    if (std::strlen(text) > ENV_DIR_TEXT_MAX || std::strlen(text) >= PATH_DIR_SIZE)
        return nullptr;
    PathObject* cwd = path_set_cwd(nullptr);
    if (!cwd)
        return nullptr;
    PathObject* d = path_set_dir(nullptr, text);
    char merged[ENV_DIR_TEXT_MAX + 2];
    bool fits = false;
    if (d) {
        char given[PATH_DIR_SIZE];
        std::snprintf(given, sizeof given, "%s", cwd->dir);
        // The merged length is worked out before path_merge runs, so an oversized path is refused
        // and not cut. `given` holds the current directory here: "/work" with a relative "app/db"
        // needs 5 + 1 + 6 = 12 characters, while an absolute directory counts alone.
        size_t need = *text && d->dir[0] == '/' ? std::strlen(d->dir)
                      : *d->dir                 ? std::strlen(given) + 1 + std::strlen(d->dir)
                                                : std::strlen(given);
        if (need < PATH_DIR_SIZE && need <= ENV_DIR_TEXT_MAX) {
            path_merge(cwd, d);
            fits = path_to_text(cwd, merged, sizeof merged) &&
                   std::strlen(merged) <= ENV_DIR_TEXT_MAX &&
                   std::strlen(merged) < PATH_DIR_SIZE;
        }
    }
    path_free(d);
    if (!fits) {
        path_free(cwd);
        return nullptr;
    }
    // p is first touched here, after the checks have passed, which keeps it unchanged when a path
    // is refused.
    PathObject* out = path_set_dir(p, merged);
    path_free(cwd);
    return out;
}

int os_set_env_pair(const char* name, const char* value, char* buffer, int size, char* buffer2,
                    int size2) {
    if (!name || !*name || !value || !buffer || size <= 0)
        return -1;
    int n = std::snprintf(buffer, static_cast<size_t>(size), "%s=%s", name, value);
    if (n < 0 || n >= size)
        return -1;
    if (putenv(buffer) != 0)
        return -1;
    // NAME is already set at this point, so a -1 from the steps below leaves it in place.
    if (!buffer2)
        return 0;
    if (size2 <= 0)
        return -1;
    n = std::snprintf(buffer2, static_cast<size_t>(size2), "$%s=%s", name, value);
    if (n < 0 || n >= size2)
        return -1;
    // The search starts behind '$', the name and '=', so a ']' in the name is not matched.
    char* close = std::strrchr(buffer2 + std::strlen(name) + 2, ']');
    if (close) {
        size_t at = static_cast<size_t>(close - buffer2);
        // Three bytes are written from the bracket on. "$QVAPP=D:[APP]" has it at 13, so 16 bytes
        // are needed and the text becomes "$QVAPP=D:[APP.]".
        if (at + 3 > static_cast<size_t>(size2))
            return -1;
        close[0] = '.';
        close[1] = ']';
        close[2] = '\0';
    }
    return putenv(buffer2) != 0 ? -1 : 0;
}

const char* os_set_app_dir(const char* value) {
    return set_dir(&g_app, "QVAPP", value);
}

const char* os_set_root_dir(const char* value) {
    return set_dir(&g_root, "QVROOT", value);
}
