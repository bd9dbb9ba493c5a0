// scr_files: the companion files of scripted objects (see scr_files.h): the
// class data and companion records of one ScriptObject, and the renaming and
// removal of a drawing's companions.
#include "script/scr_files.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/host.h"
#include "base/uexception.h"
#include "graphics/drw.h"
#include "graphics/drwname.h"
#include "graphics/gobj.h"
#include "graphics/tagref.h"
#include "platform/os/osl.h"
#include "platform/os/osl_bytes.h"
#include "platform/os/osl_set.h"
#include "script/scr_object.h"

namespace {

uint32_t read_u32(uStreamFile& s) {
    uint8_t b[4];
    s.read(b, 4);
    return osl_get_u32(b);
}

uint16_t read_u16(uStreamFile& s) {
    uint8_t b[2];
    s.read(b, 2);
    return osl_get_u16(b);
}

void write_u32(uStreamFile& s, uint32_t v) {
    uint8_t b[4];
    osl_put32(b, v);
    s.write(b, 4);
}

void write_u16(uStreamFile& s, uint16_t v) {
    uint8_t b[2];
    osl_put16(b, v);
    s.write(b, 2);
}

// The text of a stored name field (16 bytes, terminated when shorter).
uString name_field(const char* field, int size) {
    // A name that fills the whole field has no terminator, so the size bounds the scan as well.
    int n = 0;
    while (n < size && field[n] != 0) {
        n++;
    }
    return uString(field, n);
}

// The file name part of path (after the last "/").
const char* file_part(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// 1 when path names an existing file system entry (a dangling link counts).
int exists(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0 ? 1 : 0;
}

// Removes path when it exists: 0, or -1 when it exists and stays.
int remove_if_there(const char* path) {
    // A missing file counts as success, so callers can remove a companion without testing for it
    // first.
    if (unlink(path) == 0 || errno == ENOENT) {
        return 0;
    }
    return -1;
}

} // namespace

// ---- ScriptObject: class data and records -------------------------------------------------

void ScriptObject::companion_path(uString& out, int source) const {
    // source is 1 for the source file and 0 for the compiled one. drw_temp_names() decides whether
    // the temporary or the final extension is used, so the same object can resolve to different
    // files at different times.
    uString ext;
    drw_companion_ext(ext, drawing_name_.c_str(), source, drw_temp_names());
    drw_build_path(out, domain(1), drawing_name_.c_str(), ext.c_str());
}

// The GUI subs and tag events go into the drawing file itself, the rest into the companion files.
// read_from_drawing must read the two parts of f in this same order.
void ScriptObject::write_to_drawing(int32_t id, GfsFile* f, uStreamFile& source_stream,
                                    uStreamFile& compiled_stream, const char* key) {
    gui_subs.write_binary(f);
    tag_events.write_binary(f);
    save(id, key, source_stream, compiled_stream);
}

void ScriptObject::read_from_drawing(int32_t id, GfsFile* f, uStreamFile& source_stream,
                                     uStreamFile& compiled_stream, const char* key) {
    gui_subs.read_binary(f);
    tag_events.read_binary(f);
    load(id, key, source_stream, compiled_stream);
}

// Opens the caller's streams on the companion paths and fills them; neither is closed here. Which
// files are written depends on the kind of the running program.
void ScriptObject::save(int32_t id, const char* key, uStreamFile& source_stream,
                        uStreamFile& compiled_stream) {
    int kind = host_program_kind();
    // Program kinds outside this range write no companions at all, and this is not an error.
    if (kind < PK_KIND1 || kind > PK_TAGEDIT) {
        return;
    }
    uString path;
    // Kinds below PK_EDITOR write the compiled file alone, leaving the source companion untouched.
    if (kind >= PK_EDITOR) {
        companion_path(path, 1);
        source_stream.open(id, path.c_str(), USF_WRITING);
        source.write_binary(key, source_stream);
    }
    companion_path(path, 0);
    compiled_stream.open(id, path.c_str(), USF_WRITING);
    write_compiled(compiled_stream, key);
}

// The compiled file must be read first, because the code version found in it decides whether the
// source is needed. The runtime skips the source when that version is 3; with another version, or
// in another program, the source is read too.
void ScriptObject::load(int32_t id, const char* key, uStreamFile& source_stream,
                        uStreamFile& compiled_stream) {
    uString path;
    companion_path(path, 0);
    compiled_stream.open(id, path.c_str(), USF_READING);
    read_compiled(compiled_stream, key);
    if (host_program_kind() != PK_RUNTIME || code.version() != 3) {
        companion_path(path, 1);
        source_stream.open(id, path.c_str(), USF_READING);
        source.read_binary(key, source_stream);
    }
}

// The layout has no field tags, so read_compiled must take everything in exactly this order: key,
// error, tags, object names, code and, for library sources, the flags. A change here needs the
// same change there.
void ScriptObject::write_compiled(uStreamFile& stream, const char* key) {
    stream.write_string(key);
    error.write(stream);
    write_u32(stream, static_cast<uint32_t>(tags.count()));
    uIterator it;
    for (RtdbTagVar* v = tags.first(it); v != nullptr; v = tags.next(it)) {
        // A negative dimension count is stored as 0xFFFF, which tells the reader to leave the
        // count unset. A count of 2 is stored as 2, while -1 becomes 0xFFFF.
        int dims = v->dimension_count();
        stream.write(v->reference().bytes, TAGREF_SIZE);
        write_u16(stream, dims < 0 ? 0xFFFF : static_cast<uint16_t>(dims));
    }
    write_u32(stream, static_cast<uint32_t>(objects.count()));
    for (int i = 0; i < objects.count(); i++) {
        ObjRecord* o = objects.at(i);
        uString name = name_field(o->name, static_cast<int>(sizeof o->name));
        // Objects are stored by name, not by pointer, and are looked up again among the scripted
        // object's members on reading.
        stream.write_string(name.c_str());
    }
    code.write(stream);
    // The reader makes the same test on the drawing name to know whether this last field is
    // present. Without an object 0 is written, so the field is still there to be read.
    if (drw_is_library_source(drawing_name_.c_str()) != 0) {
        write_u32(stream, object_ != nullptr ? object_->flags : 0);
    }
}

// Replaces the compiled state of this object with the stream's content. Everything is cleared
// first, so loading again does not add to old lists, and a raise partway leaves a partly filled
// object rather than the earlier one.
void ScriptObject::read_compiled(uStreamFile& stream, const char* key) {
    code.clear();
    tags.clear();
    objects.clear();
    deferred_objects.clear();
    deferred_path.release();
    uString stored;
    stream.read_string(stored);
    // The stored key ties the file to this script; a null key is compared as an empty text. The
    // test comes before the tags, objects and code are read, so a file of another script is
    // refused early.
    if (std::strcmp(stored.c_str(), key != nullptr ? key : "") != 0) {
        uRaiseKey(-3, "gro_badfile", stream.path());
    }
    error.read(stream);
    uint32_t n = read_u32(stream);
    for (uint32_t i = 0; i < n; i++) {
        TagRef ref;
        stream.read(ref.bytes, TAGREF_SIZE);
        uint16_t dims = read_u16(stream);
        RtdbTagVar* v = uNew<RtdbTagVar>(ref);
        tags.append(v);
        if (dims != 0xFFFF) {
            v->set_dimension_count(dims);
        }
    }
    // The names refer to members of the record that the script's own object hangs under. Without
    // such a parent no name can be found, so a file with one or more object names is then refused.
    ObjRecord* scripted = object_ != nullptr ? object_->parent : nullptr;
    int under_root = scripted != nullptr && gobj_type(scripted) == GT_ROOT ? 1 : 0;
    uint32_t m = read_u32(stream);
    std::vector<uString> names;
    int missing = 0;
    for (uint32_t i = 0; i < m; i++) {
        uString name;
        stream.read_string(name);
        ObjRecord* o = scripted != nullptr ? gobj_find_member_by_name(scripted, name.c_str()) : nullptr;
        if (o == nullptr) {
            // A name may stay unresolved when the parent is the ROOT. Under another parent it
            // means a bad file.
            if (under_root == 0) {
                uRaiseKey(-3, "gro_badfile", stream.path());
            }
            missing = 1;
        } else {
            objects.append(o);
        }
        // Names that were found are kept too, so that the later binding can rebuild the whole list
        // in its stored order. With A, B and C stored and B missing, all three names are deferred
        // and the partial list A, C is dropped.
        if (under_root != 0) {
            names.push_back(name);
        }
    }
    if (missing != 0) {
        // The top-level objects after the ROOT are not read yet: bound when
        // the whole drawing is (scr_bind_deferred_objects).
        objects.clear();
        deferred_objects = names;
        deferred_path = stream.path();
    }
    code.read(stream);
    // The flags are read even without an object to take them, which keeps the stream position
    // right.
    if (drw_is_library_source(drawing_name_.c_str()) != 0) {
        uint32_t flags = read_u32(stream);
        if (object_ != nullptr) {
            object_->flags = flags;
        }
    }
}

// Second half of read_compiled for scripts attached to the ROOT: looks up the deferred names once
// the drawing's objects are there. A drawing without a ROOT at its head has nothing to bind and
// gives 0; a name still not found raises gro_badfile.
int scr_bind_deferred_objects(DrawingRecord* drawing) {
    ObjRecord* root = drawing != nullptr ? drawing->objects : nullptr;
    if (root == nullptr || gobj_type(root) != GT_ROOT) {
        return 0;
    }
    for (ObjRecord* a = root->first_attached; a != nullptr; a = a->next) {
        if (gobj_type(a) != GT_TSO) {
            continue;
        }
        ScriptObject* s = nullptr;
        // The record's data begins with the pointer to its ScriptObject. Copying the bytes makes
        // no assumption about the alignment of the data.
        std::memcpy(&s, gobj_data(a), sizeof s);
        if (s == nullptr || s->deferred_objects.empty()) {
            continue;
        }
        // The names and path are moved out before the lookups, so the object no longer counts as
        // deferred even if one of them raises. A second call then skips it.
        std::vector<uString> names;
        names.swap(s->deferred_objects);
        uString path = s->deferred_path;
        s->deferred_path.release();
        s->objects.clear();
        for (const uString& name : names) {
            ObjRecord* o = gobj_find_member_by_name(root, name.c_str());
            if (o == nullptr) {
                // Drops the objects bound so far, so the raise does not leave a partial list
                // behind.
                s->objects.clear();
                uRaiseKey(-3, "gro_badfile", path.c_str());
            }
            s->objects.append(o);
        }
    }
    return 0;
}

// ---- Renaming and removal -------------------------------------------------------------------

int scr_strip_extension(const char* path, uString& out) {
    out.release();
    if (path == nullptr) {
        return -1;
    }
    // The dot is searched in the file name part, so one in a directory name does not count:
    // "a.b/pump.g" gives "a.b/pump", while "a.b/pump" gives -1. On failure out stays empty.
    const char* name = file_part(path);
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr) {
        return -1;
    }
    out = uString(path, static_cast<int>(dot - path));
    return 0;
}

// The temporary companion of old_path and the final one of new_path (source
// set: the source files, else the compiled ones).  0, or -1.
int companion_pair(const char* name, const char* old_path, const char* new_path, int source,
                   uString& origin, uString& target) {
    if (scr_strip_extension(old_path, origin) != 0 || scr_strip_extension(new_path, target) != 0) {
        return -1;
    }
    uException::reset();
    // Building the extensions may raise; this turns the exception into a return code, because the
    // callers report failure as -1. For a drawing saved under a temporary path, origin gets the
    // temporary extension and target the final one.
    try {
        uString temp_ext;
        uString final_ext;
        drw_companion_ext(temp_ext, name, source, 1);
        drw_companion_ext(final_ext, name, source, 0);
        origin += ".";
        origin += temp_ext.c_str();
        target += ".";
        target += final_ext.c_str();
    } catch (...) {
        uException::check();
        return -1;
    }
    return 0;
}

// Moves one companion from its temporary name beside old_path to its final name beside new_path.
// The domain plays no part, since both paths are given.
int scr_rename_companion_file(const char* domain, const char* name, const char* old_path,
                              const char* new_path, int source) {
    (void)domain;
    uString origin;
    uString target;
    if (companion_pair(name, old_path, new_path, source, origin, target) != 0) {
        return -1;
    }
    if (exists(origin.c_str()) == 0) {
        // No scripts were written: what the target holds belongs to no
        // object of the new drawing.
        return remove_if_there(target.c_str());
    }
    return osl_replace_install(origin.c_str(), target.c_str()) == 0 ? 0 : -1;
}

// Applies the rule of scr_rename_companion_file to both companions, but records the steps in the
// caller's set. The commit is left to the caller, who can therefore stage other files in the same
// set. After -1 the set may already hold the steps for the source file, so the caller should abort
// it.
int scr_stage_script_files(OslSet* set, const char* domain, const char* name,
                           const char* old_path, const char* new_path) {
    (void)domain;
    if (set == nullptr) {
        return -1;
    }
    for (int source = 1; source >= 0; source--) {
        uString origin;
        uString target;
        if (companion_pair(name, old_path, new_path, source, origin, target) != 0) {
            return -1;
        }
        // Without a temporary companion the drawing has no scripts of that
        // kind: a target left from before belongs to no object of it.
        int r = exists(origin.c_str()) != 0
                    ? osl_set_stage_file(set, origin.c_str(), target.c_str())
                    : (exists(target.c_str()) != 0 ? osl_set_remove(set, target.c_str()) : 0);
        if (r != 0) {
            return -1;
        }
    }
    return 0;
}

// Renames both companions as one set. Staging stops at the first failure, and the commit is
// reached only when both files were staged.
int scr_rename_script_files(const char* domain, const char* name, const char* old_path,
                            const char* new_path) {
    OslSet set;
    // When begin fails the function returns without an abort; once it has succeeded, the abort
    // below runs on success and failure alike.
    if (new_path == nullptr || osl_set_begin(&set, drw_set_app_dir(new_path).c_str()) != 0) {
        return -1;
    }
    int rc = scr_stage_script_files(&set, domain, name, old_path, new_path) == 0 &&
                     osl_set_commit(&set) == 0
                 ? 0
                 : -1;
    osl_set_abort(&set);
    return rc;
}

namespace {

// The temporary (temporary set) or final path of a library's source (source
// set) or compiled file.  0, or -1 when it cannot be built.
int library_file(uString& out, const char* domain, const char* name, int source, int temporary) {
    uException::reset();
    // An exception from building the path becomes -1, and the exception state is reset so that the
    // caller can go on with its cleanup.
    try {
        uString ext;
        drw_companion_ext(ext, name, source, temporary);
        drw_build_path(out, domain, name, ext.c_str());
    } catch (...) {
        uException::check();
        uException::reset();
        return -1;
    }
    return 0;
}

// A library file about to be replaced, kept to be written back.
struct KeptFile {
    uString path;      // the file
    int existed = 0;   // 1 when it was there before
    std::string bytes; // its content then
    int replaced = 0;  // 1 once something else took its place
};

// Reads the file's content into k (nothing when it is not there).  0, or
// -1 when it is there and cannot be read.
int keep_file(KeptFile& k) {
    FILE* f = std::fopen(k.path.c_str(), "rb");
    if (f == nullptr) {
        // errno separates a file that is not there, which is a valid state to return to, from one
        // that cannot be opened.
        return errno == ENOENT ? 0 : -1;
    }
    k.existed = 1;
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        k.bytes.append(buf, n);
    }
    // A read of 0 bytes means either the end or an error. ferror tells them apart and must be
    // asked before the stream is closed.
    int bad = std::ferror(f);
    std::fclose(f);
    return bad != 0 ? -1 : 0;
}

// Puts a replaced file's earlier content back (or removes a file that was
// not there).  0, or -1.
int put_back(const KeptFile& k) {
    // A file that was not replaced still has its old content, so the caller can pass both records
    // without checking how far it got.
    if (k.replaced == 0) {
        return 0;
    }
    // No file stood here before, so undoing the replacement means removing the new one.
    if (k.existed == 0) {
        return remove_if_there(k.path.c_str());
    }
    return osl_replace_file(k.path.c_str(), k.bytes.data(), k.bytes.size(), OSL_MODE_DEFAULT,
                            OSL_REPLACE_KEEP_MODE);
}

} // namespace

// Puts the temporary compiled and source files of a library in place of the final ones, as a pair:
// if one fails, both go back to their earlier content. The contents are held in memory until then,
// so this covers failures reported during the call, not a process that ends midway.
int scr_install_library_files(const char* domain, const char* name) {
    uString temp[2];
    KeptFile kept[2]; // [0] compiled, [1] source
    // All four paths are built before a file is touched, so a failure here needs no restoring,
    // just the removal of the temporaries. The index equals the source argument in both arrays.
    for (int source = 0; source < 2; source++) {
        if (library_file(temp[source], domain, name, source, 1) != 0 ||
            library_file(kept[source].path, domain, name, source, 0) != 0) {
            scr_remove_library_temps(domain, name);
            return -1;
        }
    }
    int result = 0;
    for (int i = 0; i < 2 && result == 0; i++) {
        // Without a temporary file the installed one stays as it is, unlike a drawing's
        // companions, where a leftover target is removed.
        if (exists(temp[i].c_str()) == 0) {
            continue;
        }
        // The old content must be read before the install, which replaces it.
        if (keep_file(kept[i]) != 0) {
            result = -1;
        } else if (osl_replace_install(temp[i].c_str(), kept[i].path.c_str()) != 0) {
            // Only a failed directory sync leaves the rename done.
            kept[i].replaced = exists(temp[i].c_str()) == 0 ? 1 : 0;
            result = -1;
        } else {
            kept[i].replaced = 1;
        }
    }
    // If the compiled file was installed and reading the old source failed, kept[0] is written
    // back and kept[1], with replaced still 0, is left alone. The result stays -1 even when the
    // restoring succeeds.
    if (result != 0) {
        put_back(kept[0]);
        put_back(kept[1]);
        scr_remove_library_temps(domain, name);
    }
    return result;
}

// Goes on to the second file when the first fails, so one stubborn file does not keep the other.
// Files that are already gone count as removed.
int scr_remove_library_temps(const char* domain, const char* name) {
    int result = 0;
    for (int source = 0; source < 2; source++) {
        uString temp;
        if (library_file(temp, domain, name, source, 1) != 0 ||
            remove_if_there(temp.c_str()) != 0) {
            result = -1;
        }
    }
    return result;
}

// Removes the two companions of a drawing, not the drawing itself. The extension decides their
// names: "pump.g" leads to "pump.gs" and "pump.gc", "pump.gp" to "pump.gps" and "pump.gpc".
int scr_remove_script_files(const char* path) {
    if (path == nullptr || *path == 0) {
        return -1;
    }
    const char* name = file_part(path);
    // The search takes the first dot, so "pump.old.g" has the extension "old.g" and is refused
    // with -1 before a file is removed.
    const char* dot = std::strchr(name, '.');
    if (*name == 0 || dot == nullptr) {
        return -1;
    }
    const char* ext = dot + 1;
    const char* exts[2];
    if (strcasecmp(ext, "g") == 0) {
        exts[0] = "gs";
        exts[1] = "gc";
    } else if (strcasecmp(ext, "gp") == 0) {
        exts[0] = "gps";
        exts[1] = "gpc";
    } else {
        return -1;
    }
    // The stem keeps the dot, so the companion extension is appended directly. Case is ignored in
    // the test but not carried over: "PUMP.G" gives "PUMP.gs".
    std::string stem(path, static_cast<std::size_t>(dot + 1 - path));
    int result = 0;
    for (const char* e : exts) {
        std::string companion = stem + e;
        // A failure is remembered, but the other companion is still tried.
        if (remove_if_there(companion.c_str()) != 0) {
            result = -1;
        }
    }
    return result;
}
