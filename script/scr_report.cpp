// scr_report: the documentation report of a drawing's scripts, and the
// report sections of one ScriptObject.
#include "script/scr_report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/fmt.h"
#include "base/host.h"
#include "base/msg.h"
#include "base/uexception.h"
#include "base/ufile.h"
#include "base/uhash.h"
#include "graphics/drw.h"
#include "graphics/drwname.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "platform/os/osl.h"
#include "script/scr_engine.h"
#include "script/scr_object.h"
#include "script/scr_prologue.h"

namespace {

// ---- writing lines -------------------------------------------------------------------------

// One line: text (null: empty) and its line end.
void put_line(uTextFile& report, const char* text) {
    // Each line of the report that needs a line end of its own passes through here, which is why
    // null is accepted: put_line(report, nullptr) is how the sections write a blank line.
    uString line(text);
    // The emptiness test comes first so that char_at is not asked for position -1. Text that
    // already ends in LF gets no second one, so "abc" and "abc\n" both come out as one line.
    if (line.is_empty() != 0 || line.char_at(line.length() - 1) != '\n') {
        line += '\n';
    }
    report.puts(line.c_str());
}

void put_key(uTextFile& report, const char* key) {
    put_line(report, uMsgText(key));
}

// The catalogue text of key formatted with one text argument, any length.
uString key_with_text(const char* key, const char* arg) {
    const char* a = arg != nullptr ? arg : "";
    // The buffer is sized from the catalogue text plus the argument, so a long object path is not
    // cut. The 64 bytes on top leave room for the terminator.
    std::vector<char> buf(std::strlen(uMsgText(key)) + std::strlen(a) + 64);
    scr_format_key(buf.data(), static_cast<int>(buf.size()), key, "s", a);
    return uString(buf.data());
}

// The report lines of the GUI subs and tag events, each with its line end.
class ReportLines : public ScrLineOutput {
public:
    explicit ReportLines(uTextFile& report) : report_(report) {}
    void puts(const char* line) override { put_line(report_, line); }

private:
    // Held by reference, so the report file must outlive this adapter; write_report_toc keeps both
    // within one call.
    uTextFile& report_;
};

} // namespace

// ---- the sections of one script ------------------------------------------------------------

void ScriptObject::write_report_toc(uTextFile& report) const {
    uString path;
    object_path(path);
    put_line(report, key_with_text("tsr_objectphrase", path.c_str()).c_str());
    // compiled_ok is read as it stands and nothing is compiled here. For the document report
    // docrpt_collect_objects has compiled the script just before.
    if (compiled_ok == 0) {
        put_key(report, "tsr_toccantcompile");
    }
    put_key(report, "tsr_eventroutines");
    ReportLines lines(report);
    // The results of both writers are added, so the "no event routines" line appears only when
    // neither the GUI subs nor the tag events wrote anything.
    int written = gui_subs.write_report(*this, lines);
    written += tag_events.write_report(*this, lines);
    if (written == 0) {
        put_key(report, "tsr_noevtrtns");
    }
    write_report_animations(report);
}

// Goes from the TSO up to its parent and over the parent's attached objects, which are the
// siblings of the TSO. Without a TSO or a parent the loop does not run and the section says that
// there are no animations.
void ScriptObject::write_report_animations(uTextFile& report) const {
    put_key(report, "tsr_animtypes");
    // The set holds the catalogue texts, not the objects, so two animations of the same class give
    // one line in the report.
    uStringSet kinds;
    ObjRecord* owner = object_ != nullptr ? object_->parent : nullptr;
    for (ObjRecord* a = owner != nullptr ? owner->first_attached : nullptr; a != nullptr; a = a->next) {
        // The scripts of the object are what the report describes, not one
        // of its animations.
        if (a->cls == nullptr || gobj_type(a) == GT_TSO) {
            continue;
        }
        uString key("tsr_anim");
        // One byte longer than the class name field and filled with zeros, because a name may take
        // up the whole field without a terminator. Appending cls->name directly could then read
        // past its end.
        char name[sizeof a->cls->name + 1] = "";
        std::memcpy(name, a->cls->name, sizeof a->cls->name);
        key += name;
        kinds.add(uNew<uString>(uMsgText(key.c_str())));
    }
    if (kinds.count() == 0) {
        put_key(report, "tsr_noanims");
        return;
    }
    // The array and its strings are released by hand with uFreeStrings, on the normal path as well
    // as when writing a line raises. Any new exit from this loop must release them too.
    char** sorted = kinds.to_sorted_strings();
    for (char** t = sorted; t != nullptr && *t != nullptr; t++) {
        uString line("        ");
        line += *t;
        try {
            put_line(report, line.c_str());
        } catch (...) {
            uFreeStrings(sorted);
            throw;
        }
    }
    uFreeStrings(sorted);
}

// Writes in a fixed order: the object phrase, the compile error if there is one, the variables,
// and last the numbered source. The blank lines between them are part of the layout.
void ScriptObject::write_report_details(uTextFile& report) const {
    uString path;
    object_path(path);
    put_line(report, key_with_text("tsr_objectphrase", path.c_str()).c_str());
    put_line(report, nullptr);
    if (compiled_ok == 0) {
        put_key(report, "tsr_dtlcantcompile");
        char info[512];
        // The format "dd" takes two int arguments, hence the casts: a value of another width
        // passed through the variable argument list would be misread.
        scr_format_key(info, sizeof info, "tsr_dtlcantcmpinfo", "dd", static_cast<int>(error.code),
                       static_cast<int>(error.line));
        put_line(report, info);
        uStringList lines;
        // An error text may span several lines, and each is put into the phrase by itself. An
        // empty error text still gives one phrase, because scr_split_lines answers one empty line
        // for it.
        scr_split_lines(error.text.c_str(), lines);
        uIterator it;
        for (uString* l = lines.first(it); l != nullptr; l = lines.next(it)) {
            put_line(report, key_with_text("tsr_dtlcantcmpmore", l->c_str()).c_str());
        }
        put_line(report, nullptr);
    }
    if (drw_is_gp_file(drawing_name_.c_str()) != 0) {
        put_key(report, "tsr_variables");
        put_key(report, "tsr_nopackvars");
    } else {
        // The variables report needs the name of the script's startup routine, which is put
        // together from the entry prefix of this object and the common suffix.
        uString startup;
        entry_prefix(startup);
        startup += SCR_STARTUP_SUFFIX;
        code.write_variables_report(report, startup.c_str());
    }
    put_line(report, nullptr);
    // The error line goes along only after a failed compile. A script that compiled passes -1, so
    // a line number left in error from earlier cannot reach the listing.
    source.write_listing(report, compiled_ok == 0 ? static_cast<int>(error.line) : -1);
}

// ---- lines of a text -----------------------------------------------------------------------

void scr_split_lines(const char* text, uStringList& out) {
    out.clear();
    const char* p = text != nullptr ? text : "";
    const char* start = p;
    while (*p != 0) {
        if (*p != '\n' && *p != '\r') {
            p++;
            continue;
        }
        out.append(uNew<uString>(start, static_cast<int>(p - start)));
        char end = *p++;
        // Only the other character of the pair belongs to the same line end. In "a\r\n\nb" the CR
        // takes the first LF with it and the second LF ends an empty line, giving "a", "" and "b";
        // in "\n\n" both count, giving two empty lines.
        if ((*p == '\n' || *p == '\r') && *p != end) {
            p++;
        }
        start = p;
    }
    // Text after the last line end is kept, but "a\n" leaves p equal to start here and so gives
    // one line, not two.
    if (p > start) {
        out.append(uNew<uString>(start, static_cast<int>(p - start)));
    }
    if (out.count() == 0) {
        out.append(uNew<uString>());
    }
}

// ---- collecting ----------------------------------------------------------------------------

int docrpt_walk_scripted_objects(DrawingRecord* drawing, DocrptVisit visit, void* arg) {
    if (drawing == nullptr || visit == nullptr) {
        return 0;
    }
    int calls = 0;
    // The walk uses no recursion and no stack; it finds its way back through the parent links. The
    // visit function must leave the object's place in the tree alone, since next and parent are
    // read after it returns.
    ObjRecord* o = drawing->objects;
    while (o != nullptr) {
        for (ObjRecord* a = o->first_attached; a != nullptr; a = a->next) {
            if (gobj_type(a) == GT_TSO) {
                visit(a, arg);
                calls++;
                break;
            }
        }
        // An empty COMPOSITE gives null here and is passed like a plain object.
        ObjRecord* member = gobj_type(o) == GT_COMPOSITE ? gobj_group_first(o, nullptr) : nullptr;
        if (member != nullptr) {
            o = member;
            continue;
        }
        // The next object of this list, or of the first enclosing list that
        // has one.
        while (o != nullptr && o->next == nullptr) {
            o = o->parent;
        }
        o = o != nullptr ? o->next : nullptr;
    }
    return calls;
}

namespace {

void collect_one(ObjRecord* tso, void* arg) {
    auto* entries = static_cast<std::vector<DocObjectEntry>*>(arg);
    ScriptObject* s = scr_get_script_object(tso);
    // The compile comes before the entry is stored, so the report sections and docrpt_collect_tags
    // see fresh results. The entry only points at the object and its script, so the drawing must
    // stay unchanged while the entries are in use.
    s->compile(tso->parent, 0);
    DocObjectEntry e;
    s->object_path(e.path);
    e.object = tso->parent;
    e.script = s;
    entries->push_back(e);
}

// Does nothing on purpose: the walk counts its own calls, so docrpt_write can learn whether there
// are scripts at all without compiling any.
void count_one(ObjRecord*, void*) {}

} // namespace

void docrpt_collect_objects(DrawingRecord* drawing, std::vector<DocObjectEntry>& entries) {
    entries.clear();
    docrpt_walk_scripted_objects(drawing, collect_one, &entries);
    // Ordered by the upper-cased bytes (uStrICompare only tells equal from
    // not equal).
    std::stable_sort(entries.begin(), entries.end(), [](const DocObjectEntry& a, const DocObjectEntry& b) {
        // One more than the longer length, so that the terminator of the shorter path takes part.
        // For "AB" and "ABC" n is 4, the third bytes are 0 and "C", and "AB" sorts first.
        int n = std::max(a.path.length(), b.path.length()) + 1;
        return uStrNICompareUpper(a.path.c_str(), b.path.c_str(), n) < 0;
    });
}

void docrpt_collect_tags(const std::vector<DocObjectEntry>& entries, std::vector<TagUseEntry>& tags) {
    tags.clear();
    std::vector<std::string> names;
    for (const DocObjectEntry& e : entries) {
        uIterator it;
        for (RtdbTagVar* v = e.script->tags.first(it); v != nullptr; v = e.script->tags.next(it)) {
            names.push_back(v->name().c_str());
        }
    }
    // std::unique removes only neighbours that are equal, so the names must be sorted first. The
    // comparison is by bytes: "B1" comes before "a1", and "Tag" and "TAG" stay two entries.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    tags.resize(names.size());
    for (std::size_t i = 0; i < names.size(); i++) {
        tags[i].tag = names[i].c_str();
        for (const DocObjectEntry& e : entries) {
            if (e.script->tags.contains_name(names[i].c_str()) != 0) {
                // The entries arrive in ascending path order and each goes to the front, so paths
                // A, B, C end up as C, B, A.
                tags[i].paths.prepend(uNew<uString>(e.path));
            }
        }
    }
}

// ---- the report ----------------------------------------------------------------------------

void docrpt_date_line(uString& out, const std::tm& t) {
    static const char* const days[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    static const char* const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    // A weekday or month outside its range falls back to the first name, which keeps the index
    // inside the table.
    const char* day = msg_lookup(days[t.tm_wday >= 0 && t.tm_wday < 7 ? t.tm_wday : 0]);
    const char* month = msg_lookup(months[t.tm_mon >= 0 && t.tm_mon < 12 ? t.tm_mon : 0]);
    std::vector<char> buf(std::strlen(day) + std::strlen(month) + 64);
    // tm_year counts from 1900, so 124 is written as 2024. The 64 extra bytes of the buffer hold
    // the numbers, the separators and the terminator.
    fmt_snprintf(buf.data(), buf.size(), "%s %s %d %02d:%02d:%02d %d", day, month, t.tm_mday,
                 t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
    out = buf.data();
}

void docrpt_report_path(uString& out, const char* drawing_path) {
    std::string p = drawing_path != nullptr ? drawing_path : "";
    std::size_t name = p.find_last_of("/\\");
    name = name == std::string::npos ? 0 : name + 1;
    std::size_t dot = p.rfind('.');
    // A point before the file name belongs to a directory. In "/a.b/plant" the name starts at 5
    // and the last point is at 2, so ".src" is appended; in "/a.b/plant.drw" the point at 10 stays
    // and "drw" after it gives way to "src".
    if (dot == std::string::npos || dot < name) {
        p += '.';
    } else {
        p.erase(dot + 1);
    }
    p += "src";
    out = uString(p.data(), static_cast<int>(p.size()));
}

namespace {

void put_centred_line(uTextFile& report, const char* text) {
    report.put_centred(text != nullptr ? text : "");
    put_line(report, nullptr);
}

// Steps 5 to 9 of the report into report.
void write_body(uTextFile& report, DrawingRecord* drawing, const std::vector<DocObjectEntry>& entries,
                const std::vector<TagUseEntry>& tags) {
    put_centred_line(report, uMsgText("tsr_title"));
    put_centred_line(report, drw_app_dir.c_str());
    const char* name = drawing->name != nullptr ? drawing->name : "";
    const char* domain = drawing->domain != nullptr ? drawing->domain : "";
    // Beyond name and domain the line needs four bytes: a blank, two brackets and the terminator.
    // A missing name or domain is written as empty.
    std::vector<char> title(std::strlen(name) + std::strlen(domain) + 8);
    fmt_snprintf(title.data(), title.size(), "%s (%s)", name, domain);
    put_centred_line(report, title.data());
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    uString date;
    docrpt_date_line(date, local);
    put_centred_line(report, date.c_str());

    put_line(report, nullptr);
    report.put_centred(uMsgText("tsr_toc"));
    put_key(report, "tsr_underline");
    for (const DocObjectEntry& e : entries) {
        e.script->write_report_toc(report);
        put_line(report, nullptr);
    }

    // Without tags the whole cross reference is left out, its underline included.
    if (!tags.empty()) {
        put_key(report, "tsr_underline");
        for (const TagUseEntry& t : tags) {
            put_line(report, key_with_text("tsr_tagphrase", t.tag.c_str()).c_str());
            put_key(report, "tsr_usedinvar");
            uIterator it;
            for (uString* p = t.paths.first(it); p != nullptr; p = t.paths.next(it)) {
                uString line("\t\t");
                line += *p;
                line += '\n';
                report.puts(line.c_str());
            }
            put_line(report, nullptr);
        }
    }

    for (const DocObjectEntry& e : entries) {
        put_line(report, nullptr);
        put_key(report, "tsr_underline");
        e.script->write_report_details(report);
    }
}

} // namespace

int docrpt_write(DrawingRecord* drawing, const char* path, int width) {
    // This test comes first, so a drawing without scripts, or a null drawing, answers
    // DOCRPT_NO_SCRIPTS even when the path is empty too.
    if (docrpt_walk_scripted_objects(drawing, count_one, nullptr) == 0) {
        return DOCRPT_NO_SCRIPTS;
    }
    if (path == nullptr || *path == 0) {
        return DOCRPT_CANT_OPEN;
    }
    std::vector<DocObjectEntry> entries;
    std::vector<TagUseEntry> tags;
    uException::reset();
    try {
        // Compiling and collecting are finished before the file is begun, so a failure here has
        // nothing to undo.
        docrpt_collect_objects(drawing, entries);
        docrpt_collect_tags(entries, tags);
    } catch (...) {
        uException::check();
        return DOCRPT_FAILED;
    }
    OslReplace r;
    if (osl_replace_begin(&r, path, OSL_MODE_DEFAULT, OSL_REPLACE_KEEP_MODE) != 0) {
        return DOCRPT_CANT_OPEN;
    }
    FILE* stream = osl_replace_stream(&r);
    if (stream == nullptr) {
        osl_replace_abort(&r);
        return DOCRPT_CANT_OPEN;
    }
    try {
        // The uTextFile lives only inside this block, so it is gone before the commit or the abort
        // below deals with the stream.
        uTextFile report(stream);
        report.set_options(UTF_ADD_NEWLINE);
        // Must be set before write_body, whose first lines are already centred.
        report.centre_width = width;
        write_body(report, drawing, entries, tags);
    } catch (...) {
        uException::check();
        osl_replace_abort(&r);
        return DOCRPT_FAILED;
    }
    // The commit flushes the stream: a write that fails there fails the report.
    return osl_replace_commit(&r) == 0 ? DOCRPT_OK : DOCRPT_FAILED;
}

// ---- the command ---------------------------------------------------------------------------

int scr_cmd_document_scripts(void* context, int event) {
    if (event != DOCRPT_EXECUTE || context == nullptr) {
        return 0;
    }
    DrawingRecord* drawing = nullptr;
    // Copies the first field as raw bytes, so the layout of the context record need not be known
    // here. It holds only as long as the drawing pointer stays the first field.
    std::memcpy(&drawing, context, sizeof drawing);
    if (drawing == nullptr) {
        return 0;
    }
    uString report;
    // Starts as a failure, so a drawing without a path, which never reaches docrpt_write, ends in
    // the general error message.
    int r = DOCRPT_FAILED;
    uException::reset();
    try {
        if (drawing->path != nullptr && *drawing->path != 0) {
            docrpt_report_path(report, drawing->path);
            r = docrpt_write(drawing, report.c_str(), DOCRPT_CENTRE_WIDTH);
        }
    } catch (...) {
        uException::check();
        r = DOCRPT_FAILED;
    }
    if (r == DOCRPT_OK) {
        host_message_box_styled(key_with_text("TS_VBDOCSAVESUC", report.c_str()).c_str(), "", MBK_OK);
        return 0;
    }
    uString text;
    if (r == DOCRPT_CANT_OPEN) {
        text = key_with_text("PANTSR_CANTOPENFILE", report.c_str());
    } else if (r == DOCRPT_NO_SCRIPTS) {
        text = msg_lookup("PANTSR_NOTESSMIR");
    } else {
        text = msg_lookup("PANTSR_OTHERERROR");
    }
    scr_message_box(text.c_str(), msg_lookup("ERROR"));
    return 0;
}
