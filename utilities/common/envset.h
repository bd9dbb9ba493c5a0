// envset: the utilities' environment setters.
//
// path_from_directory turns a directory text into an absolute path object;
// the setters put QVROOT and QVAPP into the process environment.
#pragma once

struct PathObject;

// Longest directory text and merged path text accepted.
constexpr int ENV_DIR_TEXT_MAX = 512;

// Sets `dir` (none counts as empty) as the directory of `p`, or of a new
// object when p is none, merged with the current directory: an absolute
// directory replaces it, a relative one is appended, an empty text gives
// the current directory.  Returns p (or the new object) holding the merged
// directory; none when an object cannot be made, or when the text or the
// merged path is longer than 512 characters or does not fit a path
// object's directory (nothing is cut; a given p is left unchanged then).
PathObject* path_from_directory(PathObject* p, const char* dir);

// Writes "NAME=value" into `buffer` (`size` bytes) and hands it to the
// process environment, which keeps the buffer: it must live on.  With a
// second buffer (`size2` bytes) also sets "$NAME=value" with the value's
// last ']' replaced by ".]" (the text ends there).  0, or -1 when an
// argument is missing, a text does not fit its buffer, or the environment
// refuses.
int os_set_env_pair(const char* name, const char* value, char* buffer, int size,
                    char* buffer2 = nullptr, int size2 = 0);

// Sets QVAPP to `value`.  Returns the previous value (one static buffer of
// 512 bytes, kept from the last call when QVAPP was unset: empty at first),
// or none when the value is missing, longer than the assignment buffer, or
// the setting fails.
const char* os_set_app_dir(const char* value);

// The same for QVROOT, with its own buffers.
const char* os_set_root_dir(const char* value);
