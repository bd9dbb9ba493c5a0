// scr_impexp: script import and export of drawings and libraries (see
// scr_impexp.h).
#include "script/scr_impexp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "anim/anim_db.h"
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
#include "script/scr_files.h"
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

namespace {

// The library (domain, name) as its files hold it now, or null when it has
// no source file or cannot be read (its references are then not known).
ScriptLibrary* read_old_library(const char* domain, const char* name) {
    uString lower(domain != nullptr ? domain : "");
    lower.to_lower();
    uString source;
    drw_companion_path(source, lower.c_str(), name, 1);
    if (drw_file_exists(source.c_str()) == 0) {
        return nullptr;
    }
    std::unique_ptr<ScriptLibrary> old;
    try {
        old.reset(new ScriptLibrary(domain, name));
        old->read(0, drw_streams[1], drw_streams[0]);
        if (drw_close_streams() != 0) {
            uException::throw_current();
        }
    } catch (...) {
        uException::check();
        drw_close_streams();
        old.reset();
        uException::reset();
        return nullptr;
    }
    return old.release();
}

// Removes the library's tag cross-references from the table at once (none
// for no library).  0, or -1 when the table refused one.
int remove_references(ScriptLibrary* library) {
    if (library == nullptr) {
        return 0;
    }
    const int queueing = anim_xref_queueing;
    anim_xref_queueing = 0;
    int result = 0;
    try {
        scr_remove_tag_xrefs(library->object(), 1);
    } catch (...) {
        uException::check();
        uException::reset();
        result = -1;
    }
    anim_xref_queueing = queueing;
    return result;
}

// Reads the export file into library and writes it to its temporary files
// with its cross-references queued; then puts the files in place.  Raises
// on a failure (the library's files are then as they were).
void write_imported_library(ScriptLibrary* library, const char* path) {
    ScriptSectionReader reader(library, path);
    reader.read();
    reader.close();
    const int queueing = anim_xref_queueing;
    anim_xref_queueing = 1;
    try {
        scr_add_tag_xrefs(library->object(), 1);
    } catch (...) {
        anim_xref_queueing = queueing;
        throw;
    }
    anim_xref_queueing = queueing;
    library->object()->flags |= LIBRARY_CHANGED;
    scr_remove_library_temps(library->domain(), library->name());
    drw_set_temp_names(1);
    library->write(0, drw_streams[1], drw_streams[0]);
    if (drw_close_streams() != 0) {
        uException::throw_current();
    }
    drw_set_temp_names(0);
    if (scr_install_library_files(library->domain(), library->name()) != 0) {
        uString target;
        drw_companion_path(target, library->script()->domain(1), library->name(), 1);
        uRaiseKey(UEX_FILE, "gro_badfile", target.c_str());
    }
}

} // namespace

int scr_import_library(const char* domain, const char* name, const char* path) {
    uException::reset();
    // Freed after the catch (see above).
    std::unique_ptr<ScriptLibrary> library;
    std::unique_ptr<ScriptLibrary> old;
    const int temp_names = drw_temp_names();
    char table[XREF_TABLE_CHARS + 1] = "";
    uString xref_domain;
    try {
        library.reset(new ScriptLibrary(domain, name));
        ScriptObject* so = library->script();
        std::strncpy(table, so->drawing_name(), XREF_TABLE_CHARS);
        xref_domain = so->domain();
        drw_set_temp_names(0);
        old.reset(read_old_library(domain, name));
        write_imported_library(library.get(), path);
    } catch (...) {
        uException::check();
        drw_set_temp_names(temp_names);
        const int rc = show_failure("TS_UNKIMPERR");
        // Closing the streams may have written a temporary file.
        scr_remove_library_temps(domain, name);
        animtag_commit_xrefs(xref_domain.c_str(), table, 0);
        return rc;
    }
    drw_set_temp_names(temp_names);
    // The new files are in place: the old library's references go (at once,
    // so that a reference both use stays), the new ones are written.
    int rows = remove_references(old.get());
    rows = animtag_commit_xrefs(xref_domain.c_str(), table, 1) == 0 ? rows : -1;
    rows = scr_set_display_id(library->domain(), library->name(), 0) == 0 ? rows : -1;
    if (rows != 0) {
        try {
            scr_raise_key(UEX_SCRIPT, "IMPROWERR", "s", name != nullptr ? name : "");
        } catch (...) {
            uException::check();
            return show_failure("TS_UNKIMPERR");
        }
    }
    return 0;
}
