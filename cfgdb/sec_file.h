// sec_file: the security files of an application and the log-on decision.
//
// An application's security settings live in two small text files in the
// "admin" directory of the application directory (QVAPP):
//   admin.dat     three lines: the administrator password verifier, the
//                 enable switch, the log-on mode;
//   operator.dat  two lines per operator, in the order of addition: the
//                 user name, then that user's password verifier.
// Every line is a byte string scrambled with a pass (base/codec.h,
// crypt_apply) and written with the 5-bit codec (b32_encode) without blanks:
// at most 39 bytes, 63 characters.  Lines are read with LF or CRLF ends.
//
// Passwords are never stored in a form that gives them back.  A password
// line holds a verifier of 39 bytes:
//   byte 0       scheme: 1 PBKDF2-HMAC-SHA256, 0 no password (never matches)
//   bytes 1-2    iteration count in thousands, little-endian
//   bytes 3-18   random salt (new for every verifier)
//   bytes 19-38  the first 20 bytes of the derived key
// Passwords compare with their letter case, in constant time.  The
// administrator line is scrambled with the password key, an operator's
// verifier with the upper-cased user name (so a verifier only matches below
// its own user line).
//
// Settings (osl_settings_get, file "security.ini", section "Security"; none
// has a built-in value):
//   PasswordKey, EnableKey, ModeKey, UserKey
//                         passes of the lines (empty when unset); every
//                         program of one installation must use the same;
//   InitialAdminPassword  written (as a verifier) when admin.dat is
//                         created; unset: the new file holds no usable
//                         password and administrator log-on is refused until
//                         one is set with sec_admin_password_set;
//   HashIterations        iterations of new verifiers (default 600000,
//                         at least 1000, at most 10000000).  A stored
//                         verifier with more iterations than that bound is
//                         a damaged line (refused, never computed).
//
// Every rewrite writes the complete new content to a new temporary file in
// the same directory (mode 0600), flushes and syncs it and renames it over
// the file: a failure at any point leaves the old file as it was, and a
// failed write removes the temporary file.  A file that exists but is
// damaged is never replaced by a fresh one.  Each read-modify-write holds an
// exclusive OFD lock on the lock file beside the file (its name with ".lock"
// added, mode 0600) from the read to the rename, so concurrent changes from
// several processes all survive; a lock file that cannot be made or locked
// gives the operation's "cannot be opened" result.
//
// Log-on in operator-list mode checks operator.dat; in machine-accounts
// mode the host decides (host_account_logon, base/host.h), whose neutral
// answer asks the machine's accounts (osl_account_logon,
// platform/os/osl_account.h: PAM).  Passwords are handed on
// only inside the process, wiped from this module's buffers after use, and
// never logged.
#pragma once

#include <cstddef>
#include <cstdio>

// Result codes of the security operations.
enum SecResult {
    SEC_OK = 0,            // success; for checks: the password matches
    SEC_MISMATCH = 1,      // the password does not match (or none is set)
    SEC_ADMIN_DECODE = 2,  // a line of admin.dat could not be decoded
    SEC_ADMIN_ENCODE = 3,  // a line for admin.dat could not be made
    SEC_NO_QVAPP = 4,      // QVAPP is not set
    SEC_BAD_ENABLE = 5,    // enable value not 0 or 1, or line 2 holds neither marker
    SEC_BAD_MODE = 7,      // mode not 0 or 1, line 3 holds neither marker, or
                           // (log-on) the mode could not be read
    SEC_ADMIN_OPEN = 8,    // admin.dat missing, or it or its temporary file cannot be opened
    SEC_ADMIN_SHORT = 10,  // admin.dat has fewer lines than needed
    SEC_ADMIN_WRITE = 11,  // writing admin.dat failed
    SEC_DECODE = 12,       // codec decoding failed
    SEC_SCRAMBLE = 13,     // scrambling or encoding failed
    SEC_OPER_WRITE = 14,   // writing operator.dat failed, or a user line without
                           // its password line (adding, password change)
    SEC_OPER_DELETE = 16,  // (deleting) user not there, no file, a user line without
                           // its password line, or writing failed
    SEC_USER_EXISTS = 17,  // (adding) the user exists already
    SEC_USER_ENCODE = 18,  // a user name or password could not be encoded
    SEC_LOGON_SHORT = 19,  // (log-on) a user line without its password line
    SEC_UNKNOWN_USER = 22, // unknown user, failed account log-on, or (password change)
                           // the user is not in operator.dat or it is missing
    SEC_OPER_OPEN = 23,    // operator.dat or its temporary file cannot be opened
};

enum {
    SEC_NAME_MAX = 32,    // longest user name or password sec_*_check accepts
    SEC_PLAIN_MAX = 39,   // longest byte string of one line
    SEC_LINE_SIZE = 65,   // buffer of one encoded line (63 characters and a NUL)
    SEC_DECODE_SIZE = 81, // buffer of a decoded text (80 bytes and a NUL)
};

// ---- Checks ------------------------------------------------------------------

// 0 when text has 1 to 32 characters and no control character, else -1.
int sec_password_check(const char* text);

// 0 when text has 1 to 32 characters, no control character and none of
// " / \ [ ] : ; | = , + * ? < >, else -1.
int sec_user_name_check(const char* text);

// ---- admin.dat -----------------------------------------------------------------

// Makes sure admin.dat exists below the application directory dir (not
// QVAPP): 1 when it exists already (whatever its state); otherwise creates
// the admin directory when missing and the file with a verifier of the
// InitialAdminPassword setting (or no usable password), the enabled marker
// and the operator-list marker: 0.  -1 for a null dir or when creating
// fails.
int sec_admin_file_ensure(const char* dir);

// Rewrites admin.dat with a verifier of password as line 1, keeping lines 2
// and 3 (a new file gets the enabled and operator-list markers).  0; 3 null
// password or no verifier; 4; 8 the file or its temporary file cannot be
// opened; 10 an existing file has fewer than 3 lines; 11 writing failed.
int sec_admin_password_set(const char* password);

// Checks password against line 1: 0 it matches, 1 it does not (or no
// password is set); 2 line 1 cannot be decoded or holds no verifier (cut,
// wrong size, unknown scheme); 4; 8 missing; 10 no line.
int sec_admin_password_verify(const char* password);

// The state of the administrator password in admin.dat below the
// application directory dir (not QVAPP): 1 line 1 holds a usable verifier;
// 0 it holds none (a file made without InitialAdminPassword: administrator
// log-on is refused); -1 a null dir, the file missing or unreadable, or
// line 1 missing or damaged.  Reads only; computes no key.
int sec_admin_password_state(const char* dir);

// Rewrites line 2: 0 enabled, 1 disabled.  0; 3; 4; 5 value not 0 or 1;
// 8; 10 fewer than 3 lines; 11.
int sec_enable_set(int value);

// *value = 0 (enabled) or 1 (disabled).  0; 2; 4; 5 neither marker; 8; 10.
int sec_enable_get(int* value);

// Rewrites line 3: 0 operator list, 1 machine accounts.  0; 3; 4; 7 mode not
// 0 or 1; 8; 10 fewer than 2 lines; 11.
int sec_mode_set(int mode);

// *mode = 0 (operator list) or 1 (machine accounts).  0; 2; 4; 7 neither
// marker; 8; 10.
int sec_mode_get(int* mode);

// ---- Log-on and operator.dat -------------------------------------------------

// The log-on decision.  Reads the mode (any failure: 7).  Machine accounts:
// 0 when host_account_logon accepts, else 22.  Operator
// list: 0 the user (name ignoring letter case) has that password; 1 wrong
// password, or the user's password line holds no verifier; 4; 19 a user
// line without its password line before the user was found; 22 unknown
// user or null argument; 23 operator.dat cannot be opened.
int sec_logon(const char* user, const char* password);

// Appends an operator (name kept as written).  0; 4; 14 writing failed or a
// user line without its password line; 17 a user of that name (ignoring
// letter case) exists; 18 name or password cannot be encoded; 23.
int sec_operator_add(const char* user, const char* password);

// Removes the operator whose name equals user exactly.  0; 4; 16 not found,
// no file, a user line without its password line, or writing failed; 18;
// 23 operator.dat exists but cannot be opened, or no temporary file.
int sec_operator_delete(const char* user);

// Gives the operator whose name equals user exactly a new password.  0; 4;
// 14 writing failed or a user line without its password line; 18; 22 not
// found or no file; 23.
int sec_operator_password_set(const char* user, const char* password);

// ---- Lines -------------------------------------------------------------------

// Scrambles count (at most 39) bytes of text with pass and encodes them into
// line (SEC_LINE_SIZE bytes, no blanks, no line feed).  0, or 13.
int sec_encode(const void* text, size_t count, const char* pass, char* line);

// A new verifier of password (its first length bytes) as the password line
// of user (SEC_LINE_SIZE bytes).  0, or 13.
int sec_password_block(const char* password, size_t length, const char* user, char* line);

// Decodes line (trailing white space and a line end ignored) with pass into
// text (SEC_DECODE_SIZE bytes), ended at its first NUL.  0; 12 the codec
// failed; 13 unscrambling failed.
int sec_decode(char* text, const char* pass, const char* line);

// sec_decode with the upper-cased user (first 32 characters) as pass.
int sec_decode_user(char* text, const char* user, const char* line);

// The user-key forms: text encoded, or line decoded, into a static buffer
// (valid until the next call of the same function); null on failure.
const char* sec_encode_static(const char* text);
const char* sec_decode_static(const char* line);

// The password line of user into a static buffer, or null.
const char* sec_password_block_static(const char* user, const char* password);

// A line decoded with user's pass into a static buffer, or null.  Password
// lines hold verifiers: their decoded bytes are no password.
const char* sec_decode_user_static(const char* user, const char* line);

// Opens path for reading (*input null when it does not exist) and a new
// temporary file beside it for writing (named like path with the extension
// ".tmp" and a unique part, mode 0600, created by mkstemps); *temp_path
// receives its name (malloc'ed; the caller frees it).  The temporary file
// is held by *output: a later rewrite of path leaves it while the stream is
// open and removes it once it is closed or its writer died.  0, or -1 with
// nothing left open.
int sec_open_with_temp(FILE** output, FILE** input, char** temp_path, const char* path);

// ---- Host and credentials ------------------------------------------------

// The host is told the full path of admin.dat or operator.dat before each
// read by sec_admin_password_verify, sec_enable_get, sec_mode_get and
// sec_logon (host_sec_file_reading, base/host.h).

// Hands user and password to host_check_logon as two lines scrambled with a
// random key of this process (they mean nothing outside it); the lines are
// wiped when the hook returns.  The hook's result, or 18 when a text cannot
// be encoded.
int sec_pass_credentials(const char* user, const char* password);

// Decodes a pair made by sec_pass_credentials in this process into user and
// password (SEC_DECODE_SIZE bytes each; the caller wipes them after use).
// 0, or 1 when either line fails.
int sec_decode_credentials(char* user, char* password, const char* user_line,
                           const char* password_line);
