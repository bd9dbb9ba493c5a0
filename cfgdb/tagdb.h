// tagdb: the tag database of an application.
//
// Every application keeps the definitions of its real-time database tags in
// four configuration tables (CTs), each described by a shipped AC file and
// opened through a TableDesc:
//   - the object table ("object.ac"): one row per tag (name, type, domain,
//     dimensions, description, default, owning task, message length,
//     persistence, change bits, structure flags and the tag's place in a
//     memory segment, which is assigned outside this system);
//   - the type table ("type.ac"): one row per tag type and segment of a
//     domain, with a count of element places freed by deleted or changed
//     tags (SEGDELCNT);
//   - the cross-reference table ("xref.ac"): one row per CT cell that names
//     a tag; its primary index orders rows by XREFNAME, XREFCTNAME,
//     XREFDIMEN, XREFTBLNAM, XREFRECID, the order of the seek keys built
//     here (each part blank-padded to its column's width);
//   - the domain table ("domain.ac"): one row per domain and its parent
//     (empty for the root domain).
// Deleted rows of the object and cross-reference tables hold "@" in their
// name column and carry the data file's delete mark; adding re-uses them
// before the file grows.
//
// This module exchanges rows through two fixed-width records, TagRecord
// (269 bytes) and XrefRecord (153 bytes), made only of NUL-terminated
// character fields; the tag edit work file stores TagRecord blocks byte for
// byte (tagdb_record_bytes / tagdb_record_from_bytes give the exact image).
// Values read from a table lose their trailing blanks and are cut to the
// field size minus one.  Persistence and change bits are stored as the TEXT
// of a key-file entry and spoken here as its NAME: they are translated
// through the KeyValue lists of the object table's FieldDescs on every read
// and write (a value the list does not hold passes unchanged).
//
// The tag database is opened once (tagdb_open) together with the edit lock
// of the application (cfgdb/elock.h) and stays open until tagdb_close.  Its
// state is global and belongs to one thread.  Operations that take a table
// accept null for the table that tagdb_open opened.
//
// Results: 0 success; tag database walks 0, -3 (not found or end) or -1
// (failure; the table's EcmCode tells why: ECM_NOTFND 18 missing, ECM_READF
// 15 a value that cannot be read, else a lock or kit code).
#pragma once

#include <cstddef>
#include <cstdint>

struct TableDesc;
struct FieldDesc;
struct TaskDesc;

// ---------------------------------------------------------------------------
// Records

// TagAttr: attribute selectors of a tag (the derived-field classes of the
// table descriptors use the same values).
enum TagAttr {
    TAG_ATTR_TYPE = 0x0200,    // TAGTYPE
    TAG_ATTR_DESCR = 0x0300,   // TAGDESCR
    TAG_ATTR_DEFAULT = 0x0400, // TAGDEFAULT
    TAG_ATTR_TASK = 0x0500,    // TASKNAME
    TAG_ATTR_DOMAIN = 0x0600,  // TAGDOMAIN
    TAG_ATTR_DIMEN = 0x0700,   // TAGDIMEN
    TAG_ATTR_MSGLEN = 0x0800,  // TAGMSGLEN
    TAG_ATTR_PERWHEN = 0x0900, // TAGPERWHEN
    TAG_ATTR_NAME = 0x0A00,    // TAGNAME
    TAG_ATTR_CHGBITS = 0x0B00, // TAGCHGBITS
    TAG_ATTR_FLAGS = 0x0C00,   // TAGFLAGS
};

// The in-memory image of one object-table row (269 bytes, no padding).
struct TagRecord {
    char name[33];   // TAGNAME, at most 32 characters
    char domain[9];  // TAGDOMAIN
    char type[9];    // TAGTYPE
    char descr[81];  // TAGDESCR
    char def[81];    // TAGDEFAULT
    char task[17];   // TASKNAME
    char dimen[17];  // TAGDIMEN, comma-separated sizes
    char msglen[6];  // TAGMSGLEN, decimal
    char perwhen[7]; // TAGPERWHEN, as the key NAME
    char chgbits[4]; // TAGCHGBITS, as the key NAME
    char flags[5];   // TAGFLAGS: "S" structure, "M" member
};

enum {
    TAGDB_RECORD_SIZE = 269, // bytes of a TagRecord
    TAGDB_XREF_SIZE = 153,   // bytes of an XrefRecord
    TAGDB_NAME_SIZE = 33,    // name buffers
    TAGDB_DIMS_SIZE = 17,    // dimension and subscript buffers
    TAGDB_MAX_DIMS = 16,     // sizes of a dimension list, indices of a subscript text
};

// DomainAttr: attribute selectors of a domain row.
enum DomainAttr {
    DOM_ATTR_NAME = 0x3000,    // DMNNAME
    DOM_ATTR_PARENT = 0x4000,  // DMNPARENT
    DOM_ATTR_INST = 0x5000,    // DMNINST
    DOM_ATTR_PERWHEN = 0x6000, // DMNPERWHEN
    DOM_ATTR_CHGBITS = 0x7000, // DMNCHGBITS
};

// XrefField: selectors of the fields of an XrefRecord.
enum XrefField {
    XREF_NAME = 1,   // XREFNAME
    XREF_DIMEN = 2,  // XREFDIMEN
    XREF_DOMAIN = 3, // XREFDOMAIN
    XREF_TASK = 4,   // XREFTASK
    XREF_CTNAME = 5, // XREFCTNAME
    XREF_TBLNAM = 6, // XREFTBLNAM
    XREF_RECID = 7,  // XREFRECID
    XREF_COLUMN = 8, // XREFCOLUMN
    XREF_SUBRID = 9, // XREFSUBRID
};

// The in-memory image of one cross-reference row (153 bytes, no padding).
struct XrefRecord {
    char name[33];   // XREFNAME: the tag (structure.member for a member)
    char dimen[17];  // XREFDIMEN: the subscript text ("[1][2]"), "" for none
    char domain[9];  // XREFDOMAIN: the domain of the referencing row
    char task[9];    // XREFTASK: the task of the referencing CT
    char ctname[17]; // XREFCTNAME: the referencing CT, upper case
    char tblnam[17]; // XREFTBLNAM: the referencing row's first key value
    char recid[17];  // XREFRECID: the referencing record number, 10 digits
    char column[17]; // XREFCOLUMN: the referencing column
    char subrid[17]; // XREFSUBRID: sub-row identifier (the animation inside the row, or empty)
};

// TagChangeMask: attributes rewritten by tagdb_update_tag (0x010, the
// owning task, cannot be changed).
enum TagChangeMask {
    TAG_CHG_NAME = 0x001,
    TAG_CHG_TYPE = 0x002,
    TAG_CHG_DESCR = 0x004,
    TAG_CHG_DEFAULT = 0x008,
    TAG_CHG_DOMAIN = 0x020,
    TAG_CHG_DIMEN = 0x040,
    TAG_CHG_MSGLEN = 0x080,
    TAG_CHG_PERWHEN = 0x100,
    TAG_CHG_CHGBITS = 0x200,
    TAG_CHG_FLAGS = 0x400,
};

// Open bits of the four tables.
enum {
    TAGDB_OPEN_OBJECT = 1,
    TAGDB_OPEN_TYPE = 2,
    TAGDB_OPEN_XREF = 4,
    TAGDB_OPEN_DOMAIN = 8,
};

// Which table (tagdb_task / tagdb_table).
enum TagdbWhich { TAGDB_OBJECT = 0, TAGDB_TYPE = 1, TAGDB_XREF = 2, TAGDB_DOMAIN = 3 };

// ---------------------------------------------------------------------------
// Tables and records

// Loads, each once per process, "xref.ac", "object.ac", "type.ac",
// "domain.ac" in this order from the ac directory of root (a directory
// list; the installation root) and sets each first TableDesc's role bit.
// Returns 0, or -1 after an "Error" box with the text of "noacxref",
// "noactag", "noactype" or "noacdom".
int tagdb_load_descs(const char* root);
// Frees the loaded descriptions; 0.
int tagdb_free_descs(void);
// The TaskDesc of a table (null until loaded) and its first TableDesc.
TaskDesc* tagdb_task(int which);
TableDesc* tagdb_table(int which);
// The open bits set by tagdb_open.
int tagdb_open_bits(void);

// Completes or undoes the changes of several files (platform/os/osl_set.h)
// that a killed program left in the application directory; the tables of a
// completed change keep their changes (dbf_journal_discard).  0 (also when
// there was none), or -1 after an "Error" box "setrecov" naming the file and
// the cause (a damaged journal is moved aside).
int tagdb_recover_changes(const char* app_dir);

// Opens the tag database of the application directory: first completes or
// undoes the changes of several files left behind (tagdb_recover_changes;
// its failure: -1), compares the major
// release numbers of QVROOT's "qvbuild.id" and the application's
// "qvapp.id" (a missing qvbuild.id counts as -1, a missing qvapp.id as the
// installation's release), opens the four tables (never
// creating them), binds their columns and opens the edit lock.  Returns 0;
// -3 when the release numbers differ (everything is open all the same); -1
// when the descriptions are not loaded, a table is already open, a column
// is missing or the edit lock cannot be opened (an "Error" box with the
// lock's text); the table's EcmCode after an "Error" box "notag" when a
// table cannot be opened.  A failure leaves nothing open.
int tagdb_open(const char* app_dir);
// Closes the edit lock and every table tagdb_open opened, clears the open
// bits and the AC layer's compatibility flag; 0.
int tagdb_close(void);

// Opens any CT for the tag database and its callers, counted.  The four
// tag tables (role bits) are never created.  0, or -1 after
// tagdb_error_box, or after an "Error" box "nomem" for the cache.
int tagdb_open_table(const char* dir, TableDesc* table, int create);
// Cache size = column count, then tagdb_open_table with creation allowed.
int tagdb_open_sized(const char* dir, TableDesc* table);
// Drops one use; the last closes the CT and frees the cache.  0.
int tagdb_close_table(TableDesc* table);
// Positions the table on its first record and reloads its key values.
void tagdb_reset_cache(TableDesc* table);
// Box (kind 0) captioned "dberr": the table's error text, " - ", CT name.
int tagdb_error_box(TableDesc* table);
// Binds every column the tag database uses; 0, or -1 at the first missing
// column (SEGELEMSIZ instead of SEGELEMLEN in compatibility mode).
int tagdb_bind_columns(TableDesc* object, TableDesc* type, TableDesc* xref, TableDesc* domain);
// Loads the catalogue "tagdb" once when its texts are not loaded yet.
void tagdb_load_messages(void);

TagRecord* tagdb_new_tag_record(void);                             // zero-filled, or null
void tagdb_copy_tag_record(TagRecord* dest, const TagRecord* src); // nothing for null
// The field of a selector, or null for an invalid selector.
char* tagdb_attr_ptr(TagRecord* rec, uint32_t selector);
// Copies at most size - 1 characters (terminated when size > 0); -1 for an
// invalid selector.
int tagdb_get_record_attr(const TagRecord* rec, uint32_t selector, char* buf, size_t size);
// Stores the text cut to the field size minus one; -1 invalid selector.
int tagdb_set_record_attr(TagRecord* rec, uint32_t selector, const char* text);
void tagdb_free_record(TagRecord* rec);
// The exact 269-byte image of a record, field by field, and back.
void tagdb_record_bytes(const TagRecord* rec, unsigned char out[TAGDB_RECORD_SIZE]);
void tagdb_record_from_bytes(TagRecord* rec, const unsigned char in[TAGDB_RECORD_SIZE]);

XrefRecord* tagdb_new_xref_record(void);                  // zero-filled, or null
char* tagdb_xref_attr_ptr(XrefRecord* rec, int selector); // null outside 1..9
int tagdb_get_xref_attr(const XrefRecord* rec, int selector, char* buf, size_t size);
void tagdb_free_xref_record(XrefRecord* rec);

// ---------------------------------------------------------------------------
// Tag rows and structure members

// Finds a tag by its name part (subscripts are cut off).  1: found, the
// table stands on its row; 0: no such row (EcmCode 18); -1: the table
// cannot be locked or the seek fails (callers fail).
int tagdb_find_tag(TableDesc* table, const char* name);
// Finds and reads a tag.  0, or -1 (missing: EcmCode 18; unreadable: 15).
int tagdb_read_tag(TableDesc* table, const char* name, TagRecord* rec);
// Fills every attribute from the current row.  0 or -1.
int tagdb_row_to_record(TableDesc* table, TagRecord* rec);
// One attribute of the current row of the open object table: at most size
// characters (buf holds size + 1).  0, -1 invalid selector or no value.
int tagdb_get_row_attr(uint32_t selector, char* buf, size_t size);
// Stores one attribute into the current row of the open object table (for
// name, type, domain and dimensions the segment place is freed first).
// 0, -1 invalid selector or write failure.
int tagdb_set_row_attr(uint32_t selector, const char* text);
// Finds the tag and copies one attribute.  0, or -1 (empty name, lock
// failure, missing, unreadable: EcmCode 15).
int tagdb_get_tag_attr(TableDesc* table, uint32_t selector, const char* name, char* buf,
                       size_t size);
// In a write bracket: finds the tag and stores one attribute.  0, -1.
int tagdb_set_tag_attr(TableDesc* table, uint32_t selector, const char* name, const char* text);
// Adds a tag, or rewrites the row of one that exists (segment columns
// emptied); a new tag re-uses a deleted row.  The result of ending the
// write bracket, or -1 (empty name or type, bracket refused, write error).
int tagdb_add_tag(TableDesc* table, const char* name, const char* type, const char* descr,
                  const char* def, const char* domain, const char* dimen, const char* msglen,
                  const char* chgbits, const char* perwhen, const char* flags, const char* task);
// Rewrites the attributes of rec that the mask (TagChangeMask) selects in
// the row of the tag named old_name (callers holding the old TagRecord pass
// its name field).  Freed segment places are counted under the old values.
// 0, or -1 (missing tag, bracket refused, write failure: nothing written).
int tagdb_update_tag(TableDesc* table, const char* old_name, const TagRecord* rec, uint32_t mask);
// In a write bracket: "@" and the delete mark on the tag's row (members are
// not touched).  0, -1 (empty name, missing).
int tagdb_delete_tag(TableDesc* table, const char* name);
// Deletes the tag of the current row, a structure with all its members;
// the table is left on the row after it.  0, -1.
int tagdb_delete_tag_record(TableDesc* table);
// Copies the record into the value buffers of the table's FieldDescs named
// TAGNAME ... TAGFLAGS (those present) and the name into the first key
// field, the domain into the domain field.  0, -1 for null.
int tagdb_record_to_fields(TableDesc* table, const TagRecord* rec);
// Width of the attribute's object-table column; 1 for an invalid selector.
int tagdb_attr_width(uint32_t selector);
// 1 when a seek of the key in the primary index finds it; 0 for an empty
// key or not found (EcmCode = the seek's code); -1 lock failure.
int tagdb_key_exists(TableDesc* table, const char* key);
int tagdb_is_member_tag(TableDesc* table, const char* name);    // 1 / 0
int tagdb_is_structure_tag(TableDesc* table, const char* name); // 1 / 0
int tagdb_row_is_member(void);    // current row of the open object table
int tagdb_row_is_structure(void); // current row of the open object table
// 1 when member reduced to domain and name equals structure, the member is
// a member tag and the structure a structure tag; else 0.
int tagdb_is_member_of(TableDesc* table, const char* member, const char* structure);
// Member walk of the open object table: 0 and rec filled; -3 no structure,
// no (more) members; -1 missing structure or error.  Survives deleting or
// renaming the member returned.
int tagdb_first_member(const char* structure, TagRecord* rec);
int tagdb_next_member(const char* structure, TagRecord* rec);
// Remembers the row after the current one (0 at the end) and steps back.
// 0, or -1 (remembered number -1).
int tagdb_mark_next(TableDesc* table);
// Goes to the remembered row: 0; -3 when it was 0 (at the last record); -1
// no mark, a -1 mark or the move fails.
int tagdb_goto_marked(TableDesc* table);
// Adds count to SEGDELCNT of the type row (domain, type, segment).  The
// bracket's result, or -1 when no row matches.
int tagdb_add_deleted_count(const char* domain, const char* type, long segment, long count);
// Accounts the places of the current object row (non-empty TAGSEGMENT).
int tagdb_note_deleted_tag(void);

// What the table layer (cdb) asks of the tag database; both do nothing while
// no tag database is open (from a good tagdb_open to tagdb_close).
// cdb_delete, before a row of an object table (TD_ROLE_OBJECT) is marked:
// accounts the deleted tag when table is the object table.
void tagdb_object_row_deleting(TableDesc* table);
// cdb_load_derived_field: one attribute (selector) of the tag named into
// out (size bytes with the terminator): 0, or -1 as tagdb_get_tag_attr.
// 0 with out empty while no tag database is open.
int tagdb_derived_attr(uint32_t selector, const char* tag, char* out, size_t size);

// ---------------------------------------------------------------------------
// Types, domains and dimension texts

// Type walk (SEGTYPE into buf of at least 9 bytes): 0, -3 empty / end, -1.
int tagdb_first_type(TableDesc* table, char* buf);
int tagdb_next_type(TableDesc* table, char* buf);
// Sum of SEGDELCNT over the open type table; -1 when it cannot be locked.
long tagdb_deleted_count(void);
// Domain walk: first 0 or -1 (empty or lock failure); next 0, -3 end, -1.
int tagdb_first_domain(TableDesc* table);
int tagdb_next_domain(TableDesc* table);
// A value of the current domain row (at most size - 1 characters).  0, -1.
int tagdb_get_domain_attr(uint32_t selector, char* buf, size_t size);
// 0 when domain equals ancestor or ancestor is above it; -1 otherwise (also
// for a domain not in the table and for parent cycles).
int tagdb_domain_is_under(const char* domain, const char* ancestor);
// The domain's parent into buf (64 bytes): 1 non-empty, 0 root, -3 the
// domain is not in the table, -1 error.
int tagdb_domain_parent(const char* domain, char* buf);
// The first domain without a parent: 0, -3 none, -1 error.
int tagdb_root_domain(char* buf, size_t size);
int tagdb_domain_exists(const char* domain); // 1 / 0

// Element count of a dimension list: 1 for "" or a list the parser refuses,
// 0 when it parses but the count is not valid (a size of 0).
long tagdb_element_count(const char* dimen);
// 0 and *out = the element count of the sizes, or -1 when not valid.
int tagdb_dim_count(const uint16_t* sizes, int count, long* out);
// Sizes / indices parsed into the array: their number, or -1.
int tagdb_parse_dims(const char* dimen, uint16_t* out, int capacity);
int tagdb_parse_subscripts(const char* subs, uint16_t* out, int capacity);
// Writes highest indices + 1 as "10,4" / indices as "[9][3]" into buf
// (length bytes with the terminator).  0, or -1 when it would not fit (buf
// holds what was written).
int tagdb_format_dims(const uint16_t* highest, int count, char* buf, size_t length);
int tagdb_format_subscripts(const uint16_t* indices, int count, char* buf, size_t length);
// 0 when the counts agree (0..16) and every index is below its size.
int tagdb_check_subscripts(const char* dimen, const char* subs);
// Splits a reference into name (domain, name, member; 33 bytes) and
// subscripts (17 bytes).  0, or -1 (parser refused; tagdb_split_plain).
int tagdb_split_tag_name(const char* ref, char* name, char* dims);
// Split at the first "[".  0, or -1 with name emptied when a part is long.
int tagdb_split_plain(const char* text, char* name, char* dims);
int tagdb_is_plain_tag_name(const char* text); // 0 parses without subscripts
int tagdb_is_tag_name(const char* text);       // 0 parses

// ---------------------------------------------------------------------------
// Cross-references

// In a write bracket: re-uses a deleted row or appends one with the nine
// columns (the sub-row id as given).  The result of
// ending the bracket; -1 empty reference or record id, or bracket refused.
int tagdb_add_xref(TableDesc* table, const char* ref, const char* column, const char* ctname,
                   const char* tblnam, const char* recid, const char* subrid, const char* task,
                   const char* domain);
// In a write bracket: deletes the reference whose key columns equal the
// given values and whose column, sub-row id and domain equal them (trailing
// blanks ignored).  0 deleted.  -1 with EcmCode 18 (ECM_NOTFND) when there
// is none: nothing changed, the call's own bracket is ended and a caller's
// bracket goes on untouched.  -1 with another EcmCode when the table could
// not be read, locked or written: without a caller's bracket the call's
// own is cancelled (the files as before); inside a caller's bracket that
// bracket stays open with the failure in it, and its owner cancels it (or
// decides otherwise).  -1 without a bracket for an empty reference or
// record id or a table not open.
int tagdb_delete_xref(TableDesc* table, const char* ref, const char* column, const char* ctname,
                      const char* tblnam, const char* recid, const char* subrid,
                      const char* domain);
// 1 when a row names the tag (its name part); else 0.
int tagdb_tag_has_xref(TableDesc* table, const char* name);
// 1 when a row has XREFNAME name and XREFCTNAME ctname; for "IMLTAGS" also
// through the members of an array tag (the member's name replaces name,
// a buffer of at least 33 bytes); 0 none; -1 lock failure.
int tagdb_xref_exists(TableDesc* table, char* name, const char* ctname);
// References of a tag in the open cross-reference table, narrowed to one
// CT (ctname, null for every CT) and, with a CT, to one subscript text
// (subs: null for any, "" for references without subscripts).  0 and rec
// filled; -3 none / end (with a CT also when the seek fails); -1 lock
// failure or, without a CT, a failed seek.
int tagdb_first_xref(const char* name, const char* subs, const char* ctname, XrefRecord* rec);
int tagdb_next_xref(const char* name, const char* subs, const char* ctname, XrefRecord* rec);
// Fills rec from the current row and clears the mark; 0, -1.
int tagdb_current_xref(TableDesc* table, XrefRecord* rec);
// Fills rec from the current row of the open cross-reference table; 0, -1.
int tagdb_xref_from_row(XrefRecord* rec);
// In a write bracket: with remember, first remembers the row after the
// current one; then writes all nine columns.  The bracket's result; -1
// bracket refused or the next row cannot be remembered (EcmCode 15).
int tagdb_write_xref(const XrefRecord* rec, int remember);
// Walk of the references of a tag and, for a structure, of its member
// tags: 0 (*member 1 for a member reference), -3 end, -1 error.
int tagdb_first_tag_xref(const char* name, XrefRecord* rec, int* member);
int tagdb_next_tag_xref(const char* name, XrefRecord* rec, int* member);
int tagdb_match_tag_xref(const char* name, int first, XrefRecord* rec, int* member);
// 0 when equal after removing trailing white space from both.
int tagdb_text_cmp(const char* stored, const char* given);
// Keeps the cross-reference of one cell in step with its new value: the
// old value's reference goes (a missing one gets a "nofindtag" box and the
// work goes on), the new value's comes.  0; -1 after the cross-reference
// table's error box when the deletion or the addition failed.
int tagdb_sync_field_xref(TableDesc* table, FieldDesc* field, const char* value, int new_row);
// Adds (add set, record id recid) or deletes the cross-references of every
// tag-holding field of the current row.  A reference missing at the
// deletion gets a "nofindtag" box and the work goes on.  0; -1 after the
// cross-reference table's error box at the first addition or deletion that
// failed otherwise (inside a caller's bracket, the caller cancels it).
int tagdb_sync_row_xrefs(TableDesc* table, int add, const char* recid);
// 0 when the table's TAGNAME field names a tag without references; else a
// "Canceled" box "cantdel" / "notagfld" and -1.
int tagdb_check_tag_deletable(TableDesc* table);
