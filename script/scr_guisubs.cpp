/*
 * Keeps the GUI events a script has subs for and moves that set between memory, drawing streams,
 * interchange text and report lines. Names resolve to ids through one sorted table, and those ids
 * index the flag bytes of a GuiSubSet, so the set holds the same events twice: as names in its
 * list and as flags. Loading or setting names goes through mark_event, which rejects unknown
 * names, except that a current binary record brings its own flags and its names go unchecked. The
 * line splitter and the stream helpers turn malformed lines and short transfers into library
 * exceptions for their callers.
 */
#include "script/scr_guisubs.h"

#include <cstring>
#include <strings.h>

#include "base/gfs.h"
#include "base/uexception.h"
#include "script/scr_engine.h"
#include "script/scr_source.h"

namespace {

// Sorted by name; the id is the position.
const char* const k_event_names[SCR_GUI_EVENT_COUNT] = {
    "BEGINPOINTEDAT", "CHANGE",   "CLICK",     "DRAWLOAD",  "DRAWUNLOAD",
    "ENDPOINTEDAT",   "ENTERKEY", "GOTFOCUS",  "LOSTFOCUS", "MOUSEDOWN",
    "MOUSEMOVE",      "MOUSEUP",  "PRIVATESPECIALSTARTUPxxxxxxxxxx",
    "WINGOTFOCUS",    "WINLOSTFOCUS",
};

// The opening line decides which closing line ends the section, so a plain "END" does not close
// one opened in the new form.
const char* const k_new_begin = "SCV_BEGIN GUI_SUBS";
const char* const k_new_end = "SCV_END GUI_SUBS";
const char* const k_old_begin = "GUI_SUBS BEGIN";
const char* const k_old_end = "END";

} // namespace

// Object types refer to these entries by index and count, so each type's events must stay
// adjacent; moving an entry means adjusting SCR_GUI_EVENTS_BY_TYPE. These positions are not event
// ids: Click is entry 5 here but id 2.
const GuiEventDesc SCR_GUI_EVENT_DESCS[SCR_GUI_DESC_COUNT] = {
    {"Change", "Change", "", 0, 2},
    {"GotFocus", "Got Focus", "", 0, 2},
    {"LostFocus", "Lost Focus", "", 0, 2},
    {"EnterKey", "Enter Key", "", 0, 2},
    {"BeginPointedAt", "Begin Pointed At", "(X As Long, Y As Long)", 0, 1},
    {"Click", "Click", "(Button As Integer, X As Long, Y As Long)", 0, 1},
    {"EndPointedAt", "End Pointed At", "(X As Long, Y As Long)", 0, 1},
    {"MouseDown", "Mouse Down", "(Button As Integer, X As Long, Y As Long)", 0, 1},
    {"MouseUp", "Mouse Up", "(Button As Integer, X As Long, Y As Long)", 0, 1},
    {"MouseMove", "Mouse Move", "(X As Long, Y As Long)", 0, 1},
    {"WinGotFocus", "Win Got Focus", "", 0, 0},
    {"WinLostFocus", "Win Lost Focus", "", 0, 0},
    {"DrawLoad", "Drawing Load", "", 0, 0},
    {"DrawUnload", "Drawing Unload", "", 0, 0},
};

// The pair {4, 10} covers entries 4 to 13, the end of the descriptor table. The -1 row must stay
// last, since the lookup has no other bound.
const GuiEventsOfType SCR_GUI_EVENTS_BY_TYPE[] = {
    {9, 0, 4},   {17, 4, 10}, {1, 4, 10},  {2, 4, 10}, {3, 4, 10},
    {4, 4, 10},  {5, 4, 10},  {20, 4, 10}, {18, 4, 10}, {-1, 0, 0},
};

const char* scr_gui_event_name(int id) {
    return id >= 0 && id < SCR_GUI_EVENT_COUNT ? k_event_names[id] : nullptr;
}

int scr_gui_event_id(const char* name) {
    const char* n = name != nullptr ? name : "";
    int lo = 0;
    int hi = SCR_GUI_EVENT_COUNT - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        // The table is in capitals and files may use mixed case. "Click" is compared with entry 7
        // (GOTFOCUS), 3 (DRAWLOAD), 1 (CHANGE) and then 2, which matches. An entry out of order
        // would make names unfindable.
        int c = strcasecmp(n, k_event_names[mid]);
        if (c == 0) {
            return mid;
        }
        if (c < 0) {
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    // The raise leaves the function, so callers can use a returned id as an index without testing
    // it.
    uRaiseKey(-6, "gro_badguievtnm", n);
}

const GuiEventDesc* scr_gui_events_for_type(int type, int* count) {
    for (const GuiEventsOfType* t = SCR_GUI_EVENTS_BY_TYPE; t->type != -1; t++) {
        if (t->type == type) {
            *count = t->count;
            // Points into the static table: the caller must not free it and may read only *count
            // entries from it.
            return &SCR_GUI_EVENT_DESCS[t->first];
        }
    }
    *count = 0;
    return nullptr;
}

// ---- helpers ----------------------------------------------------------------------------------

uStringList* scr_split_section_line(const uString& line, uStringList& out) {
    out.clear();
    const char* p = line.c_str();
    int n = line.length();
    int i = 0;
    while (i < n) {
        // Quotes separate just as blanks do and do not group: "Got Focus" in quotes gives two
        // tokens. A tab is part of a token.
        while (i < n && (p[i] == ' ' || p[i] == '"')) {
            i++;
        }
        int start = i;
        while (i < n && p[i] != ' ' && p[i] != '"') {
            i++;
        }
        // Trailing separators, such as the closing quote of name "Click", leave start at the end
        // of the line; without this test an empty token would be added.
        if (i > start) {
            out.append(uNew<uString>(p + start, i - start));
        }
    }
    return &out;
}

void scr_gfs_read(GfsFile* f, void* bytes, int n) {
    if (n > 0 && gfs_read(f, bytes, n) != n) {
        uRaiseKey(-3, "gro_badfile", "");
    }
}

void scr_gfs_write(GfsFile* f, const void* bytes, int n) {
    if (n > 0 && gfs_write(f, bytes, n) != n) {
        uRaiseKey(-3, "gro_badfile", "");
    }
}

uint16_t scr_gfs_read_u16(GfsFile* f) {
    uint8_t b[2];
    scr_gfs_read(f, b, 2);
    // The low byte comes first whatever the host's byte order: C8 00 gives 200.
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

void scr_gfs_write_u16(GfsFile* f, uint16_t v) {
    uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    scr_gfs_write(f, b, 2);
}

// ---- GuiSub -----------------------------------------------------------------------------------

uObject* GuiSub::clone() const {
    return uNew<GuiSub>(name.c_str());
}

void GuiSub::write_binary(GfsFile* f) const {
    scr_gfs_write_u16(f, static_cast<uint16_t>(name.length()));
    scr_gfs_write(f, name.c_str(), name.length());
}

void GuiSub::read_binary(GfsFile* f) {
    int n = scr_gfs_read_u16(f);
    uString bytes;
    // The length is a u16, so the buffer never exceeds 65535 bytes; for length 0 nothing is read
    // and the name becomes empty.
    scr_gfs_read(f, bytes.resize(n), n);
    name = uString(bytes.c_str()); // up to the first NUL
}

void GuiSub::export_line(ScrLineOutput& out) const {
    uString line;
    line = "name \"";
    line += name;
    line += "\"";
    out.puts(line.c_str());
}

void GuiSub::import_line(const uString& line) {
    uStringList tokens;
    scr_split_section_line(line, tokens);
    // The count is tested first because at(1) needs two tokens. A line with empty quotes, name "",
    // yields only one token and fails there; the last test catches a token that begins with a zero
    // byte. Tokens after the second are ignored.
    if (tokens.count() < 2 || tokens.at(0)->icompare("name") != 0 || tokens.at(1)->c_str()[0] == 0) {
        uRaiseKey(-6, "gro_badimpfile", "");
    }
    name = uString(tokens.at(1)->c_str()); // the text before a zero byte
}

void GuiSub::write_report(const ScrSubLines& lines, ScrLineOutput& report) const {
    char text[1200];
    int at = lines.sub_line(name.c_str());
    if (at == -1) {
        scr_format_key(text, sizeof text, "tsr_evttoc", "s", name.c_str());
    } else {
        scr_format_key(text, sizeof text, "tsr_evttocline", "sd", name.c_str(), at);
    }
    report.puts(text);
}

// ---- GuiSubSet --------------------------------------------------------------------------------

GuiSubSet::GuiSubSet(const GuiSubSet& src) : uTList<GuiSub>(src) {
    // The base class copies only the names; the flags must be copied here or the new set would
    // report no events.
    std::memcpy(flags_, src.flags_, sizeof flags_);
}

GuiSubSet& GuiSubSet::operator=(const GuiSubSet& src) {
    assign(src);
    return *this;
}

uObject* GuiSubSet::clone() const {
    return uNew<GuiSubSet>(*this);
}

void GuiSubSet::assign(const GuiSubSet& other) {
    // Self-assignment stops here, as memcpy must not be given overlapping memory.
    if (&other == this) {
        return;
    }
    std::memcpy(flags_, other.flags_, sizeof flags_);
    copy_from(other);
}

int GuiSubSet::mark_event(const char* name) {
    int id = scr_gui_event_id(name);
    // The id is 0 to 14 here, well inside the 200 flags; an unknown name has already raised and
    // changes no flag.
    flags_[id] = 1;
    return id;
}

int GuiSubSet::has_sub(int id) const {
    return id >= 0 && id < SCR_GUI_FLAG_COUNT ? flags_[id] : 0;
}

void GuiSubSet::clear_flags() {
    std::memset(flags_, 0, sizeof flags_);
}

void GuiSubSet::set_names(const char* const* names) {
    clear();
    clear_flags();
    if (names == nullptr) {
        return;
    }
    for (const char* const* n = names; *n != nullptr; n++) {
        // Marking comes first so that an unknown name raises before a GuiSub is created for it. A
        // repeated name is appended again while its flag simply stays 1.
        mark_event(*n);
        append(uNew<GuiSub>(*n));
    }
}

int GuiSubSet::contains_name(const char* text) const {
    uIterator it;
    for (GuiSub* s = first(it); s != nullptr; s = next(it)) {
        // Case matters here, unlike in the flags: with "CLICK" stored, asking for "Click" gives 0
        // although has_sub(2) gives 1.
        if (s->name.compare(text) == 0) {
            return 1;
        }
    }
    return 0;
}

void GuiSubSet::read_binary(GfsFile* f) {
    uint16_t first_word = scr_gfs_read_u16(f);
    int rebuild = 0;
    uint16_t count = 0;
    if (first_word == SCR_GUI_FLAG_COUNT) {
        scr_gfs_read(f, flags_, SCR_GUI_FLAG_COUNT);
        count = scr_gfs_read_u16(f);
    } else {
        // An older record: no flags, and the word read is the name count.
        rebuild = 1;
        // A first word of 2, for example, means two names follow directly, and each one sets its
        // flag in the loop below.
        count = first_word;
    }
    for (int i = 0; i < count; i++) {
        GuiSub* s = uNew<GuiSub>();
        try {
            s->read_binary(f);
        } catch (...) {
            // The list owns the sub only after append, so a failed read must free it here.
            delete s;
            throw;
        }
        append(s);
        if (rebuild != 0) {
            // The sub is already in the list, so an unknown name that raises here leaks nothing,
            // but it stays in the set without a flag.
            mark_event(s->name.c_str());
        }
    }
}

void GuiSubSet::write_binary(GfsFile* f) const {
    // The flag count doubles as the mark of the current record form. With the single name "Click"
    // the record takes 2 + 200 + 2 + 2 + 5 = 211 bytes.
    scr_gfs_write_u16(f, SCR_GUI_FLAG_COUNT);
    scr_gfs_write(f, flags_, SCR_GUI_FLAG_COUNT);
    scr_gfs_write_u16(f, static_cast<uint16_t>(count()));
    uIterator it;
    for (GuiSub* s = first(it); s != nullptr; s = next(it)) {
        s->write_binary(f);
    }
}

void GuiSubSet::export_text(ScrLineOutput& out) const {
    // The names decide, not the flags: a set with flags but no names writes no section.
    if (count() == 0) {
        return;
    }
    out.puts(k_new_begin);
    uIterator it;
    for (GuiSub* s = first(it); s != nullptr; s = next(it)) {
        s->export_line(out);
    }
    out.puts(k_new_end);
}

int GuiSubSet::import_text(uTextFile& reader) {
    clear();
    clear_flags();
    uString line = reader.read_line();
    const char* end_line = nullptr;
    if (line.icompare(k_old_begin) == 0) {
        end_line = k_old_end;
    } else if (line.icompare(k_new_begin) == 0) {
        end_line = k_new_end;
    } else {
        // The line belongs to whatever follows, so the next reader must see it again.
        reader.unread_line(line);
        return 0;
    }
    for (;;) {
        if (reader.eof() != 0) {
            uRaiseKey(-3, "gro_badfile", reader.path());
        }
        line = reader.read_line();
        // End of file counts as an early end only with an empty line; a closing line that is the
        // last text of the file is still compared below.
        if (line.is_empty() != 0 && reader.eof() != 0) {
            uRaiseKey(-3, "gro_badfile", reader.path());
        }
        if (line.icompare(end_line) == 0) {
            return 1;
        }
        GuiSub* s = uNew<GuiSub>();
        uException::reset();
        try {
            s->import_line(line);
            // Marking is the last step that can raise, so a rejected line leaves neither a flag
            // nor a name. The line name "Foo" parses but fails here, is reported, and reading goes
            // on.
            mark_event(s->name.c_str());
        } catch (...) {
            uException::check();
            delete s;
            scr_message_box(uException::text(), uMsgText("gro_warning"));
            continue;
        }
        append(s);
    }
}

int GuiSubSet::write_report(const ScrSubLines& lines, ScrLineOutput& report) const {
    uIterator it;
    for (GuiSub* s = first(it); s != nullptr; s = next(it)) {
        s->write_report(lines, report);
    }
    return count();
}
