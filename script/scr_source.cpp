/*
 * Moves a script's text and its drawing and object names between memory, a text section and a
 * binary record, writes a numbered listing, and edits identifiers inside the text. Both readers
 * empty the strings first, fill them, and hand a record without the marker or with a lower version
 * to scr_upgrade_old_source as the last step. mark_identifier collects byte positions that
 * replace_marked later uses, so the text must not change between the two calls. The drawing and
 * object names also form the prefix of generated identifiers, which is why rename_prefix changes
 * names and text together.
 */
#include "script/scr_source.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/uexception.h"
#include "platform/os/osl_bytes.h"
#include "script/scr_engine.h"
#include "script/scr_scan.h"

const char* const SCR_SOURCE_MARKER = ":VORUDA2.2";

namespace {

// Newline counts as white space here, and import_text depends on that when it measures
// indentation.
int is_white(int ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r' ? 1 : 0;
}

// The markers of one form of the SOURCE section.
struct SourceMarkers {
    const char* begin;      // first line
    const char* end;        // last line
    const char* code_begin; // before the code lines
    const char* code_end;   // after them
};

const SourceMarkers k_new_markers = {"SCV_BEGIN SOURCE", "SCV_END SOURCE", "SCV_BEGIN CODE",
                                     "SCV_END CODE"};
// In this form both closing markers are the same word, so import_text tells them apart by
// position: the first one met closes the code, the next one the section.
const SourceMarkers k_old_markers = {"SOURCE BEGIN", "END", "CODE BEGIN", "END"};

[[noreturn]] void bad_import(const uTextFile& reader) {
    uRaiseKey(-3, "gro_badimpfile", reader.path());
}

// The next line with the reader's options; the end of the file is a failure.
uString next_line(uTextFile& reader) {
    if (reader.eof() != 0) {
        bad_import(reader);
    }
    uString line = reader.read_line();
    // An empty line is a failure only together with the end of the file; one in the middle of the
    // file is handed back to the caller.
    if (line.is_empty() && reader.eof() != 0) {
        bad_import(reader);
    }
    return line;
}

// The first token of line (blank and double quote delimit), removed from it.
uString token(uString& line) {
    line.trim();
    uString t = line.next_token(" \"");
    // Stripping the delimiters left in front lets the next call start at the value. From `drawing
    // "a.x"` the first call returns drawing and leaves `a.x"`, and the second returns a.x.
    while (line.char_at(0) == ' ' || line.char_at(0) == '"') {
        line = line.mid(1, -1);
    }
    return t;
}

// A string record of exactly the bytes of text (zero bytes included).
void write_counted(uStreamFile& stream, const uString& text) {
    uint8_t b[4];
    uint32_t n = static_cast<uint32_t>(text.length());
    for (int i = 0; i < 4; i++) {
        // The count goes out low byte first, so a length of 300 (0x12C) is written as 2C 01 00 00.
        b[i] = static_cast<uint8_t>(n >> (8 * i));
    }
    stream.write(b, 4);
    if (n > 0) {
        stream.write(text.c_str(), static_cast<int>(n));
    }
}

// A string record read whole: no cut at a zero byte.
void read_counted(uStreamFile& stream, uString& target) {
    uint8_t b[4];
    stream.read(b, 4);
    uint32_t n = osl_get_u32(b);
    if (n == 0) {
        target = "";
        return;
    }
    int64_t left = stream.remaining();
    // The count is checked before the buffer is sized, so a damaged record raises instead of
    // asking for a huge block. Counts above 0x7FFFFFFF would turn negative in the casts to int
    // below.
    if (left < 0 || static_cast<int64_t>(n) > left || n > 0x7FFFFFFF) {
        uRaiseKey(-3, "gro_badfile", stream.path());
    }
    // Reading into a local string leaves target unchanged if the stream raises.
    uString text;
    stream.read(text.resize(static_cast<int>(n)), static_cast<int>(n));
    target = text;
}

} // namespace

void scr_invert_bytes(char* p, int n) {
    for (int i = 0; i < n; i++) {
        // Applying this twice gives the old bytes back: 0x41 becomes 0xBE, then 0x41 again.
        // Writing and reading a record both rely on it.
        p[i] = static_cast<char>(~static_cast<unsigned char>(p[i]));
    }
}

// ---- the record ----------------------------------------------------------------------------

ScriptSource::ScriptSource(const ScriptSource& src)
    : uObject(src), drawing(src.drawing), object(src.object), text(src.text) {}

uObject* ScriptSource::clone() const {
    return uNew<ScriptSource>(*this);
}

// The resolved text is not touched here, nor by set or assign.
void ScriptSource::clear() {
    drawing = "";
    object = "";
    text = "";
}

void ScriptSource::set(const char* d, const char* o, const char* source) {
    drawing = d;
    object = o;
    text = source;
}

void ScriptSource::assign(const ScriptSource& src) {
    if (&src == this) {
        return;
    }
    drawing = src.drawing;
    object = src.object;
    text = src.text;
}

int ScriptSource::is_blank() const {
    // An empty text skips the loop and so counts as blank.
    for (int i = 0; i < text.length(); i++) {
        if (is_white(static_cast<unsigned char>(text.char_at(i))) == 0) {
            return 0;
        }
    }
    return 1;
}

void ScriptSource::invert_text() {
    // The byte count comes from length() and not from a search for a terminator, so zero bytes
    // inside the text are complemented as well.
    scr_invert_bytes(text.resize(-1), text.length());
}

// ---- text form ------------------------------------------------------------------------------

void ScriptSource::export_text(ScrLineOutput& out) const {
    uString line;
    out.puts("SCV_BEGIN SOURCE");
    line.format("%s \"0x%x\"", SCR_SOURCE_MARKER, SCR_SOURCE_VERSION);
    out.puts(line.c_str());
    line.format("%s \"%s\"", "drawing", drawing.c_str());
    out.puts(line.c_str());
    line.format("%s \"%s\"", "object", object.c_str());
    out.puts(line.c_str());
    out.puts("SCV_BEGIN CODE");
    int from = 0;
    const int n = text.length();
    while (from < n) {
        int nl = from;
        while (nl < n && text.char_at(nl) != '\n') {
            nl++;
        }
        // The newline is kept with its line. For "a\nb" the pieces are "a\n" and "b"; from then
        // stands at 4, past the length of 3, and the loop ends.
        uString one = text.mid(from, nl < n ? nl - from + 1 : n - from);
        out.puts(one.c_str());
        from = nl + 1;
    }
    out.puts("SCV_END CODE");
    out.puts("SCV_END SOURCE");
}

int ScriptSource::import_text(uTextFile& reader) {
    clear();
    if (reader.eof() != 0) {
        return 0;
    }
    uString first = reader.read_line();
    // The comparison uses a trimmed copy so that the line can be pushed back exactly as it was
    // read.
    uString probe = first;
    probe.trim();
    const SourceMarkers* m = nullptr;
    if (probe.icompare(k_new_markers.begin) == 0) {
        m = &k_new_markers;
    } else if (probe.icompare(k_old_markers.begin) == 0) {
        m = &k_old_markers;
    } else {
        if (!first.is_empty()) {
            reader.unread_line(first);
        }
        return 0;
    }
    // Whether a record is old depends on the marker line and its version, not on which pair of
    // section markers was found; the two are decided independently.
    int old = 0;
    uString line = next_line(reader);
    uString t = token(line);
    if (t.icompare(SCR_SOURCE_MARKER) != 0) {
        // Without a marker line, t already holds the first token of the drawing line, so no
        // further line may be read here.
        old = 1;
    } else {
        uString version = token(line);
        // Base 16 accepts the 0x in front. Text that is no number yields 0, which counts as an old
        // version.
        if (std::strtol(version.c_str(), nullptr, 16) < SCR_SOURCE_VERSION) {
            old = 1;
        }
        line = next_line(reader);
        t = token(line);
    }
    if (t.icompare("drawing") != 0) {
        bad_import(reader);
    }
    uString d = token(line);
    if (d.is_empty()) {
        bad_import(reader);
    }
    line = next_line(reader);
    if (token(line).icompare("object") != 0) {
        bad_import(reader);
    }
    uString o = token(line);
    if (o.is_empty()) {
        bad_import(reader);
    }
    line = next_line(reader);
    line.trim();
    if (line.icompare(m->code_begin) != 0) {
        bad_import(reader);
    }
    // The code lines, raw.
    const int options = reader.options();
    // The code lines need their indentation and blank lines, which the section options would
    // remove. The options are put back on both ways out of the loop, before bad_import and after
    // the end marker.
    reader.set_options(0);
    uStringList lines;
    // If no line holds more than white space, this start value stays, and blank lines shorter than
    // it shrink to their newline.
    int smallest = 10000;
    for (;;) {
        // A blank code line still carries its newline, so an empty result means the file ended
        // before the closing marker.
        uString raw = reader.read_raw_line();
        if (raw.is_empty()) {
            reader.set_options(options);
            bad_import(reader);
        }
        uString trimmed = raw;
        trimmed.trim();
        if (trimmed.icompare(m->code_end) == 0) {
            break;
        }
        int lead = 0;
        while (lead < raw.length() && is_white(static_cast<unsigned char>(raw.char_at(lead)))) {
            lead++;
        }
        // A line of white space only does not set the indentation (a
        // newline counts as white space: an empty line would otherwise take
        // every other line's indentation away and lose its own newline).
        if (lead < smallest && lead < raw.length()) {
            smallest = lead;
        }
        lines.append(uNew<uString>(raw));
    }
    reader.set_options(options);
    line = next_line(reader);
    line.trim();
    if (line.icompare(m->end) != 0) {
        bad_import(reader);
    }
    // The names are stored after the whole section has been parsed, so a grammar error leaves all
    // three strings empty.
    drawing = d;
    object = o;
    uString source;
    uIterator it;
    for (uString* l = lines.first(it); l != nullptr; l = lines.next(it)) {
        // With lines "    a\n" and "      b\n" the smallest indentation is 4 and the result is
        // "a\n" and "  b\n". A line "  \n" has length 3, not more than 4, so just its newline is
        // kept.
        if (l->length() > smallest) {
            source += l->mid(smallest, -1);
        } else if (l->char_at(l->length() - 1) == '\n') {
            source += '\n';
        }
    }
    text = source;
    if (old != 0) {
        // The upgrade works on the record as a whole, so names and text must be in place before it
        // runs.
        scr_upgrade_old_source(*this);
    }
    return 1;
}

// ---- binary form ----------------------------------------------------------------------------

void ScriptSource::write_binary(const char* key, uStreamFile& stream) {
    text.trim();
    stream.write_string(key);
    stream.write_string(SCR_SOURCE_MARKER);
    uString version;
    version.format("0x%x", SCR_SOURCE_VERSION);
    stream.write_string(version.c_str());
    stream.write_string(drawing.c_str());
    stream.write_string(object.c_str());
    // The text is complemented in place to save a copy, so the object holds unreadable text during
    // the write. The catch block restores it before the exception goes on.
    invert_text();
    try {
        write_counted(stream, text);
    } catch (...) {
        invert_text();
        throw;
    }
    invert_text();
}

void ScriptSource::read_binary(const char* key, uStreamFile& stream) {
    clear();
    uString s;
    stream.read_string(s);
    if (s.compare(key != nullptr ? key : "") != 0) {
        uRaiseKey(-3, "gro_badfile", stream.path());
    }
    s = "";
    stream.read_string(s);
    int old = 0;
    if (s.compare(SCR_SOURCE_MARKER) != 0) {
        old = 1;
        // A record without the marker has the drawing name in this position, so the string just
        // read is that name and must not be read again.
        drawing = s;
    } else {
        uString version;
        stream.read_string(version);
        if (std::strtol(version.left(11).c_str(), nullptr, 16) < SCR_SOURCE_VERSION) {
            old = 1;
        }
        stream.read_string(drawing);
    }
    stream.read_string(object);
    read_counted(stream, text);
    // This undoes the complement of write_binary and has to come before the upgrade, which needs
    // readable text.
    invert_text();
    if (old != 0) {
        scr_upgrade_old_source(*this);
    }
}

// ---- listing ---------------------------------------------------------------------------------

void ScriptSource::write_listing(uTextFile& report, int error_line) const {
    uString line = uMsgText("tsr_sourcecode");
    line += '\n';
    report.puts(line.c_str());
    const int n = text.length();
    int from = 0;
    // Numbering starts at 1, so an error_line of 0 or less marks no line. A newline at the end of
    // the text does not produce an extra empty line.
    for (int number = 1; from < n; number++) {
        int nl = from;
        while (nl < n && text.char_at(nl) != '\n') {
            nl++;
        }
        uString one = text.mid(from, nl - from);
        // A source line is listed up to its first 4096 bytes; the other 64 leave room for the line
        // number and the message wording.
        char out[4096 + 64];
        scr_format_key(out, sizeof out,
                       number == error_line ? "tsr_sourcelineerr" : "tsr_sourceline", "ds", number,
                       one.left(4096).c_str());
        line = out;
        line += '\n';
        report.puts(line.c_str());
        from = nl + 1;
    }
}

// ---- identifiers -------------------------------------------------------------------------------

int scr_make_identifier(uString& s) {
    char* p = s.resize(-1);
    const int n = s.length();
    if (n > 0 && p[0] == '#') {
        // Starting at 1 makes a lone "#" count as digits, so it becomes "g". "#12" becomes "g12",
        // while "#1a" falls through to the loop below and becomes "_1a".
        int digits = 1;
        for (int i = 1; i < n; i++) {
            if (p[i] < '0' || p[i] > '9') {
                digits = 0;
                break;
            }
        }
        if (digits != 0) {
            p[0] = 'g';
        }
    }
    for (int i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        // The replacement is byte for byte, so the length stays the same. Different names can give
        // the same identifier: "a-b" and "a.b" both become "a_b".
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            p[i] = '_';
        }
    }
    return n;
}

uString scr_identifier_prefix(const char* drawing, const char* object, const char* suffix) {
    uString d(drawing);
    int dot = d.find_last('.');
    if (dot >= 0) {
        // Cutting at the last point keeps earlier ones for the sanitiser: "plant.v2.x" with object
        // "#7" and suffix "click" gives "plant_v2_g7_click".
        d = d.left(dot);
    }
    scr_make_identifier(d);
    uString o(object);
    scr_make_identifier(o);
    uString out = d;
    out += '_';
    out += o;
    out += '_';
    if (suffix != nullptr) {
        uString s(suffix);
        scr_make_identifier(s);
        out += s;
    }
    return out;
}

void ScriptSource::rename_prefix(const char* new_drawing, const char* new_object) {
    // The old prefix is built from the stored names, so this must happen before they are
    // overwritten below. With a null suffix both prefixes end in "_", which keeps object "b" from
    // matching the start of object "bc".
    uString old_prefix = scr_identifier_prefix(drawing.c_str(), object.c_str(), nullptr);
    uString new_prefix = scr_identifier_prefix(new_drawing, new_object, nullptr);
    text.ireplace_all(old_prefix.c_str(), new_prefix.c_str());
    drawing = new_drawing;
    object = new_object;
}

namespace {

// Callback for scr_scan_identifiers; user is the list being filled, which also carries the name to
// look for.
void mark_occurrence(void* user, const uString& ident, int pos) {
    IdentifierMarkList* list = static_cast<IdentifierMarkList*>(user);
    if (ident.find_first_of("\\") >= 0 || ident.char_at(0) == '.') {
        return;
    }
    int dot = ident.find_nth('.', 1);
    // The part before the point decides, so "Motor.Value" is marked for the name "Motor" but
    // "Motor2" is not.
    if ((dot < 0 ? ident : ident.left(dot)) == list->name) {
        list->append(uNew<IdentifierMark>(pos));
    }
}

} // namespace

int ScriptSource::mark_identifier(const char* name, IdentifierMarkList** out) const {
    if (out == nullptr) {
        return -1;
    }
    // The caller receives a list even when nothing matches. It holds byte offsets, which go stale
    // as soon as the text is edited.
    IdentifierMarkList* list = uNew<IdentifierMarkList>(name);
    scr_scan_identifiers(text, mark_occurrence, list);
    *out = list;
    return 0;
}

int ScriptSource::replace_marked(const char* new_name, const IdentifierMarkList& marks) {
    if (marks.count() == 0) {
        return 0;
    }
    const uString replacement(new_name);
    const int old_len = marks.name.length();
    uString out;
    // Room for the final length: 100 bytes with 3 marks, going from 3 to 5 characters, need 106.
    out.reserve(text.length() + (replacement.length() - old_len) * marks.count());
    int copied = 0;
    uIterator it;
    for (IdentifierMark* m = marks.first(it); m != nullptr; m = marks.next(it)) {
        // Skips a mark that lies inside a stretch already replaced or beyond the text. This relies
        // on the marks being in ascending order.
        if (m->position < copied || m->position > text.length()) {
            continue;
        }
        out += text.mid(copied, m->position - copied);
        out += replacement;
        // For "ab+ab" with marks 0 and 3 and new name "xyz", copied goes 0, 2, 5 and the result is
        // "xyz+xyz". The marks keep their old offsets, so mark again before another replacement.
        copied = m->position + old_len;
    }
    out += text.mid(copied, -1);
    text = out;
    return 0;
}

int IdentifierMarkList::any_in_range(int first, int last) const {
    uIterator it;
    for (IdentifierMark* m = this->first(it); m != nullptr; m = next(it)) {
        // Both bounds are inclusive, as in remove_range.
        if (m->position >= first && m->position <= last) {
            return 1;
        }
    }
    return 0;
}

void IdentifierMarkList::remove_range(int first, int last) {
    uIterator it;
    IdentifierMark* m = this->first(it);
    while (m != nullptr) {
        // The next mark is fetched before the current one may be deleted, because the walk cannot
        // go on from a deleted element.
        IdentifierMark* next_mark = next(it);
        if (m->position >= first && m->position <= last) {
            remove_delete(m);
        }
        m = next_mark;
    }
}
