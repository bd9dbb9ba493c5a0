// spctr: the SPC and trend chart rows of a drawing.
//
// The CTs "chart" and "pen" of the animation task hold one row per CHART
// animation of a drawing and one row per PEN animation of that chart.  The
// rows are derived: whenever a drawing file is saved, imported or rewritten
// by a tag replacement, its rows are deleted and written anew from its
// CHART animations; when the file is deleted, its rows go.  Only drawings
// whose file extension is "g" (any case) or that have none have rows.
//
// Rows of a drawing are keyed by the domain (the CT's domain column) and
// the key DISPLAY.  Both the rewrite and the removal normalise the names
// the same way: the drawing name without directory, cut at its last point
// and to 63 characters, upper-cased; the domain cut to 16 characters,
// upper-cased.  A "chart" row carries the CHART's identifier as SYMBOLID;
// a "pen" row the chart's identifier as CHARTID and the PEN's as SYMBOLID;
// the other columns come from the animation's attributes
// (anim_record_from_object).
//
// A rewrite or removal changes both tables inside one write bracket each
// (cdb_begin_write on "chart", then on "pen"): the first failing deletion
// or append cancels both brackets, so the tables keep their earlier rows
// byte for byte.  The CTs must be open (anim_open_databases).
//
// Messages (anim_spctr_message) appear only while lib_verbose is on.
// Runs on the thread that drives the drawing.
#pragma once

struct DrawingRecord;
struct TableDesc;

// The name parts of a drawing's rows, normalised as described above.
struct SpctrName {
    char domain[17];  // domain, at most 16 characters, upper case
    char display[64]; // drawing name without extension, at most 63, upper case
    int plain_ext;    // 1 when the extension is "g" (any case) or there is none
};

// Normalises a domain (null: anim_xref_domain) and a drawing or file name
// (a directory part is dropped) into out.
void anim_spctr_name(const char* domain, const char* name, SpctrName* out);

// Locates, in this order, the CT "chart" of anim_task, its field SYMBOLID,
// its key field DISPLAY, the CT "pen", its fields CHARTID and SYMBOLID.
// The first one missing gives -1 and, while verbose, its message: "Cannot
// find CHART CT", "Cannot find CHART SYMBOLID field", "Cannot find CHART
// DISPLAY field", "Cannot find PEN CT", "Cannot find PEN CHARTID field",
// "Cannot find PEN SYMBOLID field".  0 when all exist; they are kept for
// the rewrite that follows.
int anim_spctr_check_tables(void);

// Rewrites the rows of the drawing (its name and domain; a null domain
// stands for anim_xref_domain).  A drawing without name or whose extension
// is not "g" is left alone (0).  While verbose: "Updating SPC/TREND G
// Databases for %s:%s ..." with domain and name.  Then, inside the two
// write brackets, the drawing's rows are deleted and the objects after the
// ROOT walked depth first (COMPOSITE members through their first member,
// message 7 sub-code 0x500): of every object the first attached CHART
// becomes a "chart" row, each PEN attached to that CHART a "pen" row.
// Returns 0; -1 when the tables or fields are missing (nothing changed),
// or when a bracket, a deletion or an append fails (both tables keep their
// earlier rows; while verbose the failing step is named).
int anim_spctr_fix_drawing(DrawingRecord* drawing);

// Deletes the rows of the drawing file name of domain.  0 at once for a
// name whose extension is not "g" (also null); -1 when the tables or
// fields are missing or the deletion fails (the tables keep their rows).
int anim_spctr_remove_drawing(const char* domain, const char* name);

// Formats the text (printf style) and, while lib_verbose is on, shows it
// through host_message_box with the caption "SPCTRFIX" and kind 0.
void anim_spctr_message(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
