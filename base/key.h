// key: key files, the symbolic values of key-typed fields.
//
// A key file lists the symbolic values of a key-typed configuration field,
// one line each: a name, its number and a display text.  This module loads
// a key file once per file name and process into a cached list of KeyValue
// records; the table descriptors hang the first entry of a list on their
// fields (that adapter lives with the descriptors).  Key files depend on the
// language: the file NAME is found as key/LANG/NAME.key, LANG being the
// message language (msg_get_language, "EN" when none is installed; fixed by
// the first load until acp_free_keys), else key/EN/NAME.key, searched along the root list given by the caller (the AC
// grammar's application directory), else along QVROOT.
//
// Line grammar (lines read up to 126 characters; the rest of a longer line
// is read as a further line):
//   - white space and bars "|" before each item are skipped;
//   - a line then empty, or beginning "*", is a comment;
//   - name: up to the next white space or bar (first 35 characters kept);
//   - number: after separators, up to the next white space (a bar does not
//     end it), converted with acp_parse_number; an invalid number gives 0;
//   - text: after separators, when anything is left, up to the next white
//     space or bar (first 35 kept); otherwise a copy of the name.
#pragma once

#include <cstdint>

// One line of a key file.
struct KeyValue {
    char name[36];  // the key's name, at most 35 characters
    int32_t value;  // the key's number; 0 when missing or invalid
    char text[36];  // the display text, at most 35 characters (the name when none)
    KeyValue* next; // next line of the same file, null after the last
};

// The cached list of one key file.
struct KeyList {
    KeyValue* first; // first entry in file order, null for a file without entries
    char* file_name; // the key file name as given (no directory, no extension)
    int count;       // number of entries
    KeyList* next;   // next cached list (newest first)
};

// Finds the cached list of a key file, or loads and caches it.
//   name:  the key file name (exact, case-sensitive match against the cache)
//   roots: root list to search (entries separated by "," or ";"), or null or
//          empty to search along the value of QVROOT
// Returns the list (its first entry null for an empty file), or null when
// the file is not found, cannot be read, or memory runs out (nothing is
// reported; a file that is not found is tried again by the next call).  An
// allocation failure for an entry ends the reading with the entries read.
KeyList* acp_key_list_load(const char* name, const char* roots);

// The cached list whose first entry is first, or null (also for null).
KeyList* acp_key_list_of(const KeyValue* first);

// Frees every cached list with its entries and names, and forgets the
// language.  Pointers to entries held elsewhere become invalid: called at
// the end of a run.
void acp_free_keys(void);
