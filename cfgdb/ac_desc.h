// ac_desc: task and table descriptors.
//
// Every configuration table (CT) of an application is described by an AC
// file.  The AC grammar (cfgdb/ac_parse.h) turns one AC file into one
// TaskDesc that owns a list of TableDesc, each with its FieldDesc,
// KeyFieldDesc and IndexDesc lists and a few single records (domain field,
// sequence field, panel, dialogs, control fields).  The same TableDesc is
// then the handle through which the table layer opens the CT's files and
// moves values between the data file and the descriptors' text buffers; the
// dialog, configuration-record and tag-database layers read and write those
// buffers and keep working fields of their own in it.
//
// All records are allocated zero-filled (ac_calloc); every text field is a
// separately allocated, terminated text (gobj_mem_alloc) owned by the record
// that holds it, unless its comment says "reference".  ac_free_task frees a
// whole tree.  This module also holds the constructors of the records and
// the lookups by name over a table's lists.
#pragma once

#include <cstddef>
#include <cstdint>

struct AcEntry;    // catalogue entry holding a task (cfgdb/ac_cat.h)
struct KeyValue;   // one line of a key file (base/key.h)
struct PathObject; // parsed path (base/path.h)
struct ObjRecord;  // graphic object (graphics)
struct DrawingRecord; // drawing (graphics)
struct DbfData;    // open dBASE data file (platform/dbf/dbf.h)
struct DbfIndex;   // open production index file (platform/dbf/dbf.h)
struct TableDesc;
struct FieldDesc;

// ---------------------------------------------------------------------------
// Enumerations

// FieldType: type of a field (id-form keyword / plain-form name).
enum FieldType {
    ct_numb = 1,     // "NUMBER"
    ct_tag = 2,      // "TAG"
    ct_expr = 3,     // "EXPRESSION"
    ct_key = 4,      // "KEY": the file stores the key's text, the buffer its name
    ct_char = 5,     // "CHARACTER"
    ct_symid = 6,    // "SYMBOLID"
    ct_rtag = 7,     // "REFTAG"
    ct_dtag = 8,     // "DEFTAG"
    ct_symb = 9,     // "SYMBOL"
    ct_tagnum = 10,  // "TAGNUM": a tag name or a number
    ct_tagchar = 11, // "TAGCHAR": a tag name or a character text
    ct_tagkey = 12,  // "TAGKEY": a tag name or a key ("'" + key of the second file)
    ct_ptag = 14,    // "PTAG"
};

// ControlType: dialog control of an id-form field.
enum ControlType {
    CTL_DIALOG = 4,
    CTL_STATIC = 5,
    CTL_TEDIT = 6,
    CTL_CHECK = 7,
    CTL_TOGGLE = 8,
    CTL_BUTTON = 9,
    CTL_LISTBOX = 10,
    CTL_RADIO = 11,
    CTL_COMBO = 13,
    CTL_SYMLIMIT = 15,
    CTL_PENLIMIT = 16,
    CTL_LIMIT = 17,
    CTL_PALETTE = 18,
    CTL_ARROW = 19,
    CTL_CLRMAT = 20,
    CTL_LINSTYLE = 21,
    CTL_FILLPAT = 22,
    CTL_BLINK = 23,
    CTL_BITIMAGE = 24,
    CTL_VSCROLL = 25,
    CTL_HSCROLL = 26,
    CTL_SECLIST = 32,
};

// EditKind: how the editor edits a CT.
enum EditKind {
    EDIT_DEFAULT = 0,  // also "edit readonly" (with TD_READONLY)
    EDIT_EXECUTE = 1,  // edit_exec: program and two arguments
    EDIT_EXTERNAL = 2, // edit_text
    EDIT_TEXT = 3,     // the CT is a text file named by the file-name pattern
    EDIT_NOEDIT = 4,
    EDIT_LIST = 6, // edit_text
};

// Validate and delete kinds.
enum {
    AC_ACTION_DEFAULT = 0,
    AC_ACTION_EXTERNAL = 2, // with its text
    AC_ACTION_NONE = 4,
};

// TableDesc flags.
constexpr uint32_t TD_READONLY = 0x01; // "edit readonly"
constexpr uint32_t TD_KEYNAMES = 0x04; // a stored field's name differs from some key field's name
constexpr uint32_t TD_NEW = 0x08;      // set on every new TableDesc
constexpr uint32_t TD_ID_10 = 0x10;    // bit 0x10 of the id statement's second number
constexpr uint32_t TD_ID_20 = 0x20;    // bit 0x20 of the id statement's second number
constexpr uint32_t TD_WRITTEN = 0x40;  // a record was written since the last lock
constexpr uint32_t TD_IDFORM = 0x80;   // field and select statements carry ids
constexpr uint32_t TD_ROLE_DOMAIN = 0x0800; // the tag database's domain table
constexpr uint32_t TD_ROLE_OBJECT = 0x2000; // the object table
constexpr uint32_t TD_ROLE_TYPE = 0x4000;   // the type table
constexpr uint32_t TD_ROLE_XREF = 0x8000;   // the cross-reference table

// FieldDesc flags: low byte flag letters, bits 8-11 the FieldClass, bit 15
// the row GUID column.  Bit 13 (0x2000) is never set here: the dialog and
// animation layers use it as their template mark.
constexpr uint32_t FD_V = 0x01;
constexpr uint32_t FD_DEFAULT = 0x02;  // on by default when letters are given ("b" removes it)
constexpr uint32_t FD_READONLY = 0x04; // "r"
constexpr uint32_t FD_UPPER = 0x08;    // "u"
constexpr uint32_t FD_X = 0x10;
constexpr uint32_t FD_O = 0x20;
constexpr uint32_t FD_1 = 0x40;
constexpr uint32_t FD_2 = 0x80;
constexpr uint32_t FD_LETTERS = 0xFF;
constexpr uint32_t FD_CLASS_MASK = 0x0F00;
constexpr uint32_t FD_ROWGUID = 0x8000;

// FieldClass (bits 8 to 11 of the field flags): stored column or the
// attribute selector of a derived field.
// FieldClass values
constexpr uint32_t FC_STORED = 0x100;
constexpr uint32_t FC_TAGTYPE = 0x200;
constexpr uint32_t FC_TAGDESCR = 0x300;
constexpr uint32_t FC_TAGDEFAULT = 0x400;
constexpr uint32_t FC_TASKNAME = 0x500;
constexpr uint32_t FC_TAGDOMAIN = 0x600;
constexpr uint32_t FC_TAGDIMEN = 0x700;
constexpr uint32_t FC_TAGMSGLEN = 0x800;
constexpr uint32_t FC_TAGPERWHEN = 0x900;
constexpr uint32_t FC_TAGCHGBITS = 0xB00;

// KeyFieldDesc flags.
constexpr uint32_t KF_PRIMARY = 0x01; // part of the primary index (set on open)
constexpr uint32_t KF_FIELD = 0x02;   // a stored FieldDesc has the same name
constexpr uint32_t KF_FILTER = 0x04;  // every select key
constexpr uint32_t KF_UPPER = 0x10;   // upper case

// DomainFieldDesc flags.
constexpr uint32_t DF_PRIMARY =
    0x01; // the domain column is part of the primary index (set on open)

// Element flags of the configuration-record layer.
constexpr uint32_t TD_ELEM_ALL_LOADED = 0x04; // the rows of all elements are loaded

enum {
    TD_MAX_DIMS = 16,         // tag dimensions kept in a TableDesc
    TD_TEXT_DOMAIN_SIZE = 17, // text-edit domain buffer
    TD_TEXT_NAME_SIZE = 513,  // text-edit name buffer
    AC_ROWID_WIDTH = 40,      // width of the ROWID column
};

// ---------------------------------------------------------------------------
// Records

// Three texts (execute data, structag and validlist entries).
struct AcTriple {
    char* first;  // first text
    char* second; // second text
    char* third;  // third text
};

// The graphic title of a task (gtitle), after translation.
struct AcGraphicTitle {
    char* first;  // first text
    char* second; // second text
};

// relate entry of a field.
struct RelateDesc {
    char* ct_name;    // related CT name
    char* column;     // related column name
    char* text;       // third text
    RelateDesc* next; // next entry
};

// One column or derived value of a CT.
struct FieldDesc {
    int32_t id;             // id form only: the dialog control id
    char* id_text;          // the id as written
    char* name;             // dBASE column name
    int32_t type;           // FieldType
    int32_t kit_field;      // -1 until opened; then the 1-based column number
    int32_t control;        // id form only: ControlType
    int32_t width;          // as written; stored fields: the column's width once opened
    int32_t precision;      // decimals, 0 when omitted
    char* min;              // minimum as written ("" when omitted)
    char* max;              // maximum as written ("" when omitted)
    uint32_t flags;         // FD_* and FieldClass
    char* value;            // reference: width + 1 bytes in the table's value block
    char* def;              // default value (before the "|" for tag-or-constant types)
    char* def2;             // second default (after the "|")
    char* key_file;         // key file name, lower case
    char* key_file2;        // second key file name (tag-or-constant types)
    KeyValue* keys;         // reference: first KeyValue of the key file's list
    KeyValue* keys2;        // reference: first KeyValue of the second key file's list
    RelateDesc* relations;  // relate entries
    char* heading;          // column heading ("*" in front for tag-or-constant types)
    int32_t heading_number; // the number after the heading
    AcTriple* structag;     // structag entry, or null
    AcTriple* validlist;    // validlist entry, or null
    FieldDesc* source;      // reference: derived fields: the stored field naming the tag
    FieldDesc* next;        // next field
};

// One key column.  One allocation holds the record and its two buffers.
struct KeyFieldDesc {
    char* name;                 // column name
    char* heading;              // select heading, or null
    char* value;                // inside the record: width + 1 bytes, the current key value
    char* saved;                // inside the record: width + 1 bytes, a saved copy
    char* id_text;              // id form only
    const char* relating_ct;    // reference: CT name of a field whose relate names this key
    const char* relating_field; // reference: that field's column name
    int32_t id;                 // id form only
    int32_t kit_field;          // set on open
    int32_t width;              // as written; the column's width once opened
    uint32_t flags;             // KF_*
    int32_t heading_number;     // the number after the heading
    int16_t stop;               // nonzero: a partial key ends before this key field
    KeyFieldDesc* next;         // next key field
};

// domain statement.
struct DomainFieldDesc {
    char* name;        // column name
    int32_t kit_field; // set on open
    int32_t width;     // as written; the column's width once opened
    uint32_t flags;    // DF_PRIMARY
    char* value;       // owned buffer of width + 1 bytes
    int16_t stop;      // nonzero: a partial key ends before the domain
};

// seq statement.
struct SeqFieldDesc {
    char* name;         // column name
    int32_t kit_field;  // set on open
    int32_t current;    // current sequence number (0 or less: not in a seek)
    int32_t width;      // as written; the column's width once opened
    int32_t cache_pos1; // kept by the tag database's cache
    int32_t cache_pos2; // kept by the tag database's cache
};

// index statement, or the ROWIDNDX index.
struct IndexDesc {
    char* name;         // index (tag) name
    char* expression;   // column names joined by "+"
    int16_t unique;     // 1 when the expression is the row GUID column
    int32_t key_length; // max(stated length, sum of the parts' widths)
    IndexDesc* next;    // next index
};

// dialog statement.
struct DialogDesc {
    int32_t id;       // dialog id
    char* id_text;    // id as written (a number or a #define name)
    char* text;       // dialog text
    DialogDesc* next; // next dialog
};

// ctrlfld statement: a value of the given width with no column.
struct CtrlFieldDesc {
    int32_t id;          // control id
    int32_t width;       // value width
    char* id_text;       // id as written
    char* text1;         // first text
    char* text2;         // second text
    CtrlFieldDesc* next; // next control field
};

// panel statement.
struct PanelDesc {
    char* name;   // panel name
    int32_t n[4]; // the four numbers as written
};

// State of an open table (present exactly while the table is open; made
// and freed by the table layer).
struct TableOpenState {
    DbfData* kit_data;   // kit data handle
    DbfIndex* kit_index; // the production index file
    char* key_buffer;    // owned: primary-index key length + 1 bytes
    int32_t key_length;  // that key length
    int32_t extra_keys;  // key fields that are not part of the primary index
    int32_t use_count;   // uses of the open table
    int32_t lock_depth;  // nested lock depth
    int32_t status;      // 0 on a record; else the last failing move's result
    int32_t mark;        // position mark flag (tag database)
    int32_t mark_recno;  // saved record number (tag database)
    char* value_block;   // owned: the block holding every field's value buffer
};

// One CT.
struct TableDesc {
    char* name;                 // CT name
    char* file;                 // base name of the .cdb/.mdx files (edit kind text: a pattern)
    char* title;                // display title
    int32_t id;                 // -1 while the ct statement is read, then 0 or the id statement's
    uint32_t flags;             // TD_*
    int32_t field_count;        // FieldDesc count (stored, derived and row GUID)
    int32_t key_count;          // select statements
    int32_t tagdb_open_count;   // kept by the tag database
    int32_t ecm;                // EcmCode of the last table operation
    void* record_cache;         // kept by the tag database
    TableOpenState* open;       // owned by the table layer, present while open
    void* dialog_work;          // working field of the editor's dialog layer
    FieldDesc* fields;          // fields in statement order
    FieldDesc* rowguid;         // reference: the row GUID field, or null
    KeyFieldDesc* keys;         // select statements in order (extended on first open)
    IndexDesc* indexes;         // indexes; the first is the primary index
    SeqFieldDesc* seq;          // seq statement, or null
    DomainFieldDesc* domain;    // domain statement, or null
    uint32_t edit_kind;         // EditKind
    char* edit_text;            // edit data of external and list
    AcTriple* edit_exec;        // edit data of execute: program and two arguments
    PanelDesc* panel;           // panel statement, or null
    char* tagedit;              // tag-edit program
    int32_t total_width;        // sum of the field and rowid widths
    ObjRecord* current_object;  // reference: the object edited through this CT
    DrawingRecord* current_drawing; // reference: the drawing current_object belongs to
    void* record_work;          // working field of the configuration-record layer
    DialogDesc* dialogs;        // dialog statements in order
    int32_t dims[TD_MAX_DIMS];  // dimensions of the tag the rows belong to
    int32_t dim_count;          // number of those dimensions
    uint32_t elem_flags;        // TD_ELEM_* of the configuration-record layer
    void* elem_records;         // reference: per-element array of SpRecord lists
    CtrlFieldDesc* ctrl_fields; // ctrlfld statements in order
    int32_t cache_size;         // kept by the tag database
    uint32_t validate_kind;     // AC_ACTION_*
    char* validate_text;        // text of an external validation
    uint32_t delete_kind;       // AC_ACTION_*
    char* delete_text;          // text of an external deletion
    int32_t* cache_dir;         // kept by the tag database
    char* text_domain;          // edit kind text: 17 bytes when the file name holds "%s" or "*"
    char* text_name;            // edit kind text: 513 bytes
    PathObject* text_path;      // edit kind text: owned path with its find handle
    struct TaskDesc* task;      // reference: the owner
    TableDesc* next;            // next CT of the task
};

// One task read from one AC file.  The caller owns the record itself.
struct TaskDesc {
    char* ac_file;          // AC file name relative to the ac directory
    char* name;             // task name
    char* title;            // title after translation
    TableDesc* tables;      // CTs in the order of the ct statements
    int32_t table_count;    // number of ct statements parsed
    char* xlates;           // translation file of the xlates statement
    char* raw_title;        // title as written (without braces)
    char* raw_gtitle;       // second gtitle argument as written (without braces)
    AcGraphicTitle* gtitle; // gtitle after translation, or null
    char* guid;             // guid statement
    AcEntry* entry;         // reference: the catalogue entry holding the task, or null
};

// ---------------------------------------------------------------------------
// Interface

// Zero-filled allocation used by the AC modules.  Returns null on failure.
void* ac_calloc(size_t size);

// Appends a new TableDesc to the task (CT id -1, flags TD_NEW, owner set).
// Returns it, or null when memory runs out (reported through the scanner's
// out-of-memory message with the word "ct").
TableDesc* ac_new_table(TaskDesc* task);

// Appends a new FieldDesc to the table (kit field number -1).  Returns it,
// or null when memory runs out (nothing reported; the caller reports).
FieldDesc* ac_new_field(TableDesc* table);

// Appends a KeyFieldDesc with value and saved buffers of width + 1 bytes
// in the same allocation (kit field number -1).  The name is copied.
// Returns it, or null when memory runs out (nothing reported).
KeyFieldDesc* ac_new_key_field(TableDesc* table, const char* name, int32_t width);

// Inserts a KeyFieldDesc like ac_new_key_field, in front of before (at the
// end when before is null or not in the list).  For the table layer's first
// open.  Returns it, or null when memory runs out.
KeyFieldDesc* ac_insert_key_field(TableDesc* table, KeyFieldDesc* before, const char* name,
                                  int32_t width);

// Appends an IndexDesc with copies of name and expression (key length 0,
// not unique).  Returns it, or null when memory runs out.
IndexDesc* ac_new_index(TableDesc* table, const char* name, const char* expression);

// Frees one table and everything it owns (its open state's buffers too;
// the kit files of an open table must have been closed by the table layer).
// The table must not be in a task's list any more.  Null is allowed.
void ac_free_table(TableDesc* table);

// Frees everything the task owns (all tables, the texts, the graphic title)
// and clears every field, the AC file name and the catalogue entry
// reference included.  The record itself stays with its owner.
void ac_free_task(TaskDesc* task);

// The stored, derived or row GUID field with that column name (exact,
// case-sensitive), or null.
FieldDesc* cdb_find_field(const TableDesc* table, const char* name);

// The key field with that column name (exact), or null.
KeyFieldDesc* cdb_find_key_field(const TableDesc* table, const char* name);

// The CT of the task with that name (compared ignoring letter case), or null.
TableDesc* ac_find_table(const TaskDesc* task, const char* name);

// The field's FieldClass (flags bits 8 to 11).
uint32_t ac_field_class(const FieldDesc* field);

// 1 for the tag-or-constant types ct_tagnum, ct_tagchar and ct_tagkey.
int ac_is_tag_or_const(int32_t type);

// Formats a catalogue text with one text argument when the text holds
// exactly one "%s" and no other conversion; otherwise writes the text and
// the argument joined by a blank (a catalogue text is never trusted as a
// format).  out (size bytes) is always terminated.
void ac_format_text(char* out, size_t size, const char* text, const char* arg);
