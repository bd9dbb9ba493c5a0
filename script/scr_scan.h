// scr_scan: the character-level passes over script source text.
//
// The compile pipeline of a scripted object works on the BASIC text before
// the engine sees it.  This module holds the identifier scan, the scan for
// template references (a name in braces), the upgrade of sources saved by
// the older product version, the reserved-word table, and the detection of
// the real-time database tags and graphic objects a script names.  Texts are
// uStrings whose lines are separated by a single newline.
//
// Identifier characters: an identifier starts with an ASCII letter, a
// backslash or a point and continues with letters, digits, "!", points,
// backslashes and underscores (object paths are written with backslashes and
// points, script/scr_path.h).
//
// The character that ends an identifier is scanned again, so in x'a the
// identifier x is reported and the rest is a comment, and in Print"x " & t
// the quote opens a string.
#pragma once

#include <cstdint>

#include "base/ulist.h"
#include "base/ustring.h"

struct ObjRecord;
class ScriptSource;

// Called for each identifier (user data, identifier, position of its first character).
typedef void (*ScrIdentifierFn)(void* user, const uString& identifier, int pos);
// Called for each template reference (user data, reference with both braces, position).
typedef void (*ScrTagRefFn)(void* user, const uString& ref, int pos);

// Calls fn for every identifier outside strings (double quotes, "" inside),
// comments (from a single quote or the word REM to the line end) and block
// comments (/* ... */, not nested).  A template reference's name is an
// identifier like any other.
void scr_scan_identifiers(const uString& text, ScrIdentifierFn fn, void* user);

// Calls fn for every template reference outside comments and block comments
// (strings are not recognised: a brace in a string opens a reference).
// Inside a reference continuation characters are kept and others left out
// ({a b} gives {ab}); a reference still open at the end is dropped.
void scr_scan_tag_refs(const uString& text, ScrTagRefFn fn, void* user);

// The callback of the reference scan: appends a copy of ref to the
// uStringList user unless an equal string (exact case) is there.
void scr_collect_unique_ref(void* user, const uString& ref, int pos);

// Upgrades the text of a source saved before format version 0x308, in place.
// A text without "msg" (any case) and without any of ! $ % & # is left as it
// is.  Otherwise, outside strings, comments, block comments and references,
// a word MSG (any case, not followed by an identifier character) becomes
// "SCV650msg", and a type suffix $ % & # is dropped when the declaration
// goes on with AS (scr_type_suffix_before_as).
void scr_upgrade_old_source(ScriptSource& source);

// 1 when text[p] is one of $ % & # and the first character after it outside
// parentheses that is not white space begins AS (any case) followed by white
// space; else 0 (also at the end of the text).
int scr_type_suffix_before_as(const uString& text, int p);

// 1 when ch starts (start != 0) or continues (start == 0) an identifier.
int scr_is_identifier_char(int ch, int start);

enum {
    SCR_RESERVED_WORD_COUNT = 516, // entries of scr_reserved_words (the null entry not counted)
};

// The reserved words: the engine's BASIC words in upper case, then the
// names of the script object model and of the generated prologue; a null
// entry ends it.  Sorted in place without case on the first lookup.
extern const char* scr_reserved_words[SCR_RESERVED_WORD_COUNT + 1];
// qsort comparison of two entries of the table, without case.
int scr_reserved_word_compare(const void* a, const void* b);
// 1 when word is in the table (any case), else 0.  Sorts the table on the
// first call, then searches it by halving.
int scr_is_reserved_word(const char* word);

// What the tag lookup of the scan learns about a tag.
struct ScrTagInfo {
    int found;     // 1 when the tag exists
    int dims;      // entries of its declared dimension text; 0 for a scalar
    int structure; // 1 when its flag text holds "S"
};

// The library's tag lookup: *out zeroed; the tag read from the open object
// table of the application's tag database (tagdb_read_tag); when found,
// found 1, dims from its dimension text (attribute 1792) and structure from
// its flag text (attribute 3072).  Always 0.
int scr_lookup_tag(const char* name, ScrTagInfo* out);
