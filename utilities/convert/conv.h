// conv: Pictomorph, the console program that moves animations kept as rows
// of the old animation tables (ac/rtg.ac) into the drawings as animation
// objects (ac/graph.ac).
//
// This header holds the pieces the program is built from: the command line,
// the conversion field table that maps the old column names onto the field
// ids of the animation records, and the field-id mapping of an opened table.
#pragma once

#include <cstdint>

struct TableDesc;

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
// pattern, -V verbose.  The first argument that is no option ends the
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
// os_entry_main hands on).  Returns the exit code: 0 only when every step
// succeeded, 1 otherwise.
int conv_main(int argc, char** argv, char** envp);

// ---------------------------------------------------------------------------
// Copying an old row into an animation record

// Field ids the copy treats apart.
enum ConvFieldId {
    CONV_F_STATE = 1529,  // STATE (or SHIFT): key modifier letters
    CONV_F_ALT = 1532,    // record: Alt held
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
//     'A', 'C' and 'S';
//   - XDIV, only when old's DIRECT is 2 or 3: 1629 and 1622 take the text,
//     1623 becomes "5" when a SCROLL text before it named an SPC mailbox
//     (begins with "SPCGMBX" or "SPRGMBX"), else "1"; 2050 becomes "1";
//   - YDIV, only when DIRECT is 0 or 1: the same with 2050 "0";
//   - any other id: graph's field of that id, when there is one, takes the
//     text (cut to its width).
// An old table without a DIRECT field counts as DIRECT 0.  Nothing for a
// null table.
void conv_copy_animation_fields(const TableDesc* old, TableDesc* graph);
