// scr_source: the script source record, its stored forms, and the generated
// identifiers of scripts.
//
// A ScriptSource holds the BASIC text of one scripted graphic object or script
// library with the names of its drawing and object.  It travels in three
// forms:
//   - the SOURCE section of the script sections of interchange files (text);
//   - the source record of a source companion stream file (binary: the record
//     key, ":VORUDA2.2", the format version "0x308", drawing name, object name
//     and the trimmed text with every byte complemented);
//   - the numbered listing of the documentation report (written only).
// Records without the version marker, or with a version below 0x308, were
// saved by the older product version and are upgraded when read
// (scr_upgrade_old_source, script/scr_scan.h).
//
// Scripts name their subs with generated identifiers: the drawing name
// without its extension, "_", the object name, "_" and a suffix, each part
// sanitised to letters, digits and underscores (scr_identifier_prefix).
//
// Failures raise the library exception, code -3: gro_badimpfile (path) for a
// SOURCE section that breaks the grammar or ends early, gro_badfile (path)
// for a binary record with a foreign key (and the stream's own failures).
// The record may then be left partly filled.
#pragma once

#include <cstdint>

#include "base/ufile.h"
#include "base/ulist.h"
#include "base/ustream.h"
#include "base/ustring.h"

struct ObjRecord;
class RtdbTagList;
class GraphicRefList;
class IdentifierMarkList;

extern const char* const SCR_SOURCE_MARKER; // ":VORUDA2.2"

enum {
    SCR_SOURCE_VERSION = 0x308, // format version of the source record
};

// The line output the SOURCE section is written through: the script-section
// writer's indenting output (one call per line; a line without a newline
// gets one).
class ScrLineOutput {
public:
    virtual ~ScrLineOutput() = default;
    virtual void puts(const char* line) = 0;
};

class ScriptSource : public uObject {
public:
    ScriptSource() = default;
    ScriptSource(const ScriptSource& src); // drawing, object and text; resolved text empty
    ~ScriptSource() override = default;

    // A new copy of the first three strings (slot 1).
    uObject* clone() const override;
    // Empties drawing name, object name and text.
    void clear();
    // Sets the three strings.
    void set(const char* drawing, const char* object, const char* source);
    // Copies the first three strings of src.
    void assign(const ScriptSource& src);
    ScriptSource& operator=(const ScriptSource& src) {
        assign(src);
        return *this;
    }
    // 1 when the text is empty after trimming white space.
    int is_blank() const;
    // Every byte of the text replaced by its complement.
    void invert_text();

    // ---- text form -------------------------------------------------------------
    // Writes the SOURCE section through out: "SCV_BEGIN SOURCE", the marker
    // line `:VORUDA2.2 "0x308"`, `drawing "<name>"`, `object "<name>"`,
    // "SCV_BEGIN CODE", one line per text line (each with its newline, the
    // last as it stands), "SCV_END CODE", "SCV_END SOURCE".
    void export_text(ScrLineOutput& out) const;
    // Reads a SOURCE section from reader (options UTF_SKIP_BLANK, UTF_TRIM
    // and UTF_STRIP_NEWLINE as the script-section reader sets them).  The
    // three strings are emptied first; at the end of the file nothing more
    // happens.  A first line other than "SCV_BEGIN SOURCE" or the old
    // "SOURCE BEGIN" is pushed back and nothing is read; else the record is
    // read to its end, the code lines raw with the options off and the
    // smallest indentation of the lines that hold more than white space
    // removed from every line (a line of white space only keeps its
    // newline), and an old record is upgraded.  Returns
    // 1 when a section was read, 0 when not; raises -3 gro_badimpfile
    // (path) on a deviation or an early end.
    int import_text(uTextFile& reader);

    // ---- binary form -------------------------------------------------------------
    // Trims the text (kept trimmed), writes key, marker, "0x308", drawing,
    // object and the complemented text (every byte counted: a 0xFF byte of
    // the text is stored as 0 and read back whole).
    void write_binary(const char* key, uStreamFile& stream);
    // Empties the three strings, reads the record (foreign key: -3
    // gro_badfile with the stream's path), complements the text (every byte,
    // zero bytes included) and upgrades an old record.
    void read_binary(const char* key, uStreamFile& stream);

    // ---- listing -------------------------------------------------------------------
    // The text of tsr_sourcecode, then one line per text line numbered from
    // 1 with tsr_sourceline (number, text), or tsr_sourcelineerr for the
    // line numbered error_line.
    void write_listing(uTextFile& report, int error_line) const;

    // ---- identifiers -----------------------------------------------------------------
    // Replaces every occurrence of the prefix of the current names (compared
    // without case) by the prefix of the new names, then stores the names.
    void rename_prefix(const char* new_drawing, const char* new_object);
    // Marks every occurrence of the identifier name outside strings and
    // comments (exact case; name alone or before a point; identifiers with a
    // backslash or a leading point are skipped) in a new list given to *out.
    // 0, or -1 when out is null.
    int mark_identifier(const char* name, IdentifierMarkList** out) const;
    // Replaces every marked occurrence by new_name.  0.
    int replace_marked(const char* new_name, const IdentifierMarkList& marks);

    // ---- compile steps (script/scr_scan.h, script/scr_prologue.h) ------------------------
    // Fills tags and objects with the tags and graphic objects the resolved
    // text names (scr_scan.cpp).
    void find_used_tags_and_objects(ObjRecord* carrier, RtdbTagList& tags,
                                    GraphicRefList& objects) const;
    // Replaces the template references of the text into the resolved text;
    // 0 or -1 with error filled (scr_prologue.cpp).
    int resolve_template_refs(ObjRecord* scripted, uErrorInfo& error);

    uString drawing;  // drawing name
    uString object;   // object name: the scripted object's identifier, or "LIBRARY"
    uString text;     // the user's BASIC text, lines separated by newlines
    uString resolved; // the text after template references and paths (work data, never stored)
};

// Complements every byte of n bytes at p.
void scr_invert_bytes(char* p, int n);

// ---- generated identifiers ------------------------------------------------------------

// Sanitises s in place: "#" followed only by digits (or alone) gets "g" for
// the "#"; then every byte that is not an ASCII letter or digit becomes "_".
// Returns the length.
int scr_make_identifier(uString& s);
// The drawing name cut before its last point and sanitised, "_", the
// sanitised object name, "_", and the sanitised suffix when not null.
uString scr_identifier_prefix(const char* drawing, const char* object, const char* suffix);

// One marked occurrence: the position of its first character.
class IdentifierMark : public uObject {
public:
    explicit IdentifierMark(int pos) : position(pos) {}
    ~IdentifierMark() override { position = -1; }
    uObject* clone() const override { return uNew<IdentifierMark>(position); }
    int position; // byte position in the source text; -1 once destroyed
};

// The marks of one identifier in ascending position order (owned), with the name.
class IdentifierMarkList : public uTList<IdentifierMark> {
public:
    explicit IdentifierMarkList(const char* marked) : name(marked) {}
    ~IdentifierMarkList() override = default;
    // 1 when a mark lies in [first, last], else 0.
    int any_in_range(int first, int last) const;
    // Removes and deletes every mark in [first, last].
    void remove_range(int first, int last);
    uString name; // the marked identifier
};
