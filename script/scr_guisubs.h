// scr_guisubs: the GUI events of scripted objects and the record of the subs
// a script has for them.
//
// A scripted graphic object's script reacts to user-interface events of its
// object: pointing, clicks, mouse buttons and moves, focus changes, the Enter
// key, value changes of input objects, and the loading and unloading of the
// drawing.  Each event has a name and an id (its position in the sorted name
// table); the script editor is offered descriptors of the events an object
// type has.  A GuiSubSet records, per object, the events for which the
// script has a sub: the event names as the editor or a file gave them and a
// flag byte per event id.
//
// The set travels in three forms:
//   - a binary record in drawing files (the first of the two records of a
//     scripted object's class data): u16 200, 200 flag bytes, u16 name
//     count, per name u16 length and the bytes without terminator.  A first
//     u16 other than 200 marks an older record without flags: it is the
//     name count, and the flags are rebuilt from the names;
//   - the GUI_SUBS section of interchange files ("SCV_BEGIN GUI_SUBS",
//     'name "<event>"' lines, "SCV_END GUI_SUBS"; the old "GUI_SUBS BEGIN"
//     ... "END" is read too), written only when the set holds names;
//   - report lines of the documentation report.
//
// Failures raise the library exception (base/uexception.h):
//   -6 gro_badguievtnm (name)  a name that is not a GUI event
//   -3 gro_badfile ("")        a short read or write of the binary record
//   -3 gro_badfile (path)      a GUI_SUBS section that ends early
// A bad line of a GUI_SUBS section is no failure: its text is shown through
// scr_message_box with the gro_warning caption and the next line is read.
#pragma once

#include <cstdint>

#include "base/ufile.h"
#include "base/ulist.h"
#include "base/ustring.h"

struct GfsFile;
class ScrLineOutput;

enum {
    SCR_GUI_EVENT_COUNT = 15,  // names in the GUI event name table
    SCR_GUI_DESC_COUNT = 14,   // GUI event descriptors offered to the editor
    SCR_GUI_FLAG_COUNT = 200,  // flag bytes of a GuiSubSet
    SCR_GUI_STARTUP_EVENT = 12, // id of the generated start-up sub
    SCR_TAG_EVENT_KIND = 16,   // the scheduler's kind of tag events
};

// GUI event ids (positions in the name table).
enum {
    SCR_GEV_BEGINPOINTEDAT = 0,
    SCR_GEV_CHANGE = 1,
    SCR_GEV_CLICK = 2,
    SCR_GEV_DRAWLOAD = 3,
    SCR_GEV_DRAWUNLOAD = 4,
    SCR_GEV_ENDPOINTEDAT = 5,
    SCR_GEV_ENTERKEY = 6,
    SCR_GEV_GOTFOCUS = 7,
    SCR_GEV_LOSTFOCUS = 8,
    SCR_GEV_MOUSEDOWN = 9,
    SCR_GEV_MOUSEMOVE = 10,
    SCR_GEV_MOUSEUP = 11,
    SCR_GEV_STARTUP = 12,
    SCR_GEV_WINGOTFOCUS = 13,
    SCR_GEV_WINLOSTFOCUS = 14,
};

// The name of GUI event id (0..14), or null outside the table.
const char* scr_gui_event_name(int id);
// The id of an event name, compared without case (binary search of the
// sorted table).  An unknown name raises -6 gro_badguievtnm (name).
int scr_gui_event_id(const char* name);

// One GUI event as the script editor is offered it.
struct GuiEventDesc {
    const char* suffix;   // the event's part of the sub name, e.g. "Click"
    const char* name;     // the name shown to the user
    const char* args;     // the sub's argument list; "" when it takes none
    int32_t reserved;     // always 0
    int32_t category;     // 2 input-object event, 1 pointing or mouse, 0 window or drawing
};

// The 14 descriptors: Change, GotFocus, LostFocus, EnterKey (input objects),
// then BeginPointedAt, Click, EndPointedAt, MouseDown, MouseUp, MouseMove,
// WinGotFocus, WinLostFocus, DrawLoad, DrawUnload.
extern const GuiEventDesc SCR_GUI_EVENT_DESCS[SCR_GUI_DESC_COUNT];

// The events one object type offers: count descriptors from first.
struct GuiEventsOfType {
    int32_t type;  // object type; -1 ends the table
    int32_t first; // index of the first descriptor
    int32_t count; // number of descriptors
};

// Type 9 (input object) offers the first four descriptors; types 17, 1, 2, 3,
// 4, 5, 20 and 18 the other ten; the table ends with type -1.
extern const GuiEventsOfType SCR_GUI_EVENTS_BY_TYPE[];

// The descriptors offered for an object type: *count := their number (0 for
// a type that offers none; the result is then null).
const GuiEventDesc* scr_gui_events_for_type(int type, int* count);

// What a report line asks of the object whose script it describes.
class ScrSubLines {
public:
    virtual ~ScrSubLines() = default;
    // The line at which the sub of that event (GUI event name or tag event
    // sub name) begins in the compiled script; -1 when it has none.
    virtual int sub_line(const char* event) const = 0;
};

// One sub: the event name as the editor or the file wrote it.
class GuiSub : public uObject {
public:
    GuiSub() = default;
    explicit GuiSub(const char* event) : name(event) {}
    ~GuiSub() override = default;

    // A new sub with a copy of the name (slot 1).
    uObject* clone() const override;

    // u16 length, then the bytes of the name without terminator.
    void write_binary(GfsFile* f) const;
    // u16 length n and n bytes; the name is the text up to the first NUL.
    void read_binary(GfsFile* f);
    // 'name "<event>"' through out.
    void export_line(ScrLineOutput& out) const;
    // Parses one section line: first token "name" (without case) and a
    // non-empty second token, else -6 gro_badimpfile ("").  Tokens are split
    // at runs of blanks and double quotes.
    void import_line(const uString& line);
    // tsr_evttocline (name, line) when lines gives a line, else tsr_evttoc
    // (name), through report.
    void write_report(const ScrSubLines& lines, ScrLineOutput& report) const;

    uString name; // the event name
};

// The subs of one object's script (owning; a copy clones the names).
class GuiSubSet : public uTList<GuiSub> {
public:
    GuiSubSet() = default;
    GuiSubSet(const GuiSubSet& src);
    GuiSubSet& operator=(const GuiSubSet& src);
    ~GuiSubSet() override = default;

    // A new set with the flags and clones of the names (slot 1).
    uObject* clone() const override;
    // Copies the 200 flags and clones of the names (nothing for itself).
    void assign(const GuiSubSet& other);

    // flag[scr_gui_event_id (name)] := 1; returns the id (raises as it does).
    int mark_event(const char* name);
    // The flag byte of id; 0 outside 0..199.
    int has_sub(int id) const;
    // All 200 flags 0.
    void clear_flags();
    // Empties the names and the flags; then for each name of the
    // null-terminated array (null: none) appends a GuiSub and marks it.  An
    // unknown name raises -6 gro_badguievtnm and keeps the names before it.
    void set_names(const char* const* names);
    // 1 when a name equals text exactly, else 0.
    int contains_name(const char* text) const;

    // The binary record (see the head of this file).  Reading does not empty
    // the set first; the flags are replaced by the record's, or, for an old
    // record, marked from its names.
    void read_binary(GfsFile* f);
    void write_binary(GfsFile* f) const;

    // The GUI_SUBS section through out; nothing when the set has no names.
    void export_text(ScrLineOutput& out) const;
    // Empties the set, then reads a GUI_SUBS section from reader (whose
    // options trim the lines and skip blank ones).  A first line that opens
    // no section is pushed back and the set stays empty; returns 1 when a
    // section was read, else 0.  A bad line is shown as a warning and
    // skipped; an early end raises -3 gro_badfile (path).
    int import_text(uTextFile& reader);

    // One report line per name; returns the number of names.
    int write_report(const ScrSubLines& lines, ScrLineOutput& report) const;

    const uint8_t* flags() const { return flags_; }

private:
    uint8_t flags_[SCR_GUI_FLAG_COUNT]{}; // flag[id] 1 when the script has a sub for event id
};

// ---- helpers shared with the tag events ----------------------------------------------------

// Splits a section line into its tokens at runs of blanks and double quotes.
uStringList* scr_split_section_line(const uString& line, uStringList& out);
// Reads n bytes from a drawing stream; a short read raises -3 gro_badfile ("").
void scr_gfs_read(GfsFile* f, void* bytes, int n);
// Writes n bytes (nothing for 0); a short write raises -3 gro_badfile ("").
void scr_gfs_write(GfsFile* f, const void* bytes, int n);
uint16_t scr_gfs_read_u16(GfsFile* f);
void scr_gfs_write_u16(GfsFile* f, uint16_t v);
