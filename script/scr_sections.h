// scr_sections: the script sections of interchange files and of script
// export files.
//
// The scripts of a drawing's scripted objects travel in a text interchange
// file after its drawing part; a script library travels alone in a script
// export file (".tsx").  Both use one line grammar (one item a line,
// markers compared without case after trimming; the writer indents each
// line by four blanks per open section):
//
//   SCV_BEGIN SCRIVANE
//   version 1
//   domain "<domain>"          the drawing's, or the library script's
//   file "<name>"              the drawing's name, or the library's
//   SCV_BEGIN OBJECT           zero or more object sections:
//   name "<identifier>"          the scripted object's identifier
//   SCV_BEGIN GUI_SUBS ...       when the object has GUI subs (scr_guisubs.h)
//   SCV_BEGIN TAG_SUBS ...       when it has tag events (scr_tagevents.h)
//   SCV_BEGIN SOURCE ...         the source with its code (scr_source.h)
//   SCV_END OBJECT
//   SCV_END SCRIVANE
//
// A value is the first word after the keyword (the line split at runs of
// blanks and double quotes): values cannot hold blanks.  The older form is
// read, never written: "SCRIVANE BEGIN" as start marker, "OBJECT BEGIN" as
// object start, "END" as object end and as end marker (the inner sections'
// old forms are their readers' business).  The start marker fixes which
// form the object and end markers must have.
//
// A script export file holds, before the start marker, the tagdef line and
// one tagrec line per tag variable of the library's script that the tag
// database holds (anim/gx.h; unindented), then exactly one object section.
//
// Every deviation from the grammar, and every file error, raises the
// library exception with code -3 and the text of gro_badimpfile formatted
// with the file's path (the text file's own failures gro_badfile,
// gro_efileronly, gro_efilewonly are raised -3 with the path as well).  A
// missing drawing or library raises -6 gro_invnullarg.  Single characters
// cannot be read or written through the two classes (-3 gro_badfile).
//
// The domain, file and name values of a file are compared or stored as
// text; none of them ever becomes a path.
#pragma once

#include "base/ufile.h"
#include "base/ustring.h"
#include "script/scr_source.h"

struct DrawingRecord;
struct ObjRecord;
class ScriptLibrary;

// Writer modes.
enum {
    SCR_SECTIONS_NEW = 10,    // write, text: a new file (the library export)
    SCR_SECTIONS_APPEND = 18, // append, text: after the drawing part (the drawing export)
};

class ScriptSectionWriter : public uTextFile {
public:
    // Opens path with mode (SCR_SECTIONS_NEW or SCR_SECTIONS_APPEND) and
    // the option UTF_ADD_NEWLINE, for the library's or the drawing's
    // sections.  A null library or drawing raises -6 gro_invnullarg before
    // the file is touched; an open failure raises -3 gro_badfile (path).
    ScriptSectionWriter(ScriptLibrary* library, const char* path, int mode);
    ScriptSectionWriter(DrawingRecord* drawing, const char* path, int mode);
    // Writes the library's sections into an open stream, which the writer
    // never closes (the library export writes into memory and puts the file
    // in place with one atomic replace).  Failures name no path.
    ScriptSectionWriter(ScriptLibrary* library, FILE* stream);
    ~ScriptSectionWriter() override = default;

    // The library form when made for a library, else the drawing form (see
    // the head).  Drawing form: one object section per scripted object (TSO)
    // whose source is not blank, each top-level object walked in list order
    // with everything below it (gobj_walk_next).  Library form: the tagdef
    // and tagrec lines when the script has tag variables, then the header
    // and the library's object section.  Raises -3 on a write failure.
    void write();
    // The indenting line output: a line equal (trimmed, without case) to an
    // end marker lowers the open-section count first; four blanks per open
    // section, the line, a newline when it has none; a begin marker raises
    // the count afterwards.  Returns a non-negative value.
    int puts(const char* line) override;
    // Refused: -3 gro_badfile (path).
    int putc(int ch) override;
    // The line output the inner writers take (each line through puts).
    ScrLineOutput& lines() { return lines_; }
    // The number of sections open now.
    int open_sections() const { return open_; }

private:
    struct Lines : ScrLineOutput {
        explicit Lines(ScriptSectionWriter& w) : writer(w) {}
        void puts(const char* line) override { writer.puts(line); }
        ScriptSectionWriter& writer; // the writer the lines go to
    };
    void write_header(const char* domain, const char* name);
    void write_object(ObjRecord* tso);

    ScriptLibrary* library_ = nullptr; // the library written (null for a drawing)
    DrawingRecord* drawing_ = nullptr; // the drawing written (null for a library)
    int open_ = 0;                     // sections open
    Lines lines_{*this};               // the inner writers' output
};

class ScriptSectionReader : public uTextFile {
public:
    // Opens path for reading text with the options UTF_SKIP_BLANK, UTF_TRIM
    // and UTF_STRIP_NEWLINE, for the library's or the drawing's sections.
    // A null library or drawing raises -6 gro_invnullarg; an open failure
    // -3 gro_badfile (path).
    ScriptSectionReader(ScriptLibrary* library, const char* path);
    ScriptSectionReader(DrawingRecord* drawing, const char* path);
    ~ScriptSectionReader() override = default;

    // Drawing form (made for a drawing): lines before the start marker are
    // skipped; a file without one imports nothing and returns 0.  Each
    // object section goes to the drawing's scripted object (TSO) of exactly
    // that identifier (ScriptObject::import_text).  Library form: the start
    // marker is required and the object section goes to the library's own
    // script whatever its name.  Returns 1 when an object's import reported
    // a failed compile, else 0.  Raises -3 gro_badimpfile (path) on any
    // deviation (objects read before it stay imported).
    int read();
    // Refused: -3 gro_badfile (path).
    int getc() override;

private:
    // The next line (trimmed, blank lines skipped); false at the end.
    bool next(uString& line);
    [[noreturn]] void bad() const;
    // The value of a "keyword value" line; bad() when the keyword differs
    // or the value is empty.
    uString value_of(const uString& line, const char* keyword) const;

    ScriptLibrary* library_ = nullptr; // the library read into (null for a drawing)
    DrawingRecord* drawing_ = nullptr; // the drawing read into (null for a library)
};
