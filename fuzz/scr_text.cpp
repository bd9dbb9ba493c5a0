// Fuzz target for the script text passes.  The input is taken three ways:
//   - as a script: both scans, the old-source upgrade, marking and renaming
//     an identifier, template references against a template object, object
//     paths over a small drawing, the tag and object detection and the
//     prologue;
//   - split at its first NUL into pattern and text of both wildcard matchers;
//   - as a SOURCE section of a script-section file, read with the section
//     reader's options, which either reads it or fails with -3.
// Nothing may crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "base/uexception.h"
#include "base/ufile.h"
#include "base/ustream.h"
#include "fuzz/fuzz_scratch.h"
#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "graphics/gobj_data.h"
#include "graphics/tvo.h"
#include "script/scr_engine.h"
#include "script/scr_path.h"
#include "script/scr_prologue.h"
#include "script/scr_scan.h"
#include "script/scr_source.h"
#include "script/scr_tagvar.h"
#include "tests/support/testhost.h"

namespace {

// ROOT, a composite Box1 holding Text1 (with a template object), a box Lamp.
struct Drawing {
    DrawingRecord* d = nullptr;
    ObjRecord* text1 = nullptr;
    Drawing() {
        d = drw_new(nullptr);
        ObjRecord* root = make("ROOT", "");
        ObjRecord* box1 = make("COMPOSITE", "Box1");
        text1 = make("TEXT", "Text1");
        gobj_append(&d->objects, root);
        gobj_append(&d->objects, box1);
        gobj_append(&d->objects, make("BOX", "Lamp"));
        CompositeData* cd = (CompositeData*)gobj_data(box1);
        cd->first = text1;
        cd->count = 1;
        text1->parent = box1;
        ObjRecord* tvo = make("TVO", "");
        tvo->parent = box1;
        gobj_append(&box1->first_attached, tvo);
        box1->attached_count = 1;
        box1->flags |= 0x10;
        tvo_add(tvo, "a", "", "Level", 0);
        tvo_add(tvo, "b", "", "\\Lamp", 0);
    }
    static ObjRecord* make(const char* cls, const char* name) {
        ObjRecord* o = gobj_create(nullptr, cls);
        std::strncpy(o->name, name, sizeof o->name - 1);
        return o;
    }
};

// Tags are the names that begin with T; Flow has two dimensions.
int fuzz_lookup(const char* name, ScrTagInfo* out) {
    std::memset(out, 0, sizeof *out);
    out->found = name[0] == 'T' || std::strcmp(name, "Flow") == 0 ? 1 : 0;
    out->dims = std::strcmp(name, "Flow") == 0 ? 2 : 0;
    return 0;
}

void count_ident(void* user, const uString& ident, int pos) {
    if (pos < 0 || ident.is_empty()) {
        std::abort();
    }
    uString* first = static_cast<uString*>(user);
    if (first->is_empty() && ident.char_at(0) != '.' && ident.find_first_of("\\") < 0) {
        int dot = ident.find_nth('.', 1);
        *first = dot < 0 ? ident : ident.left(dot);
    }
}

void check_ref(void* user, const uString& ref, int /*pos*/) {
    if (ref.char_at(0) != '{' || ref.char_at(ref.length() - 1) != '}') {
        std::abort();
    }
    ++*static_cast<int*>(user);
}

void as_script(const uString& text, Drawing& dr) {
    uString first;
    scr_scan_identifiers(text, count_ident, &first);
    int refs = 0;
    scr_scan_tag_refs(text, check_ref, &refs);

    ScriptSource s;
    s.set("panel.drw", "#1001", "");
    s.text = text;
    scr_upgrade_old_source(s);
    if (!first.is_empty()) {
        IdentifierMarkList* marks = nullptr;
        if (s.mark_identifier(first.c_str(), &marks) != 0 || marks == nullptr) {
            std::abort();
        }
        s.replace_marked("Renamed_x", *marks);
        marks->remove_range(0, s.text.length() / 2);
        delete marks;
    }
    s.rename_prefix("other", "#7");

    s.text = text;
    uErrorInfo error;
    if (s.resolve_template_refs(dr.text1, error) != 0) {
        return;
    }
    if (scr_resolve_object_paths(s, dr.d, dr.text1, error) != 0) {
        return;
    }
    RtdbTagList tags;
    GraphicRefList objects;
    s.find_used_tags_and_objects(dr.d->objects, tags, objects);
    uString prefix = scr_identifier_prefix(s.drawing.c_str(), s.object.c_str(), nullptr);
    uString out;
    int lines = 0;
    scr_generate_prologue(s, 0, tags, objects, prefix.c_str(), s.resolved, out, &lines, dr.text1);
    if (lines != scr_prologue_line_count(0, tags.count(), objects.count())) {
        std::abort();
    }
}

void as_patterns(const uint8_t* data, size_t size) {
    if (size > 4096) {
        size = 4096;
    }
    std::string in(reinterpret_cast<const char*>(data), size);
    size_t nul = in.find('\0');
    std::string pattern = in.substr(0, nul);
    std::string text = nul == std::string::npos ? std::string() : in.substr(nul + 1);
    text = text.substr(0, text.find('\0'));
    int a = scr_wildcard_match(pattern.c_str(), text.c_str());
    int b = scr_wildcard_match_nocase(pattern.c_str(), text.c_str());
    if (a < -1 || a > 1 || b < -1 || b > 1) {
        std::abort();
    }
}

void as_section(const uint8_t* data, size_t size) {
    static const std::string file = fuzz_scratch_file("section.txt");
    fuzz_save(file, data, size);
    uException::reset();
    try {
        uTextFile f(file.c_str(), UFM_READ);
        f.set_options(UTF_SKIP_BLANK | UTF_TRIM | UTF_STRIP_NEWLINE);
        ScriptSource s;
        for (int i = 0; i < 8 && s.import_text(f) == 1; i++) {
        }
    } catch (...) {
        if (uException::check() != 1 || uException::code() != -3) {
            std::abort();
        }
    }
    unlink(file.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset();
    testhost_set_default("host_program_kind", 2);
    static Drawing* dr = [] {
        ScrProgramHooks hooks = {};
        hooks.lookup_tag = fuzz_lookup;
        scr_set_program_hooks(&hooks);
        return new Drawing;
    }();
    uString text(data, static_cast<int>(size));
    uException::reset();
    try {
        as_script(text, *dr);
    } catch (...) {
        std::abort(); // the text passes raise nothing but running out of memory
    }
    as_patterns(data, size);
    as_section(data, size);
    return 0;
}
