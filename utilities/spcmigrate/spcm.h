// spcm: Statmove, the console program that migrates the SPC configuration
// of one application from the old (Vintrel) tables to the re-org
// (Controlix) tables and then has the table generator tabulon rebuild the
// application's CT files.
//
// One run: the command line, a heading and warnings, the question
// CV_PROCEED (no ends the run), the question CV_DEL_VNT, the log; then the
// steps in a fixed order, stopping at the first failure; a clean-up that
// removes the re-org tables the run made when a step failed after the
// migration had begun (the SPR step succeeded); exit code 0 or 1.  What
// the migration changes (tables, drawings, its lists) is one change of the
// application (platform/os/osl_set), kept whole or not at all: a failure
// or a kill before it is decided leaves the application as it was (the
// tables the run made are named in its record for the next run to remove),
// a kill after it is completed by the next program that opens the
// application.  The deletion of the old tables and tabulon's rebuild come
// after it.
//
// This header is the program's manual: its state, the records the steps
// share, the console and log output, the checks and table sets, the
// location map, the tabulon runs, the table and tag helpers, and the
// migration members (spcm_steps.cpp for what they share; spcm_arc.cpp,
// spcm_chart.cpp, spcm_draw.cpp and spcm_udt.cpp).
//
// Output: every message goes through spcm_print (the log first, then
// standard output).  A text that begins with a carriage return is a
// progress line: padded with blanks to 79 columns and not ended, so the
// next progress line overwrites it; any other text first ends a pending
// progress line and is ended by a newline unless it ends with one.  The log never holds a carriage
// return, and each of its lines ends with a newline.
//
// Messages are catalogue keys (catalogue "statmove", keys CV_*), formatted
// with text arguments only: a catalogue text is used as a format only when
// its conversions are "%s" (and "%%") and no more than the arguments given
// (spcm_format); otherwise the text and its arguments are joined by blanks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "cfgdb/ac_desc.h"

struct OslSet;
struct PathObject;
struct DrawingRecord;
struct AnimDomain;

// ---------------------------------------------------------------------------
// Limits

constexpr int SPCM_APP_MAX = 128;       // longest application directory (characters)
constexpr int SPCM_LOG_MAX = 128;       // longest log file name
constexpr int SPCM_ROOT_MAX = 512;      // longest root directory
constexpr int SPCM_SLOT_SIZE = 49;      // a row slot: 48 characters and the terminator
constexpr int SPCM_MSG_SIZE = 2048;     // the message buffer
constexpr int SPCM_OLD_COUNT = 5;       // old (Vintrel) AC descriptions
constexpr int SPCM_REORG_COUNT = 7;     // re-org (Controlix) AC descriptions
constexpr int SPCM_PROGRESS_WIDTH = 79; // a progress line is padded to this many columns

// Positions of the old descriptions (index into StatmoveState::old_acs).
enum {
    SPCM_OLD_ARC = 0,   // spcarc.ac: spcarc, spcarco, spccal, spccalo
    SPCM_OLD_CHART = 1, // spcc.ac: spcchdr, spccovr, spcsmpl, spcset, spcbar
    SPCM_OLD_SPR = 2,   // spr.ac: spr, sprovr
    SPCM_OLD_CAUSE = 3, // spccaus.ac: spccaus, spccauso
    SPCM_OLD_RULES = 4, // spcrules.ac: spcrules
};

// Positions of the re-org descriptions (index into StatmoveState::reorg_acs).
enum {
    SPCM_RO_APP = 0,   // spcapp.ac: spcadefs, spcacoll, spcaaux, spcacalc, spcamon
    SPCM_RO_GRAPH = 1, // spcgraph.ac: spccdefs ... spccbar
    SPCM_RO_UDAUX = 2, // spcudaux.ac: spcudaux
    SPCM_RO_UDCC = 3,  // spcudcc.ac: spcudcc
    SPCM_RO_UDRR = 4,  // spcudrr.ac: spcudrr
    SPCM_RO_PLAN = 5,  // spcplan.ac: spcpdefs, spcpcoll, spcpcalc, spcpmon
    SPCM_RO_FACT = 6,  // spcfact.ac: spcfact, spcfactv
};

// The AC file names of the two sets, in position order (without ".ac").
extern const char* const spcm_old_ac_names[SPCM_OLD_COUNT];
extern const char* const spcm_reorg_ac_names[SPCM_REORG_COUNT];

// ---------------------------------------------------------------------------
// Records

// One row read from an old table: count slots of SPCM_SLOT_SIZE bytes in
// the order of the column list given to spcm_load_rows.
struct SpcmRow {
    char* slots;       // count * SPCM_SLOT_SIZE bytes, each slot terminated
    int count;         // number of slots
    SpcmRow* children; // rows that belong to this row (the callers' choice)
    SpcmRow* next;     // next row of the list, in table order
};

// Slot i of a row (i from 0).
inline char* spcm_slot(SpcmRow* row, int i) {
    return row->slots + static_cast<size_t>(i) * SPCM_SLOT_SIZE;
}

// One pair of sample and subgroup tables with its alias.
struct SpcmLocation {
    char sample[SPCM_SLOT_SIZE];   // sample table name (at most 48 characters)
    char subgroup[SPCM_SLOT_SIZE]; // subgroup table name (at most 48 characters)
    char alias[32];                // "qvapp" and the entry's number
    SpcmLocation* next;            // next entry (new entries go to the front)
};

// The chart mailbox tag of one domain.
struct SpcmMailbox {
    const AnimDomain* domain; // reference: the domain-list entry
    char tag[SPCM_SLOT_SIZE]; // mailbox tag name (at most 48 characters)
    SpcmMailbox* next;        // next entry (new entries go to the front)
};

// One (old number, new number) pair of a number map.
struct SpcmNumberPair {
    long old_number; // the old code
    long new_number; // its new code
};

// The program's state (one static instance, spcm_state()).
struct StatmoveState {
    char app[SPCM_APP_MAX + 1];           // application directory (-A or the bare argument)
    char root[SPCM_ROOT_MAX + 1];         // root directory (QVROOT, replaced by -P)
    char log_name[SPCM_LOG_MAX + 1];      // -L; "" means <application>/log/statmove.log
    int verbosity;                        // -V gives 1, -V<n> gives n; 0 without
    int delete_old;                       // the answer to CV_DEL_VNT (1 yes)
    PathObject* app_path;                 // the application directory as a path object
    PathObject* root_path;                // the root directory as a path object
    char msg[SPCM_MSG_SIZE];              // the shared message buffer
    TaskDesc old_acs[SPCM_OLD_COUNT];     // the old descriptions, by position
    TaskDesc reorg_acs[SPCM_REORG_COUNT]; // the re-org descriptions, by position
    TaskDesc cm_ac;                       // graph.ac of the installation (chart, leg)
    TaskDesc* cm_loaded;                  // &cm_ac once the CM step started, else null
    TaskDesc sys_ac;                      // sys.ac; its table held in the run's bracket
    int migration_begun;                  // 1 once the SPR step succeeded
    SpcmRow* spr_list;                    // the SPR rows with their output rows
    SpcmLocation* locations;              // the location list
    SpcmMailbox* mailboxes;               // the mailbox list
    int change_open;                      // 1 while the run's write brackets are open
    int remigrate;                        // 1 once an earlier migration's tables were deleted
    int line_pending;                     // 1 after a progress line
    FILE* log;                            // the log, or null
};

// The one state record.
StatmoveState* spcm_state(void);

// Clears the state for a new run (frees nothing; tests use it).
void spcm_reset_state(void);

// ---------------------------------------------------------------------------
// Program, command line and output

// The whole run (host_main calls it).  Exit code 1 when the command line
// was empty or wrong, when the user answered no, when any step failed or
// when tabulon failed; 0 otherwise.
int spcm_main(int argc, char** argv);

// The command line, heading, questions and log (see the manual in
// spcm_main.cpp): 0, or -1 (usage printed, or no to CV_PROCEED, or a path
// object could not be made).  An argument longer than its limit
// (SPCM_APP_MAX, SPCM_LOG_MAX, SPCM_ROOT_MAX; QVROOT too) is refused with
// INVALARG, never cut.  Sets QVROOT and QVAPP to the two normalised
// directories for the library layers.
int spcm_parse_options(int argc, char** argv);

// Parses the five old AC files, then the seven re-org ones, from <root>/ac.
// 0, or -1 after E_ACPARSE (the path).
int spcm_load_old_acs(void);

// Parses <root>/ac/graph.ac into the CM description, makes it the
// animation task, opens the animation databases (a tag database that does
// not open with the compatibility flag's older columns is opened once more
// without it) and gives the description its field buffers.  0, or -1 after E_ACPARSE, or after
// CV_NOTAGDB when the databases cannot be opened (a differing build identification, -3, is
// accepted) or the buffers cannot be had.
int spcm_load_cm_acs(void);

// Prints text (see the top of this header).  Null prints nothing.
void spcm_print(const char* text);

// Opens the log (created or emptied), then prints CV_LOGGING, or E_CRE_FILE
// with the cause when it cannot be opened.  0 or -1.
int spcm_open_log(const char* name);

// Writes text to the open log: a leading carriage return dropped, a
// newline added unless the text ends with one.  Nothing without a log.
void spcm_log_line(const char* text);

// Closes the log when it is open.
void spcm_close_log(void);

// Frees the five old and the seven re-org descriptions.
void spcm_free_acs(void);

// Formats the catalogue text of key with up to three text arguments (null
// counts as "") into the state's message buffer and returns it.
const char* spcm_format(const char* key, const char* a1 = nullptr, const char* a2 = nullptr,
                        const char* a3 = nullptr);

// spcm_format, then spcm_print.
void spcm_say(const char* key, const char* a1 = nullptr, const char* a2 = nullptr,
              const char* a3 = nullptr);

// The application directory as a text ending without "/" (the state's app).
const char* spcm_app_dir(void);

// ---------------------------------------------------------------------------
// Checks, table sets, location map and the table generator

// spcarc (old 1) and spccovr (old 2) must be described (else CV_NOVNTAC)
// and at least one of their data files must exist in the application
// (else CV_NOVNT).  0 or -1.
int spcm_check_old_ac(void);

// spcadefs (re-org 1), spccdefs (re-org 2) and spcpdefs (re-org 6) must be
// described (else CV_NOROAC).  When one of them exists in the application,
// prints CV_WARN5 and CV_WARN6 and asks CV_PROCEED (default no): no fails,
// yes has the earlier migration's tables emptied inside the run's change
// (spcm_empty_earlier_tables) and its tags removed (the state's
// remigrate); a table among them that does not open (its making cut off)
// or whose file has columns its description lacks (made by another
// program) is entered in the run's record and dropped at once
// (spcm_delete_tables without its message), to be made anew.  0 or -1.
int spcm_check_reorg_tables(void);

// After a yes to spcm_check_reorg_tables, with the run's brackets open:
// CV_DEL_RO, then for every table of the seven re-org sets CV_DELDB with
// its title; each one the check kept is held open in a write bracket of its
// own, every live row deleted with its cross-references and the table
// packed; the migration then fills it again, and the run's change keeps or
// undoes it with the rest.  Nothing to do otherwise.  0, or -1 after
// E_DBOPEN or DBERR.
int spcm_empty_earlier_tables(void);
// The i-th table held so (from 0), or null past the last.
TableDesc* spcm_earlier_table(int i);
// Cancels the brackets still open on the held tables and closes them;
// forget 1 also forgets them (their descriptions are about to be freed;
// until then spcm_delete_tables passes them over).
void spcm_release_earlier_tables(int forget);

// Opens every table of the set for use (created when missing, entered in
// the run's record first, see spcm_undo_cut_run).  On the first failure releases what this call opened and prints E_DBOPEN with
// the table's name and the table layer's error text.  0 or -1.
int spcm_open_task_tables(TaskDesc* set);

// The tables a run makes are entered, before each is made, in the record
// <application>/statmove.run (one upper-cased name a line), which the run
// removes when it ends.  A record found at the start is a run that was cut
// off: spcm_undo_cut_run prints CV_CUTOFF, removes every trace of the
// tables it names (dbc_forget_tables: also one cut off half made) and the
// record, and has the tags of the earlier migration removed too (the
// state's remigrate).  0 (also without a record).
constexpr const char* SPCM_RUN_FILE = "statmove.run";

// What is left of a run once its change is made (the deletion of the old
// tables when asked for, tabulon's rebuild) is named in the record
// <application>/statmove.end ("delete" or "keep", one line), which goes in
// with the change and is removed when the run ends.  A run that finds it
// was cut off after its change: CV_FINISH, then what is left is done and
// the run ends there.
constexpr const char* SPCM_END_FILE = "statmove.end";
int spcm_undo_cut_run(void);

// Drops the tables spcm_open_task_tables made in this run (their files were
// not there before), the newest first, and removes the record: a migration
// that fails leaves no table it made.  spcm_forget_made_tables only forgets
// them and removes the record (the migration's change is kept).
void spcm_drop_made_tables(void);
void spcm_forget_made_tables(void);

// Readies the tables this run made for the run's change: their data and
// index files synced (they are written outside any bracket), and the
// record's removal staged into set, so that the record goes when the change
// is made and stays, for the next run to undo them, when it is not.  0, or
// -1 after E_CRE_FILE with the file and the cause.
int spcm_stage_made_tables(OslSet* set);

// Releases every table of the set (null: nothing).  0, or -1 after DBERR
// when a table could not be closed (what it still had to write is lost).
int spcm_close_task_tables(TaskDesc* set);

// For each table of the set: CV_DELDB with its title (the third name of
// its ct statement), then, when its data file exists, drops it (the first 16 characters of its
// name, upper-cased) and removes its cross-reference rows (dbc_remove_old_tables: the name reaches
// the SQL engine only as a checked identifier and a bound parameter).  Results are ignored; a set
// never loaded (or null) is passed over, and so is a table of an earlier
// migration this run held (spcm_empty_earlier_tables).
void spcm_delete_tables(TaskDesc* set);

// The entry of the pair (exact comparison), or a new one put at the front
// with the alias "qvapp" and the count of entries before it plus one.
SpcmLocation* spcm_find_location(SpcmLocation** list, const char* sample, const char* subgroup);

// Frees the list.
void spcm_free_locations(SpcmLocation* list);

// Writes <application>/log/spc_cvdb.map ("%s %s %s\n" per entry, list
// order), making the log directory when it is missing.  0, or -1 after
// E_CRE_FILE (the path and the cause).
int spcm_write_map_log(const SpcmLocation* list);

// Runs <root>/bin/tabulon with {"-c", "-A<application>"} (and "-v" with
// verbosity, which also shows the vector joined by blanks), then, when
// that ended with 0, with "-r" the same way; never through a shell.
// CV_TABULON_C and CV_TABULON_R before each run; a run that cannot start
// or ends with another code prints CV_TABULON_ERR (the pass and the code)
// and gives -1.  0 when both ran with 0.
int spcm_run_tabulon(void);

// ---------------------------------------------------------------------------
// Table and tag helpers

// Attribute selectors of the tag database.
enum {
    SPCM_TAGTYPE = 512,
    SPCM_TAGDEFAULT = 1024,
    SPCM_TAGDOMAIN = 1536,
};

// The text of a column: the domain value, a key value, or a stored field
// (names compared without case).  A key field holding a name of its first
// key list becomes that entry's number ("%-*d" in the field width); a
// tag-or-key field holding a quoted name becomes the number of that name
// in its second key list (0 when absent).  Trailing blanks are removed (in
// the field too).  "" for a column the table lacks (never null).
char* spcm_get_field(TableDesc* table, const char* column);

// Sets a column: the domain and key columns take the text cut to their
// width (a stored field of a key's name takes it too); a stored field takes
// it after the conversions of key, tag or number and tag or key fields
// (see spcm_table.cpp).  A stored text that the field check
// refuses prints CV_BAD_SETFLD and leaves the field empty (still 0).  -1
// after CV_NO_FLDINCT for a column the table lacks.  Null text counts as "".
int spcm_set_field(TableDesc* table, const char* column, const char* text);

// Empties the domain value, every key value and every stored field.
void spcm_clear_row(TableDesc* table);

// Appends the row under the current key with the sequence number of the
// last row under that key plus 10000 (10000 for the first), then adds its
// tag cross-references.  A row whose stored fields are all empty is not
// written (0).  -1 after DBERR; -1 without writing when a tag default of
// the row could not be stored since the last append (spcm_default_tag,
// spcm_set_migrated).
int spcm_append_row(TableDesc* table);

// Rewrites the current row's fields, moving its cross-references.  0, or
// -1 after DBERR.
int spcm_rewrite_row(TableDesc* table);

// Deletes the current row and its cross-references; the table then stands
// on the next matching row (read into the fields).  0, or -1 after DBERR.
int spcm_delete_row(TableDesc* table);

// Loads every row under the current key (sequence 0): slot i of each row
// takes spcm_get_field of columns[i] (at most 48 characters).  *list is
// the chain in table order (null when none).  0, or -1 after DBERR (the
// list freed).
int spcm_load_rows(TableDesc* table, const char* const* columns, int count, SpcmRow** list);

// Frees the rows with their slots, their children and the rest of the chain.
void spcm_free_rows(SpcmRow* list);

// The tag's default (TAGDEFAULT) into out (size bytes); with a key field
// (first key list) or a tag-or-key field (second key list) a name becomes
// its number ("%-*d", 0 when absent), trailing blanks removed.  Returns out.
char* spcm_tag_default(const char* tag, const FieldDesc* field, char* out, size_t size);

// The tag's default when a tag is named, else (or when that is empty) the
// value, into out.  Returns out.
char* spcm_tag_or_value(const char* tag, const char* value, const FieldDesc* field, char* out,
                        size_t size);

// Stores value as the tag's default when both are given and the tag has
// none.  0, or -1 when the tag cannot be read or written (a failed write
// prints DBERR and fails the next spcm_append_row).
int spcm_default_tag(const char* tag, const char* value);

// Stores text as the tag's default; for a MESSAGE tag and a key or
// tag-or-key field a number becomes the entry's name.  0 or -1.
int spcm_store_tag_default(const char* tag, const FieldDesc* field, const char* text);

// An old tag-or-value pair into the new column (see spcm_table.cpp).  0,
// or -1 after CV_NO_FLDINCT, or after DBERR when the tag's default cannot
// be stored (which also fails the next spcm_append_row).
int spcm_set_migrated(TableDesc* table, const char* column, const char* tag, const char* value,
                      const FieldDesc* source, const SpcmNumberPair* map, int map_size);

// Sets a non-empty value; for an empty one makes a new tag "<base>_<column>"
// (a counter behind it while that name is taken) and sets its name.  0, or
// -1 after CV_NO_FLDINCT, ERR_NOGENTAG or DBERR.
int spcm_set_tag_field(TableDesc* table, const char* column, const char* value, const char* base);

// The tags a migration made for empty fields are listed in
// <application>/statmove.tags (one name a line), so that a migration
// done again (after CV_WARN5) removes them before it makes them anew
// instead of making "<base>_<column>0" beside them.
constexpr const char* SPCM_MADE_TAGS_FILE = "statmove.tags";

// Notes a tag spcm_set_tag_field added in this run; forgets the notes.
void spcm_note_made_tag(const char* name);
void spcm_clear_made_tags(void);

// Writes the list of the tags noted in this run beside its file and stages
// it into set, then forgets the notes; spcm_close_made_tags ends the
// temporary file's writing after the set (and removes it when the set did
// not take it).  0, or -1 after E_CRE_FILE with the path and the cause.
int spcm_stage_made_tags(OslSet* set);
void spcm_close_made_tags(void);

// Deletes the tags of the list an earlier migration wrote that nothing
// refers to any more (the tag database open; inside the run's change).
// No list: nothing.  0, or -1 after DBERR.
int spcm_forget_made_tags(void);

// Moves a tag from a domain under the target up to the target (CV_MVDOM).
// 0 also when nothing changes (empty tag, the target is the tag's domain or
// lies under it); -1 for an empty target, an unreadable tag, unrelated
// domains or a failed store.
int spcm_move_tag_domain(const char* tag, const char* domain);

// The new number of the first pair whose old number is n, else -1.
long spcm_map_number(const SpcmNumberPair* map, int size, long n);

// The calculation class of an old calculation type: 1 for 0, 1, 2, 4; 3 for
// 3, 5, 6, 10; 2 for 8, 11, 12, 13; 0 otherwise.
int spcm_calc_class(long type);

// The major division step of a legend over the range r (5 for r <= 0).
long spcm_major_division(long r);

// A zeroed block of size bytes (null for 0).  Out of memory: NOMEMORY on
// the console and the program ends with exit code 1.
void* spcm_alloc(size_t size);

// Appends as much of text to buffer as fits in size bytes (terminator
// included).  Returns buffer (nothing for a null buffer or text).
char* spcm_append_text(char* buffer, const char* text, size_t size);

// Frees the mailbox list.
void spcm_free_mailboxes(SpcmMailbox* list);

// The six number maps and their sizes.  The first pair of the calculation
// type map may be changed for one calculation (spcm_arc.cpp).
extern SpcmNumberPair spcm_calc_type_map[15];
extern const SpcmNumberPair spcm_chart_type_map[15];
extern const SpcmNumberPair spcm_capability_map[2];
extern const SpcmNumberPair spcm_colour_map[9];
extern const SpcmNumberPair spcm_line_style_map[5];
extern const SpcmNumberPair spcm_marker_map[6];

// ---------------------------------------------------------------------------
// Step helpers (spcm_steps.cpp)

// A text of one slot's size (a value worked out by a step).
struct SpcmText {
    char text[SPCM_SLOT_SIZE]; // at most 48 characters
};

// The table of the set, or null after CV_NO_CTINAC with its name.
TableDesc* spcm_table(TaskDesc* set, const char* name);

// Empties the key values and stops, sequence 0, and sets the domain value.
void spcm_set_keys(TableDesc* table, const char* domain);

// spcm_set_keys after making domain the cross-reference layer's current
// domain (anim_xref_domain).
void spcm_use_domain(TableDesc* table, const char* domain);

// Positions on the first row under the domain (spcm_use_domain, the stop
// of the first key field) and reads it.  0 on a row, 18 (ECM_NOTFND) when
// there is none, -1 on a table error.
int spcm_seek_domain(TableDesc* table, const char* domain);

// The next row under the same domain, read.  0, 18 past the last, -1.
int spcm_next_in_domain(TableDesc* table);

// spcm_load_rows of every row under the domain (keys empty, the first key
// stopped).  0 or -1 (DBERR printed).
int spcm_load_domain_rows(TableDesc* table, const char* domain, const char* const* columns,
                          int count, SpcmRow** list);

// A row of the current record's columns (spcm_get_field of each).
SpcmRow* spcm_read_row(TableDesc* table, const char* const* columns, int count);

// The slot of the column name in a row read with columns (a list ending in
// null); an empty text for a null row or a column not in the list.
char* spcm_col(const SpcmRow* row, const char* const* columns, const char* name);

// Stores text (cut to 48 characters) into the column's slot of the row.
void spcm_put_col(SpcmRow* row, const char* const* columns, const char* name, const char* text);

// The value of a tag-or-value pair (spcm_tag_or_value) in out; returns its text.
const char* spcm_pair_value(const char* tag, const char* value, const FieldDesc* field,
                            SpcmText* out);

// "%ld" of n in out; returns its text.
const char* spcm_number_text(long n, SpcmText* out);

// The name of the entry with that number in the field's first key list,
// or "" (also for a null field).
const char* spcm_key_name(const FieldDesc* field, long number);

// The number of names of a list ending in null.
int spcm_count_columns(const char* const* columns);

// The old column lists (ending in null) of the records the steps share.
extern const char* const spcm_spr_columns[];
extern const char* const spcm_spr_out_columns[];

// ---------------------------------------------------------------------------
// Migration members (spcm_arc.cpp, spcm_chart.cpp, spcm_draw.cpp,
// spcm_udt.cpp).  Each returns 0 or -1 and prints its own messages.

// One old archive while it is migrated.
struct SpcmArchive {
    SpcmRow* row;     // the spcarc columns (spcm_arc_columns)
    SpcmRow* samples; // its spcarco rows (spcm_sample_columns)
    SpcmRow* calcs;   // its spccal rows (spcm_calc_columns), rule rows as children
    int cp_done;      // 1 once a plan capability row for rule 12 was written
    int cpk_done;     // the same for rule 13
    long entry;       // the counter k of the spcacalc rows written
};

extern const char* const spcm_arc_columns[];
extern const char* const spcm_sample_columns[];
extern const char* const spcm_calc_columns[];
extern const char* const spcm_rule_columns[];

// Loads the sample, calculation and rule rows of the archive's row.
int spcm_load_archive(SpcmArchive* arc);
// The plan and application tables of one loaded archive, in order.
int spcm_migrate_archive(SpcmArchive* arc, SpcmRow* spr_list, SpcmLocation** locations);
int spcm_migrate_plan(SpcmArchive* arc);
int spcm_migrate_plan_collections(SpcmArchive* arc);
int spcm_migrate_plan_calcs(SpcmArchive* arc, SpcmRow* spr_list);
int spcm_migrate_plan_monitors(SpcmArchive* arc, SpcmRow* calc, long type);
int spcm_migrate_application(SpcmArchive* arc, SpcmLocation** locations);
int spcm_migrate_app_collections(SpcmArchive* arc);
int spcm_migrate_app_calcs(SpcmArchive* arc, SpcmRow* spr_list);
int spcm_migrate_app_monitors(SpcmArchive* arc, SpcmRow* calc, long entry);
// The SPR row of a calculation row (by its outputs), or null.
SpcmRow* spcm_calc_spr(SpcmRow* spr_list, SpcmRow* calc);
// The calculation type of a calculation row (CALCTYPET / CALCTYPE).
long spcm_calc_type(SpcmRow* calc);

// One old chart while it is migrated.
struct SpcmChart {
    SpcmRow* row;      // the spccovr columns (spcm_chart_columns)
    SpcmRow* samples;  // its spcsmpl rows (spcm_chart_sample_columns)
    SpcmRow* settings; // its spcset rows (spcm_settings_columns); the first is migrated
    SpcmRow* bars;     // its spcbar rows (spcm_bar_columns); the first is migrated
};

extern const char* const spcm_chart_columns[];
extern const char* const spcm_chart_sample_columns[];
extern const char* const spcm_settings_columns[];
extern const char* const spcm_bar_columns[];

// Loads the sample, settings and bar rows of the chart's row.
int spcm_load_chart(SpcmChart* chart);
// The seven chart tables and the drawing of one chart, in order; spr is
// the SPR row of pass 2 (null in pass 1).
int spcm_migrate_chart(SpcmChart* chart, SpcmLocation** locations, SpcmRow* spr);
int spcm_migrate_chart_defs(SpcmChart* chart, SpcmLocation** locations, SpcmRow* spr);
int spcm_migrate_chart_control(SpcmChart* chart);
int spcm_migrate_chart_cursor(SpcmChart* chart);
int spcm_migrate_chart_data(SpcmChart* chart);
int spcm_migrate_chart_styles(SpcmChart* chart, SpcmRow* spr);
int spcm_migrate_chart_bar(SpcmChart* chart, SpcmRow* spr);
// One spccstyl row (none when the three sources are empty).
int spcm_add_style_row(TableDesc* table, long line, const char* colour, const char* style,
                       const char* marker);
// The chart and legend animations of the chart's display drawing: the
// drawing is loaded once per run (the same drawing's next chart changes it
// further) and kept for spcm_save_drawings.
int spcm_migrate_chart_objects(SpcmChart* chart, SpcmRow* spr);
// Saves every drawing the run changed under a temporary name beside its
// file and stages it into set, in the order first loaded (the program
// writes no scripts: the script companions stay as they are); then
// rewrites its chart and pen rows (anim_spctr_fix_drawing, inside the
// run's brackets).  A save that fails prints CV_SV_DISP with the path and
// the cause.  0, or -1 (the caller gives the set up; spcm_drop_drawings
// removes the temporaries).
int spcm_stage_drawings(OslSet* set);
// spcm_stage_drawings into a set of their own, committed: the drawings go
// in together or none does.  The drawings are freed either way.  0, or -1
// after CV_SV_DISP with the file and the cause.
int spcm_save_drawings(void);
// Frees the drawings the run changed and removes their temporaries that
// are left.
void spcm_drop_drawings(void);
// The number of drawings waiting to be saved.
int spcm_pending_drawings(void);
// One legend animation: kind 1 time legend, 2 value legend.
int spcm_migrate_legends(DrawingRecord* drawing, const char* domain, const char* name, int kind,
                         const char* min_value, const char* min_tag, const char* max_value,
                         const char* max_tag);

// The mailbox list (possibly empty); never fails the run.
SpcmMailbox* spcm_load_mailboxes(void);
// The SPR rows with their output rows into *spr_list.
int spcm_migrate_spr(SpcmRow** spr_list);
// Archives into plans and applications.
int spcm_migrate_archives(SpcmRow* spr_list, SpcmLocation** locations);
// Charts of the old chart tables (pass 1).
int spcm_migrate_charts(SpcmLocation** locations);
// Charts of the SPR rows (pass 2).
int spcm_migrate_spr_charts(SpcmRow* spr_list, SpcmLocation** locations);
// User-defined auxiliary columns, rules, cause codes, factors; the system table.
int spcm_migrate_aux_columns(void);
int spcm_migrate_rules(void);
int spcm_migrate_cause_codes(void);
int spcm_migrate_factors(void);
// The system table is changed in place: inside the run's change (while its
// brackets are open) the table stays open in a bracket of its own until the
// change ends (spcm_release_system_table closes it and frees sys_ac).
int spcm_update_system_table(void);
void spcm_release_system_table(void);
