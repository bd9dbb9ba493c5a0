// def: #define files.
//
// A define file gives symbolic names to numbers in the manner of C's
// "#define" lines; AC files name such files so that widths, limits and other
// numbers can be written as names or small expressions.  This module reads
// define files (following "#include" lines), keeps one process-wide table of
// the defined names with their evaluated values, answers name-to-value and
// value-to-name questions, and evaluates expression texts over the defined
// names through the expression evaluator (base/expr.h).  Errors are shown
// through host_error_box with the caption text of key DEFPARSER.
//
// Line grammar (lines read up to 1022 characters, numbered from 1; words are
// separated by bytes 1 to 32 and bytes above 127):
//   "#include" at the very start of a line: the next word names a file; its
//       first and last characters (the quotes) are dropped and the file is
//       read recursively, named relative to the including file's directory
//       (environment references in braces expanded).  Includes nest at most
//       DEF_MAX_INCLUDE_DEPTH deep and a file that is already being read is
//       refused (key definclude), so include cycles end.
//   "#define" at the very start of a line: the next word is the name, the
//       word after it the value text (an expression over names defined
//       before it); the rest of the line is ignored.
//   Any other line is ignored.
//
// Message keys (each text a format with one argument):
//   opendeffile  (the path)        the file cannot be opened
//   invdefline   (the line number) "#define" with no name
//   evalerror    (the value text)  the value cannot be evaluated
//   duplicatedef (the name)        a name defined again with another value
//   definclude   (the path)        an include cycle or nesting too deep
#pragma once

#include <cstdint>

// Deepest nesting of included files (the top file is depth 1).
#define DEF_MAX_INCLUDE_DEPTH 16

// Reads a define file into the table.
//   path: the file's path text
// Returns 0 when the file was read (errors of single lines are reported and
// the lines skipped), 1 when it cannot be opened (reported with opendeffile).
int def_read_file(const char* path);

// Defines a name.
//   name:       the name (copied)
//   value_text: an expression over names already defined
// Returns 0 for a new name or a name already defined with the same value
// (nothing changes); 1 when the value does not evaluate (reported with
// evalerror), when the name is defined with another value (reported with
// duplicatedef; the first value stays), or when memory runs out (no report).
int def_add(const char* name, const char* value_text);

// Looks a name up (exact, case-sensitive).
// Returns 0 with *value set, or -2 when the name is not defined.
int def_lookup(const char* name, int32_t* value);

// The first name in name order whose value equals value, or null.
const char* def_name_of_value(int32_t value);

// Evaluates an expression with names resolved from the table; the result is
// read as a long (a double truncated toward zero, a text as a whole number
// with automatic base).  Returns 0 with *value set, or -1 for any failure
// (nothing is shown).
int def_eval(const char* text, int32_t* value);

// Frees every entry, the table and the evaluator's cached variables; the
// table is then empty.
void def_free_all(void);

// Shows text through host_error_box with the caption text of DEFPARSER.
// Returns the hook's result.
int def_error(const char* text);

// Number of defined names.
int def_count(void);
