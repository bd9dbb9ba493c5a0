// scr_library: script libraries, the process's list of loaded ones and
// library drawings (see scr_library.h).
#include "script/scr_library.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "anim/animtag.h"
#include "anim/ndisp.h"
#include "base/host.h"
#include "base/mem.h"
#include "base/path.h"
#include "base/uexception.h"
#include "graphics/drw.h"
#include "graphics/drwname.h"
#include "graphics/gobj.h"
#include "script/scr_code.h"
#include "script/scr_engine.h"
#include "script/scr_object.h"
#include "script/scr_sched.h"
#include "script/scr_xref.h"

namespace {

enum {
    CURRENT_MAX = 1023,          // characters of the current domain and name kept
    LIBRARY_VERSION = 0x308,     // version of a library drawing
    CHANGE_MARKS = 0x100 | 0x800, // the TSO's marks of a new source
    XREF_TABLE_CHARS = 16,       // characters of the table name of a cross-reference
};

// The current domain and drawing name of the drawing module, put back when
// the holder goes.
class CurrentNames {
public:
    // When the current names cannot be read, saved_ stays false and the destructor puts nothing
    // back.
    CurrentNames() { saved_ = drw_get_current(domain_, CURRENT_MAX, name_, CURRENT_MAX) == 0; }
    ~CurrentNames() {
        if (saved_) {
            drw_set_current(domain_, name_);
        }
    }
    CurrentNames(const CurrentNames&) = delete;
    CurrentNames& operator=(const CurrentNames&) = delete;

private:
    char domain_[CURRENT_MAX + 1] = "";
    char name_[CURRENT_MAX + 1] = "";
    bool saved_ = false;
};

} // namespace

// ---- ScriptLibrary -----------------------------------------------------------------------

ScriptLibrary::ScriptLibrary(const char* domain, const char* name) {
    // The library's domain and name are not passed to either call that makes the object; they are
    // handed over only as the drawing module's current pair. keep puts the caller's pair back on
    // every way out, raises included.
    CurrentNames keep;
    if (drw_set_current(domain != nullptr ? domain : "", name) != 0) {
        uRaiseNoMemory();
    }
    object_ = gobj_create(nullptr, "TSO");
    if (object_ == nullptr) {
        uRaiseNoMemory();
    }
    // The whole id is zeroed first, since the copy below brings no terminating null of its own.
    std::memset(object_->id, 0, sizeof object_->id);
    std::memcpy(object_->id, SCR_XREF_LIBRARY, std::strlen(SCR_XREF_LIBRARY));
    try {
        script_ = scr_get_script_object(object_);
    } catch (...) {
        // The destructor does not run for a constructor that raises, so the object is destroyed
        // here. Whatever the cause was, the caller sees a no-memory exception.
        gobj_destroy(nullptr, object_);
        object_ = nullptr;
        uException::reset();
        uRaiseNoMemory();
    }
}

ScriptLibrary::~ScriptLibrary() {
    // An object that was borrowed or released is left alone; its holder destroys it.
    if (object_ != nullptr && owned_) {
        gobj_destroy(nullptr, object_);
    }
    object_ = nullptr;
    script_ = nullptr;
}

uObject* ScriptLibrary::clone() const {
    // The copy gets an object of its own made under the same names, so the two libraries can be
    // destroyed independently. The file time goes along, so files_changed compares both against
    // the same moment.
    ScriptLibrary* copy = new ScriptLibrary(domain(), name());
    if (script_ != nullptr) {
        copy->script_->copy_from(*script_);
    }
    copy->time_ = time_;
    return copy;
}

const char* ScriptLibrary::domain() const {
    return script_ != nullptr ? script_->domain() : "";
}

const char* ScriptLibrary::name() const {
    return script_ != nullptr ? script_->drawing_name() : "";
}

int ScriptLibrary::read(int32_t id, uStreamFile& source_stream, uStreamFile& compiled_stream) {
    script_->load(id, SCR_XREF_LIBRARY, source_stream, compiled_stream);
    // Only the run-time program recompiles, and only code whose version differs from
    // SCR_CODE_VERSION; elsewhere old code stays as loaded.
    if (host_program_kind() == PK_RUNTIME && script_->code.version() != SCR_CODE_VERSION) {
        if (script_->compile(object_->parent, 1) != 0) {
            // The state left by the compile is cleared, then an exception is raised that names the
            // library and gives the code, line and text kept in the script's error.
            uException::reset();
            scr_raise_key(UEX_SCRIPT, "gro_impcomperr", "sssdds", domain(), name(), script_->object_name(),
                          script_->error.code, script_->error.line, script_->error.text.c_str());
        }
    }
    // Keeps the file time as the base that files_changed compares with. The result of the time
    // query is the result of read; a failed load leaves by exception instead.
    return drw_library_time(domain(), name(), &time_, 0);
}

void ScriptLibrary::write(int32_t id, uStreamFile& source_stream, uStreamFile& compiled_stream) {
    script_->save(id, SCR_XREF_LIBRARY, source_stream, compiled_stream);
}

void ScriptLibrary::set_source(const char* text) {
    // Sets both marks, together 0x900, and keeps the other flags. A null text is stored as an
    // empty source.
    object_->flags |= CHANGE_MARKS;
    script_->source.set(script_->drawing_name(), script_->object_name(), text != nullptr ? text : "");
}

int ScriptLibrary::matches(const char* d, const char* n) const {
    if (d == nullptr || n == nullptr) {
        return -1;
    }
    // The result follows the strcmp habit: 0 means the same library, -1 a different one or a null
    // argument. Case does not matter, so "Main" matches "MAIN".
    return strcasecmp(d, domain()) == 0 && strcasecmp(n, name()) == 0 ? 0 : -1;
}

int ScriptLibrary::files_changed() const {
    int saved = drw_use_source_files;
    // The switch belongs to the whole drawing module, so it is turned on for this one query and
    // put back at once.
    drw_use_source_files = 1;
    int64_t now = 0;
    int rc = drw_library_time(domain(), name(), &now, 0);
    drw_use_source_files = saved;
    // Any difference counts, an older time as well as a newer one. When the time cannot be read
    // the library counts as unchanged.
    return rc == 0 && now != time_ ? 1 : 0;
}

int ScriptLibrary::next_tag_name(void* state[2], uString& out) const {
    out = "";
    if (state == nullptr || script_ == nullptr) {
        return 0;
    }
    // state[1] is the position in the script's tag variables and is moved on by the call, so the
    // caller must pass the same array again to get the next name. state[0] is not used here.
    const TagRef* ref = script_->next_tag_variable(&state[1]);
    if (ref == nullptr) {
        return 0;
    }
    char text[TAGREF_TEXT_SIZE];
    tagref_get_text(ref, text);
    out = text;
    return 1;
}

int ScriptLibrary::has_compile_error() const {
    return script_ != nullptr && script_->error.code != 0 ? 1 : 0;
}

void ScriptLibrary::release_object() {
    // Gives the object up without destroying it; from here on whoever else refers to it must
    // destroy it. domain() and name() answer "" afterwards.
    object_ = nullptr;
    script_ = nullptr;
    owned_ = 0;
}

void ScriptLibrary::borrow_object(ObjRecord* tso) {
    // Fetched before anything is changed, so a raise here leaves the library with the object it
    // had.
    ScriptObject* s = scr_get_script_object(tso);
    if (object_ != nullptr && owned_) {
        gobj_destroy(nullptr, object_);
    }
    object_ = tso;
    script_ = s;
    owned_ = 0;
}

// ---- ScriptLibraryList -------------------------------------------------------------------

ScriptLibrary* ScriptLibraryList::find(const char* domain, const char* name) const {
    uIterator it;
    for (ScriptLibrary* l = first(it); l != nullptr; l = next(it)) {
        if (l->matches(domain, name) == 0) {
            return l;
        }
    }
    return nullptr;
}

int ScriptLibraryList::any_changed() const {
    uIterator it;
    for (ScriptLibrary* l = first(it); l != nullptr; l = next(it)) {
        if (l->files_changed() != 0) {
            return 1;
        }
    }
    return 0;
}

int ScriptLibraryList::start_all() {
    int n = 0;
    uIterator it;
    for (ScriptLibrary* l = first(it); l != nullptr; l = next(it)) {
        // Adds 1 for each library whose script was activated and 0 for the others, so the sum is
        // the number started.
        n += scr_library_instance(*l);
    }
    return n;
}

ScriptLibraryList& scr_loaded_libraries(void) {
    // Built on the first call; every caller then shares this one list.
    static ScriptLibraryList list;
    return list;
}

int scr_library_instance(ScriptLibrary& library) {
    ScriptScheduler* scheduler = scr_scheduler();
    // The script is activated only if the scheduler gives an instance for it; without a scheduler
    // the answer is 0.
    if (scheduler == nullptr || library.script() == nullptr ||
        scheduler->instance_for(library.script()) == nullptr) {
        return 0;
    }
    library.script()->activate();
    return 1;
}

int scr_library_loaded(const char* domain, const char* name) {
    return scr_loaded_libraries().find(domain, name) != nullptr ? 1 : 0;
}

int scr_libraries_changed(void) {
    return scr_loaded_libraries().any_changed();
}

int scr_library_count(void) {
    return scr_loaded_libraries().count();
}

// ---- library drawings --------------------------------------------------------------------

namespace {

char* copy_text(const char* text) {
    // Allocated with strdup, so the copies must go back through std::free, as free_names does.
    // Null becomes an empty text.
    char* p = strdup(text != nullptr ? text : "");
    if (p == nullptr) {
        uRaiseKey(UEX_NOMEM, "gro_nomem", nullptr);
    }
    return p;
}

// The two boxes of a failed library drawing operation.
void report_failure(const char* key) {
    // The first box appears only if an exception with a text is still set, so this must run before
    // anything that resets the exception state.
    if (uException::is_set() != 0 && *uException::text() != 0) {
        scr_message_box(uException::text(), uMsgText("gro_error"));
    }
    scr_message_box(uMsgText(key), uMsgText("gro_error"));
}

// The drawing record cleared; what it owned (path, view record) freed, its
// list link, parent, surface and redraw batch kept.
void clear_drawing(DrawingRecord* drawing) {
    DrawingRecord* next = drawing->next;
    DrawingRecord* parent = drawing->parent;
    DcRecord* surface = drawing->surface;
    RedrawBatch* batch = drawing->redraw_batch;
    gobj_mem_free(drawing->path);
    gobj_mem_free(drawing->info);
    std::memset(static_cast<void*>(drawing), 0, sizeof *drawing);
    drawing->next = next;
    drawing->parent = parent;
    drawing->surface = surface;
    drawing->redraw_batch = batch;
}

// Makes the library drawing around tso (see scr_library.h); raises.
void fill_library_drawing(DrawingRecord* drawing, ObjRecord* tso, const char* domain, const char* name) {
    // Besides emptying the record this makes domain and name null, so when a later step raises,
    // free_names frees just the copies made so far.
    clear_drawing(drawing);
    drawing->flags = DRW_F_LIBRARY;
    drawing->version = LIBRARY_VERSION;
    drawing->domain = copy_text(domain);
    drawing->name = copy_text(name);
    ObjRecord* root = gobj_create(nullptr, "ROOT");
    if (root == nullptr) {
        uRaiseKey(UEX_NOMEM, "gro_nomem", nullptr);
    }
    // The root takes over the id and flags of the script object, so it stands for it in the
    // drawing; saving copies the flags back.
    std::memcpy(root->id, tso->id, sizeof root->id);
    root->flags = tso->flags;
    root->first_attached = tso;
    root->attached_count = 1;
    // The script object is changed only after the last step that can raise, so a failed call
    // leaves it without a parent link into a drawing.
    tso->parent = root;
    drawing->objects = root;
    drawing->object_count = 1;
}

// Drops the domain and name copies of a library drawing.
void free_names(DrawingRecord* drawing) {
    std::free(drawing->domain);
    std::free(drawing->name);
    drawing->domain = nullptr;
    drawing->name = nullptr;
}

} // namespace

int scr_make_library_drawing(ScriptLibrary* library, const char* domain, const char* name,
                             DrawingRecord* drawing) {
    if (library == nullptr || drawing == nullptr || library->object() == nullptr) {
        return -1;
    }
    uException::reset();
    try {
        // The drawing only refers to the library's object here. Who destroys it depends on what
        // follows: either the library keeps it, or the caller calls release_object and the drawing
        // takes it over.
        fill_library_drawing(drawing, library->object(), domain, name);
        return 0;
    } catch (...) {
        uException::check();
        free_names(drawing);
        report_failure("gro_tsrlibdwg");
        return -1;
    }
}

int scr_open_library_drawing(DrawingRecord* drawing, const char* domain, const char* path) {
    uException::reset();
    // Freed after the failure is reported: freeing the library's object
    // goes through its class procedure, which starts a new exception state.
    std::unique_ptr<ScriptLibrary> library;
    try {
        // The path serves only to get the library's name; the contents come from the drawing
        // module's two streams, index 1 for the source and index 0 for the compiled code.
        std::unique_ptr<PathObject, void (*)(PathObject*)> p(path != nullptr ? path_parse(nullptr, path) : nullptr,
                                                              path_free);
        if (p == nullptr) {
            uRaiseKey(UEX_NOMEM, "gro_nomem", nullptr);
        }
        library.reset(new ScriptLibrary(domain, p->name));
        library->read(0, drw_streams[1], drw_streams[0]);
        drw_close_streams();
        if (scr_make_library_drawing(library.get(), domain, p->name, drawing) != 0) {
            // The failure was already shown by scr_make_library_drawing, so no further box
            // follows. The library still owns its object and frees both.
            return -1;
        }
        // From here the drawing is the only holder of the object; without this the library's
        // destructor would destroy it under the drawing.
        library->release_object();
        return 0;
    } catch (...) {
        uException::check();
        report_failure("gro_tsrlibdwg");
        drw_close_streams();
        return -1;
    }
}

int scr_open_loaded_library_drawing(const char* domain, const char* name, DrawingRecord* drawing) {
    ScriptLibrary* library = scr_loaded_libraries().find(domain, name);
    if (library == nullptr) {
        return -1;
    }
    // Uses the loaded library's own spelling of the names, since the search ignores case. The
    // drawing shares the object with the loaded library, which goes on owning it.
    return scr_make_library_drawing(library, library->domain(), library->name(), drawing);
}

int scr_save_library_drawing(DrawingRecord* drawing) {
    if (drawing == nullptr || drawing->objects == nullptr || drawing->objects->first_attached == nullptr) {
        return -1;
    }
    uException::reset();
    std::unique_ptr<ScriptLibrary> library;
    try {
        ObjRecord* root = drawing->objects;
        ObjRecord* tso = root->first_attached;
        library.reset(new ScriptLibrary(drawing->domain, drawing->name));
        // The library made above came with an object of its own; borrowing destroys that one and
        // puts the drawing's object in its place, so write saves what the drawing holds.
        library->borrow_object(tso);
        // The reverse of the copy made when the drawing was filled: marks set on the root
        // meanwhile reach the script object before it is written.
        tso->flags = root->flags;
        library->write(0, drw_streams[1], drw_streams[0]);
        // Buffered output may fail only when the streams are closed, so a bad close is treated
        // like a failed write and goes to the catch below.
        if (drw_close_streams() != 0) {
            uException::throw_current();
        }
        library->release_object();
        return 0;
    } catch (...) {
        uException::check();
        if (library != nullptr) {
            library->release_object();
        }
        report_failure("gro_tswlibdwg");
        drw_close_streams();
        return -1;
    }
}

int scr_forget_library_drawing(DrawingRecord* drawing) {
    if (drawing == nullptr) {
        return 0;
    }
    if (ObjRecord* root = drawing->objects) {
        if (root->first_attached != nullptr) {
            // The script object is detached in both directions before the root is destroyed, so
            // that it outlives the root.
            root->first_attached->parent = nullptr;
        }
        root->first_attached = nullptr;
        root->attached_count = 0;
        gobj_destroy(nullptr, root);
    }
    free_names(drawing);
    // With the pointers and names cleared, a second call on the same record finds nothing left to
    // free.
    drawing->objects = nullptr;
    drawing->object_count = 0;
    return 0;
}

int scr_close_library_drawing(DrawingRecord* drawing) {
    if (drawing == nullptr) {
        return 0;
    }
    ObjRecord* root = drawing->objects;
    if (root != nullptr && root->first_attached != nullptr) {
        // Destroys the script object as well, so this suits a drawing that took the object over.
        // One made around a loaded library must end with scr_forget_library_drawing instead,
        // because the library still holds the object.
        ObjRecord* tso = root->first_attached;
        root->first_attached = nullptr;
        root->attached_count = 0;
        tso->parent = nullptr;
        gobj_destroy(nullptr, tso);
    }
    return scr_forget_library_drawing(drawing);
}

int scr_free_library_drawing(DrawingRecord* drawing) {
    // The low 16 bits of the flags must equal DRW_F_LIBRARY exactly; a drawing with a further bit
    // set there is refused with -1.
    if (drawing == nullptr || static_cast<uint16_t>(drawing->flags) != DRW_F_LIBRARY) {
        return -1;
    }
    return scr_forget_library_drawing(drawing);
}

// ---- deleting a library ------------------------------------------------------------------

namespace {

// Removes path: 0 when removed or missing, else -1.
int remove_file(const char* path) {
    // A missing file counts as success, so a library with only one of its two files can still be
    // deleted.
    if (unlink(path) == 0 || errno == ENOENT) {
        return 0;
    }
    return -1;
}

} // namespace

int scr_delete_library(const char* domain, const char* name) {
    uException::reset();
    int result = 0;
    std::unique_ptr<ScriptLibrary> library; // freed after the catch (see above)
    try {
        uString lower(domain != nullptr ? domain : "");
        // Only the companion paths use the lower-case domain; the library, the cross-references
        // and the display row get the caller's spelling.
        lower.to_lower();
        uString source;
        drw_companion_path(source, lower.c_str(), name, 1);
        // The source tells which cross-references exist, so it is read before any file is removed.
        // If reading raises, the result is -1 and both files are still there. Without a source
        // file this part is skipped and the remaining steps run all the same.
        if (drw_file_exists(source.c_str())) {
            library.reset(new ScriptLibrary(domain, name));
            library->read(0, drw_streams[1], drw_streams[0]);
            drw_close_streams();
            scr_remove_tag_xrefs(library->object(), 1);
            char table[XREF_TABLE_CHARS + 1] = "";
            // Copies at most 16 characters into the zeroed 17-byte buffer, so the text always ends
            // with a null: a name of 20 characters is cut to its first 16.
            std::strncpy(table, name, XREF_TABLE_CHARS);
            animtag_commit_xrefs(domain, table, 1);
            library.reset();
        }
        if (remove_file(source.c_str()) != 0) {
            // A file that cannot be removed only sets the result; the display row and the compiled
            // file are still dealt with.
            result = -1;
        }
        anim_ndisp_delete(domain, name);
        uString compiled;
        drw_companion_path(compiled, lower.c_str(), name, 0);
        if (remove_file(compiled.c_str()) != 0) {
            result = -1;
        }
    } catch (...) {
        uException::check();
        // The raise may have come while the library was being read, so the streams are closed here
        // as well.
        drw_close_streams();
        return -1;
    }
    return result;
}

// ---- the drawing module's entries --------------------------------------------------------

int scr_open_library_hook(DrawingRecord* drawing, const char* domain, const char* path) {
    // Turns the -1 of a failed open into 1, while the save entry below passes its 0 or -1 on
    // unchanged.
    return scr_open_library_drawing(drawing, domain, path) == 0 ? 0 : 1;
}

int scr_save_library_hook(DrawingRecord* drawing, const char* path) {
    (void)path;
    // The path is not needed, since the library is written to the drawing module's streams.
    return scr_save_library_drawing(drawing);
}

void scr_close_library_hook(DrawingRecord* drawing) {
    // The result is dropped because the entry returns nothing; the script object is destroyed with
    // the drawing.
    scr_close_library_drawing(drawing);
}
