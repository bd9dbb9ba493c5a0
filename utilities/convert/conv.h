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
