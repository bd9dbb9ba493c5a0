// conv: Pictomorph, the console program that moves animations kept as rows
// of the old animation tables (ac/rtg.ac) into the drawings as animation
// objects (ac/graph.ac).
//
// This header holds the pieces the program is built from: the command line,
// the conversion field table that maps the old column names onto the field
// ids of the animation records, and the field-id mapping of an opened table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TableDesc;
struct TaskDesc;
struct DrawingRecord;
struct ObjRecord;

// ---------------------------------------------------------------------------
// Command line

// The longest -F pattern kept (characters).
constexpr int CONV_SPEC_MAX = 127;
// The longest root or application directory kept (characters).
constexpr int CONV_DIR_MAX = 259;

// What the command line chose.
struct ConvOptions {
    char root[CONV_DIR_MAX + 1]; // root directory ("/qvroot", QVROOT, then -P)
    char app[CONV_DIR_MAX + 1];  // application directory ("", QVAPP, then -A)
    char spec[CONV_SPEC_MAX + 1]; // -F pattern, "" for none
    bool has_spec;               // -F was given (with a non-empty pattern)
    bool verbose;                // -V
};

// Results of conv_parse_options.
enum ConvParseResult {
    CONV_PARSE_OK = 0,       // options taken
    CONV_PARSE_INVALID = -1, // unknown option or a value that cannot be taken
};

// Fills out from the defaults, the environment (root and app: each is taken
// when set and non-empty; null env skips this) and the arguments argv[1..argc-1].
// An argument beginning with '-' or '/' is an option, its letter in either
// case with the value glued to it: -A<dir> application directory and -P<dir>
// root directory (each kept when the value is empty), -F<spec> drawing
// pattern, -V verbose.  -A, -P and -F written alone take the next argument
// as their value unless it begins with '-' ("-A /apps/plant").  The first argument that is no option ends the
// options; it and the rest are ignored.
// CONV_PARSE_INVALID for any other letter, a -F pattern over CONV_SPEC_MAX
// characters or holding '/' or '\' (a pattern names files of a domain
// directory, never a path), and a directory over CONV_DIR_MAX characters;
// out is then filled only as far as the options before it.
int conv_parse_options(int argc, char** argv, const char* env_root, const char* env_app,
                       ConvOptions* out);

// The usage text printed after "Invalid command line".
const char* conv_usage_text(void);

// ---------------------------------------------------------------------------
// Conversion field table

// One row of the conversion field table.
struct ConvField {
    char name[16];   // old column name, exact case
    int32_t control; // ControlType of the animation record's field
    int32_t id;      // field id of the animation record
};

// Number of rows of the table.
constexpr int CONV_FIELD_COUNT = 179;

// The table's rows in search order.
const ConvField* conv_field_table(void);

// The first row whose name equals name exactly (case-sensitive), or null
// (also for a null name).
const ConvField* conv_find_field(const char* name);

// The field id a chart table's CLRTAG* column takes.
constexpr int32_t CONV_CHART_CLRTAG_ID = 1609;

// Gives every field of table whose column name has a row the row's field id
// and control type; in a table whose name begins with "chart" a column whose
// name begins with "CLRTAG" takes CONV_CHART_CLRTAG_ID instead (and its
// row's control type when it has a row, else keeps its own).  Fields without a row keep their ids.
// Returns the number of fields changed; 0 for a null table.
int conv_map_field_ids(TableDesc* table);

// ---------------------------------------------------------------------------
// Program

// Pictomorph's main (host_main calls it with the arguments and environment
// os_entry_main hands on).  Steps: options (an invalid command line prints
// "Invalid command line\n" and the usage text: 1); QVROOT and QVAPP set from
// them; catalogues drafon, qvcmlib, grobj, gobj and pictomorph; the three
// up-call records installed (one left missing: the text of CONV_UPCALL with
// its name, 1); the AC files (conv_load_acs: failure 1, nothing changed);
// the script engine (failure: gro_tsoinit, the run goes on); a first open
// of the tag database (anim_open_databases; failure: CONV_NOTAG, 1,
// nothing changed), closed again; without -F the old cross-reference rows removed
// (dbc_clear_old_xref); the databases opened again; the conversion
// (conv_convert_domain with the -F pattern, else "*.g", "*.gp", "*.tss");
// the clean-up; without -F, and only when every drawing was converted and
// saved, the old tables dropped (dbc_drop_old_tables), else the failed
// drawings are named (CONV_KEPT) and the tables stay.
// Returns the exit code: 0 only when every step succeeded, 1 otherwise.
int conv_main(int argc, char** argv, char** envp);

// ---------------------------------------------------------------------------
// Conversion

// Bytes of a domain name with its terminator.
constexpr int CONV_DOMAIN_SIZE = 17;
// Characters of the DISPLAY key value (the drawing's base name).
constexpr int CONV_BASE_MAX = 15;

// A drawing a conversion wrote (or was about to write): the record of
// conversions holds one per drawing.
struct ConvMark {
    std::string domain; // the drawing's domain, as the domain list spells it
    std::string name;   // its upper-cased file name ("OVERVIEW.G")
    int32_t stamp;      // the stamp the converted drawing was saved with
};

// The state of one run.
struct ConvRun {
    ConvOptions opt;                 // the command line
    TaskDesc* rtg;                   // the old tables (ac/rtg.ac), owned
    TaskDesc* graph;                 // the animation records (ac/graph.ac), owned
    char domain[CONV_DOMAIN_SIZE];   // the domain being converted
    int failures;                    // steps that failed (drawings, statements, start-up)
    std::vector<std::string> failed; // paths of the drawings not converted or not saved
    std::vector<ConvMark> marks;     // the record of conversions (conv_mark_load)
    int converted;                   // drawings converted and saved by this run
    int skipped;                     // drawings passed over as converted before
};

// Reads <root>/ac/rtg.ac into run->rtg ("Parsing AC file %s\n" with -V),
// opens its tables (conv_open_ac_tables), reads <root>/ac/graph.ac into
// run->graph, and loads the AC title list (ac_load_titles, mode 2), which
// the CTOBJ check searches.  A file that cannot be read prints "Error
// Parsing AC file\n" and the path (also without -V).  0, or -1 at the first
// failure (what was read stays in the run for the clean-up).
int conv_load_acs(ConvRun* run);

// Opens every table of run->rtg that is not open through tagdb_open_table
// with the application directory (no creation): with -V "Opening %s
// database ." and, when it opens, one "." per field, then "\n" (one more
// "\n" first when it fails).  A table that does not open is unlinked from
// the task and freed (the application lacks it; no failure).  Every table
// kept gets its field ids (conv_map_field_ids).  Returns the number kept.
int conv_open_ac_tables(ConvRun* run);

// Converts the drawings matching pattern in every domain of the tag
// database: a pattern not beginning with '*' has everything from its first
// '.' replaced by ".g" (".g" appended without '.'); with -V "Processing %s
// domain\n"; the files of <app>/<domain lower case>/drw matching the
// pattern (lower case) go through conv_convert_drawing with their full path
// and upper-cased name.  A domain directory that does not exist holds no
// drawings.  Returns the number of drawings that failed; -1 when the
// domain table cannot be walked.
int conv_convert_domain(ConvRun* run, const char* pattern);

// Converts one drawing (path; name its upper-cased file name): load (a
// failure prints G_OLD_INCOMP, QV_OLD_INCOMP or READ_ERR with the path and
// the load's cause, caption "Error", also without -V); the cross-references
// of the objects already in it added back when the run removed the old
// ones; for each object table (sym, bar, pnt, leg, txt, inp, sel, chart)
// every row of the drawing becomes an animation of the object named by its
// SYMBOLID among the top-level objects ("!! Orphaned %s animation for
// object %s!!\n" when none; on a COMPOSITE the first TEXT under it for
// TINPUT and MESSAGE); a chart's pens; when any row was found, the fkey,
// prs and beep rows on the ROOT; version 0x308, stamp and display number
// the current time; its scripts compiled; ROOT flag 0x800; orphaned CTOBJ
// objects removed; saved (drw_save), its SPC and trend rows fixed
// (anim_spctr_fix_drawing), freed.  A failure of the save or the fix prints
// the path and what failed.  0, or -1 when the drawing was not converted
// and saved (its path is added to run->failed).
int conv_convert_drawing(ConvRun* run, const char* path, const char* name);

// Adds an animation of graph's kind (its CT id; tgrep_anim_type) made from
// old's current row to obj: with -V "    Adding %s animation to object
// %s\n" (table name, object id); the new object is created attached
// (gobj_create_attached), given id when id is not empty (a pen or function
// key keeps its row's SYMBOLID), filled from the row
// (conv_copy_animation_fields, anim_record_to_object), cross-referenced,
// and becomes obj's first attached object (obj's count +1, flags 0x100 and
// 0x800).  Then, created or not, the colour rules of TINPUT, MESSAGE and
// CHART rows on obj.  *made (when given) receives the new object or null.
// Returns 0; 1 when the CT id has no kind (nothing created); -1 when the
// object cannot be made, filled or cross-referenced.
int conv_add_animation(ConvRun* run, DrawingRecord* drawing, ObjRecord* obj, TableDesc* old,
                       TableDesc* graph, const char* id, ObjRecord** made);

// Adds a PEN animation to chart for every row of the old pen table keyed by
// the current domain, chart_id and display (only when the table has a
// SYMBOLID field); each new pen takes its row's SYMBOLID.  Returns the
// number of pens that could not be added.
int conv_add_chart_pens(ConvRun* run, DrawingRecord* drawing, ObjRecord* chart,
                        const char* chart_id, const char* display);

// Adds to the ROOT an animation for every row of the drawing-level table
// (fkey, prs or beep) keyed by the current domain and display; with a
// SYMBOLID field the new object takes its row's SYMBOLID.  A table missing
// from either task adds nothing.  Returns the number that failed.
int conv_add_drawing_animations(ConvRun* run, const char* table, DrawingRecord* drawing,
                                const char* display);

// Removes every CTOBJ object under the top-level objects whose table no
// loaded AC task describes (sp_find_ct_in_all), each reported (also without
// -V) with SPFINDCT and the table name, captioned "%s(%s) - %s" with file,
// domain and SPW_NOCTIMPORT; the object is unlinked from its parent and
// destroyed with what is attached to it.  Returns the number removed.
int conv_remove_orphan_charts(DrawingRecord* drawing, const char* file, const char* domain);

// ---------------------------------------------------------------------------
// The record of conversions
//
// A converted drawing must never be converted again (its animations would
// be doubled), also when a run was killed or failed before the old tables
// were dropped.  The record "<app>/pictomorph.cvt" (CONV_MARK_FILE) lists,
// one line "DOMAIN|NAME|STAMP" each, the drawings a conversion saved: the
// line is written (one atomic replace of the record) before the drawing's
// own save, with the stamp the save gives it, so a drawing counts as
// converted exactly when its file holds that stamp.  The record is removed
// once the old tables are dropped; an application without old tables and
// without a record has nothing to convert.

// The record's file name in the application directory.
constexpr const char* CONV_MARK_FILE = "pictomorph.cvt";

// Reads the record of run->opt.app into run->marks (none when there is no
// record).  0; -1 with errno when it exists and cannot be read, or holds a
// line not of the form above (EINVAL).
int conv_mark_load(ConvRun* run);

// Whether the drawing (domain, upper-cased name) holding stamp was saved by
// a conversion.
bool conv_mark_converted(const ConvRun* run, const char* domain, const char* name,
                         int32_t stamp);

// Enters (or updates) the drawing's line with stamp and rewrites the
// record.  0, or -1 with errno (the record is then as before, and
// run->marks too).
int conv_mark_add(ConvRun* run, const char* domain, const char* name, int32_t stamp);

// Removes the record.  0 (also when there is none), or -1 with errno.
int conv_mark_remove(const ConvRun* run);

// ---------------------------------------------------------------------------
// Copying an old row into an animation record

// Field ids the copy treats apart.
enum ConvFieldId {
    CONV_F_STATE = 1529,  // STATE (or SHIFT): key modifier letters
    CONV_F_ALT = 1532,    // record: Alt held
    CONV_F_ALT_BIT = 2088, // record: Alt held (the object's Alt bit; 1532 is its modifier word)
    CONV_F_CTRL = 1533,   // record: Ctrl held
    CONV_F_SHIFT = 1529,  // record: Shift held
    CONV_F_SCROLL = 1600, // SCROLL: scroll tag, or an SPC mailbox
    CONV_F_XDIV = 1601,   // XDIV: divisions, horizontal charts
    CONV_F_YDIV = 1602,   // YDIV: divisions, vertical charts
    CONV_F_DIRECT = 1607, // DIRECT: chart direction 0..3
    CONV_F_SPAN = 1629,   // record: span
    CONV_F_DIVS = 1622,   // record: divisions
    CONV_F_SPANUNIT = 1623, // record: span unit (5 for an SPC mailbox, else 1)
    CONV_F_AXIS = 2050,   // record: 1 horizontal (DIRECT 2, 3), 0 vertical (0, 1)
};

// Fills graph's record from old's current row (the fields' value texts).
// Every stored field of graph first takes its default (anim_load_field_defaults);
// then each field of old with a positive id, in field order:
//   - STATE: graph's 1532, 1533 and 1529 become "1" or "0" as the text holds
//     'A', 'C' and 'S', and 2088 (the Alt bit) like 1532;
//   - XDIV, only when old's DIRECT is 2 or 3: 1629 and 1622 take the text,
//     1623 becomes "5" when a SCROLL text before it named an SPC mailbox
//     (begins with "SPCGMBX" or "SPRGMBX"), else "1"; 2050 becomes "1";
//   - YDIV, only when DIRECT is 0 or 1: the same with 2050 "0";
//   - any other id: graph's field of that id, when there is one, takes the
//     text (cut to its width).
// An old table without a DIRECT field counts as DIRECT 0.  Nothing for a
// null table.
void conv_copy_animation_fields(const TableDesc* old, TableDesc* graph);
