// gx: the drawing interchange format.
//
// A drawing can be written to, and rebuilt from, a text interchange file
// next to the drawing file (".g" gives ".gx"; a name without extension
// gets ".gx" appended).  The file is read with the AC token scanner
// (base/acp.h) and gx_keywords installed as its keyword table; the
// scanner's rules are the format's lexical rules.  This module holds what
// the writer and the readers share: the keyword table, the type table
// "types.txt" that says which members each object class has, the member
// requests of messages 7 and 8, the value forms members are written in,
// and the text encoding of the embedded background bitmap.
//
// Type table.  <QVROOT>/drw/types.txt is a sequence of type definitions:
// a class name (a word or a quoted string, at most 16 characters kept),
// "{" or BEGIN, member definitions, "}" or END.  A member definition is a
// member name (any token, at most 16 characters kept), its attribute id (a
// number, 16 bits) and its member type keyword (GX_KW_SHORT ... GX_KW_STRPTR
// below).  Types and each type's members are held in reverse file order
// (each new entry goes to the head), so a later definition of a class
// hides an earlier one and a writer emits the members last to first.
// Names match without regard to case.
//
// Bitmap encoding.  The bytes are taken in pairs, the first as the low
// half of a 16-bit value v; a pair gives three characters: '0' + bits 0-4,
// '0' + bits 5-9, '0' + bits 10-15, where a third character that would be
// the backslash is written 'z'.  A final odd byte b gives two characters:
// '0' + bits 0-4 and '0' + bits 5-7.  A line holds 31 groups between its
// double quotes.
//
// Single-threaded: the thread that reads or writes interchange files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/acp.h"

struct DrawingRecord;
struct ObjRecord;
struct GobjPoint;

// Export and import flags (the word of the export and import dialogs).
enum GxExportFlags {
    GX_ASK_REPLACE = 0x1,      // import: "Before replacing file" (the editor asks first)
    GX_REPORT_CREATED = 0x2,   // import: "Before creating tags" (each created tag reported)
    GX_REPORT_DIFFERENT = 0x4, // import: "When tag definition is different"
    GX_ASK_USAGE = 0x8,        // import: "When tag usage is different" (asked before rows)
    GX_GRAPHICS = 0x10,        // "Graphics only"
    GX_ANIMATION = 0x20,       // "Graphics + animation only"
    GX_ALL_CONFIG = 0x40,      // "Graphics + all configuration"
};

// Keyword codes of the interchange format.  GX_KW_BEGIN and GX_KW_END equal
// the codes of "{" and "}" (ACP_LBRACE, ACP_RBRACE): the two spellings are
// interchangeable wherever a block starts or ends.  There is no code 432.
enum GxKeyword {
    GX_KW_BEGIN = 123,      // "begin": block start
    GX_KW_END = 125,        // "end": block end
    GX_KW_SHORT = 402,      // member type: 16-bit integer
    GX_KW_LONG = 403,       // member type: 32-bit integer
    GX_KW_FLOAT = 404,      // member type: double
    GX_KW_FIXED = 405,      // member type: 16.16 fixed point
    GX_KW_FONT = 406,       // member type: 40-byte font record
    GX_KW_FILL = 407,       // member type; the fixed fill record
    GX_KW_BORDER = 408,     // member type; the fixed line record
    GX_KW_OBJECT = 409,     // member type without a value form
    GX_KW_OBJLIST = 410,    // member type: a list of objects
    GX_KW_COORD = 411,      // member type: a point
    GX_KW_COORDLIST = 412,  // member type: an array of points
    GX_KW_ATTRIBUTES = 413, // header record
    GX_KW_PAGE = 414,       // header record
    GX_KW_NPAGES = 415,     // header record
    GX_KW_NAME = 416,       // object record: the identifier
    GX_KW_BOUNDS = 417,     // object record
    GX_KW_ORIGIN = 418,     // object record
    GX_KW_ROTATE = 419,     // object record
    GX_KW_RECT = 420,       // member type: "rect" and "rectangle"
    GX_KW_STRING = 421,     // member type: a text the object keeps a pointer to
    GX_KW_STRPTR = 422,     // member type: a text the object answers with a pointer
    GX_KW_PALETTE = 423,    // header record: the ROOT's colour values
    GX_KW_VERSION = 424,    // header record
    GX_KW_TAGDEF = 425,     // definition record
    GX_KW_ANTDEF = 426,     // definition record
    GX_KW_TAGREC = 427,     // definition record
    GX_KW_ANTLIST = 428,    // object record: the attached animations
    GX_KW_WINDOW = 429,     // header record
    GX_KW_CTDEF = 430,      // definition record
    GX_KW_CTREC = 431,      // record inside a tag block
    GX_KW_TAGBEGIN = 433,   // tag block start
    GX_KW_TAGEND = 434,     // tag block end
    GX_KW_LOCALNAME = 435,  // object record: the object's name
    GX_KW_WP_BEGIN = 436,   // bitmap start
    GX_KW_WP_END = 437,     // bitmap end
};

// The 38 keywords (lower case, matched ignoring case by acp_token), ended
// by a null word.
extern const AcpKeyword gx_keywords[];

// The keyword text of a code as writers spell it ("begin" ... "wp_end";
// "rect" for GX_KW_RECT), or null for a code that is no keyword.
const char* gx_keyword_text(int code);

// 1 when code is one of the member type keywords (GX_KW_SHORT ...
// GX_KW_COORDLIST, GX_KW_RECT, GX_KW_STRING, GX_KW_STRPTR), else 0.
int gx_is_member_type(int code);

// Length of a member's value as message 8 passes it: short 2, long 4,
// float 8, fixed 4, font 40, fill 16, border 16, coord 8, rect 16; -1 for
// the types whose length depends on the value (objlist: the number of
// objects; coordlist: 8 per point; string, strptr, object).
int gx_member_length(int type);

// ---------------------------------------------------------------------------
// Type table

// Characters of a type or member name kept.
enum { GX_NAME_CHARS = 16 };

// One member of a type.
struct GxMember {
    char name[GX_NAME_CHARS + 1]; // member name as written
    int16_t attr;                 // attribute id (the sub-code of messages 7 and 8)
    int16_t type;                 // member type keyword code (GX_KW_*)
    GxMember* next;               // the member defined before it in the file
};

// One type: an object class and its members.
struct GxType {
    char name[GX_NAME_CHARS + 1]; // class name as written
    GxMember* members;            // last-defined member first
    GxType* next;                 // the type defined before it in the file
};

// Loads the type table from <QVROOT>/drw/types.txt (the path at most 128
// characters), once per run.
//   0  the table is loaded: at least one good type was read (also when the
//      file then ended on an unexpected token), or it was already loaded;
//   1  nothing was read: the file is missing or cannot be opened, or holds
//      no type (a later call tries again);
//   -1 a type definition failed; the file is not read again and every
//      later call gives -1 too, so no export or import runs on a table
//      that lacks part of the file.
// Errors are shown through the scanner's error box (acp_expected): "exp"
// followed by "TYPE" for a token that cannot start a type, "BEGIN" for a
// missing block start, "NUMBER" for a missing attribute id, the text of
// "MemberType" (catalogue "anim") for a token that is no member type, and
// "END" for a file that ends inside a definition.  The scanner's keyword
// table is gx_keywords while the file is read and restored afterwards.
int gx_load_types(void);

// The loaded types, last-defined first (null when none).
GxType* gx_types(void);

// The type of the class name (ignoring case; the last definition), or null.
GxType* gx_find_type(const char* name);

// The member of the type named name (ignoring case), or null.
GxMember* gx_find_member(const GxType* type, const char* name);

// Frees the type table; the next gx_load_types reads the file again.
void gx_free_types(void);

// ---------------------------------------------------------------------------
// Member requests (messages 7 and 8)

// Size of the buffer a member query fills.
enum { GX_VALUE_BUF = 40 };

// Points a coordlist query makes room for at least.
enum { GX_MIN_POINTS = 1024 };

// Points a coordlist holds at most: a drawing file's POLYGON holds 8191,
// and message 7 and 8 pass their byte size as an unsigned 16-bit length.
enum { GX_MAX_POINTS = 8191 };

// The answer of a member query.
struct GxValue {
    alignas(8) uint8_t buf[GX_VALUE_BUF]; // the zeroed buffer the class fills
    void* data;        // the request's data pointer afterwards: buf, or what the
                       // class put there (strptr: its text; objlist: the first object)
    int16_t length;    // the request's length afterwards (strptr: the text's length;
                       // objlist: the number of objects)
    int32_t result;    // the query's result; coordlist: the number of points
    GobjPoint* points; // coordlist: the points (heap, freed by gx_value_free)
};

// Asks obj for a member with message 7.  Every type but coordlist asks
// with data pointing to the zeroed buf and length 40.  coordlist: for
// attribute 768 the point count is asked first (query 770, length 2), then
// room for that many points but at least GX_MIN_POINTS is made and asked
// with its byte size as length; the query's result is the number of
// points.  Returns 0; -1 when memory runs out or the points do not fit
// the unsigned 16-bit length (more than GX_MAX_POINTS), with nothing left
// to free.
int gx_query_member(DrawingRecord* drawing, ObjRecord* obj, const GxMember* member,
                    GxValue* value);

// Frees what a member query allocated (the points); the value stays
// readable otherwise.  Null is ignored.
void gx_value_free(GxValue* value);

// Sets a member with message 8: data points to the value (objlist: the
// head of the new list; coordlist: the points; strptr: the text; string:
// the place holding the text pointer), length as gx_member_length gives
// (or the count or byte size the type takes).  Returns the class's result.
// The reader passes every value but lists in a zeroed buffer of at least
// GX_VALUE_BUF bytes and of more than the length (texts: their characters
// and zeros; string: the pointer at its start), so a class that takes the
// attribute for a record of another type, or reads as many bytes as the
// length says, stays inside it.
int gx_set_member(DrawingRecord* drawing, ObjRecord* obj, const GxMember* member, void* data,
                  int16_t length);

// ---------------------------------------------------------------------------
// Value forms

// Writes a number as the shortest decimal text that reads back to the same
// double (std::to_chars: no locale).  0, or -1 on a write error.
int gx_write_real(FILE* file, double value);

// Appends the text gx_write_real writes to out.  0, or -1 when the number
// has no text (nothing appended).
int gx_append_real(std::string* out, double value);

// Writes the value form of a member's query answer (without the member
// name): short and long a decimal number; float the shortest text of the
// double; fixed the 16.16 value divided by 65536, as float; font
// ("face",w1,w2,w0,w3) with the face quoted by tvo_write_quoted and the
// four 16-bit words after the 32-character face in that order; fill
// (colour,background,pattern) of the record (pattern, reserved, colour,
// background); border (colour,style,width) of (style, reserved, colour,
// width); coord (x,y); rect (x1,y1,x2,y2); coordlist the points as
// (x,y,x,y...) without blanks, () for none; string and strptr the text the
// class answered with by replacing the data pointer (its length, at most up
// to a zero), quoted by tvo_write_quoted ("" for none: the buffer's bytes
// are never taken for the address of a text, so a type table naming an
// attribute of another kind string cannot make the writer read through
// them); object nothing.  Numbers are 32-bit decimal texts made without the locale.
// Returns 0; 1 for objlist (the caller writes the nested blocks); -1 on a
// write error.
int gx_write_member(FILE* file, const GxMember* member, const GxValue* value);

// Appends the text gx_write_member writes to out; returns 0, 1 for objlist
// (nothing appended), or -1 when a number has no text.
int gx_append_member(std::string* out, const GxMember* member, const GxValue* value);

// ---------------------------------------------------------------------------
// Bitmap encoding

// Groups on one quoted line of a bitmap section.
enum { GX_BITMAP_GROUPS = 31 };

// Appends the encoding of size bytes to out as the quoted lines of a
// bitmap section: '"', at most 31 groups, '"', a line feed each (nothing
// for no bytes).  The characters are '0' to 'o' and 'z': no backslash, no
// quote.
void gx_bitmap_encode(const uint8_t* data, size_t size, std::string* out);

// Decodes the groups of one quoted line (text, len characters, without the
// quotes) into out, at most room bytes (a three-character group with room
// for one byte gives its low byte).  Returns the number of bytes written,
// or -1 when a character does not belong to its place in a group (nothing
// is promised of out then).
long gx_bitmap_decode(const char* text, size_t len, uint8_t* out, size_t room);

// ---------------------------------------------------------------------------
// Writer (gx_write.cpp)

// The writer's buffered output: a stdio stream whose bytes collect in
// memory in chunks of 1 MiB (growing copies nothing), written out through
// an atomic replace.  The stream is locked by its caller (no locking per
// call) and has a 64 KiB buffer.
struct GxSink {
    FILE* file = nullptr;  // the stream to write to (null when not open)
    void* chunks = nullptr; // the collected bytes (the module's own record)
};

// Opens sink.  0; -1 when out of memory (sink stays closed).
int gx_sink_open(GxSink* sink);

// Bytes written to the sink so far (after a flush of its stream).
size_t gx_sink_size(GxSink* sink);

// Flushes the sink's stream and writes its bytes, in order, through
// osl_replace_write on r.  0; -1 when a write to the stream failed (memory
// ran out) or osl_replace_write failed.
int gx_sink_write(GxSink* sink, struct OslReplace* r);

// Closes the stream and frees the bytes; a closed sink is ignored.
void gx_sink_close(GxSink* sink);


// The interchange file name of a drawing path: "x" appended to the
// extension (".g" gives ".gx"), or ".gx" appended when the file name has
// no dot.
std::string gx_output_name(const char* path);

// Writes the drawing to gx_output_name(path).  flags: GX_GRAPHICS writes
// the header, the object blocks and the bitmap section; GX_ANIMATION or
// GX_ALL_CONFIG adds the attached animations (antlist blocks), their
// antdef and ctdef lines, the tagdef line and one tagrec line per tag the
// animations name (most recently collected first; a member tag after its
// structure tag), and the script sections of the scripted objects
// (the script layer's export_drawing_scripts, graphics/gupcall.h).  GX_ALL_CONFIG also writes
// the configuration rows of the tags: for every subscript text a tag (for
// a member tag: its structure tag) is met under, the rows of the CTs of
// the loaded tasks whose relation column (ct_ptag) a cross-reference of
// the tag names, and for each of their key fields with a related table
// the rows of that table in domain SHARED holding the key value; their
// ctdef lines go with the definitions and their other fields are
// collected as tags in turn.  After a tag's tagrec line its rows follow as
// a tag block: "TAGBEGIN", one indented ctrec line per row (a related row
// once per export), "TAGEND"; no block for a tag without rows.  File
// layout, in order: "attributes", "page", "npages", "version", "window"
// (when the drawing's view record has a name), "palette" (when the ROOT
// holds a colour table); the definitions; BEGIN, the object blocks (four
// blanks a level), END; "WP_BEGIN n", the quoted groups and "WP_END" when
// <path without extension>.bmp can be read.  A CTOBJ line holds the values
// of its items of the ctdef line's columns (an item of the row GUID column
// is left out), its key items and its domain item.  Numbers are written without
// the locale; reals as the shortest text that reads back the same; table
// and field ids without a #define name as decimal numbers.  The file is
// made in memory and put in place by one atomic replace: a failed export
// leaves an earlier file as it was.  A line width above 100 becomes 1 in
// the object itself.  Messages (information boxes captioned with
// "SPEXPERR", catalogue "anim"): "SPNONAME" (a CTOBJ without table name),
// "SPFINDCT" (its table, or a related table, in no loaded task),
// "SPFINDCTF" (a CTOBJ item, a cross-reference or a key field naming a
// column the table lacks: the CTOBJ is not written), "InvObjType" (an
// attached object whose class has no table, such as RTGSCREEN or DUMMY:
// not written), "SPOPENDB", "SPCDBGO", "SPCDBGET", "SPCDBKEY" (a CT that
// cannot be opened, a row that cannot be found, read or its key loaded),
// "SPTBLRECS" (a related table's rows cannot be loaded), "SPSELREC" (a
// related row without SP record); "SPE_DBERR" captioned with the table's
// name when the cross-reference table or a CT cannot be locked.  A failed
// row step ends the rows of that tag; the export goes on.  While it runs
// anim_export_running is 1.
//   0   written;
//   -1  the type table cannot be loaded (no file is made), the file cannot
//       be written (the earlier one stays), or a message was shown (the
//       file keeps what was written);
//   otherwise the script export's result.
int gx_export(DrawingRecord* drawing, const char* path, int flags);

// Writes the tagdef line: "tagdef " and the stored columns of the tag
// database's object table but TAGSEGMENT and TAGOFFSET, separated by
// commas.  0; -1 on a write error.
int gx_write_tagdef(FILE* file);

// Writes the tagrec line of a tag reference (subscripts are cut off):
// "tagrec " and the quoted values of the tagdef columns.  1 written; 0
// nothing written (the reference does not parse, the tag is not in the tag
// database or its row cannot be read); -1 on a write error.
int gx_write_tagrec(FILE* file, const char* ref);
// ---------------------------------------------------------------------------
// Import (gx_read.cpp, gx_tags.cpp)

struct TableDesc;
struct FieldDesc;
struct KeyFieldDesc;
struct DomainFieldDesc;

// Rebuilds a drawing from an interchange file into drawing, a new empty
// record (its version becomes 0x308).  flags: GxExportFlags; 0x20 or 0x40
// read the animations, the tags and the scripts; 0x40 also the ctdef lines
// and the configuration rows of the tag blocks.  2 reports each created tag
// (host_import_note_tag), 4 each differing definition (host_import_note_type,
// _dim, _length), 8 asks once (host_import_confirm_tags) before the blocks
// of tags found unchanged are read: any answer but 1200 skips only those
// blocks.  While it runs gobj_import_running is 1.  A refused file shows
// one error, the first fault's: "FILE(LINE) CAUSE" (with ": TOKEN" where a
// token is at fault) in the scanner's box (acp_error_at) or, for the
// configuration part, the information box captioned with the text of
// "SPIMPERR" (gx_import_message); LINE counts from 1, as an editor counts
// (the scanner's 0-based counter plus acp_line_origin 1).  Refused: a
// malformed fixed record (fill, border, bounds, origin, rotate, name,
// localname), a value of an animation, CTOBJ, tagrec or ctrec line that is
// not in double quotes, a point list of more than GX_MAX_POINTS points, a
// string not closed on its line, a bitmap section with fewer bytes than it
// announces or a character outside its encoding (the bitmap before stays).
// Returns 0; -1 on failure (the drawing keeps the objects read; the caller
// frees it); after a good read with animations the result of
// the script layer's import_drawing_scripts (graphics/gupcall.h).  The
// import is one change (gx_commit below): every table it writes and the
// bitmap are kept together or not at all.  The tags are written after the
// objects, or before the first CTOBJ line (its row names them), in one
// write of the object table.  After the objects, parent and
// previous links are set over the whole tree.  A bitmap section is written
// to <QVAPP>/<anim_xref_domain lower case>/drw/<base name of path>.bmp
// only (the base name taken over "/" and "\"); no bitmap when that name is
// not a plain file name.  The tag database must be open for tags to be
// read (anim_open_databases); the ctdef tables are looked up in the titled
// tasks (ac_title_tasks) and then anim_task.
int gx_import(DrawingRecord* drawing, const char* path, int flags);

// Imports the script export of a library: tagdef and tagrec lines, then
// the word Scrivane or SCV_BEGIN.  0 (no import_library hook), the hook's
// result, or -1 when the file cannot be read, the header is wrong or the
// tags cannot be written.
int gx_import_scripts(const char* domain, const char* library, const char* path, int flags);

// The host's error box with text and arg as caption ("ERROR" when arg is
// empty or null).
void gx_show_error(const char* text, const char* arg);

// GxImportedTag flags.
enum {
    GX_TAG_STRUCTURE = 0x01,  // structure tag (TAGFLAGS holds "S")
    GX_TAG_MEMBER = 0x02,     // member tag (TAGFLAGS holds "M", not "S")
    GX_TAG_PLACED = 0x04,     // placed right after its structure's record
    GX_TAG_COMPATIBLE = 0x08, // member whose new name exists compatibly: not written
    GX_TAG_UNCHANGED = 0x10,  // existing tag found unchanged: not written
};

// One ctdef line.
struct GxCtDef {
    TableDesc* table = nullptr;          // the CT of the line's identifier
    std::vector<FieldDesc*> columns;     // per data position the CT's column, or null
    std::vector<std::string> names;      // per data position the name the line gives
    FieldDesc* relation = nullptr;       // the position's column of type 14, or null
    std::vector<KeyFieldDesc*> keys;     // the key fields named, in order
    DomainFieldDesc* domain = nullptr;   // the CT's domain key field, or null
};

// One tag of a tagrec line.
struct GxImportedTag {
    std::string name;                 // name read from the file, without dimensions
    char new_name[33] = {};           // new name; empty when the tag keeps its name
    std::vector<std::string> values;  // the file's values, in GxTagImport column order
    int name_length = 0;              // characters of name
    int new_length = 0;               // characters of new_name
    uint32_t flags = 0;               // GX_TAG_*
};

// The tags of one import, made by its tagdef line.
struct GxTagImport {
    TableDesc* table = nullptr;          // the tag database's object table
    std::vector<FieldDesc*> columns;     // per tagdef position its column, or null
    std::vector<GxImportedTag> tags;     // imported tags, newest first
};

// Definition lines, read after their keyword up to the end of the line;
// each passes over its line unless the flags ask for it (tagdef, antdef,
// tagrec with 0x20 or 0x40; ctdef with 0x40).
//   antdef: "ID;" and field identifiers separated by commas (a number, a
//     #define expression, or a column name); 1147 is accepted without
//     entry; 0, -1 when the identifier, the ";" or the table is missing.
//   tagdef: the column names of the object table; a name the table lacks
//     keeps its position with its values dropped.  0; -1 for a second
//     tagdef line or a tag database that is not open.
//   tagrec: one quoted value per tagdef column.  The tag is compared with
//     the tag database (TAGDIMEN, TAGTYPE and TAGDOMAIN differences
//     conflict, a larger TAGSIZE differs); a conflicting tag gets a free
//     name (its name cut to 28 characters and the first number 0000..9999
//     the database lacks; a member tag keeps its member part) passed to
//     host_import_note_detail.  With no number free, the import fails at
//     gx_settle_member_names.  0 (no line is refused).
//   ctdef: "ID;" the data columns, ";" the key fields, ";" the domain key
//     field.  0; -1 (after "SPFINDCTID" or "SPOPENDB") when the CT is in
//     no loaded task or cannot be opened; a bad identifier shows
//     "SPFINDCT" captioned "SPW_NOCTIMPORT" and gives 0.
int gx_read_antdef(int flags);
int gx_read_tagdef(int flags);
int gx_read_tagrec(int flags);
int gx_read_ctdef(int flags);

// Adds an antdef entry to the import under way (newest first).
void gx_add_antdef(TableDesc* table, const std::vector<FieldDesc*>& fields);

// Records an old tag name replaced in the current animation (49 chars).
void gx_note_replaced_name(const char* name);

// After the header: every member tag's record is placed right after its
// structure's record, and each structure with its members gets one new
// number when any of them needs a new name (a member name that exists
// compatibly is not written; the candidate's number grows up to 9999).
// 0; -1 after "SPWRITETAG" (a member without its structure, or no free
// name): nothing has been written.
int gx_settle_member_names(void);

// Writes the imported tags that are new, renamed or differing into the
// object table in one write bracket (each created one reported with flag
// 2).  0; -1 after "SPWRITETAG": the bracket is cancelled, the table as
// before.
int gx_write_imported_tags(int flags);

// Replaces in a field text (at least ACP_TOKEN_SIZE bytes) the first
// imported tag name standing there as a whole name (not inside a longer
// one) by its new name, keeping subscripts and member.  Fields of types 2,
// 3, 7, 8 always, 10, 11, 12 when the text is a tag name.  1 replaced (the
// old name noted with gx_note_replaced_name); 0 not (also when the first
// tag found keeps its name).
int gx_substitute_new_tag_name(FieldDesc* field, char* text);

// Reads one tag block (the TAGBEGIN line current): its ctrec lines into SP
// records, saved with sp_save_all for the tag's new name or its own, then
// freed.  ctrec: "ID;" the data values, ";" the key values, ";" the domain
// value, all quoted; the relation column names the tag element (a
// placeholder with "{" or "?" is kept as it is).  0; -1 for a bad line,
// "SPNOCTDEF" (no ctdef line of the identifier), "SPALLOCREC",
// "SPFINDSPF", "SPSETSPF", or "SPWRITETAG" (the tag was not imported or
// the save failed).
int gx_read_tag_block(const char* tag);

// The tag-block pass (with 0x40, after the objects): from the position p1
// (after the tagdef line) to the object list's block start; a tagrec line
// names the current tag, a TAGBEGIN line is read as its block (or skipped,
// see gx_import's flag 8).  0; -1 at the first failing block.
int gx_read_tag_blocks(long p1, int p1_line);

// A CTOBJ line after its class word: the table name, the identifier, the
// data values, ";" the key values, ";" the domain value, all quoted.  The
// values go into an SP record, the object's items are filled from it and
// its table name set (attributes 2200, 2201); the owner gets the mark
// 0x10000.  0 bound (the caller appends it); -2 dropped (no ctdef line of
// the table: the object is destroyed, the caller skips the line); -1
// failure ("SPUPDERR", "SPMEMERR" or a box of the SP record step; the
// object is destroyed).
int gx_read_ctobj(DrawingRecord* drawing, ObjRecord* owner, ObjRecord* obj);

// Frees the ctdef list and the tag import set.
void gx_free_tag_import(void);

// A message of the import in the host's information box, captioned with
// the text of caption (catalogue "anim"): "FILE(LINE) TEXT", the line as an
// editor counts it.  fault 1: an error that fails the import; only the
// first error of an import is shown (one text per fault) and it counts in
// acp_error_count.  fault 0: a warning, always shown.  Returns -1.
int gx_import_message(const char* caption, const char* text, int fault);

// ---------------------------------------------------------------------------
// Import commit (gx_commit.cpp)
//
// One import changes the application whole or not at all: the tag
// database, the configuration tables, the cross-references, the display
// numbers, the bitmap, the drawing and its script companions.  Every table
// the change writes joins it with a write bracket of its own
// (cdb_begin_write) held open to the end; every file it makes is written
// beside its target (platform/os's atomic replace, not yet renamed).
// gx_commit_end keeps the change (the brackets are committed, then the
// files renamed) or drops it (the brackets cancelled, the temporaries
// removed).  The tables are committed one after another: a failed first
// commit drops everything, but a kill between the first table commit and
// the last rename can leave part of the change (the set commit of
// platform/os, once there, takes this over in gx_commit_end).  gx_import
// makes its own change when none is under way, and joins the caller's
// otherwise (the caller then also saves the drawing and writes the display
// number inside it).

// Starts a change.  0; 1 when one is under way already (nothing started:
// the caller that started it ends it).
int gx_commit_begin(void);

// 1 while a change is under way, else 0.
int gx_commit_active(void);

// Joins an open table to the change (once; its bracket begins now).  0
// (also without a change, when nothing is done); -1 when the table is not
// open or its bracket cannot begin.
int gx_commit_join(TableDesc* table);

// Joins the CT of the animation task named name (opened with sp_open_ct),
// such as "chart" and "pen" that a drawing's save rewrites.  0 (also
// without a change, or when the task has no such CT); -1 when it cannot be
// opened or joined.
int gx_commit_join_task_table(const char* name);

// Writes n bytes for target beside it, put in place by gx_commit_end;
// without a change the file is replaced at once.  0; -1 with errno.
int gx_commit_stage_file(const char* target, const void* data, size_t n);

// Saves the drawing for target: under the temporary name target + "t"
// (".tmp" for a name without extension) with temporary companions, put in
// place with its companions (drw_commit_script_file) by gx_commit_end;
// without a change drw_save on target.  0; -1 (the temporaries removed).
int gx_commit_save_drawing(DrawingRecord* drawing, const char* target);

// Ends the change: keep 1 commits every bracket, then renames the files;
// keep 0 (or a failed first commit) cancels the brackets and removes the
// temporaries.  0; -1 when a commit or a rename failed.  No change: 0.
int gx_commit_end(int keep);
