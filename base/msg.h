// msg: message catalogues, the message language and code pages.
//
// Every text the system shows, logs or prints is named by a message key and
// looked up at run time in message catalogues: text files msg/LANG/NAME.txt
// below one of the catalogue roots (the root override set by msg_set_root,
// else the list in QVPATH, else QVROOT, else "..").  The catalogues are loaded
// into one global, case-insensitive tree that msg_lookup searches; modules may
// load private trees of their own.  A key that no loaded catalogue defines is
// returned itself, so a missing text shows its key instead of failing.
//
// Catalogue line grammar (one entry a line, lines read up to 511 bytes):
//   - tabs become blanks, the line end is dropped;
//   - a line beginning "*" or "#" is a comment; blank lines give nothing;
//   - the key runs from the first non-blank to the first blank or "|";
//   - blanks and "|" after the key are skipped; a key alone gives nothing;
//   - a value beginning with a double quote runs to the next double quote
//     (blanks kept, the rest of the line ignored; unclosed: to the end);
//   - an unquoted value runs to the end of the line, trailing blanks cut;
//   - escapes \\ \a \b \n \r \t are replaced; any other backslash stays;
//   - with a console byte table in force every value byte is translated.
// A later entry with a known key replaces the value; the key keeps the letter
// case it was first loaded with.
//
// The language is read from install/qvlang.lst below QVPATH (else QVROOT);
// the installed languages are the directories below DLL/ there.
//
// Code pages: QVCODEPAGE names the code page of the catalogue texts (932,
// 936, 949 and 950 are double-byte; any other number, or none, single-byte).
// The double-byte helpers below step over two-byte characters of that code
// page.  Linux has no console code page: the console input code page that
// decides the console byte table (437 and 850 have one) is a module setting,
// 0 (none) unless msg_set_console_codepage sets it.  Programs that print
// catalogue texts to a terminal convert them with msg_to_utf8.
//
// Catalogues are loaded on the starting thread and afterwards only read; the
// trees have no lock.
#pragma once

#include <cstddef>

// One entry of a catalogue tree: a plain, unbalanced binary search tree
// ordered by a case-insensitive comparison of the keys (A-Z equal to a-z,
// other bytes by value).  A tree is named by its root (null: empty).
struct MsgNode {
    MsgNode* left;  // entries whose key compares lower
    MsgNode* right; // entries whose key compares higher
    char* key;      // the message key, owned
    char* value;    // the message text, owned
};

enum {
    MSG_ROOT_MAX = 511, // longest root override kept
    MSG_LINE_MAX = 511, // longest catalogue line read at once
    MSG_NAME_MAX = 127, // longest relative catalogue name (msg/LANG/NAME.txt)
    MSG_PATH_MAX = 511, // longest full path of a found catalogue
};

// ---- Start-up ---------------------------------------------------------------

// Message start-up of the batch utilities: decides the code page
// (msg_init_codepage; the DBCS flag is cleared when QVCODEPAGE is unset), sets
// up the console byte table when the code page is single-byte (there is no
// console code page to set to 1252 on Linux: the module's console input code
// page decides, msg_setup_console_table), empties the global tree (the old
// entries are kept, not freed, since texts looked up in them may still be in
// use), loads "master" (a failure counts as 0
// entries), then the named catalogue.  The two trailing arguments are
// accepted for the callers' sake and not used.  Returns the sum of the new
// entries of both loads, or -1 when the named catalogue failed.
int msg_init(const char* name, int unused1 = 0, int unused2 = 0);

// Sets the root override, the directory searched for catalogues before any
// other (copied, cut to 511 characters; null or "" clears it).  Returns 0.
int msg_set_root(const char* dir);

// ---- The global tree ---------------------------------------------------------

// Loads catalogue name of the current language into the global tree.  The
// relative name msg/LANG/NAME.txt is lower-cased and searched along the
// roots; when no root has it, name itself is taken as a path with the
// extension "txt".  For a language other than English whose catalogue is
// found, the English catalogue of the name (msg/EN/NAME.txt) is loaded
// first, so that a key missing from the translation shows its English
// text (the same for the private trees below).  Returns the number of new entries, or -1 when the
// relative name is over 127 or the found path over 511 characters, the
// catalogue cannot be found or opened (the tree is then unchanged), or memory
// runs out (entries already added stay).
int msg_load_catalog(const char* name);

// Reports on standard error, in English (there are no texts to say it
// with), that the program cannot load the message catalogue name: which
// catalogue, the msg directories of the roots it was looked for below (the
// root override, else QVPATH, else QVROOT, else ".."), and how to point the
// program elsewhere (QVROOT or -P<root>); one line beginning "PROGRAM: ".  Returns 1, the exit
// code the program then ends with.
int msg_report_missing_catalog(const char* program, const char* name);

// The value of key in the global tree, or key itself when absent (also for
// a null key, which gives "").  Never fails.
const char* msg_lookup(const char* key);

// The global tree's root.
MsgNode* msg_get_tree(void);

// Replaces the global tree's root (to swap a tree in temporarily).  Returns
// the previous root, which the caller then owns.
MsgNode* msg_set_tree(MsgNode* tree);

// ---- Private trees -----------------------------------------------------------

// The value of key in tree, or key itself when absent.
const char* msg_lookup_in(const MsgNode* tree, const char* key);

// Loads catalogue name of the current language into tree (may be null).
// Returns the tree's new root (unchanged when nothing could be loaded).
MsgNode* msg_load_tree(MsgNode* tree, const char* name);

// The same with an explicit language; "" selects msg/NAME.txt with no
// language directory, null the current language.
MsgNode* msg_load_tree_lang(MsgNode* tree, const char* name, const char* lang);

// Frees every entry of tree; when it is the global tree, the global tree
// becomes empty.
void msg_free_tree(MsgNode* tree);

// Number of new entries the last file load added (the entry counter).
int msg_last_load_count(void);

// ---- Language ----------------------------------------------------------------

// The two-letter language from the first two characters of the first line
// of DIR/install/qvlang.lst, DIR being QVPATH (taken as one directory), else
// QVROOT.  Returns a module buffer (valid until the next call), or null when
// neither variable is set or the file is missing or empty.
const char* msg_get_language(void);

// Writes at most the first two characters of lang, upper-cased, to the
// language file (created or truncated, no line end).  Returns the number of
// characters written (non-negative), or -1 when neither QVPATH nor QVROOT is
// set, the path cannot be built or the file cannot be written.
int msg_set_language(const char* lang);

// Lists the installed languages: every directory below DLL/ of QVPATH (else
// QVROOT) whose name does not begin with a point gives its name with the
// first two characters upper-cased, in directory order.  The count goes to
// *count when count is given.  Returns a null-terminated list that the module
// owns and replaces at the next call, or null (count 0) when neither
// variable is set or nothing is found.
char** msg_list_languages(int* count);

// Frees a language list and its texts (also the module's cached list, which
// is then forgotten).  Null is allowed.
void msg_free_languages(char** list);

// Code-page check of a language: 0 for a language beginning "EN" (any case);
// otherwise 0 when the text of key LANG_CODEPAGES in the global tree holds the
// decimal number of the ANSI code page (msg_ansi_codepage) as a substring,
// else 1.
int msg_check_codepages(const char* lang);

// The system's ANSI code page used by msg_check_codepages: 1252 unless set.
int msg_ansi_codepage(void);
void msg_set_ansi_codepage(int cp);

// ---- Code page ---------------------------------------------------------------

// Decides the DBCS flag once per process from QVCODEPAGE: 932 (which also
// selects the font name "MINCHO"), 936, 949 and 950 set it, any other number
// clears it.  Returns 0, or -1 when the variable is unset (the decision then
// stays open and the flag unchanged; a later call tries again).
int msg_init_codepage(void);

// Reads QVCODEPAGE as a decimal number into *out.  Returns 0, or -1 when it
// is unset (*out unchanged).
int msg_get_codepage(int* out);

// The code page decided by msg_init_codepage (0 while undecided).
int msg_codepage(void);

// Non-zero while the code page in use is a double-byte one.
int msg_is_dbcs(void);

// Sets the DBCS flag directly (0 clears it); used by start-up code that
// decides the code page itself.
void msg_set_dbcs(int on);

// Font name the code page asks for: "MINCHO" for 932, else "".
const char* msg_font_name(void);

// Forgets the code-page decision, the DBCS flag, the console byte table and
// the kernel-absent decision (for tests and for programs that re-read their
// environment).
void msg_reset_codepage(void);

// ---- Console byte table --------------------------------------------------------

// Sets the kernel-absent flag (1: the product kernel is not loaded in the
// process) instead of testing the process.  Returns the value.  Undecided,
// it is taken as 1: the kernel stand-in sets 0 when it starts.
int msg_set_kernel_absent(int absent);

// The console input code page (0: none, the Linux default) and its setter.
int msg_console_codepage(void);
void msg_set_console_codepage(int cp);

// Fills table (256 bytes) with the translation of Windows-1252 bytes to the
// console code page cp: the identity, with bytes 128 to 255 mapped to the
// character that shows them in cp, a look-alike ASCII character, or "~".
// Returns 0, or -1 (table untouched) when cp is neither 437 nor 850.
int msg_build_console_table(int cp, unsigned char table[256]);

// Sets up the console byte table: with the kernel-absent flag 1 and a
// console input code page that is neither 0 nor 1252, builds its table (437
// or 850; none for any other code page).  Once built, the table stays in
// force for every later catalogue load.  Returns 0 when a table is in force
// afterwards, -1 when none is.
int msg_setup_console_table(void);

// The table in force, or null.
const unsigned char* msg_console_table(void);

// ---- Double-byte helpers ----------------------------------------------------------

// Non-zero when the byte at p is a lead byte of the double-byte code page in
// use (always 0 while the code page is single-byte).
int msg_is_lead_byte(const char* p);

// Byte length (1 or 2) of the character that starts at p; 2 only for a lead
// byte followed by a non-zero byte.
int msg_char_len(const char* p);

// Start of the character that ends just before pos (start when pos is at
// most one byte behind it).
const char* msg_prev_char(const char* start, const char* pos);

// Byte length (1 or 2) of that character.
int msg_prev_char_len(const char* start, const char* pos);

// Upper- or lower-case the ASCII letters of s in place; with the DBCS flag
// set the two bytes of a double-byte character are left alone.  Return s
// (null for null).
char* msg_strupr(char* s);
char* msg_strlwr(char* s);

// ---- Terminal output ---------------------------------------------------------------

// Converts text from the code page in use (single-byte: Windows-1252) to
// UTF-8 into out (size bytes, always terminated when size > 0; cut at a
// character boundary when it does not fit).  Returns out.
char* msg_to_utf8(const char* text, char* out, size_t size);

// ---- Text exchanged with other programs ----------------------------------------------

// Converts text from the code page in use to UTF-8: the double-byte page
// decided by msg_init_codepage (through iconv), else Windows-1252 (never the
// console byte table).  A byte the code page does not define becomes '?'.
// Returns a new text (free with free()), null for a null text or no memory.
char* msg_cp_to_utf8(const char* text);
// Converts UTF-8 to the code page in use, the same pages.  A character the
// code page cannot hold, and a byte that is not valid UTF-8, becomes '?'.
// Returns a new text (free with free()), null for a null text or no memory.
char* msg_utf8_to_cp(const char* utf8);
