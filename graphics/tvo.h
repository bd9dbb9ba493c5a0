// tvo: template-variable lists (class TVO, type 22).
//
// An object made a template holds references to template variables in the
// texts of its animations; each variable has a name, a value that replaces
// the reference and a descriptive text.  The variables are kept by a TVO
// object attached to the object, as entries of a ring: a circular doubly
// linked list through a head entry (flag 0x10, no content) that points to
// itself when the ring is empty.  After a load, the TVO of a top-level
// object holds in its ring the entries of every TVO below it (those TVOs are
// flagged merged and their rings are empty); every entry keeps the instance
// key of the TVO that owns it, so each TVO still stores only its own.
//
// This module gives the ring operations, the gathering, the class procedure
// of TVO (create, destroy, stored form, copy, attributes), the export into
// the drawing text interchange form and the quoting used there.
//
// Stored form (class data in a drawing file): with files of minor version
// above 2 each piece is preceded by an i32 holding its length (90, 130): the
// 90-byte data (name char[16], text char[64], i16 flags, i32 owned count,
// i32 ring size), then as many 130-byte entries (name char[32], value
// char[64], text char[32], u16 flags) as the owned count says.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "graphics/gobj.h"

// Entry flags.
enum TvoEntryFlags : uint16_t {
    TVO_E_MERGED = 0x1,  // merged copy
    TVO_E_PENDING = 0x8, // kept by the template dialog
    TVO_E_HEAD = 0x10,   // ring head (no content)
};

// TVO flags.
enum { TVO_F_MERGED = 0x1 }; // its entries are held by another TVO's ring

// Sizes of the stored pieces.
enum { TVO_DATA_STORED = 90, TVO_ENTRY_STORED = 130 };

// One template variable (one heap block).
struct TvoEntry {
    char name[32];  // variable name
    char value[64]; // value replacing the reference
    char text[32];  // descriptive text
    uint16_t flags; // TvoEntryFlags
    TvoEntry* next; // next in the ring
    TvoEntry* prev; // previous in the ring
    int32_t owner;  // instance key of the owning TVO
};

// Class data of a TVO object.
struct TvoData {
    char name[16];       // attribute 1374
    char text[64];       // attribute 1375
    int16_t flags;       // TVO_F_MERGED
    int32_t owned_count; // attribute 1376: entries owned (computed on write)
    int32_t ring_size;   // entries of the ring (bound of the entry numbers)
    int32_t key;         // instance key of this TVO (not stored)
    TvoEntry* pending;   // entries kept by the template dialog, or null
    TvoEntry* ring;      // the entry ring head
};

// ---------------------------------------------------------------------------
// Entry rings

// An empty ring head, or null when memory runs out.
TvoEntry* tvo_ring_new(void);
// Frees a ring head (only a block with flag 0x10; the entries are not freed).
void tvo_ring_free(TvoEntry* head);
// Frees every entry of the ring and then its head.  Null is ignored.
void tvo_ring_free_all(TvoEntry* head);
// Unlinks and frees an entry (a ring head is left alone).
void tvo_entry_free(TvoEntry* entry);
// Takes the entry out of its ring (it then points to itself).
void tvo_entry_unlink(TvoEntry* entry);
// Links entry before pos (before the head: at the end).
void tvo_entry_insert_before(TvoEntry* pos, TvoEntry* entry);
// Links entry after pos.
void tvo_entry_insert_after(TvoEntry* pos, TvoEntry* entry);
// Next / previous entry; null at the head.
TvoEntry* tvo_entry_next(TvoEntry* entry);
TvoEntry* tvo_entry_prev(TvoEntry* entry);
// Next / previous entry without flag 0x1; null at the head.
TvoEntry* tvo_entry_next_unmarked(TvoEntry* entry);
TvoEntry* tvo_entry_prev_unmarked(TvoEntry* entry);
// Next / previous entry owned by key; null at the head.
TvoEntry* tvo_entry_next_owned(TvoEntry* entry, int32_t key);
TvoEntry* tvo_entry_prev_owned(TvoEntry* entry, int32_t key);
// Entries without flag 0x1; -1 for no ring.
int tvo_count_unmarked(TvoEntry* head);
// Entries owned by key; -1 for no ring.
int tvo_count_owned(TvoEntry* head, int32_t key);
// Entries of the ring; -1 for no ring.
int tvo_count(TvoEntry* head);
// Moves every entry of src to the end of dst; src becomes empty.
void tvo_ring_splice(TvoEntry* dst, TvoEntry* src);
// Entry number n of the ring (0 first, merged copies counted); null when the
// ring has no such entry.
TvoEntry* tvo_entry_at(TvoEntry* head, int n);

// ---------------------------------------------------------------------------
// TVO objects

// The class data of a TVO object; null for null or another class.
TvoData* tvo_data(ObjRecord* tvo);
// The first TVO among the object's attached objects (at most its attached
// count of them), or null.
ObjRecord* tvo_find_attached(ObjRecord* obj);
// tvo_find_attached of the object's outermost ancestor.
ObjRecord* tvo_of_outermost(ObjRecord* obj);
// The TVO below root with that instance key, or null.
ObjRecord* tvo_find_by_key(ObjRecord* root, int32_t key);
// Gathers the entries of every other TVO below obj into obj's own TVO (the
// others flagged merged, their rings emptied); its ring size becomes the
// number of entries in its ring.  Nothing when obj has no TVO.
void tvo_merge_subtree(ObjRecord* obj);
// Appends an entry owned by this TVO to its ring (texts cut to the fields);
// nothing when memory runs out.
void tvo_add(ObjRecord* tvo, const char* name, const char* value, const char* text, uint16_t flags);
// The owned count (attribute 1376); 0 for null.
int tvo_get_entry_count(ObjRecord* tvo);
// Writes the entries this TVO owns (from the outermost TVO's ring, else its
// own) as one line: per entry the prefix, "\"name\",", the quoted value, a
// comma, the quoted text and ",\"flags\""; then one newline.  Returns 0, or
// -1 on a write error.
int tvo_export(ObjRecord* tvo, FILE* file, const char* prefix);
// Writes text in double quotes with the escapes \\ \" \' \n \t, and a
// carriage return as the octal escape \015 (\0015 before a digit, since the
// reader takes up to four octal digits), then a newline when newline is
// set.  Every escape reads back as the character it stands for.  Returns 0,
// or -1 on a write error.
int tvo_write_quoted(FILE* file, const char* text, int newline);
// Appends to out the bytes tvo_write_quoted writes.
void tvo_append_quoted(std::string* out, const char* text, int newline);
// The characters tvo_write_quoted writes as escapes (a text without any is
// written between the quotes as it is).
extern const char tvo_escaped_chars[];
// Instance keys: the counter starts at 10000 and is incremented before each
// use.  tvo_next_key gives the next key.
int32_t tvo_next_key(void);

// The class procedure of TVO (the class table's entry): 1 create, 2 destroy, 3 4 9 91 92 nothing
// (1), 10 read / 11 write the stored form (1, 0 on failure), 64 copy (1, -1 without outermost TVO),
// 93 -1, 95 / 96 attributes (GobjAttrReq; 1), any other 0.
//
// Attributes ({id, row = entry number or index out, value}):
//   1374 name (16 bytes)  1375 text (64 bytes)  1376 owned count (get: into
//   row and as "%d"; set: decimal)  2003 / 2004 / 2005 name / text / value of
//   entry row (set 2004 also copies the text into every merged copy whose
//   name equals in the first 30 characters)  2006 get: the entry named by the
//   value's text (not a merged copy): its number into row (-1 absent) and
//   the TvoEntry pointer into the buffer's first pointer-size bytes (null
//   when absent)  2009 get: flags (2 bytes)  2010 set: adds an entry of that
//   name, number into row (-1 out of memory) and req->value becomes the entry
//   2011 set: removes every entry of that name (merged copies included),
//   lowering ring size and the owner's owned count (not below 0).
// Entry numbers outside 0..ring size - 1 or past the real ring do nothing.
int tvo_class_proc(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg);
