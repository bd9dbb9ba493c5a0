// sec_file: the security files of an application and the log-on decision
// (see sec_file.h).
#include "cfgdb/sec_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "base/codec.h"
#include "base/host.h"
#include "base/path.h"
#include "platform/os/osl.h"

namespace {

// ---- Constants and settings --------------------------------------------------

// Plain texts of lines 2 and 3 of admin.dat.
constexpr const char* kEnabledMarker = "QUARVANE SECURITY ENABLED";
constexpr const char* kDisabledMarker = "QUARVANE SECURITY DISABLED";
constexpr const char* kOperatorListMarker = "QUARVANE OPERATOR LIST";
constexpr const char* kAccountsMarker = "QUARVANE MACHINE ACCOUNTS";

constexpr const char* kSettingsFile = "security.ini";
constexpr const char* kSettingsSection = "Security";

// Verifier layout (see the header).
enum {
    VER_SIZE = 39,
    VER_SCHEME_NONE = 0,
    VER_SCHEME_PBKDF2 = 1,
    VER_SALT_AT = 3,
    VER_SALT_SIZE = 16,
    VER_HASH_AT = 19,
    VER_HASH_SIZE = 20,
    VER_DEFAULT_KILO = 600,
    VER_MIN_KILO = 1,
    VER_MAX_KILO = 10000, // the HashIterations bound; a stored count above it is damage
};

constexpr size_t kKeySize = 128;      // longest key setting kept
constexpr size_t kVerifierChars = 63; // codec characters of a verifier line
static_assert((8 * VER_SIZE + 4) / 5 == kVerifierChars, "a verifier line is 63 characters");


// The value of a setting, "" when unset.
std::string setting(const char* key) {
    char value[kKeySize] = {};
    if (osl_settings_get(kSettingsFile, kSettingsSection, key, value, sizeof value) != 1) {
        value[0] = '\0';
    }
    std::string s = value;
    OPENSSL_cleanse(value, sizeof value);
    return s;
}

// Iterations of new verifiers, in thousands.
int hash_kilo_iterations() {
    std::string v = setting("HashIterations");
    if (v.empty()) {
        return VER_DEFAULT_KILO;
    }
    long n = std::strtol(v.c_str(), nullptr, 10);
    if (n < VER_MIN_KILO * 1000L) {
        return VER_MIN_KILO;
    }
    if (n > VER_MAX_KILO * 1000L) {
        return VER_MAX_KILO;
    }
    return static_cast<int>((n + 999) / 1000);
}

std::string upper(const char* s, size_t max) {
    std::string u;
    for (size_t i = 0; s[i] != '\0' && i < max; i++) {
        char c = s[i];
        u += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return u;
}

bool equal_nocase(const char* a, const char* b) {
    return upper(a, SIZE_MAX) == upper(b, SIZE_MAX);
}

// ---- Paths -----------------------------------------------------------------------

// The application directory from QVAPP; false when unset or empty.
bool app_dir(std::string& out) {
    const char* v = osl_getenv("QVAPP");
    if (v == nullptr || v[0] == '\0') {
        return false;
    }
    out = v;
    return true;
}

std::string file_path(const std::string& dir, const char* name) {
    char out[PATH_TEXT_MAX];
    std::string rel = std::string("admin/") + name;
    path_absolute_text(out, sizeof out, dir.c_str(), rel.c_str());
    return out;
}

std::string parent_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

void call_path_hook(const std::string& path) {
    host_sec_file_reading(path.c_str());
}

// ---- Lines -------------------------------------------------------------------------

// Encodes count bytes scrambled with pass into line (no blanks).
int encode_bytes(const void* data, size_t count, const char* pass, char* line) {
    if (data == nullptr || line == nullptr || count > SEC_PLAIN_MAX) {
        return SEC_SCRAMBLE;
    }
    uint8_t buf[SEC_PLAIN_MAX];
    char text[96];
    int rc = SEC_SCRAMBLE;
    if (crypt_apply(pass == nullptr ? "" : pass, data, buf, count) == 0 &&
        b32_encode(buf, count, text, sizeof text) != nullptr) {
        size_t n = 0;
        for (size_t i = 0; text[i] != '\0'; i++) {
            if (text[i] != ' ') {
                line[n++] = text[i];
            }
        }
        line[n] = '\0';
        rc = SEC_OK;
    }
    OPENSSL_cleanse(buf, sizeof buf);
    OPENSSL_cleanse(text, sizeof text);
    return rc;
}

// Decodes line with pass into out (80 bytes); *count receives the byte count.
int decode_bytes(const char* pass, const char* line, uint8_t* out, size_t* count) {
    if (line == nullptr || out == nullptr) {
        return SEC_DECODE;
    }
    char text[B32_DECODE_MAX_CHARS + 1];
    size_t n = 0;
    while (line[n] != '\0' && line[n] != '\n' && n < B32_DECODE_MAX_CHARS) {
        text[n] = line[n];
        n++;
    }
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r')) {
        n--;
    }
    text[n] = '\0';
    std::memset(out, 0, B32_DECODE_MAX_BYTES);
    uint16_t decoded = 0;
    if (b32_decode(text, out, &decoded) == nullptr) {
        return SEC_DECODE;
    }
    if (n == 0) {
        decoded = 0; // an empty line holds nothing
    }
    if (crypt_apply(pass == nullptr ? "" : pass, out, out, decoded) != 0) {
        return SEC_SCRAMBLE;
    }
    *count = decoded;
    return SEC_OK;
}

// Decodes a line into a text ended at its first NUL.
int decode_text(const char* pass, const char* line, char* text) {
    uint8_t bytes[B32_DECODE_MAX_BYTES];
    size_t count = 0;
    int rc = decode_bytes(pass, line, bytes, &count);
    if (rc == SEC_OK) {
        size_t n = 0;
        while (n < count && bytes[n] != 0) {
            n++;
        }
        std::memcpy(text, bytes, n);
        text[n] = '\0';
    }
    OPENSSL_cleanse(bytes, sizeof bytes);
    return rc;
}

int encode_text(const char* text, const char* pass, char* line) {
    if (text == nullptr) {
        return SEC_SCRAMBLE;
    }
    return encode_bytes(text, std::strlen(text), pass, line);
}

// ---- Verifiers -----------------------------------------------------------------------

// Fills v with a verifier of password (length bytes), or with a verifier that
// never matches when password is null.
bool make_verifier(const char* password, size_t length, uint8_t* v) {
    std::memset(v, 0, VER_SIZE);
    if (RAND_bytes(v + VER_SALT_AT, VER_SALT_SIZE) != 1) {
        return false;
    }
    if (password == nullptr) {
        v[0] = VER_SCHEME_NONE;
        return RAND_bytes(v + VER_HASH_AT, VER_HASH_SIZE) == 1;
    }
    int kilo = hash_kilo_iterations();
    v[0] = VER_SCHEME_PBKDF2;
    v[1] = static_cast<uint8_t>(kilo & 0xFF);
    v[2] = static_cast<uint8_t>((kilo >> 8) & 0xFF);
    return PKCS5_PBKDF2_HMAC(password, static_cast<int>(length), v + VER_SALT_AT, VER_SALT_SIZE,
                             kilo * 1000, EVP_sha256(), VER_HASH_SIZE, v + VER_HASH_AT) == 1;
}

// SEC_OK when password matches the verifier v (count bytes); SEC_MISMATCH
// when it does not or v holds no password; SEC_DECODE when v is no verifier
// (wrong size, unknown scheme, no iterations or more than the setting's
// bound).
int check_verifier(const char* password, const uint8_t* v, size_t count) {
    int kilo = count == VER_SIZE ? v[1] | (v[2] << 8) : 0;
    // A count no setting can make comes from a damaged line; computing it
    // would hold log-on for minutes.
    if (count != VER_SIZE || (v[0] != VER_SCHEME_PBKDF2 && v[0] != VER_SCHEME_NONE) ||
        (v[0] == VER_SCHEME_PBKDF2 && (kilo == 0 || kilo > VER_MAX_KILO))) {
        return SEC_DECODE;
    }
    if (password == nullptr || v[0] != VER_SCHEME_PBKDF2) {
        return SEC_MISMATCH;
    }
    uint8_t hash[VER_HASH_SIZE];
    int rc = SEC_MISMATCH;
    if (PKCS5_PBKDF2_HMAC(password, static_cast<int>(std::strlen(password)), v + VER_SALT_AT,
                          VER_SALT_SIZE, kilo * 1000, EVP_sha256(), VER_HASH_SIZE, hash) == 1 &&
        CRYPTO_memcmp(hash, v + VER_HASH_AT, VER_HASH_SIZE) == 0) {
        rc = SEC_OK;
    }
    OPENSSL_cleanse(hash, sizeof hash);
    return rc;
}

// The pass of a user's password line.
std::string user_pass(const char* user) {
    return upper(user, SEC_NAME_MAX);
}

// Encoded verifier line of password for user (null password: none usable).
int verifier_line(const char* password, size_t length, const char* pass, char* line) {
    uint8_t v[VER_SIZE];
    int rc =
        make_verifier(password, length, v) ? encode_bytes(v, VER_SIZE, pass, line) : SEC_SCRAMBLE;
    OPENSSL_cleanse(v, sizeof v);
    return rc;
}

// Checks password against an encoded verifier line: SEC_OK or SEC_MISMATCH.
// *decode_rc tells whether the line holds a verifier at all: SEC_OK, or
// SEC_DECODE / SEC_SCRAMBLE for a line that does not decode, is not the 63
// characters of a verifier (a cut line decodes to as many bytes when only
// its last character is lost) or holds no verifier.
int check_verifier_line(const char* password, const char* pass, const char* line, int* decode_rc) {
    uint8_t v[B32_DECODE_MAX_BYTES];
    size_t count = 0;
    *decode_rc = decode_bytes(pass, line, v, &count);
    if (*decode_rc != SEC_OK) {
        return SEC_MISMATCH;
    }
    size_t chars = std::strlen(line);
    while (chars > 0 && std::strchr(" \t\r\n", line[chars - 1]) != nullptr) {
        chars--;
    }
    int rc = chars == kVerifierChars ? check_verifier(password, v, count) : SEC_DECODE;
    if (rc == SEC_DECODE) {
        *decode_rc = SEC_DECODE;
        return SEC_MISMATCH;
    }
    return rc;
}

// ---- Files ---------------------------------------------------------------------------

using Lines = std::vector<std::string>;

enum ReadResult { READ_OK, READ_MISSING, READ_FAILED };

// Reads every line of path (LF or CRLF; the line end dropped).
ReadResult read_lines(const std::string& path, Lines& lines) {
    lines.clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return errno == ENOENT ? READ_MISSING : READ_FAILED;
    }
    std::string line;
    bool any = false;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            lines.push_back(line);
            line.clear();
            any = false;
        } else if (line.size() < 4096) {
            line += static_cast<char>(c);
        }
    }
    if (any) {
        lines.push_back(line);
    }
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return failed ? READ_FAILED : READ_OK;
}

// Makes a new temporary file beside path: "<name>-XXXXXX.tmp" with the
// extension of path replaced, held (osl_temp_hold) by the descriptor.
// Returns its descriptor (name in tmp), -1.
int make_temp(const std::string& path, std::string& tmp) {
    std::string dir = parent_of(path);
    std::string name = path.substr(dir.size() + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    std::string templ = dir + "/" + name + "-XXXXXX.tmp";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    int fd = mkstemps(buf.data(), 4);
    if (fd < 0) {
        return -1;
    }
    // Held while it is written: the next rewrite of path removes it only
    // when its writer is gone.
    if (fchmod(fd, 0600) != 0 || osl_temp_hold(fd) != 0) {
        close(fd);
        unlink(buf.data());
        return -1;
    }
    tmp = buf.data();
    return fd;
}

// The result of writing a new file content.
enum WriteResult { WRITE_OK, WRITE_NO_TEMP, WRITE_FAILED, WRITE_EXISTS };

// The name pattern of the temporary file beside path: "<name>-XXXXXX.tmp"
// with the extension of path replaced.
std::string temp_pattern(const std::string& path) {
    std::string dir = parent_of(path);
    std::string name = path.substr(dir.size() + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    return name + "-XXXXXX.tmp";
}

// Writes lines through the atomic replace (mode 0600) in place of path:
// renamed over it, or with exclusive set linked to it only when path does
// not exist (WRITE_EXISTS otherwise).  Nothing is left behind on failure.
WriteResult write_lines(const std::string& path, const Lines& lines, bool exclusive) {
    OslReplace r;
    if (osl_replace_begin(&r, path.c_str(), 0600, exclusive ? OSL_REPLACE_EXCLUSIVE : 0,
                          temp_pattern(path).c_str()) != 0) {
        return WRITE_NO_TEMP;
    }
    std::string content;
    for (const std::string& l : lines) {
        content += l;
        content += '\n';
    }
    if (osl_replace_write(&r, content.data(), content.size()) != 0) {
        osl_replace_abort(&r);
        return WRITE_FAILED;
    }
    if (osl_replace_commit(&r) != 0) {
        return exclusive && r.error == EEXIST ? WRITE_EXISTS : WRITE_FAILED;
    }
    return WRITE_OK;
}

// Builds the new content from the old one (missing tells that the file does
// not exist); returns SEC_OK to write it, or the operation's result.
using Builder = std::function<int(bool missing, const Lines& old, Lines& out)>;

// Codes one rewrite reports.
struct RewriteCodes {
    int open_failed;  // the file or its temporary file cannot be opened
    int write_failed; // writing or replacing failed
};

// The exclusive lock of one read-modify-write of a security file: an OFD
// write lock on the file named like it with ".lock" added, beside it (the
// file itself is replaced by rename, so its own lock would not hold across
// a rewrite).  Waits for another process's lock; released when closed.
class FileLock {
public:
    explicit FileLock(const std::string& path) {
        std::string name = path + ".lock";
        fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            return;
        }
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        int rc;
        do {
            rc = ::fcntl(fd_, F_OFD_SETLKW, &fl);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~FileLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1; // the lock file, -1 when the lock is not held
};

int rewrite(const std::string& path, RewriteCodes codes, bool create_dir, const Builder& build) {
    if (create_dir) {
        mkdir(parent_of(path).c_str(), 0700);
    }
    FileLock lock(path);
    if (!lock.held()) {
        return codes.open_failed;
    }
    Lines old;
    ReadResult r = read_lines(path, old);
    if (r == READ_FAILED) {
        return codes.open_failed;
    }
    Lines out;
    int rc = build(r == READ_MISSING, old, out);
    if (rc != SEC_OK) {
        return rc;
    }
    switch (write_lines(path, out, false)) {
    case WRITE_OK:
        return SEC_OK;
    case WRITE_NO_TEMP:
        return codes.open_failed;
    default:
        return codes.write_failed;
    }
}

// ---- admin.dat -------------------------------------------------------------------------

constexpr RewriteCodes kAdminCodes = {SEC_ADMIN_OPEN, SEC_ADMIN_WRITE};
constexpr RewriteCodes kOperatorCodes = {SEC_OPER_OPEN, SEC_OPER_WRITE};

// The three lines of a new admin.dat with line 1 given.
int new_admin_lines(const char* line1, Lines& out) {
    char enabled[SEC_LINE_SIZE];
    char mode[SEC_LINE_SIZE];
    if (encode_text(kEnabledMarker, setting("EnableKey").c_str(), enabled) != SEC_OK ||
        encode_text(kOperatorListMarker, setting("ModeKey").c_str(), mode) != SEC_OK) {
        return SEC_ADMIN_ENCODE;
    }
    out = {line1, enabled, mode};
    return SEC_OK;
}

// Reads admin.dat below QVAPP, needing at least need lines.
int read_admin(Lines& lines, size_t need) {
    std::string dir;
    if (!app_dir(dir)) {
        return SEC_NO_QVAPP;
    }
    std::string path = file_path(dir, "admin.dat");
    call_path_hook(path);
    ReadResult r = read_lines(path, lines);
    if (r != READ_OK) {
        return SEC_ADMIN_OPEN;
    }
    return lines.size() < need ? SEC_ADMIN_SHORT : SEC_OK;
}

// Decodes line index of admin.dat with the key of that line and tells which
// of two markers it holds: *which 0 or 1, -1 neither.
int read_marker(size_t index, const char* key, const char* marker0, const char* marker1,
                int* which) {
    Lines lines;
    int rc = read_admin(lines, index + 1);
    if (rc != SEC_OK) {
        return rc;
    }
    char text[SEC_DECODE_SIZE];
    if (decode_text(setting(key).c_str(), lines[index].c_str(), text) != SEC_OK) {
        return SEC_ADMIN_DECODE;
    }
    *which = equal_nocase(text, marker0) ? 0 : equal_nocase(text, marker1) ? 1 : -1;
    return SEC_OK;
}

// Replaces line index (1 or 2) of admin.dat below QVAPP with line.
int replace_admin_line(size_t index, const char* line, size_t need) {
    std::string dir;
    if (!app_dir(dir)) {
        return SEC_NO_QVAPP;
    }
    return rewrite(file_path(dir, "admin.dat"), kAdminCodes, false,
                   [&](bool missing, const Lines& old, Lines& out) {
                       if (missing) {
                           return static_cast<int>(SEC_ADMIN_OPEN);
                       }
                       if (old.size() < need) {
                           return static_cast<int>(SEC_ADMIN_SHORT);
                       }
                       out.assign(old.begin(), old.begin() + (old.size() < 3 ? old.size() : 3));
                       out.resize(3);
                       out[index] = line;
                       return static_cast<int>(SEC_OK);
                   });
}

// ---- operator.dat -------------------------------------------------------------------------

// The decoded user name of a user line, "" when it does not decode.
std::string user_of(const std::string& line, const std::string& key) {
    char text[SEC_DECODE_SIZE];
    if (decode_text(key.c_str(), line.c_str(), text) != SEC_OK) {
        return "";
    }
    return text;
}

bool operator_path(std::string& path) {
    std::string dir;
    if (!app_dir(dir)) {
        return false;
    }
    path = file_path(dir, "operator.dat");
    return true;
}

// ---- Credentials ------------------------------------------------------------------------------

// The random pass of this process for credential pairs; "" when none could
// be made.
const char* session_pass() {
    static char pass[40] = {};
    static bool made = false;
    if (!made) {
        uint8_t bytes[20];
        char text[48];
        if (RAND_bytes(bytes, sizeof bytes) == 1 &&
            b32_encode(bytes, sizeof bytes, text, sizeof text) != nullptr) {
            size_t n = 0;
            for (size_t i = 0; text[i] != '\0'; i++) {
                if (text[i] != ' ') {
                    pass[n++] = text[i];
                }
            }
            pass[n] = '\0';
            made = true;
        }
        OPENSSL_cleanse(bytes, sizeof bytes);
    }
    return made ? pass : "";
}

} // namespace

// ---- Checks ---------------------------------------------------------------------

int sec_password_check(const char* text) {
    if (text == nullptr) {
        return -1;
    }
    size_t n = std::strlen(text);
    if (n < 1 || n > SEC_NAME_MAX) {
        return -1;
    }
    for (size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            return -1;
        }
    }
    return 0;
}

int sec_user_name_check(const char* text) {
    if (sec_password_check(text) != 0) {
        return -1;
    }
    return std::strpbrk(text, "\"/\\[]:;|=,+*?<>") == nullptr ? 0 : -1;
}

// ---- admin.dat ---------------------------------------------------------------------

int sec_admin_file_ensure(const char* dir) {
    if (dir == nullptr) {
        return -1;
    }
    std::string path = file_path(dir, "admin.dat");
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        return 1;
    }
    if (errno != ENOENT) {
        return -1;
    }
    std::string initial = setting("InitialAdminPassword");
    char line1[SEC_LINE_SIZE];
    int rc = verifier_line(initial.empty() ? nullptr : initial.c_str(), initial.size(),
                           setting("PasswordKey").c_str(), line1);
    OPENSSL_cleanse(initial.data(), initial.size());
    Lines lines;
    if (rc != SEC_OK || new_admin_lines(line1, lines) != SEC_OK) {
        return -1;
    }
    mkdir(parent_of(path).c_str(), 0700);
    switch (write_lines(path, lines, true)) {
    case WRITE_OK:
        return 0;
    case WRITE_EXISTS:
        return 1; // made by another program meanwhile
    default:
        return -1;
    }
}

int sec_admin_password_set(const char* password) {
    std::string dir;
    if (!app_dir(dir)) {
        return SEC_NO_QVAPP;
    }
    if (password == nullptr) {
        return SEC_ADMIN_ENCODE;
    }
    char line1[SEC_LINE_SIZE];
    if (verifier_line(password, std::strlen(password), setting("PasswordKey").c_str(), line1) !=
        SEC_OK) {
        return SEC_ADMIN_ENCODE;
    }
    return rewrite(file_path(dir, "admin.dat"), kAdminCodes, true,
                   [&](bool missing, const Lines& old, Lines& out) {
                       if (missing) {
                           return new_admin_lines(line1, out);
                       }
                       if (old.size() < 3) {
                           return static_cast<int>(SEC_ADMIN_SHORT);
                       }
                       out = {line1, old[1], old[2]};
                       return static_cast<int>(SEC_OK);
                   });
}

int sec_admin_password_state(const char* dir) {
    if (dir == nullptr) {
        return -1;
    }
    Lines lines;
    if (read_lines(file_path(dir, "admin.dat"), lines) != READ_OK || lines.empty()) {
        return -1;
    }
    const std::string& line = lines[0];
    size_t chars = line.size();
    while (chars > 0 && std::strchr(" \t\r\n", line[chars - 1]) != nullptr) {
        chars--;
    }
    uint8_t v[B32_DECODE_MAX_BYTES];
    size_t count = 0;
    int state = -1;
    // A null password is checked without computing a key: the answer only
    // tells whether the line holds a verifier at all.
    if (chars == kVerifierChars &&
        decode_bytes(setting("PasswordKey").c_str(), line.c_str(), v, &count) == SEC_OK &&
        check_verifier(nullptr, v, count) != SEC_DECODE) {
        state = v[0] == VER_SCHEME_PBKDF2 ? 1 : 0;
    }
    OPENSSL_cleanse(v, sizeof v);
    return state;
}

int sec_admin_password_verify(const char* password) {
    Lines lines;
    int rc = read_admin(lines, 1);
    if (rc != SEC_OK) {
        return rc;
    }
    int decode_rc = SEC_OK;
    rc =
        check_verifier_line(password, setting("PasswordKey").c_str(), lines[0].c_str(), &decode_rc);
    return decode_rc != SEC_OK ? SEC_ADMIN_DECODE : rc;
}

int sec_enable_set(int value) {
    if (value != 0 && value != 1) {
        return SEC_BAD_ENABLE;
    }
    std::string dir;
    if (!app_dir(dir)) {
        return SEC_NO_QVAPP;
    }
    char line[SEC_LINE_SIZE];
    if (encode_text(value == 0 ? kEnabledMarker : kDisabledMarker, setting("EnableKey").c_str(),
                    line) != SEC_OK) {
        return SEC_ADMIN_ENCODE;
    }
    return replace_admin_line(1, line, 3);
}

int sec_enable_get(int* value) {
    int which = -1;
    int rc = read_marker(1, "EnableKey", kEnabledMarker, kDisabledMarker, &which);
    if (rc != SEC_OK) {
        return rc;
    }
    if (which < 0) {
        return SEC_BAD_ENABLE;
    }
    if (value != nullptr) {
        *value = which;
    }
    return SEC_OK;
}

int sec_mode_set(int mode) {
    if (mode != 0 && mode != 1) {
        return SEC_BAD_MODE;
    }
    std::string dir;
    if (!app_dir(dir)) {
        return SEC_NO_QVAPP;
    }
    char line[SEC_LINE_SIZE];
    if (encode_text(mode == 0 ? kOperatorListMarker : kAccountsMarker, setting("ModeKey").c_str(),
                    line) != SEC_OK) {
        return SEC_ADMIN_ENCODE;
    }
    return replace_admin_line(2, line, 2);
}

int sec_mode_get(int* mode) {
    int which = -1;
    int rc = read_marker(2, "ModeKey", kOperatorListMarker, kAccountsMarker, &which);
    if (rc != SEC_OK) {
        return rc;
    }
    if (which < 0) {
        return SEC_BAD_MODE;
    }
    if (mode != nullptr) {
        *mode = which;
    }
    return SEC_OK;
}

// ---- Log-on and operators -----------------------------------------------------------

int sec_logon(const char* user, const char* password) {
    std::string path;
    if (!operator_path(path)) {
        return SEC_NO_QVAPP;
    }
    int mode = 0;
    if (sec_mode_get(&mode) != SEC_OK) {
        return SEC_BAD_MODE;
    }
    if (user == nullptr || password == nullptr) {
        return SEC_UNKNOWN_USER;
    }
    if (mode == 1) {
        return host_account_logon(user, password) == 0 ? SEC_OK : SEC_UNKNOWN_USER;
    }
    call_path_hook(path);
    Lines lines;
    if (read_lines(path, lines) != READ_OK) {
        return SEC_OPER_OPEN;
    }
    std::string key = setting("UserKey");
    for (size_t i = 0; i < lines.size(); i += 2) {
        if (i + 1 >= lines.size()) {
            return SEC_LOGON_SHORT;
        }
        std::string name = user_of(lines[i], key);
        if (name.empty() || !equal_nocase(name.c_str(), user)) {
            continue;
        }
        int decode_rc = SEC_OK;
        return check_verifier_line(password, user_pass(name.c_str()).c_str(), lines[i + 1].c_str(),
                                   &decode_rc);
    }
    return SEC_UNKNOWN_USER;
}

int sec_operator_add(const char* user, const char* password) {
    std::string path;
    if (!operator_path(path)) {
        return SEC_NO_QVAPP;
    }
    std::string key = setting("UserKey");
    char user_line[SEC_LINE_SIZE];
    char pass_line[SEC_LINE_SIZE];
    if (user == nullptr || user[0] == '\0' || password == nullptr ||
        encode_text(user, key.c_str(), user_line) != SEC_OK ||
        sec_password_block(password, std::strlen(password), user, pass_line) != SEC_OK) {
        return SEC_USER_ENCODE;
    }
    return rewrite(path, kOperatorCodes, true, [&](bool, const Lines& old, Lines& out) {
        for (size_t i = 0; i + 1 < old.size(); i += 2) {
            std::string name = user_of(old[i], key);
            if (!name.empty() && equal_nocase(name.c_str(), user)) {
                return static_cast<int>(SEC_USER_EXISTS);
            }
        }
        if (old.size() % 2 != 0) {
            return static_cast<int>(SEC_OPER_WRITE);
        }
        out = old;
        out.push_back(user_line);
        out.push_back(pass_line);
        return static_cast<int>(SEC_OK);
    });
}

int sec_operator_delete(const char* user) {
    std::string path;
    if (!operator_path(path)) {
        return SEC_NO_QVAPP;
    }
    if (user == nullptr || user[0] == '\0' || std::strlen(user) > SEC_PLAIN_MAX) {
        return SEC_USER_ENCODE;
    }
    std::string key = setting("UserKey");
    RewriteCodes codes = {SEC_OPER_OPEN, SEC_OPER_DELETE};
    return rewrite(path, codes, false, [&](bool missing, const Lines& old, Lines& out) {
        if (missing || old.size() % 2 != 0) {
            return static_cast<int>(SEC_OPER_DELETE);
        }
        bool dropped = false;
        for (size_t i = 0; i + 1 < old.size(); i += 2) {
            if (user_of(old[i], key) == user) {
                dropped = true;
                continue;
            }
            out.push_back(old[i]);
            out.push_back(old[i + 1]);
        }
        return static_cast<int>(dropped ? SEC_OK : SEC_OPER_DELETE);
    });
}

int sec_operator_password_set(const char* user, const char* password) {
    std::string path;
    if (!operator_path(path)) {
        return SEC_NO_QVAPP;
    }
    char pass_line[SEC_LINE_SIZE];
    if (user == nullptr || user[0] == '\0' || password == nullptr ||
        std::strlen(user) > SEC_PLAIN_MAX ||
        sec_password_block(password, std::strlen(password), user, pass_line) != SEC_OK) {
        return SEC_USER_ENCODE;
    }
    std::string key = setting("UserKey");
    return rewrite(path, kOperatorCodes, false, [&](bool missing, const Lines& old, Lines& out) {
        if (missing) {
            return static_cast<int>(SEC_UNKNOWN_USER);
        }
        if (old.size() % 2 != 0) {
            return static_cast<int>(SEC_OPER_WRITE);
        }
        out = old;
        for (size_t i = 0; i + 1 < out.size(); i += 2) {
            if (user_of(out[i], key) == user) {
                out[i + 1] = pass_line;
                return static_cast<int>(SEC_OK);
            }
        }
        return static_cast<int>(SEC_UNKNOWN_USER);
    });
}

// ---- Lines -----------------------------------------------------------------------------

int sec_encode(const void* text, size_t count, const char* pass, char* line) {
    return encode_bytes(text, count, pass, line);
}

int sec_password_block(const char* password, size_t length, const char* user, char* line) {
    if (password == nullptr || user == nullptr || line == nullptr) {
        return SEC_SCRAMBLE;
    }
    return verifier_line(password, length, user_pass(user).c_str(), line);
}

int sec_decode(char* text, const char* pass, const char* line) {
    if (text == nullptr) {
        return SEC_DECODE;
    }
    return decode_text(pass, line, text);
}

int sec_decode_user(char* text, const char* user, const char* line) {
    if (user == nullptr) {
        return SEC_SCRAMBLE;
    }
    return sec_decode(text, user_pass(user).c_str(), line);
}

const char* sec_encode_static(const char* text) {
    static char line[SEC_LINE_SIZE];
    return encode_text(text, setting("UserKey").c_str(), line) == SEC_OK ? line : nullptr;
}

const char* sec_decode_static(const char* line) {
    static char text[SEC_DECODE_SIZE];
    return sec_decode(text, setting("UserKey").c_str(), line) == SEC_OK ? text : nullptr;
}

const char* sec_password_block_static(const char* user, const char* password) {
    static char line[SEC_LINE_SIZE];
    if (password == nullptr) {
        return nullptr;
    }
    return sec_password_block(password, std::strlen(password), user, line) == SEC_OK ? line
                                                                                     : nullptr;
}

const char* sec_decode_user_static(const char* user, const char* line) {
    static char text[SEC_DECODE_SIZE];
    return sec_decode_user(text, user, line) == SEC_OK ? text : nullptr;
}

int sec_open_with_temp(FILE** output, FILE** input, char** temp_path, const char* path) {
    if (output == nullptr || input == nullptr || temp_path == nullptr || path == nullptr) {
        return -1;
    }
    *output = nullptr;
    *input = nullptr;
    *temp_path = nullptr;
    FILE* in = std::fopen(path, "rb");
    if (in == nullptr && errno != ENOENT) {
        return -1;
    }
    std::string tmp;
    int fd = make_temp(path, tmp);
    FILE* out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    char* name = out != nullptr ? strdup(tmp.c_str()) : nullptr;
    if (name == nullptr) {
        if (out != nullptr) {
            std::fclose(out);
        } else if (fd >= 0) {
            close(fd);
        }
        if (fd >= 0) {
            unlink(tmp.c_str());
        }
        if (in != nullptr) {
            std::fclose(in);
        }
        return -1;
    }
    *output = out;
    *input = in;
    *temp_path = name;
    return 0;
}

// ---- Hooks and credentials ------------------------------------------------------------

int sec_pass_credentials(const char* user, const char* password) {
    const char* pass = session_pass();
    char user_line[SEC_LINE_SIZE];
    char pass_line[SEC_LINE_SIZE];
    int rc = SEC_USER_ENCODE;
    if (pass[0] != '\0' && encode_text(user, pass, user_line) == SEC_OK &&
        encode_text(password, pass, pass_line) == SEC_OK) {
        rc = host_check_logon(user_line, pass_line);
    }
    OPENSSL_cleanse(user_line, sizeof user_line);
    OPENSSL_cleanse(pass_line, sizeof pass_line);
    return rc;
}

int sec_decode_credentials(char* user, char* password, const char* user_line,
                           const char* password_line) {
    const char* pass = session_pass();
    if (user == nullptr || password == nullptr || pass[0] == '\0' ||
        decode_text(pass, user_line, user) != SEC_OK ||
        decode_text(pass, password_line, password) != SEC_OK) {
        return 1;
    }
    return 0;
}
