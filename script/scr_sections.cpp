// scr_sections: the script sections of interchange and script export files
// (see scr_sections.h).
#include "script/scr_sections.h"

#include <cstdlib>

#include "anim/gx.h"
#include "base/uexception.h"
#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "script/scr_drawing.h"
#include "script/scr_guisubs.h"
#include "script/scr_library.h"
#include "script/scr_object.h"

namespace {

// Closing markers that puts matches after trimming. The old form's plain "END" is not among them,
// so such a line leaves the indentation as it is.
const char* const k_end_markers[] = {"SCV_END SCRIVANE", "SCV_END GUI_SUBS", "SCV_END OBJECT",
                                     "SCV_END TAG_SUBS", "SCV_END TRIGGERS", "SCV_END SOURCE",
                                     "SCV_END CODE"};
const char* const k_begin_markers[] = {"SCV_BEGIN SCRIVANE", "SCV_BEGIN OBJECT",
                                       "SCV_BEGIN GUI_SUBS", "SCV_BEGIN TAG_SUBS",
                                       "SCV_BEGIN TRIGGERS", "SCV_BEGIN SOURCE",
                                       "SCV_BEGIN CODE"};

// The markers of one form of the sections.
struct SectionMarkers {
    // The reader picks one of these sets by its start marker and then holds the rest of the
    // section to it; the writer uses k_new_form alone.
    const char* start;        // start marker
    const char* end;          // end marker
    const char* object_begin; // object start
    const char* object_end;   // object end
};

const SectionMarkers k_new_form = {"SCV_BEGIN SCRIVANE", "SCV_END SCRIVANE", "SCV_BEGIN OBJECT",
                                   "SCV_END OBJECT"};
// Both closings are "END" here, so the reader tells them apart by position: after an object's
// content it closes the object, where an object could start it closes the whole section.
const SectionMarkers k_old_form = {"SCRIVANE BEGIN", "END", "OBJECT BEGIN", "END"};

enum {
    SECTION_VERSION = 1, // the version line's number
};

template <std::size_t N>
bool is_one_of(const uString& line, const char* const (&markers)[N]) {
    for (const char* m : markers) {
        if (line.icompare(m) == 0) {
            return true;
        }
    }
    return false;
}

// path, after checking that the owner is there (-6 gro_invnullarg).
const char* checked(const void* owner, const char* path) {
    // Called inside the base-class initializers of the path constructors, so a null owner raises
    // before the base class opens or creates the file.
    if (owner == nullptr) {
        uRaiseKey(UEX_INVARG, "gro_invnullarg", nullptr);
    }
    return path;
}

} // namespace

// ---- writer ---------------------------------------------------------------------------------

ScriptSectionWriter::ScriptSectionWriter(ScriptLibrary* library, const char* path, int mode)
    : uTextFile(checked(library, path), mode), library_(library) {
    set_options(UTF_ADD_NEWLINE);
}

ScriptSectionWriter::ScriptSectionWriter(ScriptLibrary* library, FILE* stream)
    : uTextFile(stream), library_(library) {
    // The stream is already open, so only the null check matters here and the returned path is
    // dropped.
    checked(library, nullptr);
    set_options(UTF_ADD_NEWLINE);
}

ScriptSectionWriter::ScriptSectionWriter(DrawingRecord* drawing, const char* path, int mode)
    : uTextFile(checked(drawing, path), mode), drawing_(drawing) {
    set_options(UTF_ADD_NEWLINE);
}

int ScriptSectionWriter::putc(int) {
    // A character written singly would bypass the marker tracking and indentation in puts.
    fail("gro_badfile");
}

int ScriptSectionWriter::puts(const char* line) {
    uString copy(line != nullptr ? line : "");
    // Only the copy is trimmed, for comparing with the markers; the line itself goes out with its
    // own leading blanks behind the indentation.
    copy.trim();
    if (open_ > 0 && is_one_of(copy, k_end_markers)) {
        open_--;
    }
    uString out(' ', open_ * 4);
    out += line != nullptr ? line : "";
    int rc = uTextFile::puts(out.c_str());
    if (is_one_of(copy, k_begin_markers)) {
        open_++;
    }
    return rc;
}

void ScriptSectionWriter::write_header(const char* domain, const char* name) {
    uString line;
    puts(k_new_form.start);
    line.format("%s %d", "version", static_cast<int>(SECTION_VERSION));
    puts(line.c_str());
    line.format("%s \"%s\"", "domain", domain != nullptr ? domain : "");
    puts(line.c_str());
    line.format("%s \"%s\"", "file", name != nullptr ? name : "");
    puts(line.c_str());
}

void ScriptSectionWriter::write_object(ObjRecord* tso) {
    ScriptObject* so = scr_get_script_object(tso);
    // Leaves before the object marker is written, so a blank source produces no empty object
    // section.
    if (so->source_is_blank() != 0) {
        return;
    }
    uString line;
    puts(k_new_form.object_begin);
    line.format("%s \"%s\"", "name", so->object_name());
    puts(line.c_str());
    // The inner writers send their lines through lines_ back into puts, so nested sections share
    // the same count and indentation.
    so->export_text(lines_);
    puts(k_new_form.object_end);
}

void ScriptSectionWriter::write() {
    // Each constructor sets exactly one of library_ and drawing_, which is why the other branch
    // can use drawing_ unchecked.
    if (library_ != nullptr) {
        void* state[2] = {nullptr, nullptr};
        uString tag;
        bool first = true;
        while (library_->next_tag_name(state, tag) != 0) {
            // The tagdef line is written once, and only when there is a first tag. Tag lines go
            // straight to the stream, bypassing puts, and must precede the header because the
            // reader skips everything before the start marker.
            if (first && gx_write_tagdef(stream()) != 0) {
                fail("gro_badfile");
            }
            first = false;
            if (gx_write_tagrec(stream(), tag.c_str()) < 0) {
                fail("gro_badfile");
            }
        }
        write_header(library_->domain(), library_->name());
        write_object(library_->object());
    } else {
        write_header(drawing_->domain, drawing_->name);
        for (ObjRecord* top = drawing_->objects; top != nullptr; top = top->next) {
            // Both walk cursors start at null again for each top-level object.
            ObjRecord* members = nullptr;
            ObjRecord* attached = nullptr;
            for (ObjRecord* o = gobj_walk_next(top, &members, &attached); o != nullptr;
                 o = gobj_walk_next(top, &members, &attached)) {
                if (gobj_type(o) == GT_TSO) {
                    write_object(o);
                }
            }
        }
    }
    puts(k_new_form.end);
    // Buffered output may fail only when flushed, so flushing here reports such a failure before
    // write returns.
    if (std::fflush(stream()) != 0) {
        fail("gro_badfile");
    }
}

// ---- reader ---------------------------------------------------------------------------------

ScriptSectionReader::ScriptSectionReader(ScriptLibrary* library, const char* path)
    : uTextFile(checked(library, path), UFM_READ | UFM_TEXT), library_(library) {
    set_options(UTF_SKIP_BLANK | UTF_TRIM | UTF_STRIP_NEWLINE);
}

ScriptSectionReader::ScriptSectionReader(DrawingRecord* drawing, const char* path)
    : uTextFile(checked(drawing, path), UFM_READ | UFM_TEXT), drawing_(drawing) {
    set_options(UTF_SKIP_BLANK | UTF_TRIM | UTF_STRIP_NEWLINE);
}

int ScriptSectionReader::getc() {
    fail("gro_badfile");
}

void ScriptSectionReader::bad() const {
    uRaiseKey(UEX_FILE, "gro_badimpfile", path());
}

bool ScriptSectionReader::next(uString& line) {
    line = read_line();
    // Blank lines are skipped by the options set in the constructors, so an empty result can only
    // mean that the input has ended.
    return line.is_empty() == 0;
}

uString ScriptSectionReader::value_of(const uString& line, const char* keyword) const {
    uStringList tokens;
    scr_split_section_line(line, tokens);
    // The count is tested first, so at(1) is never reached on a line with a keyword alone. For
    // file "plant" the tokens are file and plant, and plant is returned.
    if (tokens.count() < 2 || tokens.at(0)->icompare(keyword) != 0 ||
        tokens.at(1)->is_empty() != 0) {
        bad();
    }
    return *tokens.at(1);
}

int ScriptSectionReader::read() {
    uString line;
    const SectionMarkers* form = nullptr;
    while (form == nullptr) {
        if (!next(line)) {
            if (library_ != nullptr) {
                bad();
            }
            return 0;
        }
        if (line.icompare(k_new_form.start) == 0) {
            form = &k_new_form;
        } else if (line.icompare(k_old_form.start) == 0) {
            form = &k_old_form;
        }
    }
    if (!next(line)) {
        bad();
    }
    uString version = value_of(line, "version");
    char* end = nullptr;
    // The whole word must be the number: "1" passes, while "1x" stops at the x and is refused.
    if (std::strtol(version.c_str(), &end, 10) != SECTION_VERSION || end == nullptr || *end != 0) {
        bad();
    }
    if (!next(line)) {
        bad();
    }
    // Called for its check alone; the value is dropped, as is that of the file line below.
    value_of(line, "domain");
    if (!next(line)) {
        bad();
    }
    value_of(line, "file");
    int changed = 0;
    for (;;) {
        if (!next(line)) {
            bad();
        }
        // Tested before the object start, so a section without objects is accepted.
        if (line.icompare(form->end) == 0) {
            return changed;
        }
        if (line.icompare(form->object_begin) != 0 || !next(line)) {
            bad();
        }
        uString name = value_of(line, "name");
        ScriptObject* so = nullptr;
        ObjRecord* tso = nullptr;
        if (library_ != nullptr) {
            so = library_->script();
        } else {
            tso = scr_find_object_by_name(drawing_, name.c_str(), 1, GT_TSO);
            so = tso != nullptr ? scr_get_script_object(tso) : nullptr;
        }
        if (so == nullptr) {
            bad();
        }
        // import_text reads from this same reader and has to stop before the object's end marker,
        // which is checked next. A nonzero result is remembered in changed, and the remaining
        // objects are still read.
        if (so->import_text(*this) != 0) {
            changed = 1;
        }
        if (!next(line) || line.icompare(form->object_end) != 0) {
            bad();
        }
    }
}
