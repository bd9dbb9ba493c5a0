// scr_report: the documentation report of the scripts of a drawing.
//
// The editor's command "Document Scripts" writes a plain-text report of all
// scripts of the active drawing beside the drawing file, under the
// drawing's name with the extension "src": a title block, a table of
// contents with one entry per scripted object, a cross reference of the
// real-time database tags the scripts use, and one detail section per
// scripted object with its variables and its numbered source.  The entry
// and the detail section of one object are ScriptObject::write_report_toc
// and ::write_report_details (script/scr_object.h, defined here).
//
// Every script is compiled again for the report (keep-lists 0), so the
// compile results, tag variables and error information of the drawing's
// scripts are current afterwards.
//
// Texts are the tsr_ keys of the catalogue "grobj"; the day names ("SUN" ..
// "SAT"), month names ("JAN" .. "DEC"), the command's messages
// (TS_VBDOCSAVESUC, PANTSR_*) and the caption "ERROR" are general keys.
//
// The report is written as every rewritten file is: into a new file beside
// the target, put in place at the end, so a failed report leaves an older
// report as it was.
#pragma once

#include <ctime>
#include <vector>

#include "base/ulist.h"
#include "base/ustring.h"

struct DrawingRecord;
struct ObjRecord;
class ScriptObject;

// One scripted object of the report.
struct DocObjectEntry {
    uString path;         // the object path (ScriptObject::object_path)
    ObjRecord* object;    // the scripted graphic object (the TSO's parent)
    ScriptObject* script; // its script (not owned)
};

// One tag the scripts use, with the paths of the objects whose scripts use it.
struct TagUseEntry {
    uString tag;       // the tag name, exact case
    uStringList paths; // object paths, in descending path order
};

// Results of docrpt_write.
enum {
    DOCRPT_OK = 0,          // the report was written
    DOCRPT_NO_SCRIPTS = -1, // the drawing has no scripted object; no file
    DOCRPT_CANT_OPEN = -2,  // the report file cannot be made
    DOCRPT_FAILED = -3,     // any other failure; an older report stays
};

enum {
    DOCRPT_EXECUTE = 51,      // the mode event that runs the command
    DOCRPT_CENTRE_WIDTH = 80, // the width the command centres the title block in
};

// Called with each scripted object's TSO; arg as given to the walk.
typedef void (*DocrptVisit)(ObjRecord* tso, void* arg);

// Depth first over the drawing's objects from the first top-level object
// (the ROOT): every object's first attached TSO, if any, goes to visit (a
// second TSO of the same object does not); a COMPOSITE's members follow
// it before its next sibling.  Returns the number of calls made.  A null
// drawing or visit: 0.
int docrpt_walk_scripted_objects(DrawingRecord* drawing, DocrptVisit visit, void* arg);

// Fills entries (emptied first) with every scripted object of the drawing:
// its script compiled now (keep-lists 0) and its path; sorted by path
// without case, objects of equal paths in walk order.  Raises what the
// compile and scr_get_script_object raise.
void docrpt_collect_objects(DrawingRecord* drawing, std::vector<DocObjectEntry>& entries);

// Fills tags (emptied first) with the distinct tag variable names of the
// entries' scripts, in exact-case byte order; each lists the paths of the
// entries (taken in their order) whose script has a tag variable of
// exactly that name, each put in front.
void docrpt_collect_tags(const std::vector<DocObjectEntry>& entries, std::vector<TagUseEntry>& tags);

// Writes the report of the drawing's scripts to path, the title block
// centred in width.  Returns DOCRPT_OK, DOCRPT_NO_SCRIPTS (nothing
// written), DOCRPT_CANT_OPEN (path cannot be made; nothing written) or
// DOCRPT_FAILED (a library exception, a failed write or a failed put in
// place; the file at path is as before).
int docrpt_write(DrawingRecord* drawing, const char* path, int width);

// out := the report path of a drawing file: drawing_path with the
// extension of its name (from the last point after the last "/" or "\")
// replaced by "src", or "src" appended after a point when the name has
// none.  Never cut.
void docrpt_report_path(uString& out, const char* drawing_path);

// out := the date line of the title block for t: "%s %s %d %02d:%02d:%02d
// %d" with the texts of the weekday key ("SUN" .. "SAT"), of the month key
// ("JAN" .. "DEC"), the day of the month, hours, minutes, seconds and year.
void docrpt_date_line(uString& out, const std::tm& t);

// The handler of the editor's command "Document Scripts".  context is a
// record whose first field is the active drawing (the editor's
// EditorContext); only event DOCRPT_EXECUTE with a drawing does anything:
// the report goes to the drawing's path with "src" (docrpt_write, width
// 80); on success TS_VBDOCSAVESUC (report path) is shown through
// host_message_box_styled (style 4, empty caption); else PANTSR_CANTOPENFILE
// (report path) for DOCRPT_CANT_OPEN, PANTSR_NOTESSMIR for
// DOCRPT_NO_SCRIPTS, PANTSR_OTHERERROR for any other failure (a drawing
// without a path included), with the caption text of "ERROR" through
// scr_message_box.  Returns 0 (the previous mode resumes).
int scr_cmd_document_scripts(void* context, int event);

// Splits text into out (emptied first): a line ends at LF or CR, and the
// other one of the pair right after it belongs to the same line end (LF
// CR, CR LF); the line ends are not kept.  A last line without a line end
// is kept when not empty; a text without lines (empty or null) gives one
// empty line.
void scr_split_lines(const char* text, uStringList& out);
