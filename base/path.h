// path: parsed path objects.
//
// Every file name the system builds or receives goes through a PathObject:
// a path split into node, device, directory, name and patterns, with
// environment variables written in braces ("{QVROOT}/msg") expanded.  The
// parser accepts the forms found in files made on Windows and older systems
// (drive letters, backslashes, UNC names "\\server\share", "node!path",
// and the bracket form "node::dev:[dir.sub]file"); the directory is kept
// with "/" separators.  The text form (path_to_text) is the native Linux
// path: "/" separators, the device (drive letter) dropped.
//
// Installation files are found with path_search along a list of root
// directories (by default QVPATH); lists are split on "," and ";".  When an
// exact name is missing, the search retries each component
// case-insensitively.  The file-system operations on path objects (search,
// status, create, delete) are declared in base/os.h.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    PATH_NODE_SIZE = 64,   // node field, terminator included
    PATH_DEVICE_SIZE = 64, // device field
    PATH_DIR_SIZE = 256,   // directory field
    PATH_NAME_SIZE = 128,  // name and name-pattern fields
    PATH_EXT_SIZE = 16,    // extension and extension-pattern fields
    PATH_TEXT_MAX = 512,   // bound of expanded and printed path texts
    PATH_MAGIC = 0x4E50,   // magic of a valid object
};

// Kinds of a path object.
enum {
    PATH_KIND_UNKNOWN = -1, // not yet known (reset by every change)
    PATH_KIND_FILE = 0,     // a file
    PATH_KIND_DIR = 1,      // a directory
};

struct PathSearch; // an open directory search (base/os.h)

// A parsed path.  Texts are always terminated; each holds at most its size
// minus one character.
struct PathObject {
    char node[PATH_NODE_SIZE];         // network node (server), no leading slashes
    char device[PATH_DEVICE_SIZE];     // device (drive letter), no colon
    char dir[PATH_DIR_SIZE];           // directory, "/" separators; absolute when it begins "/"
    char name[PATH_NAME_SIZE];         // file name including its extension
    char name_pattern[PATH_NAME_SIZE]; // name pattern for directory searches ("*", "?")
    char ext[PATH_EXT_SIZE];           // extension set on its own (not used by the text form)
    char ext_pattern[PATH_EXT_SIZE];   // the same for a pattern
    uint32_t datetime;                 // packed modification time (os_pack_datetime)
    uint32_t size;                     // file size, low 32 bits
    int32_t kind;                      // PATH_KIND_*
    int32_t magic;                     // PATH_MAGIC while valid, 0 once freed
    PathSearch* search;                // open directory search, or null
};

// A cleared object (kind -1, magic set); null when out of memory.
PathObject* path_new(void);

// A new object with all fields of p copied but no search state; null when
// out of memory or p is null.
PathObject* path_copy(const PathObject* p);

// Closes any open search, clears the magic and frees p.  Null is allowed.
void path_free(PathObject* p);

// Fills p from text with the name split off (a new object when p is null).
// Node, device, directory, name, name pattern, extensions, date and size are
// cleared first and the kind set to -1; an open search stays.  Returns p (or
// the new object); null when p has no magic, text is null, or memory runs out.
PathObject* path_parse(PathObject* p, const char* text);

// Sets the directory (and node and device when the text gives them) from
// text without splitting off a name; the name is cleared.  "." or "[]" set
// the current directory, ".." or "[-]" its parent.  A new object when p is
// null.  Returns p; null when p has no magic or memory runs out.
PathObject* path_set_dir(PathObject* p, const char* text);

// Appends one directory level (braces expanded); ".." or "[-]" remove the
// last level, "." or "[]" change nothing.  Returns p (null for null).
PathObject* path_append_dir(PathObject* p, const char* text);

// Setters (braces expanded, cut to the field size).  Each returns p (null
// for null) and resets the kind to -1.
PathObject* path_set_name(PathObject* p, const char* text);
PathObject* path_set_name_pattern(PathObject* p, const char* text);
PathObject* path_set_node(PathObject* p, const char* text);
PathObject* path_set_device(PathObject* p, const char* text);

// Clears both extension fields, then stores text as the extension pattern
// when it holds "*" or "?", else as the extension.  Returns p.
PathObject* path_set_ext(PathObject* p, const char* text);

// Replaces the extension (from the last point on) of the name and of the
// name pattern with ext (a leading point ignored); an empty ext removes it
// ("name.tar.gz" + "zip" gives "name.tar.zip", + "" gives "name.tar").
// Returns p.
PathObject* path_change_ext(PathObject* p, const char* ext);

// Merges b into a: b's node and device replace a's when not empty; when b's
// directory is absolute, or a's is not, a's directory becomes b's; otherwise
// a non-empty b directory is appended to a's.  Name, name pattern and
// extensions are copied from b.  Returns a (null when either is null).
PathObject* path_merge(PathObject* a, const PathObject* b);

// Sets p to the current directory (name, pattern and node cleared); a new
// object when p is null.  Returns p, null when out of memory.
PathObject* path_set_cwd(PathObject* p);

// Searches the relative path rel along the root list roots (entries
// separated by "," or ";"; null takes QVPATH, then QVROOT).  Returns a new
// object naming the first existing match (with its actual spelling when only
// a case-insensitive match exists), or null when nothing is found.  The
// caller frees it with path_free.
PathObject* path_search(const char* roots, const char* rel);

// Writes the native text of p ("/" separators; a node gives "//node" in
// front; the device is dropped) into buf of the given size, always
// terminated.  With buf null, a buffer large enough is allocated with
// malloc (the caller frees it with free) and size is ignored.  Returns the
// buffer, or null when allocation fails or p is null.
char* path_to_text(const PathObject* p, char* buf, size_t size);

// Writes the absolute native form of the path text into out (size bytes,
// always terminated): a relative path is made absolute against root (itself
// made absolute against the current directory) or, with root null, against
// the current directory.  A text that does not parse is copied unchanged.
void path_absolute_text(char* out, size_t size, const char* root, const char* text);

// path_absolute_text with an output of 128 bytes.
void path_make_absolute(char* out, const char* root, const char* text);

// Writes the current directory into out (size bytes, terminated).  Returns
// out, or null (out empty) when it cannot be fetched or does not fit.
char* os_cwd_text(char* out, size_t size);

// Splits the file name of a path text at its last point (the point dropped)
// into name and ext (sizes given, both terminated); both empty when the text
// does not parse.
void os_split_name_ext(const char* path, char* name, size_t name_size, char* ext, size_t ext_size);

// Replaces the extension of the name text in place (buffer of size bytes);
// an empty ext removes it.  Returns name.
char* os_set_ext(char* name, size_t size, const char* ext);

// Copies text into out (size bytes, always terminated) with every "{NAME}"
// replaced by the value of the environment variable NAME (nothing when it is
// unset).  Returns out.
char* os_expand_env(const char* text, char* out, size_t size);

// Copies the value of the environment variable name into out (size bytes,
// terminated, cut when longer).  Returns out; null when the variable is
// unset, name is null or size is not positive.
char* os_getenv(const char* name, char* out, int size);
