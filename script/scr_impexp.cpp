// scr_impexp: script import and export of drawings and libraries (see
// scr_impexp.h).
#include "script/scr_impexp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "anim/animtag.h"
#include "base/msg.h"
#include "base/uexception.h"
#include "base/ustring.h"
#include "graphics/drw.h"
#include "graphics/drwname.h"
#include "graphics/gobj.h"
#include "platform/os/osl.h"
#include "script/scr_drawing.h"
#include "script/scr_engine.h"
#include "script/scr_library.h"
#include "script/scr_object.h"
#include "script/scr_sections.h"
#include "script/scr_xref.h"

namespace {

enum {
    XREF_TABLE_CHARS = 16, // characters of the table name of a cross-reference
    LIBRARY_CHANGED = GOBJ_F_DYNAMIC | GOBJ_F_SCRIPTED, // the change marks of an imported library
};

// The one message of a failed entry: the exception's text (taken before
// anything else may reset it), else the text of fallback; captioned
// "ERROR".  The companion streams are closed.  -1.
int show_failure(const char* fallback) {
    uString text(uException::text());
    drw_close_streams();
    if (text.is_empty() != 0) {
        text = msg_lookup(fallback);
    }
    scr_message_box(text.c_str(), msg_lookup("ERROR"));
    return -1;
}

// A text written into memory (open_memstream).
struct MemoryText {
    MemoryText() : stream(open_memstream(&bytes, &size)) {}
    MemoryText(const MemoryText&) = delete;
    MemoryText& operator=(const MemoryText&) = delete;
    ~MemoryText() {
        finish();
        std::free(bytes);
    }
    // Closes the stream: bytes and size then hold the text.  0, or -1.
    int finish() {
        int rc = stream != nullptr && std::fclose(stream) != 0 ? -1 : 0;
        stream = nullptr;
        return rc;
    }
    char* bytes = nullptr; // the text (malloc)
    size_t size = 0;       // its length
    FILE* stream;          // open until finish
};

} // namespace

void scr_export_path(uString& out, const char* path) {
    out = path != nullptr ? path : "";
    const char* p = out.c_str();
    const char* slash = std::strrchr(p, '/');
    const char* dot = std::strrchr(slash != nullptr ? slash : p, '.');
    if (dot != nullptr) {
        out = out.mid(0, static_cast<int>(dot - p) + 1);
    }
    out += "tsx";
}

int scr_export_drawing_scripts(DrawingRecord* drawing, const char* path) {
    uException::reset();
    try {
        ScriptSectionWriter writer(drawing, path, SCR_SECTIONS_APPEND);
        writer.write();
        writer.close();
    } catch (...) {
        uException::check();
        return show_failure("TS_UNKEXPERR");
    }
    return 0;
}

int scr_import_drawing_scripts(DrawingRecord* drawing, const char* path) {
    uException::reset();
    try {
        ScriptSectionReader reader(drawing, path);
        if (reader.read() != 0 && drawing->objects != nullptr) {
            drawing->objects->flags |= SCR_ROOT_SCRIPT_ERROR;
        }
        for (ObjRecord* top = drawing->objects; top != nullptr; top = top->next) {
            ObjRecord* members = nullptr;
            ObjRecord* attached = nullptr;
            for (ObjRecord* o = gobj_walk_next(top, &members, &attached); o != nullptr;
                 o = gobj_walk_next(top, &members, &attached)) {
                if (gobj_type(o) == GT_TSO) {
                    scr_add_tag_xrefs(o, 0);
                }
            }
        }
        reader.close();
    } catch (...) {
        uException::check();
        return show_failure("TS_UNKIMPERR");
    }
    return 0;
}

int scr_export_library(const char* domain, const char* name, const char* path) {
    uException::reset();
    // Freed after the catch: its class procedure resets the exception state.
    std::unique_ptr<ScriptLibrary> library;
    try {
        if (path == nullptr || drw_file_exists(path) == 0) {
            scr_raise_key(UEX_SCRIPT, "TS_FILENOTTHERE", "s", path != nullptr ? path : "");
        }
        library.reset(new ScriptLibrary(domain, name));
        library->read(0, drw_streams[1], drw_streams[0]);
        if (drw_close_streams() != 0) {
            uException::throw_current();
        }
        uString out;
        scr_export_path(out, path);
        // Written in memory, then put in place at once: a failed export
        // leaves an earlier export file as it was.
        MemoryText text;
        if (text.stream == nullptr) {
            uRaiseKey(UEX_NOMEM, "gro_nomem", nullptr);
        }
        {
            ScriptSectionWriter writer(library.get(), text.stream);
            writer.write();
        }
        if (text.finish() != 0 ||
            osl_replace_file(out.c_str(), text.bytes, text.size, OSL_MODE_DEFAULT,
                             OSL_REPLACE_KEEP_MODE) != 0) {
            uRaiseKey(UEX_FILE, "gro_badfile", out.c_str());
        }
    } catch (...) {
        uException::check();
        return show_failure("TS_UNKEXPERR");
    }
    return 0;
}

int scr_import_library(const char* domain, const char* name, const char* path) {
    uException::reset();
    std::unique_ptr<ScriptLibrary> library; // freed after the catch (see above)
    try {
        library.reset(new ScriptLibrary(domain, name));
        ScriptSectionReader reader(library.get(), path);
        reader.read();
        scr_add_tag_xrefs(library->object(), 1);
        library->object()->flags |= LIBRARY_CHANGED;
        library->write(0, drw_streams[1], drw_streams[0]);
        if (drw_close_streams() != 0) {
            uException::throw_current();
        }
        ScriptObject* so = library->script();
        char table[XREF_TABLE_CHARS + 1] = "";
        std::strncpy(table, so->drawing_name(), XREF_TABLE_CHARS);
        animtag_commit_xrefs(so->domain(), table, 1);
        scr_set_display_id(library->domain(), library->name(), 0);
        reader.close();
    } catch (...) {
        uException::check();
        return show_failure("TS_UNKIMPERR");
    }
    return 0;
}
