// objscr_lib: script libraries edited in library sessions of the script
// editor (see objscr.h).
#include "src/drafon/dialogs/objscr.h"

#include <dirent.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "anim/anim_db.h"
#include "anim/animtag.h"
#include "base/host.h"
#include "base/msg.h"
#include "base/path.h"
#include "base/uexception.h"
#include "base/ulist.h"
#include "base/ustring.h"
#include "cfgdb/elock.h"
#include "graphics/drwname.h"
#include "script/scr_drawing.h"
#include "script/scr_engine.h"
#include "script/scr_library.h"
#include "script/scr_object.h"
#include "script/scr_query.h"
#include "script/scr_xref.h"
#include "src/drafon/core/ed_names.h"
#include "src/drafon/core/ed_context.h"

namespace {

enum {
    XREF_TABLE_CHARS = 16, // characters of a cross-reference's table name
};

// Gives 0 for a null library, for one without a script and after an open that failed, so callers
// can test the result alone. The handle is kept as an integer in the script's editor_link.
SedHandle handle_of(const ScriptLibrary* lib) {
    return lib && lib->script() ? static_cast<SedHandle>(lib->script()->editor_link) : 0;
}

// Settles the library's pending cross-reference changes (write 1) or drops
// them (write 0).  0, or -1 when some could not be written.
int commit_xrefs(const ScriptLibrary* lib, int write) {
    // The array is one longer than the limit and starts zero-filled, because strncpy writes no
    // terminator when the name fills the limit: a 20-character name leaves its first 16 characters
    // and the 0 behind them.
    char table[XREF_TABLE_CHARS + 1] = "";
    std::strncpy(table, lib->name(), XREF_TABLE_CHARS);
    return animtag_commit_xrefs(lib->domain(), table, write);
}

// Shows the current exception's text, or the key's text when it has none.
void show_failure(const char* key) {
    const char* t = uException::is_set() ? uException::text() : nullptr;
    scr_message_box(t && *t ? t : msg_lookup(key), msg_lookup("TS_INTERROR"));
}

// A new library of domain and file name, read from its source companion
// when that exists.
std::unique_ptr<ScriptLibrary> read_library(const char* domain, const char* file_name) {
    // Held by the unique_ptr from the start, so a read that raises frees the half-read library.
    std::unique_ptr<ScriptLibrary> lib(new ScriptLibrary(domain, file_name));
    uString lower(domain ? domain : "");
    lower.to_lower();
    uString source;
    drw_companion_path(source, lower.c_str(), file_name, 1);
    // A missing source file is no error: the library is then returned as constructed, which is how
    // a new one starts.
    if (drw_file_exists(source.c_str())) {
        try {
            lib->read(0, drw_streams[1], drw_streams[0]);
        } catch (...) {
            // The streams are shared, so they are closed on the failing way out too, before the
            // exception travels on.
            drw_close_streams();
            throw;
        }
        drw_close_streams();
    }
    return lib;
}

// Opens the library's session with a new context: 0, or -1 with no session
// left.
int open_session(EditorContext* ctx, ScriptLibrary* lib) {
    char* name = sed_lib_name(lib->domain(), lib->name());
    SedHandle h = sed_lib_open(name, lib->script()->source.text.c_str());
    free(name);
    // Stored before the test, so a failed open leaves 0 in the link and handle_of reports no
    // session.
    lib->script()->editor_link = static_cast<intptr_t>(h);
    if (!h)
        return -1;
    auto* lc = new LibEditContext(ctx, lib);
    // The registry owns the context from here on, before the callbacks that carry it as their data
    // are registered.
    objscr_libraries().set_context(lib, lc);
    // The chain stops at the first registration that fails. A session lacking one of the three
    // callbacks is not kept, as it could not validate, store or unregister its library.
    if (sed_set_validate_callback(h, objscr_lib_on_validate, lc) &&
        sed_lib_set_callbacks(h, objscr_lib_on_save, lc) &&
        sed_set_close_callback(h, objscr_lib_on_close, lc))
        return 0;
    // The session ends before its context is deleted, since callbacks registered so far still
    // carry the pointer. The library stays registered here; objscr_open_library removes it if that
    // call had added it.
    objscr_close_session(lib->script(), nullptr);
    objscr_libraries().set_context(lib, nullptr);
    return -1;
}

} // namespace

// ---- LibraryRegistry ------------------------------------------------------------------

LibraryRegistry::LibraryRegistry() : list_(&scr_loaded_libraries()) {}

// Raises instead of returning a copy.
uObject* LibraryRegistry::clone() const {
    uRaiseKey(UEX_NOMEM, "gro_nomem", nullptr);
}

ScriptLibrary* LibraryRegistry::first(uIterator& it) const {
    return list_->first(it);
}

ScriptLibrary* LibraryRegistry::next(uIterator& it) const {
    return list_->next(it);
}

ScriptLibrary* LibraryRegistry::find(const char* domain, const char* file_name) const {
    return list_->find(domain, file_name);
}

// Takes over lib when it returns 0. The shared lock is held while the list has entries: going from
// 0 to 1 takes it, going from 1 to 2 does not. A refused lock returns before the append, so on -1
// the list is unchanged and the caller still owns lib.
int LibraryRegistry::add(ScriptLibrary* lib) {
    if (list_->count() == 0) {
        int rc = elock_lock_shared();
        if (rc != 0) {
            host_message_box_styled(elock_error_text(rc), "", MBK_WARN_OK);
            return -1;
        }
    }
    list_->append(lib);
    return 0;
}

// The context goes first because it points to the library. A library that is not in the list
// leaves the lock alone; otherwise the removal that brings the count from 1 to 0 gives back the
// lock add took. The pointer must not be used afterwards.
void LibraryRegistry::remove(ScriptLibrary* lib) {
    contexts_.erase(lib);
    if (list_->count() == 0 || !list_->remove_delete(lib))
        return;
    if (list_->count() == 0)
        elock_unlock_shared();
}

int LibraryRegistry::count() const {
    return list_->count();
}

// Takes ownership of context and deletes the one it replaces; null deletes the library's context
// and its map entry.
void LibraryRegistry::set_context(ScriptLibrary* lib, LibEditContext* context) {
    if (context)
        contexts_[lib].reset(context);
    else
        contexts_.erase(lib);
}

LibraryRegistry& objscr_libraries(void) {
    static LibraryRegistry registry;
    return registry;
}

// ---- Opening --------------------------------------------------------------------------

int objscr_open_library(EditorContext* ctx, const char* domain, const char* path) {
    LibraryRegistry& reg = objscr_libraries();
    uException::reset();
    // Declared outside the try block so that the cleanup below also sees it after an exception.
    ScriptLibrary* added = nullptr; // the library this call added
    try {
        // The parsed path is freed on every way out. A null path gives a null pointer here and
        // ends in -1 just below, as does a path without a name.
        std::unique_ptr<PathObject, void (*)(PathObject*)> p(
            path ? path_parse(nullptr, path) : nullptr, path_free);
        if (!p || !p->name[0])
            return -1;
        // The lookup uses the name part alone, so two paths differing only in directory lead to
        // the same library of the domain.
        ScriptLibrary* lib = reg.find(domain, p->name);
        if (!lib) {
            std::unique_ptr<ScriptLibrary> fresh = read_library(domain, p->name);
            // Until add succeeds, fresh still owns the library and frees it on this return;
            // release comes afterwards, when the list has taken it over.
            if (reg.add(fresh.get()) != 0)
                return -1;
            lib = added = fresh.release();
        }
        SedHandle h = handle_of(lib);
        // A session whose script editor has ended goes (with its library
        // registration): the library is opened anew in a new script editor.
        if (h && sed_check_alive(h) == 0)
            return objscr_open_library(ctx, domain, path);
        // A live session is just brought to the front, so a library does not get a second one. A
        // library already registered stays so even if raising fails.
        if (h)
            return sed_raise(h) ? 0 : -1;
        if (open_session(ctx, lib) == 0)
            return 0;
    } catch (...) {
        uException::check();
    }
    // No registration may stay behind without a session.
    if (added)
        reg.remove(added);
    return -1;
}

// ---- Callbacks --------------------------------------------------------------------------

int objscr_lib_on_validate(SedHandle h, void* data, char** error_text) {
    *error_text = nullptr;
    uException::reset();
    // Declared outside the try block so that the handler can free it; it is still null if reading
    // the text raised.
    char* text = nullptr;
    try {
        auto* lc = static_cast<LibEditContext*>(data);
        text = sed_lib_get_text(h);
        if (!text) {
            // Nothing was read: no verdict on a text nobody has seen.
            *error_text = strdup(sed_last_error());
            return -1;
        }
        uString err;
        // A library's script belongs to no object, hence the null first argument. The compile
        // result is the verdict handed back to the script editor.
        int result = scr_compile_text(nullptr, lc->library->script(), text ? text : "", err);
        free(text);
        if (result != 0 && err.length() > 0)
            *error_text = strdup(err.c_str());
        return result;
    } catch (...) {
        uException::check();
        free(text);
        // Frees a message set before the exception, since the next line overwrites the pointer.
        free(*error_text);
        *error_text = strdup(uException::text());
        return -1;
    }
}

// Returns a message key for an unusable name and null for a good one. A null name, a name that is
// not a plain file name and one without a dot, such as "pump", all give INVFEXT; the rest is left
// to ed_check_file_name.
const char* objscr_check_library_name(const char* name) {
    if (!name || !ed_plain_file_name(name) || !std::strchr(name, '.'))
        return "INVFEXT";
    return ed_check_file_name(name, 10);
}

// Returns 1 when stored and 0 when not. It owns text and file_name and frees both at the end,
// whatever the outcome.
int objscr_lib_on_save(SedHandle, void* data, char* text, char* file_name) {
    auto* lc = static_cast<LibEditContext*>(data);
    LibraryRegistry& reg = objscr_libraries();
    int saved = 0;
    uException::reset();
    try {
        ScriptLibrary* lib = lc ? lc->library : nullptr;
        bool store = lib != nullptr;
        // matches works like strcmp: 0 means the same library, so a plain save, or a Save As under
        // its own name, skips this block.
        if (store && file_name && lib->matches(lib->domain(), file_name) != 0) {
            // Save As under another name: only a library file name may reach
            // the delete and the store.
            if (objscr_check_library_name(file_name)) {
                store = false;
            } else if (ScriptLibrary* q = reg.find(lib->domain(), file_name)) {
                // A library open under the target name would compete for the same file, so its
                // session must end before it is removed. If the session does not close, the save
                // is refused and nothing is deleted.
                if (objscr_close_session(q->script(), nullptr))
                    reg.remove(q);
                else
                    store = false;
            }
            if (store) {
                // The old library of that name goes first, then the script takes the name, both
                // before the store below writes.
                scr_delete_library(lib->domain(), file_name);
                lib->script()->set_drawing_name(file_name);
            }
        }
        if (store)
            saved = objscr_store_library(lib, text ? text : "") == 0 ? 1 : 0;
    } catch (...) {
        uException::check();
        saved = 0;
    }
    free(text);
    free(file_name);
    return saved;
}

int objscr_store_library(ScriptLibrary* lib, const char* text) {
    ObjRecord* obj = lib->object();
    // The old cross-references are removed while the script still holds the source they came from.
    // The new ones are added after the new source is set and compiled.
    scr_remove_tag_xrefs(obj, 1);
    lib->set_source(text);
    lib->script()->compile(nullptr, 0);
    scr_add_tag_xrefs(obj, 1);
    try {
        lib->write(0, drw_streams[1], drw_streams[0]);
    } catch (...) {
        drw_close_streams();
        throw;
    }
    // A failure that shows up only on closing the file counts as a failed write, so the
    // cross-reference changes are not committed for a file that is incomplete. They stay pending
    // until a later commit, or until objscr_lib_on_close drops them.
    if (drw_close_streams() != 0)
        uException::throw_current();
    int result = commit_xrefs(lib, 1);
    // Without its display row the drawings cannot find the library.
    if (scr_set_display_id(lib->domain(), lib->name(), 0) != 0)
        result = -1;
    return result;
}

int objscr_lib_on_close(SedHandle, void* data) {
    auto* lc = static_cast<LibEditContext*>(data);
    uException::reset();
    try {
        // Changes left pending by a failed store must not be written once the session is over.
        // This needs the library, so it comes before the removal, which runs even if this raises.
        commit_xrefs(lc->library, 0);
    } catch (...) {
        uException::check();
    }
    objscr_libraries().remove(lc->library); // deletes lc
    return 0;
}

// ---- Exit and Close All ---------------------------------------------------------------

int objscr_confirm_library_saves(EditorContext*) {
    // Returns 1 to stop the exit and 0 to let it go on. Libraries stored before a cancel or a
    // failure stay stored.
    LibraryRegistry& reg = objscr_libraries();
    uException::reset();
    try {
        uIterator it;
        for (ScriptLibrary* lib = reg.first(it); lib; lib = reg.next(it)) {
            SedHandle h = handle_of(lib);
            int modified = 0;
            if (!sed_is_modified(h, &modified))
                continue;
            // The question does not name the library, so its window is brought up first to show
            // which one is meant.
            sed_raise(h);
            int answer = host_message_box_styled(msg_lookup("TS_CONFLIBSV"), msg_lookup("WARNING"),
                                                 MBK_YES_NO_CANCEL);
            if (answer == MBR_CANCEL)
                return 1;
            // MBR_OK is the Yes answer here; No leaves the changes unstored and moves on to the
            // next library.
            if (answer != MBR_OK)
                continue;
            // The text goes also when the store raises.
            std::unique_ptr<char, void (*)(void*)> text(sed_lib_get_text(h), free);
            // A text that could not be read counts as a failed store rather than as an empty
            // library.
            int rc = text ? objscr_store_library(lib, text.get()) : -1;
            if (rc != 0) {
                // The text the user wanted kept is not stored: stay open.
                scr_message_box(msg_lookup("TS_ERRVERIFYLIB"), msg_lookup("TS_INTERROR"));
                return 1;
            }
        }
        return 0;
    } catch (...) {
        uException::check();
        show_failure("TS_ERRVERIFYLIB");
        return 1;
    }
}

void objscr_close_libraries(EditorContext*) {
    LibraryRegistry& reg = objscr_libraries();
    uException::reset();
    try {
        while (reg.count() > 0) {
            // A fresh iterator on each pass, because the removal below takes away the entry the
            // previous one stood on. An exception ends the loop and leaves the remaining libraries
            // registered.
            uIterator it;
            ScriptLibrary* lib = reg.first(it);
            objscr_close_session(lib->script(), nullptr);
            reg.remove(lib);
        }
    } catch (...) {
        uException::check();
        show_failure("TS_ERRCLOSELIB");
    }
}

// Returns an allocated, null-terminated array of allocated names, or null on failure. With no
// library registered, or no readable directory, the array holds just the terminator.
char** objscr_list_libraries(void) {
    LibraryRegistry& reg = objscr_libraries();
    uException::reset();
    try {
        std::vector<std::string> names;
        uIterator it;
        if (ScriptLibrary* lib = reg.first(it)) {
            // The first registered library decides the domain; a domain "Plant" is looked up as
            // "plant/drw" under the application directory.
            uString domain(lib->domain());
            domain.to_lower();
            char rel[PATH_DIR_SIZE];
            std::snprintf(rel, sizeof rel, "%s/drw", domain.c_str());
            char dir[PATH_DIR_SIZE];
            path_absolute_text(dir, sizeof dir, ed_app_dir, rel);
            if (DIR* d = opendir(dir)) {
                while (dirent* e = readdir(d)) {
                    // The last dot counts, and case does not: "a.b.TSS" is taken, "a.tss.bak" is
                    // not.
                    const char* dot = std::strrchr(e->d_name, '.');
                    if (dot && strcasecmp(dot, ".tss") == 0 &&
                        anim_display_id_put(e->d_name, 0xFFFFFFFFu, 0) == 0)
                        names.push_back(e->d_name);
                }
                closedir(d);
            }
        }
        // One element more than there are names; calloc leaves it null as the end mark, so two
        // names take three pointers.
        auto** out = static_cast<char**>(calloc(names.size() + 1, sizeof(char*)));
        if (!out)
            return nullptr;
        for (size_t i = 0; i < names.size(); i++)
            out[i] = strdup(names[i].c_str());
        return out;
    } catch (...) {
        uException::check();
        return nullptr;
    }
}
