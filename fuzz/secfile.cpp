// Fuzz target for the security-file readers: the input, split at its first
// NUL byte, becomes admin.dat and operator.dat of a scratch application;
// every reader and rewriter then runs over them.  Nothing may crash, read
// out of bounds or leave a temporary file behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <strings.h>

#include "base/codec.h"
#include "fuzz/fuzz_scratch.h"
#include "cfgdb/sec_file.h"
#include "platform/os/osl.h"
#include "tests/support/testhost.h"

namespace fs = std::filesystem;

namespace {

fs::path g_root;

void put(const fs::path& p, const uint8_t* data, size_t size) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// True when a line of text decodes to a verifier whose iteration count is
// above the few thousand the target can afford per input.
bool costly_verifier(const std::string& line, const char* pass) {
    std::string text = line.substr(0, B32_DECODE_MAX_CHARS);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.pop_back();
    }
    uint8_t raw[B32_DECODE_MAX_BYTES] = {};
    uint16_t count = 0;
    if (b32_decode(text.c_str(), raw, &count) == nullptr) {
        return false;
    }
    crypt_apply(pass, raw, raw, count);
    return count >= 3 && raw[0] == 1 && (raw[1] | (raw[2] << 8)) > 4;
}

void setup() {
    g_root = fuzz_scratch_dir();
    fs::create_directories(g_root / "app" / "admin");
    setenv("XDG_CONFIG_HOME", (g_root / "config").c_str(), 1);
    setenv("QVAPP", (g_root / "app").c_str(), 1);
    osl_settings_set("security.ini", "Security", "HashIterations", "1000");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the host's call log starts empty for every input
    if (g_root.empty()) {
        setup();
    }
    const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    size_t admin_size = split != nullptr ? static_cast<size_t>(split - data) : size;
    fs::path dir = g_root / "app" / "admin";
    put(dir / "admin.dat", data, admin_size);
    if (split != nullptr) {
        put(dir / "operator.dat", split + 1, size - admin_size - 1);
    } else {
        fs::remove(dir / "operator.dat");
    }

    std::string admin(reinterpret_cast<const char*>(data), admin_size);
    std::string first = admin.substr(0, admin.find('\n'));
    int value = 0;
    sec_enable_get(&value);
    sec_mode_get(&value);
    if (!costly_verifier(first, "")) {
        sec_admin_password_verify("pw");
    }
    // Log on only as a user the operator list cannot name, so no verifier of
    // the input is ever computed.
    bool named = false;
    if (split != nullptr) {
        std::string ops(reinterpret_cast<const char*>(split + 1), size - admin_size - 1);
        size_t at = 0;
        while (at <= ops.size() && !named) {
            size_t end = ops.find('\n', at);
            std::string line =
                ops.substr(at, end == std::string::npos ? std::string::npos : end - at);
            const char* name = sec_decode_static(line.c_str());
            named = name != nullptr && strcasecmp(name, "Zed") == 0;
            if (end == std::string::npos) {
                break;
            }
            at = end + 1;
        }
    }
    if (!named) {
        sec_logon("Zed", "pw");
    }
    sec_operator_password_set("Bob", "pw2");
    sec_operator_delete("Alice");
    sec_operator_add("Carl", "pw3");
    sec_enable_set(1);
    sec_mode_set(0);
    sec_admin_password_set("pw");

    for (const auto& e : fs::directory_iterator(dir)) {
        std::string n = e.path().filename();
        // The lock files beside the two files stay by design.
        if (n != "admin.dat" && n != "operator.dat" && n != "admin.dat.lock" &&
            n != "operator.dat.lock") {
            std::abort(); // a rewrite left a temporary file behind
        }
    }
    return 0;
}
