// conv_options: Pictomorph's command line.
#include <cctype>
#include <cstring>
#include <string>

#include "utilities/convert/conv.h"

namespace {

// Copies text into out (size bytes) when it fits; false leaves out unchanged.
bool copy_fitting(char* out, size_t size, const char* text) {
    size_t n = std::strlen(text);
    if (n >= size)
        return false;
    std::memcpy(out, text, n + 1);
    return true;
}

// A -F pattern names drawing files inside a domain directory.
bool spec_acceptable(const char* spec) {
    return std::strlen(spec) <= CONV_SPEC_MAX && !std::strchr(spec, '/') &&
           !std::strchr(spec, '\\');
}

// One option (text after its '-' or '/'); false when it cannot be taken.
bool take_option(const char* opt, ConvOptions* out) {
    const char* value = opt[0] ? opt + 1 : opt;
    switch (std::toupper(static_cast<unsigned char>(opt[0]))) {
    case 'A':
        return !*value || copy_fitting(out->app, sizeof out->app, value);
    case 'P':
        return !*value || copy_fitting(out->root, sizeof out->root, value);
    case 'F':
        if (!spec_acceptable(value))
            return false;
        std::memcpy(out->spec, value, std::strlen(value) + 1);
        out->has_spec = *value != 0;
        return true;
    case 'V':
        out->verbose = true;
        return true;
    default:
        return false;
    }
}

} // namespace

int conv_parse_options(int argc, char** argv, const char* env_root, const char* env_app,
                       ConvOptions* out) {
    std::memset(out, 0, sizeof *out);
    std::strcpy(out->root, "/qvroot");
    if (env_root && *env_root && !copy_fitting(out->root, sizeof out->root, env_root))
        return CONV_PARSE_INVALID;
    if (env_app && *env_app && !copy_fitting(out->app, sizeof out->app, env_app))
        return CONV_PARSE_INVALID;
    for (int i = 1; i < argc && argv[i]; ++i) {
        const char* a = argv[i];
        if (a[0] != '-' && a[0] != '/')
            break;
        // "-A dir" as well as "-Adir": a directory or pattern letter alone
        // takes the next argument unless it begins with '-' (a directory
        // given apart is mostly an absolute path, so '/' does not count).
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(a[1])));
        if (a[1] && !a[2] && (letter == 'A' || letter == 'P' || letter == 'F') && i + 1 < argc &&
            argv[i + 1] && argv[i + 1][0] != '-') {
            const std::string glued = std::string(1, a[1]) + argv[++i];
            if (!take_option(glued.c_str(), out))
                return CONV_PARSE_INVALID;
            continue;
        }
        if (!take_option(a + 1, out))
            return CONV_PARSE_INVALID;
    }
    return CONV_PARSE_OK;
}

const char* conv_usage_text(void) {
    return "Usage: pictomorph [-A<application directory>] [-P<root directory>]"
           " [-F<drawing pattern>] [-V]\n"
           "  -A  application directory (default: QVAPP)\n"
           "  -P  root directory (default: QVROOT, else /qvroot)\n"
           "  -F  convert only the drawings matching the pattern (a file name, no\n"
           "      directory); keeps the old tables and their cross-reference rows\n"
           "  -V  report every step\n";
}
