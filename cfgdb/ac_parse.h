// ac_parse: the AC file grammar.
//
// An AC file (extension ".ac", in the "ac" directory of the installation
// root or of an application) describes one task and the configuration
// tables (CTs) it owns.  This module parses one file into a TaskDesc
// (cfgdb/ac_desc.h) on top of the AC token scanner (base/acp.h): task-level
// statements (task, defines, xlates, guid, norowid) and CT blocks opened by
// "ct" and closed by "end".  It gives every CT a row GUID column unless the
// file or the environment turns that off, links key fields to fields at the
// end of each CT and relations at the end of the file, and reports every
// error through the scanner's error box.
//
// Row GUID rule: at each "end" the CT gets a "ROWID" column (character,
// width 40, read-only) and a unique "ROWIDNDX" index on it, unless it
// declared its own rowid column (then only the index is added, when none
// on that column exists).  The rule is off for the rest of the file after
// "norowid", and from the first "end" at which QV6COMPAT is "true" or
// "yes" (any case), or, with QV6COMPAT unset, the compatibility flag
// (ac_set_compat) is set.
//
// Statement keys shown on errors (texts in the message catalogues):
// noctbegin definesinct xlatesinct invfldid invdlgid rowidflagerr resfldnam
// nodefines acm_noxlates multtagedit multseqnumbs unknownsel unknowndlg
// unknownctrl badfieldid badfldwndtype noackeyfile badflag; as expected-
// texts VINVFLDTYP badfldwndtype badfldprec badkeyname baddfltval
// fieldminval fieldmaxval fieldflags.
#pragma once

#include <cstdint>

struct TaskDesc;
struct AcpKeyword;

// Keyword codes of the AC grammar (statement words; the field types and
// control types of cfgdb/ac_desc.h are keywords too).
enum AcKeywordCode {
    AC_TASK = 258,
    AC_EDIT = 259,
    AC_DEFAULT = 260,
    AC_EXTERNAL = 261,
    AC_EXECUTE = 262,
    AC_CT = 263,
    AC_END = 264,
    AC_FIELD = 265,
    AC_PANEL = 266,
    AC_TEXT = 268,
    AC_NOEDIT = 269,
    AC_TYPE = 270,
    AC_DESCRIPTION = 271, // "description" and "desc"
    AC_VALIDATE = 272,
    AC_RELATE = 273,
    AC_HEADING = 274,
    AC_SELECT = 275,
    AC_SEQ = 276,
    AC_INDEX = 277,
    AC_READONLY = 278,
    AC_LIST = 281,
    AC_VTEXT = 294, // a word without a statement
    AC_ID = 296,
    AC_DELETE = 299,
    AC_DOMAIN = 300,
    AC_DEFINES = 301,
    AC_TAGEDIT = 302,
    AC_GTITLE = 303,
    AC_DIALOG = 304,
    AC_STRUCTAG = 305,
    AC_VALIDLIST = 306,
    AC_CTRLFLD = 307,
    AC_XLATES = 308,
    AC_GUID = 309,
    AC_ROWID = 310,
    AC_NOROWID = 311,
};

// The AC keyword table (ended by a null word).
extern const AcpKeyword ac_keywords[];

// Loads an AC file into a task.
//   dirs:    directory list ("," or ";" separated) searched for "ac/NAME";
//            it is the parser's application directory while the file loads
//   name:    the AC file name relative to the ac directory
//   task:    the task; when it has no AC file name yet it takes a copy of name
// Returns 0, -1 for a missing name, a parse failure or out of memory (an
// error box "nomem" captioned with the name), -2 when no such file exists.
int ac_load_file(const char* dirs, const char* name, TaskDesc* task);

// Parses one file into the task (which keeps its AC file name; its former
// tables are replaced).  Returns 0, or -1 when the file cannot be opened or
// the parse fails; after a failure the task holds only its AC file name,
// task name and title as they were before.
int ac_parse_file(const char* path, TaskDesc* task);

// The parser's current application directory list (null when none is set),
// along which define files and key files are searched (else QVROOT).
const char* ac_get_app_dir(void);

// Sets the directory list (copied; null or "" clears it).  Returns 0, or -1
// when memory runs out (the old value stays).
int ac_set_app_dir(const char* dirs);

// The compatibility flag (cleared by the tag database when it closes).
void ac_set_compat(int on);
int ac_get_compat(void);

// 1 when QV6COMPAT holds "true" or "yes" (any case), 0 when it holds
// anything else, -1 when it is not set.
int ac_env_compat(void);

// The kept width of an object-table column by derived-attribute selector
// (FieldClass 0x200 ... 0xB00); 1 for another selector, and 1 for all until
// a file with a CT named "object" has been parsed.
int32_t ac_attr_width(uint32_t selector);

// Forgets the recorded attribute widths (for tests).
void ac_reset_attr_widths(void);

// True when name is one plain path component: not empty, not "." or "..",
// without '/' or '\\'.  Key-file names of fields and AC file names of the
// map must be such names (refused with acm_keyname and acm_acname).
bool ac_plain_file_name(const char* name);
