// ed_names: the file names the editor accepts (see ed_names.h).
#include "src/drafon/core/ed_names.h"

#include <strings.h>

#include <cstring>

int ed_plain_file_name(const char* t) {
    return t && t[0] && !std::strchr(t, '/') && !std::strchr(t, '\\') && std::strcmp(t, ".") != 0 &&
           std::strcmp(t, "..") != 0;
}

const char* ed_check_file_name(const char* name, int mode) {
    if (!name)
        return "INVFFIRSTCHAR";
    const unsigned char* s = (const unsigned char*)name;
    // 1.
    if (!((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')))
        return "INVFFIRSTCHAR";
    // 2, 3.
    int n = 0;
    // n ends as the length before the first dot, and later dots belong to the extension: "a.b.g"
    // gives n 1 and the extension "b.g", which is refused.
    for (; s[n] && s[n] != '.'; ++n) {
        unsigned char c = s[n];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return "INVFCHAR";
    }
    // Checked after the characters, so a long name with a bad character answers INVFCHAR.
    if (n > 8)
        return "INVFLEN";
    // 4.
    if (!s[n] || !s[n + 1])
        return nullptr;
    const char* ext = name + n + 1;
    // 5.
    if (mode == 10)
        return strcasecmp(ext, "tss") == 0 ? nullptr : "INVFEXT";
    // 6.
    const size_t len = std::strlen(ext);
    if (ext[0] != 'g' && ext[0] != 'G')
        return "INVFEXT";
    if (len > 2)
        return "INVFEXT";
    // One or two characters are left here, the first a g: mode 0 takes "G" and "gP", mode 1
    // refuses "G" for want of the p.
    const bool p = len == 2 && (ext[1] == 'p' || ext[1] == 'P');
    if (len == 2 && !p)
        return "INVFEXT";
    if (mode == 1 && !p)
        return "INVFEXT";
    return nullptr;
}
