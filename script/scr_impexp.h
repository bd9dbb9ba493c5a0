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
// returns -1.  Objects already imported stay as they are.  The results
// are 0 or -1.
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

// Imports the script export file at path as the library (domain, name),
// replacing one that is there without loss:
//   1. the section is read into a new library's script (compiled) and its
//      tag cross-references are queued ("LIBRARY" as the object column);
//   2. the library there now is read, to know its cross-references (one
//      that cannot be read is replaced all the same, its references left);
//   3. the change marks 0x100 and 0x800 are set and the library is written
//      to its temporary files (drw_temp_names), which then take the place
//      of its files (scr_install_library_files);
//   4. only then the old library's cross-references are removed (at once),
//      the queued ones committed (animtag_commit_xrefs) and the display-id
//      row written with number 0 (scr_set_display_id).
// A failure in steps 1 to 3 (a corrupt export file, a failed write, sync
// or rename) leaves the library's files as they were, byte for byte, and no
// temporary file; its queued cross-references are thrown away.  When a
// row of step 4 cannot be written the text of IMPROWERR with the name is
// shown and the result is -1; the new files stay (the refused queued
// cross-references stay queued).
int scr_import_library(const char* domain, const char* name, const char* path);

// out := path up to and including the last point of its file name (the
// part after the last "/"), then "tsx"; a file name without a point gets
// "tsx" appended directly.
void scr_export_path(uString& out, const char* path);
