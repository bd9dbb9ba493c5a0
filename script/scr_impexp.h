// scr_impexp: script import and export of drawings and libraries.
//
// The scripts of a drawing's scripted objects are appended to the drawing's
// text interchange file when it is exported (after gx_export wrote the
// drawing part) and read back after gx_import rebuilt the drawing; a script
// library is exported alone to a script export file ("tsx" in place of the
// library file's extension) and imported from one into a domain.  The
// section grammar is script/scr_sections.h.
//
// Every entry runs its steps in one guard: on a library exception it shows
// one message through scr_message_box, the exception's text when it has
// one, else the text of TS_UNKIMPERR (imports) or TS_UNKEXPERR (exports),
// captioned with the text of "ERROR" (both from the global catalogue), and
// returns -1.  Objects already imported stay as they are; a library
// written before the failure stays written.  The results are 0 or -1.
//
// Paths: the interchange and export file paths are the caller's; the
// companion files of a library come from its domain and name
// (drw_build_path checks them as plain names).  Nothing read from a file
// becomes a path.
#pragma once

struct DrawingRecord;
class uString;

// Appends the drawing form of the sections (ScriptSectionWriter, mode 18)
// to the interchange file at path.
int scr_export_drawing_scripts(DrawingRecord* drawing, const char* path);

// Reads the drawing form from the interchange file at path into the
// drawing's scripted objects, each compiled (ScriptObject::import_text);
// when one failed to compile the ROOT (first top-level object) gets flag
// 0x80 (SCR_ROOT_SCRIPT_ERROR).  Then every scripted object of the drawing
// gets its tag cross-references added (scr_add_tag_xrefs, its identifier as
// the object column), also when the file held no script section.
int scr_import_drawing_scripts(DrawingRecord* drawing, const char* path);

// The library file at path must exist (else TS_FILENOTTHERE with the path
// is shown and nothing is written).  The library (domain, name) is read
// from its companions and written in the library form to the export path
// (scr_export_path) in mode 10.
int scr_export_library(const char* domain, const char* name, const char* path);

// Imports the script export file at path as the library (domain, name):
// the section read into a new library's script (compiled), its tag
// cross-references added with "LIBRARY" as the object column, the change
// marks 0x100 and 0x800 set, the library written to its companions
// (source and compiled), the pending cross-reference changes of its domain
// and name committed (animtag_commit_xrefs) and its display-id row written
// with number 0 (scr_set_display_id).
int scr_import_library(const char* domain, const char* name, const char* path);

// out := path up to and including the last point of its file name (the
// part after the last "/"), then "tsx"; a file name without a point gets
// "tsx" appended directly.
void scr_export_path(uString& out, const char* path);
