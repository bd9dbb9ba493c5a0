// dbf: the dBASE IV table kit.
//
// Reads and writes dBASE IV data files (the configuration tables, ".cdb" by
// convention, any extension accepted) and dBASE IV production multiple-index
// files (".mdx": a 544-byte file header, a tag table of at most 47 tags, one
// tag header block per tag and B-tree blocks of the file's block size, 1024
// bytes for files made here).  Character keys are blank-padded and compared
// unsigned byte by byte; numeric keys are dBASE IV's 12-byte BCD form and
// date keys 8-byte little-endian doubles holding the Julian day number, both
// compared by value.  Duplicate keys of a non-unique tag are kept in record
// number order (an equal key finds its place in logarithmic time).  Blocks
// emptied by removals go to the free list of the index file's header and
// are reused before the file grows; no branch block is left without a key.
// A free list in a file made elsewhere is used too, unless it leaves the
// file or loops (it is then dropped and its blocks stay unused).
//
// A data handle (DbfData) owns one record buffer.  A changed buffer is
// written back before every move, flush or close; every written record
// updates the keys of every tag of every index file attached to the handle
// (old key out, new key in); deleted records keep their keys.
//
// Locks are Linux open-file-description locks on token bytes far beyond any
// real data: two handles conflict even inside one process, and locks vanish
// with the process.  Writes made while the caller holds the locks are kept
// in memory and written at dbf_flush or dbf_unlock; a write made without the
// locks takes them for the one operation.  While a handle holds the data
// file lock it also keeps the records it reads in memory (no other handle can
// change them then), and changes to existing records join the appended ones
// in waiting for dbf_flush or dbf_unlock; a handle without the lock reads
// every record from the file.  Appended records that reach a megabyte go to
// the file at once with the header's count; the keys pointing at them stay
// in the cached index blocks until dbf_flush or dbf_unlock, which write
// the records first and then every changed block once (a run of adjacent
// blocks in one write), so that no key ever points at a record not yet in
// the file.  A reader without locks takes a short shared lock per index
// operation, so it never sees an index half written by another handle.
//
// Caches across lock sessions: the records and index blocks a handle cached
// under its locks stay in memory after dbf_unlock and are used again at the
// next lock while the files show what they showed at the unlock; the index
// blocks a reader without locks read stay for its next operation the same
// way (checked under its shared lock).  Header
// bytes 16-19 of the data file (part of the bytes 16-27 dBASE IV reserves
// for multi-user use) hold a change counter (u32, little-endian) that every
// lock session changing the table or its index files bumps before its
// first change; the next lock compares it, and the files' sizes and
// modification times (ns) too, which catches writers that do not know the
// counter.  On a file system that keeps whole seconds only, a file changed
// less than two seconds before the unlock is read again at the next lock.
// A program that ignores the kit's locks can go unseen when it writes
// within the same clock tick as the kit's last write on a system that
// gives both the same time (Linux gives a write after a query of the time
// a time of its own), as it can during a lock session.  Other dBASE readers
// ignore bytes 16-27; the kit writes nothing else there.
//
// Errors: every failing entry point stores its code as the kit context's
// error code (dbf_kit_error) and, unless the switch for that class of error
// is off, reports it through the error hook with the code and up to three
// texts (the file name and the cause).  Null handles and bad parameters go
// to the severe-error hook instead.  Codes are the DBF_E_* values below.
//
// Limits (dBASE IV's own, except that C fields may be 255 wide as the SQL
// catalogue's are): 255 fields per table, 10-character field and tag
// names, C fields 1..255 wide, record length at most 65535, at most 47 tags
// per index file, character keys at most 100 bytes, key expressions at most
// 220 characters.  Callers building expressions from column lists (the SQL
// engine) can exceed the last two: dbf_index_create then fails with
// DBF_E_KEYSIZE or DBF_E_OVERFLOW.
//
// Memo fields (type M) are kept as their 10-character block-number text; the
// kit reads and writes no memo file.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Result codes ----------------------------------------------------------

enum {
    DBF_OK = 0,        // success; also "found" for a seek
    DBF_R_AFTER = 2,   // seek: positioned on the next greater key
    DBF_R_EOF = 3,     // moved past the end / seek beyond the last key
    DBF_R_BOF = 4,     // moved before the first record
    DBF_R_LOCKED = 50, // a lock attempt without waiting found the lock taken
};

// Error codes (negative).  Every one has a message key of the same name with
// "DBF_E_" replaced by "E4" in the kit's message catalogue.
enum {
    DBF_E_CLOSE = -10,
    DBF_E_CREATE = -20,
    DBF_E_LEN = -30,
    DBF_E_LEN_SET = -40,
    DBF_E_LOCK = -50,
    DBF_E_OPEN = -60,
    DBF_E_READ = -70,
    DBF_E_REMOVE = -80,
    DBF_E_RENAME = -90,
    DBF_E_SEEK = -100,
    DBF_E_UNLOCK = -110,
    DBF_E_WRITE = -120,
    DBF_E_DATA = -200,       // not a dBASE data file
    DBF_E_FIELD_NAME = -210, // unknown or bad field name
    DBF_E_FIELD_TYPE = -220, // bad field type or width
    DBF_E_RECORD_LEN = -230, // record length does not match the fields
    DBF_E_ENTRY = -300,      // a tag entry is missing or points nowhere
    DBF_E_INDEX = -310,      // not a valid index file
    DBF_E_TAG_NAME = -330,   // unknown tag name
    DBF_E_UNIQUE = -340,     // duplicate key in a unique tag
    DBF_E_KEYSIZE = -350,    // key too long
    DBF_E_COMMA_EXPECTED = -400,
    DBF_E_COMPLETE = -410,  // expression incomplete
    DBF_E_DATA_NAME = -420, // not returned by this kit (unknown names give -490)
    DBF_E_NUM_PARMS = -430,
    DBF_E_OVERFLOW = -440, // expression too long
    DBF_E_RIGHT_MISSING = -450,
    DBF_E_TYPE_SUB = -460, // wrong argument type
    DBF_E_UNREC_FUNCTION = -470,
    DBF_E_UNREC_OPERATOR = -480,
    DBF_E_UNREC_VALUE = -490, // unknown field name or bad value in an expression
    DBF_E_UNTERMINATED = -500,
    DBF_E_INFO = -910,
    DBF_E_MEMORY = -920,
    DBF_E_PARM = -930,
    DBF_E_RESULT = -950,
};

// ---- Kit context -----------------------------------------------------------

// Switches of the kit context (dbf_kit_set).
enum DbfSwitch {
    DBF_SW_UNIQUE_ERROR,   // 1 (default): a duplicate key in a unique tag read from a file fails
                           // the write with DBF_E_UNIQUE; 0: the duplicate key is left out
    DBF_SW_AUTO_OPEN,      // 1: dbf_open also opens the production index; 0 (default) it does not
    DBF_SW_CREATE_REPLACE, // 1 (default): create replaces an existing file; 0: fails with -20
    DBF_SW_LOCK_WAIT,      // 1 (default): lock attempts wait; 0: try once (DBF_R_LOCKED)
    DBF_SW_AUTO_FLUSH,     // 1: every flush is committed to disk (fsync); 0 (default)
    DBF_SW_REPORT_FIELD,   // report unknown field names (default 1)
    DBF_SW_REPORT_OPEN,    // report files that cannot be opened (default 1)
    DBF_SW_REPORT_READ,    // report reads past the end and bad record numbers (default 1)
    DBF_SW_REPORT_TAG,     // report unknown tag names (default 1)
    DBF_SW_REPORT_ENTRY,   // report missing tag entries met while moving (default 1)
    DBF_SW_DURABLE,        // 1 full durability: journals and commits are synced to disk; 0 speed:
                           // nothing is synced (default: the Durability setting, see below)
    DBF_SW_COUNT
};

// Hook receiving every reported error: code and up to three texts (null when
// absent).  The default hook prints one line to the standard error stream.
typedef void (*DbfErrorHook)(int code, const char* text1, const char* text2, const char* text3);

// The default of DBF_SW_DURABLE: the key "Durability" of section "Tables" of
// the settings file "tables.ini" (platform/os settings store): "speed" gives
// 0, anything else (also no setting) 1, "full".
int dbf_durability_setting(void);
// The bound of a handle's record cache in bytes: the key "RecordCache" of
// section "Tables" of "tables.ini", in KiB (at least 64; default 65536, also
// for no setting or one that is not a number).  Read once, at the first
// dbf_kit_init of the process's kit context.
size_t dbf_record_cache_setting(void);
// Starts the process's kit context on the first call (switches at their
// defaults) and counts users.  Returns the number of users.
int dbf_kit_init(void);
// Drops one user; the last one resets the switches, hooks and error code.
void dbf_kit_release(void);
// Sets a switch (value -1 only reads it).  Returns the previous value, or -1
// with a severe error for an unknown switch.
int dbf_kit_set(DbfSwitch sw, int value);
// The context's error code (0 when none since the last reset).
int dbf_kit_error(void);
// Stores code as the context's error code and drops the kept cause;
// returns the previous code.
int dbf_kit_set_error(int code);
// The cause text (the system's error text, "short header", ...) of the last
// error whose switch kept it from the error hook; "" when the last error
// was reported through the hook, or after dbf_kit_set_error.
const char* dbf_kit_error_cause(void);
// Installs the error hook and the severe-error hook (null restores the
// default).  Returns nothing.
void dbf_kit_set_hooks(DbfErrorHook error_hook, DbfErrorHook severe_hook);

// ---- Data files ------------------------------------------------------------

struct DbfData;
struct DbfIndex;
struct DbfTag;
struct DbfExpr;
struct DbfValue;

// One field of a table to create.
struct DbfFieldDef {
    const char* name; // 1..10 characters: letters, digits, '_' (upper-cased when stored)
    char type;        // 'C', 'N', 'F', 'D', 'L' (D is always 8 wide, L 1)
    int width;        // C 1..255, N and F 1..20
    int decimals;     // N and F: 0..width-2 (0 when width < 3)
};

// Opens a data file for reading and writing (first playing back a journal
// left behind by a killed writer, see dbf_journal_begin).  Returns the
// handle positioned on the first record (or at the end of an empty file),
// or null with the error code: DBF_E_OPEN (missing or no access),
// DBF_E_WRITE or DBF_E_LOCK (a journal left behind cannot be played back), DBF_E_READ (short
// header, or cut inside its records: the header counts more whole records than the file
// holds; the end-of-file mark is not needed), DBF_E_DATA (not a data file), DBF_E_FIELD_TYPE, DBF_E_RECORD_LEN, DBF_E_MEMORY.  With
// DBF_SW_AUTO_OPEN on, a production index named like the file with ".mdx" is opened too when the
// header says it exists.
DbfData* dbf_open(const char* path);
// Creates a data file (replacing one that exists, DBF_SW_CREATE_REPLACE) with
// the fields and no records, and opens it.  Returns the handle or null with
// DBF_E_CREATE (cannot write or exists), DBF_E_FIELD_NAME, DBF_E_FIELD_TYPE,
// DBF_E_RECORD_LEN, DBF_E_MEMORY.  The file is built under a temporary name
// and renamed into place.
DbfData* dbf_create(const char* path, const DbfFieldDef* fields, int count);
// Writes a changed record buffer, flushes, unlocks and closes the data file
// with its index files.  Returns 0, or the first error (the handle is freed
// in every case; null is a severe error returning DBF_E_PARM).
int dbf_close(DbfData* d);
// The path given at open or create.
const char* dbf_path(const DbfData* d);

// Fields are numbered from 1.
int dbf_field_count(const DbfData* d);
// The number of the field of that name (compared case-insensitively over the
// first 10 characters); 0 with DBF_E_FIELD_NAME when there is none.
int dbf_field_number(DbfData* d, const char* name);
const char* dbf_field_name(const DbfData* d, int field); // "" for a bad number
char dbf_field_type(const DbfData* d, int field);        // 0 for a bad number
int dbf_field_width(const DbfData* d, int field);        // 0 for a bad number
int dbf_field_decimals(const DbfData* d, int field);     // 0 for a bad number

// The field's stored text (at most 256 characters, blanks kept) in a buffer
// of the handle that stays valid until the next call; "" for a bad number.
const char* dbf_field_text(DbfData* d, int field);
// The field's content as a number (strtod of the text; 0 for blanks).  For L
// fields 1 when true (T, t, Y, y), else 0.
double dbf_field_double(DbfData* d, int field);
// The same number read from a record's stored bytes (a record as
// dbf_skip_until's test receives it) instead of the buffer.
double dbf_record_double(const DbfData* d, const char* record, int field);
// Assigns text: cut to the width or padded with blanks (C, D, L, M: left
// aligned; N and F: the text is read as a number and stored as by
// dbf_field_assign_double, a text that is no number stores blanks).
// Returns 0 or DBF_E_PARM.  Marks the buffer changed.
int dbf_field_assign(DbfData* d, int field, const char* text);
// Assigns a number.  N and F: right aligned with the field's decimals,
// asterisks when it does not fit.  C fields receive the text form of numbers:
// an integer in decimal ("%ld"), a double with "%.*g" at most 15 significant
// digits, both left aligned and blank-padded (asterisks when too wide).  L
// fields "T" for non-zero, else "F"; D fields refuse (DBF_E_TYPE_SUB).
int dbf_field_assign_long(DbfData* d, int field, long value);
int dbf_field_assign_double(DbfData* d, int field, double value);

// The current record number: 1..count, count + 1 at the end of the file, 0
// when the file is empty and nothing was appended.
int32_t dbf_recno(const DbfData* d);
// The number of records; re-read from the header unless this handle holds
// the data file lock (which re-reads it when taken).
int32_t dbf_reccount(DbfData* d);
// 1 when the last move ran past the end (or the file is empty), else 0.
int dbf_eof(const DbfData* d);
int dbf_bof(const DbfData* d);

// Moves to a record number (record order, whatever tag is selected).
// Returns 0, DBF_E_READ for a number outside 1..count (reported with
// DBF_SW_REPORT_READ), or a write-back error.
int dbf_go(DbfData* d, int32_t recno);
// Top and bottom of the selected order (tag or record order).  Return 0, or
// DBF_R_EOF on an empty table/tag, or an error.
int dbf_top(DbfData* d);
int dbf_bottom(DbfData* d);
// Moves n records in the selected order.  Returns 0, DBF_R_EOF past the end
// (positioned at count + 1, blank buffer), DBF_R_BOF before the first
// (positioned on the first), or an error (DBF_E_ENTRY when the index leads to
// a record that does not exist).
int dbf_skip(DbfData* d, long n);
// A test of a record by its stored bytes (the delete flag at byte 0, the
// fields at their offsets): non-zero accepts it.
typedef int (*DbfRecordTest)(const char* record, void* context);
// Moves forward as repeated dbf_skip(d, 1) would until a move lands on a
// record the test accepts: returns the result of the last move (0 on the
// accepted record, loaded; DBF_R_EOF at the end; or the error of a move
// that failed, the handle then standing on the record before it as that
// move left it).  *moves (may be null) receives the number of records moved
// onto, the accepted one counted: 0 when the first move ended at the end or
// failed.  In record order on a handle that holds the data file lock the
// records passed over are tested in the record cache without being loaded
// into the buffer; the test then sees bytes that stay valid only until it
// returns, and must not move, read or change records of the handle (reading
// the bytes with dbf_record_double is fine).
int dbf_skip_until(DbfData* d, DbfRecordTest test, void* context, int32_t* moves);

// Starts an append: writes back a changed buffer of the current record and
// keeps the buffer's contents as the start of the new record (blank it for an
// empty one).  Returns 0 or the write-back error.
int dbf_append_start(DbfData* d);
// Appends the current record buffer as a new record and positions on it.
// The buffer's changed flag is not a change of the current record: call
// dbf_append_start first when the buffer may hold one.
// Returns 0, DBF_E_UNIQUE (nothing written), a lock or write error.
int dbf_append(DbfData* d);
// Blanks the buffer and appends it.
int dbf_append_blank(DbfData* d);
// Fills the buffer with blanks (not deleted) and marks it changed.
void dbf_blank(DbfData* d);
// Delete mark of the buffer: set, clear, test (1 deleted).
void dbf_delete(DbfData* d);
void dbf_recall(DbfData* d);
int dbf_deleted(const DbfData* d);
// Writes the buffer at record recno (0: the current record) and updates all
// keys.  Returns 0, DBF_E_UNIQUE (nothing written), DBF_E_READ for a bad
// number, lock or write errors.
int dbf_write(DbfData* d, int32_t recno);
// Sets the buffer's changed flag (0 clears it so that nothing is written
// back); value -1 only reads it.  Returns the previous flag.
int dbf_changed(DbfData* d, int value);
// Removes the current record's keys (as stored) from every tag of every
// attached index.  Returns 0 or an error.
int dbf_remove_keys(DbfData* d);
// Writes back the buffer, all buffered records, the header and every dirty
// index block (records before blocks).  Returns 0 or DBF_E_WRITE.
int dbf_flush(DbfData* d);
// Writes the header's date and record count now.  Returns 0 or DBF_E_WRITE.
int dbf_rewrite_header(DbfData* d);

// The ring position of a table that keeps a bounded number of records (the
// record written last), stored in the data file's header (bytes 20..23 of
// the area other dBASE programs leave reserved: the position plus 1, 0
// when none is stored).  dbf_set_ring_position writes it at once, through
// the handle's journal when one is active (so it rolls back and commits
// with the statement that wrote the record); the handle should hold the
// file's lock.  Returns 0, DBF_E_WRITE, DBF_E_PARM (null, position < 0).
// dbf_ring_position returns the stored position, 0 when none is stored, -1
// when the header cannot be read.
int dbf_set_ring_position(DbfData* d, int32_t position);
int32_t dbf_ring_position(DbfData* d);
// Removes deleted records, renumbers the rest, truncates the file and
// rebuilds every tag.  Outside a journal it runs inside one of its own
// (dbf_journal_begin .. commit): a failure or a kill leaves the table as it
// was.  Positions on the top.  Returns 0 or an error.
int dbf_pack(DbfData* d);

// Header bytes.  Dates in the headers the kit writes (bytes 1-3 of a data
// file, the creation and update dates of an index file) hold the year less
// 1900, the month and the day, as dBASE IV writes them.  A data file the kit
// creates gets the language driver (byte 29) of the installation's code page
// (QVCODEPAGE, 1252 when unset); files made elsewhere keep theirs:
//   code page   1252  437   850   932   936   949   950   any other
//   byte        0x03  0x01  0x02  0x7B  0x7A  0x79  0x78  0x00 (none)
//
// The language driver byte for a code page (0 for one not in the table).
int dbf_language_driver(int codepage);
// The file's language driver byte (0..255), or DBF_E_READ.
int dbf_language_byte(DbfData* d);
// The date of the last update in the header as CCYYMMDD (out9: 9 bytes).  A
// year byte below 80 reads as 2000 + byte (files written by earlier versions
// of the kit held the year less 2000), any other as 1900 + byte.  Returns 0
// or DBF_E_READ.
int dbf_last_update(DbfData* d, char* out9);

// Locks: the whole data file; every attached index file; both.  Return 0,
// DBF_R_LOCKED (DBF_SW_LOCK_WAIT off and the lock is taken), DBF_E_LOCK.
// Locks are not nested: taking a held lock again succeeds at once.
int dbf_lock_file(DbfData* d);
int dbf_lock_index(DbfData* d);
int dbf_lock_all(DbfData* d);
// Flushes, then releases every lock of the handle.  Returns 0 or an error.
int dbf_unlock(DbfData* d);

// Rollback journal of a handle: dbf_journal_rollback puts the data file and
// every attached index file back to their exact bytes and lengths at
// dbf_journal_begin, whatever the kit wrote in between (records written back
// when the record cache fills, appends, index blocks split or freed, pack,
// reindex).  While the journal is active, before the kit first changes any
// 512-byte block of a file within the file's length at the start (or cuts
// it off, or grows the file), it appends the block's original bytes (and
// the file's length at the start) to the table's journal file (what was
// appended since the last change goes to the file in one write, right
// before the next change, or once it reaches 1 MiB) and, with full
// durability (DBF_SW_DURABLE), syncs the journal before the file changes;
// a flush journals all its blocks first and syncs once, and so does a
// record page written back from a full record cache (with every other
// changed page).  Each block is journaled once per journal.  The journal covers this handle's
// writes only: it is meant for a handle that holds its locks (dbf_lock_all),
// since a rollback also overwrites what other handles wrote meanwhile.  An
// index file opened inside the journal joins it from its state at the open;
// one closed inside it leaves it, keeping its changes.  dbf_index_create,
// which replaces a file by renaming a new one into place, fails with
// DBF_E_CREATE on a handle with an active journal.
//
// The journal file is the data file's path with ".jnl" appended (beside it,
// "items.cdb.jnl"), made at the first journaled change and removed at the
// commit or the rollback.  With DBF_SW_DURABLE 0 a committed journal file
// stays instead, its header cleared (it then holds no journal), and the
// handle's next bracket writes over it rather than making a new file; it is
// removed with the handle (dbf_close), and one a killed handle leaves, or
// that lies in the way of another handle's journal, is removed as any
// journal without a sound header.  While a journal is in the file, its
// owner holds an exclusive lock on a token byte of the data file
// (0x40000002).  A handle that opens
// the data file, locks it (dbf_lock_file) or begins a journal and finds a
// journal file whose token is free (its owner was killed, or its rollback
// failed) takes the data file's lock, writes the journaled bytes back,
// restores the lengths, syncs the files and removes the journal; a journal
// it cannot play back fails the open or lock with DBF_E_WRITE (and stays).
//
// Layout (every number little-endian, written field by field):
//   header, 24 bytes: magic "QVDBJNL" 0x1A (8 bytes); u32 version (1); u32
//     salt (random per journal); u32 block size (512); u32 CRC-32 of bytes
//     0..19.  A journal without a sound header saw no change (it is removed).
//   then records: u32 kind; u32 payload length n; n payload bytes; u32
//     CRC-32 of the salt (4 bytes), kind, length and payload.  Reading stops
//     at the first record that is cut off or fails its checksum (a torn
//     tail: its blocks were never changed).
//   kind 1, a file: u16 file number (the data file 0); u16 name length; u32
//     length at the start, low half; u32 high half; the name (its base name
//     when beside the data file, else its absolute path).  Only the data
//     file (number 0) and index files (".mdx") in the data file's directory
//     are played back.  A journal that names any other file (a name with
//     a directory part or elsewhere, a file that is no index file, a
//     symbolic link, the data file or one file under two numbers or names),
//     saved bytes outside a file's length at the start, or a length at the
//     start beyond both the file's size and its saved bytes, is damaged: it
//     is judged whole before anything is written back, is not played, and
//     is kept aside as "<journal>.damaged"; the open or lock that found it
//     fails once with DBF_E_WRITE naming it (the next one opens the table
//     as its files are).  A recovery waits at most 5 seconds for the
//     update lock of an index file; then it fails with DBF_E_WRITE naming
//     the file and the lock's holder (its process id where the system
//     tells it).
//   kind 2, original bytes: u16 file number; u16 0; u32 offset, low half;
//     u32 high half; the bytes (at most 64 KiB, a run of whole blocks but
//     the last, which may end at the file's length).
//
// Durability: with DBF_SW_DURABLE 1 ("full") a committed journal's changes
// are on disk (data and index files synced) before the journal goes, and a
// bracket interrupted by a kill, a crash of the system or a power failure
// is rolled back as a whole.  With 0 ("speed") nothing is synced: a failed
// statement or bracket and a killed process still roll back whole, a crash
// of the system or a power failure may lose or tear recent changes.
//
// Begins a journal: writes back the buffer and every buffered record, header
// and index block first, so that the start is the files' contents then;
// plays back a journal left behind first.  Returns 0, a flush error,
// DBF_E_LOCK (the token), DBF_E_WRITE (a journal left behind cannot be
// played back), DBF_E_READ (the file's size cannot be taken), or
// DBF_E_PARM (severe) when a journal is already active.
int dbf_journal_begin(DbfData* d);
// Ends the journal keeping every change: writes everything buffered, syncs
// the files the bracket wrote (full durability) and removes the journal
// file (without durability: clears its header and keeps it for the next
// bracket, see above; a failure to clear it fails the commit).  Returns 0
// (also when no journal is active), or DBF_E_WRITE when a write or sync of
// the files or the journal fails: then the journal is rolled back first
// (dbf_journal_rollback), so a failed commit keeps nothing.  A journal file
// that cannot be removed gets its header overwritten, so that it is never
// played back.  (As with the most common rollback journals, a power failure
// right after a commit, before the removal reached the disk, may still roll
// that bracket back: never anything half.)
int dbf_journal_commit(DbfData* d);
// Ends the journal discarding every change since dbf_journal_begin: forgets
// the buffer's change, buffered records and cached index blocks without
// writing them, writes the saved bytes back, restores the files' lengths and
// re-reads the record count, the index headers and the current record (at
// the end when that record no longer exists).  Locks and the selected tag
// stay.  Returns 0 (also when no journal is active) or DBF_E_WRITE when a
// file cannot be written back: the journal ends for this handle all the
// same, and its file stays for the next open or lock to play back.
int dbf_journal_rollback(DbfData* d);
// Prepares the commit of a journal that belongs to a change of several
// files (platform/os/osl_set.h): writes everything buffered and syncs the
// files (full durability) while the journal stays, so that the files hold
// the bracket's changes before the set's intent journal is written.  A
// later dbf_journal_commit with nothing changed since then only removes the
// journal, and never rolls back: when the removal fails it returns
// DBF_E_WRITE, keeps the changes, and the set's recovery drops the journal
// (dbf_journal_discard).  Returns 0 (also when no journal is active), or
// DBF_E_WRITE when a write or sync fails: the journal is then rolled back
// as by a failed commit.
int dbf_journal_prepare(DbfData* d);
// Drops the journal file of the data file data_path, keeping the files as
// they are (their changes belong to a completed set change): used by the
// recovery of a set change only.  Returns 0 (also when there is no
// journal), DBF_E_OPEN (the data file cannot be opened), DBF_E_LOCK (the
// journal's owner is alive), DBF_E_WRITE (the journal stays).
int dbf_journal_discard(const char* data_path);

// ---- Index files -----------------------------------------------------------

// One tag of an index file to create.
struct DbfTagDef {
    const char* name;   // 1..10 characters (upper-cased when stored)
    const char* expr;   // key expression (see Expressions)
    const char* filter; // must be null or "" (filters are not supported)
    int unique;         // 0 not unique; DBF_E_UNIQUE duplicates fail; 1 duplicates left out
    int descending;     // must be 0
};

// Opens an index file and attaches it to the data file.  Returns the handle
// or null with DBF_E_OPEN, DBF_E_READ, DBF_E_INDEX (not a valid index file,
// or a key expression that does not fit the data file), expression errors,
// DBF_E_MEMORY.  Selects nothing.
DbfIndex* dbf_index_open(DbfData* d, const char* path);
// Creates an index file with all its tags (replacing one that exists), fills
// it from the data file and attaches it.  When the file is named like the
// data file, the data file's header is marked as having a production index.
// Returns the handle or null with DBF_E_CREATE, DBF_E_TAG_NAME (bad or
// duplicate name), DBF_E_KEYSIZE, DBF_E_OVERFLOW, expression errors,
// DBF_E_UNIQUE (a unique tag with DBF_E_UNIQUE mode meets duplicates: no
// file is left), DBF_E_PARM.  Fails with DBF_E_CREATE while a journal is
// active on d (see dbf_journal_begin).
DbfIndex* dbf_index_create(DbfData* d, const char* path, const DbfTagDef* tags, int count);
// Flushes and closes one index file (detaching it).  Returns 0 or an error.
int dbf_index_close(DbfIndex* ix);
// Rebuilds every tag of the index file from the data file.  Returns 0,
// DBF_E_UNIQUE (the file is left as it was), a lock or write error.
int dbf_index_reindex(DbfIndex* ix);
// Rebuilds every attached index file.
int dbf_reindex(DbfData* d);
int dbf_index_tag_count(const DbfIndex* ix);
DbfTag* dbf_index_tag(const DbfIndex* ix, int n); // 0-based; null when out of range
const char* dbf_index_path(const DbfIndex* ix);

// The tag of that name in any attached index file (case-insensitive);
// null with DBF_E_TAG_NAME (reported with DBF_SW_REPORT_TAG).
DbfTag* dbf_tag(DbfData* d, const char* name);
// The first tag of the first attached index file, or null.
DbfTag* dbf_tag_default(DbfData* d);
// Selects the order for top, bottom, skip and seek; null selects record
// order.  Keeps the current record.
void dbf_tag_select(DbfData* d, DbfTag* tag);
DbfTag* dbf_tag_selected(const DbfData* d);
const char* dbf_tag_name(const DbfTag* t);
const char* dbf_tag_expr(const DbfTag* t);
// Key type: 'C' character, 'N' numeric (BCD), 'D' date (Julian double).
char dbf_tag_key_type(const DbfTag* t);
int dbf_tag_key_len(const DbfTag* t);
int dbf_tag_unique(const DbfTag* t); // 0, DBF_E_UNIQUE or 1
// 1 when the tag's key expression reads the field (numbered from 1), else 0
// (also for a null tag): a write that changes no such field leaves the
// record's key in that tag, and a cursor on it, where they were.
int dbf_tag_uses_field(const DbfTag* t, int field);
// Evaluates the tag's key on the current buffer into key (at least
// dbf_tag_key_len bytes, stored form).  Returns the key length or an error.
int dbf_tag_key(DbfTag* t, unsigned char* key);
// The key of the tag on the current buffer, decoded: the value dbf_key_value
// gives for dbf_tag_key's key (a numeric key of one N or F field holding a
// whole number is taken from the field without the round trip through its
// stored form, which gives that same number; its text is then "" and the
// bytes after the terminator stay as they were).  Returns 0 or an error.
int dbf_tag_key_value(DbfTag* t, DbfValue* out);
// Decodes a key in its stored form (len bytes) of a tag of key type type:
// 'C' the text (cut to 255 bytes, terminated), 'N' the number of the BCD
// key, 'D' the Julian day of the date key (0 for a blank date) with its
// CCYYMMDD text.  Returns 0, or DBF_E_PARM (severe) for a null pointer, an
// unknown type or a numeric or date key shorter than its 12 or 8 bytes.
int dbf_key_value(char type, const unsigned char* key, int len, DbfValue* out);

// Seeks in the selected tag.  Text: a character tag compares over the text's
// length (a shorter text finds the first key beginning with it); numeric and
// date tags read the text as a number or a CCYYMMDD date.  Returns 0 found
// (positioned), DBF_R_AFTER (positioned on the next greater key), DBF_R_EOF
// (nothing greater: at the end), DBF_E_TAG_NAME when no tag is selected, or
// an error.
int dbf_seek(DbfData* d, const char* text);
// The same with an explicit length (keys holding any bytes).
int dbf_seek_n(DbfData* d, const char* key, int len);
// Seeks a number in a numeric or date tag (a date as its Julian day).
int dbf_seek_double(DbfData* d, double value);

// ---- Expressions -----------------------------------------------------------
//
// The subset: field names; single- or double-quoted literals; numbers; "+"
// (concatenation of texts, addition of numbers); DTOS(date); STR(number
// [,width[,decimals]]); IIF(logical, a, b); UPPER(text).  Anything else fails:
// DBF_E_UNREC_FUNCTION, DBF_E_UNREC_OPERATOR, DBF_E_UNREC_VALUE, ...

// A value of an expression.
struct DbfValue {
    char type;      // 'C' text, 'N' number, 'D' date (text CCYYMMDD), 'L' logical
    int len;        // C and D: length of text
    double num;     // N: the number; D: the Julian day (0 for a blank date)
    int log;        // L: 1 true, 0 false
    char text[256]; // C and D: the text, terminated after len
};

// Compiles an expression over the fields of d.  Returns it, or null with an
// expression error (reported).  Texts longer than 220 characters:
// DBF_E_OVERFLOW.
DbfExpr* dbf_expr_parse(DbfData* d, const char* text);
// Evaluates on the current buffer.  Returns 0 or an error.
int dbf_expr_eval(DbfExpr* e, DbfValue* out);
// Evaluates a logical expression: 1 or 0; -1 with DBF_E_RESULT reported when
// the result is not logical.
int dbf_expr_true(DbfExpr* e);
// The result type ('C', 'N', 'D', 'L') and, for C, its fixed length.
char dbf_expr_type(const DbfExpr* e);
int dbf_expr_len(const DbfExpr* e);
void dbf_expr_free(DbfExpr* e); // null allowed

// ---- Helpers ---------------------------------------------------------------

// Julian day number of a CCYYMMDD text (0 for blanks, -1 invalid) and back
// (a buffer of 9 bytes; blanks for 0).
double dbf_date_to_julian(const char* ccyymmdd);
void dbf_julian_to_date(double julian, char* out9);
// dBASE IV 12-byte BCD key of a number, and back.
void dbf_bcd_from_double(double value, unsigned char* out12);
double dbf_bcd_to_double(const unsigned char* bcd12);
