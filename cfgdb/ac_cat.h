// ac_cat: the AC catalogue, the AC map file and the title lists.
//
// An installation knows many AC files; only some are loaded at a time.  An
// AcCatalogue lists the AC files of one directory (list) as AcEntry
// records, each naming its task, titles, GUID and the CTs the file
// describes, so that a CT can be found by name and its AC file loaded on
// demand.  The catalogue is filled from the map file "ac/ac2ct.map", from
// the title lists ("ac/ttitles", "ac/titles", "ac/thidden", "ac/textern")
// and from tasks that other modules load and enter.  The module also reads
// and writes the map and the per-language title translation files
// "msg/LANG/ac2ctmap.act", and loads the graphics editor's titled tasks at
// start-up (ac_load_titles).
//
// Map file: blocks of
//     AC "name.ac"
//     BEGIN
//         TASK "..."  TITLE "..."  GTITLE "..."  GUID "..."  CT "..." (at most 30)
//     END
// read with the AC token scanner.  Values are written between double quotes
// with "\" and the quote escaped, so every value reads back as written.
//
// Translation files: one "KEY TEXT" pair a line, written "%-16s %s\n"; lines
// beginning "*", "#" or ";" are comments.  Pairs follow the catalogue's
// entries: one for each entry's map title, one for its map graphic title
// ("OLD_TITLE" and "OLD_GTITLE" when the task has no translation file).
//
// Errors are shown through host_error_box captioned with the text of
// acm_etitle: nomem acm_missing acm_nottl acm_noacfile acm_dupacfile
// acm_numctname acm_write acm_noinstlang acm_noxlates acm_xltsync
// acm_xltfail acm_noxlt.  The start-up boxes of ac_load_titles (NOQVAPP,
// nomem, NOTITLES) go through host_message_box_styled with style 36.
#pragma once

#include <cstdint>

struct TaskDesc;
struct TableDesc;

enum {
    ACM_MAX_CT_NAMES = 30, // CT names kept per map block
    AC_TITLE_SLOTS = 20,   // start-up task slots of the graphics editor
};

// Map-file keyword codes.
enum AcmKeywordCode {
    ACM_AC = 1280,
    ACM_BEGIN = 1281,
    ACM_CT = 1282,
    ACM_END = 1283,
    ACM_TASK = 1284,
    ACM_TITLE = 1285,
    ACM_GTITLE = 1286,
    ACM_GUID = 1287,
};

// One AC file of a catalogue.
struct AcEntry {
    char* ac_file;     // AC file name (compared ignoring case)
    char* task_name;   // the map's TASK, or taken over by a task
    char* map_title;   // the map's TITLE as written, or the task's raw title
    char* map_gtitle;  // the map's GTITLE as written, or the task's raw graphic title
    char* title;       // the map title translated
    char* gtitle;      // the map graphic title translated
    char* guid;        // the map's GUID
    TaskDesc* task;    // the loaded task, or null
    int16_t owns_task; // 1 when the catalogue frees the task with the entry
    char** ct_names;   // the map's CT names
    int32_t ct_count;  // number of CT names
    AcEntry* next;     // next entry
};

// One translation pair of a language.
struct AcmXltPair {
    char* key;        // map title, map graphic title, "OLD_TITLE" or "OLD_GTITLE"
    char* text;       // the translated text
    AcmXltPair* next; // next pair
};

// The translation pairs of one language.
struct AcmXltLang {
    char* lang;        // language name ("" for none)
    char* path;        // the translation file's path
    AcmXltPair* pairs; // pairs in entry order
    AcmXltLang* next;  // next language
};

// A catalogue of AC files.
struct AcCatalogue {
    AcEntry* entries;  // entries in order of addition
    char* dirs;        // the directory list it was made on
    AcmXltLang* langs; // translation pairs per language, null until first needed
};

// A new empty catalogue on a directory list (copied).  Null on failure
// (error box nomem).
AcCatalogue* acm_new_catalogue(const char* dirs);

// Frees every entry (and the tasks entries own), the translation lists and
// the catalogue.  Null is allowed.
void acm_free_catalogue(AcCatalogue* cat);

// The entry with that AC file name (ignoring case), or null.
AcEntry* acm_find_entry(const AcCatalogue* cat, const char* ac_file);

// Enters a loaded task.  A task without an AC file name: error box
// acm_noacfile, null.  An entry of that name that already has a task: error
// box acm_dupacfile with the name, null (nothing changes).  An entry without
// a task hands the task the title, graphic title and task name it lacks.
// Otherwise a new entry is appended.  The entry and the task then reference
// each other; owns (0 or 1) says whether the catalogue frees the task.
// Returns the entry.
AcEntry* acm_add_entry(AcCatalogue* cat, TaskDesc* task, int owns);

// Takes the task out of the entry holding it (the entry no longer owns or
// references it).  Returns 0, or -1 when no entry holds it.
int acm_detach_task(AcCatalogue* cat, TaskDesc* task);

// The entry's task, its AC file loaded first when it has none.  Null when
// it cannot be loaded.
TaskDesc* acm_entry_task(AcCatalogue* cat, AcEntry* entry);

// (Re)loads the entry's AC file ("ac/NAME" along dirs) into its task,
// creating an owned task holding only the AC file name when it has none;
// unset map titles become copies of the task's raw titles.  Returns the
// parse result (0 or -1), -1 without a message when the file is not found.
int acm_load_task(AcEntry* entry, const char* dirs);

// The TableDesc of the CT with that name (ignoring case), loading the AC
// file whose map block lists the CT when needed.  Null when no entry knows
// the CT, the file cannot be loaded or lacks the CT.
TableDesc* acm_find_table(AcCatalogue* cat, const char* ct_name);

// Reads "ac/ac2ct.map" found along the catalogue's directory list.  Returns
// 0; -1 with error box acm_missing when there is none, -1 for an empty map
// (no message) or a block that fails (the scanner reports; entries read so
// far stay).
int acm_read_map(AcCatalogue* cat);

// Reads the four title lists of DIR/ac ("ttitles", "titles", "thidden",
// "textern").  Returns 0, or -1 when any failed (the others are still read).
int acm_read_title_lists(AcCatalogue* cat, const char* dir);

// Adds an entry with an owned, name-only task for each AC file name of a
// title list not yet in the catalogue.  Returns 0, or -1 with error box
// acm_nottl when the file cannot be opened.
int acm_read_title_list(AcCatalogue* cat, const char* path);

// Writes the map file DIR/ac/ac2ct.map (made absolute; rewritten through a
// temporary file) and brings the translation files of all languages up to
// date.  Returns 0 or -1 (error boxes acm_write, acm_noinstlang,
// acm_xltsync, acm_noxlates, acm_xltfail).
int acm_write_all(AcCatalogue* cat, const char* dir);

// Reads the translation files of all installed languages (below the
// catalogue's first directory) and checks that their pairs follow the
// entries.  Returns 0, or -1 (error boxes acm_noxlt, acm_xltsync).
int acm_read_translations(AcCatalogue* cat);

// Error box with text, captioned with the text of acm_etitle.  Returns the
// hook's result.
int acm_error_box(const char* text);

// Start-up of the graphics editor: makes the process catalogue on QVPATH
// (else on dir), reads the map, and loads the titled tasks of "ac/titles"
// (at most AC_TITLE_SLOTS; only tasks with a graphic title keep a slot and
// are entered, not owned).  The mode is the caller's kind of start-up (the
// editor passes 0, the batch utilities 2); every mode loads the same.
// Returns 0, or -1 after a message box (NOQVAPP, nomem, NOTITLES).
int ac_load_titles(const char* dir, int mode);

// The process catalogue of the application's AC files, made by
// ac_load_titles (null before).
extern AcCatalogue* ac_catalogue;

// The start-up task slots and the number filled.
TaskDesc* ac_title_tasks(void);
int ac_title_count(void);

// Frees the process catalogue and the start-up slots (end of a run).
void ac_free_titles(void);
