// scrtool: script support from the command line, for golden tests.
//
//   scrtool vars FILE.bas [SUB]
//     Compiles the file on an inspection instance with the object model and
//     prints the variables section of the documentation report, leaving out
//     the procedure SUB (without case) when it is given.  A text that does
//     not compile prints "LINE:COL CODE TEXT" and exits 1.
//
//   scrtool upgrade FILE
//     Prints the file's text as the upgrade of sources saved by the older
//     product version leaves it.
//
//   scrtool compile DRAWING OBJECT FILE
//     Builds a drawing named DRAWING of a ROOT and a box with the identifier
//     OBJECT carrying a scripted object, compiles the file as the box's
//     script as the editor does and prints "OK", or "error CODE LINE COLUMN
//     TEXT" (the line counted in the file's text) and exits 1.
//
//   scrtool fixture APPDIR
//     Makes the scripted application of tests/script/scr_app.h in APPDIR
//     (an existing directory): domains SHARED and USER, the tag database,
//     SHARED/drw/scripts.g with its companions saved as the editor saves,
//     and the script library SHARED/drw/pumps.tss (its script uses Level);
//     the scripts' cross-references go into the tag database when the
//     animation task "graph.ac" (below QVROOT) has the script CT.  Needs
//     QVROOT.
//
//   scrtool rename-tag APPDIR DOMAIN DRAWING OLD NEW
//     A tag edit on one drawing of the application: every scripted object
//     of DOMAIN/drw/DRAWING that uses the tag OLD has its cross-references
//     removed, OLD renamed to NEW in its script (attribute 2299 at the tag
//     variable's position, the trigger's id for a trigger of a tag event)
//     and its cross-references added; then the tag is renamed in the tag
//     database and the drawing saved as the editor saves it (temporary
//     names, the companions and the cross-references; each tag keeps its
//     position in its script), the tag row, the rows and the files as one
//     change (a set commit): a failure names the file and the cause and
//     changes nothing.  A script that refuses the name prints "scrtool:
//     OBJECT: TEXT" and exits 1 with nothing changed.  Prints "renamed N"
//     (the number of scripts).  Needs QVROOT.
//
//   scrtool compile-all APPDIR DOMAIN DRAWING
//     Loads the drawing and runs the save's compile pass over its scripts
//     (questions answered Yes); prints "answer A" (1200 or 1201) and, for
//     every script that does not compile, "failed ID CODE LINE TEXT".
//     Nothing is saved or written to the tag database.  Exits 1 when a
//     script failed.  Needs QVROOT.
//
//   scrtool report APPDIR DOMAIN DRAWING
//     Loads APPDIR/DOMAIN/drw/DRAWING with its scripts (the tag database of
//     APPDIR open for the tag lookups) and runs the editor's command
//     "Document Scripts" on it, which writes the report beside the drawing
//     with the extension "src"; prints the message the command shows: its
//     text alone for the success box, "CAPTION: TEXT" for an error (exit
//     1).  Needs QVROOT.
//
//   scrtool dump FILE
//     Decompresses a script companion, checks its CRC and prints the header
//     and every field of every record (source records with the text in
//     clear).  Source or compiled records by the extension's last letter
//     ("s" or "c"); a library's compiled records ("tsc", "tlc") with the
//     flags.  A damaged file prints what could be read and exits 1.
//
//   scrtool export APPDIR DOMAIN DRAWING GXFILE
//     Loads the drawing (as for rename-tag) and appends the script sections
//     of its scripted objects to GXFILE, as the interchange export does
//     after the drawing part.  Needs QVROOT.
//
//   scrtool import APPDIR DOMAIN DRAWING GXFILE
//     Loads the drawing, reads the script sections of GXFILE into its
//     scripted objects (each compiled, its cross-references added) and
//     saves it as the editor saves it.  Needs QVROOT.
//
//   scrtool export-lib APPDIR DOMAIN LIBRARY
//     Writes the script export file of the library DOMAIN/drw/LIBRARY
//     beside it ("tsx" in place of its extension).  Needs QVROOT.
//
//   scrtool import-lib APPDIR DOMAIN LIBRARY TSXFILE
//     Imports the script export file TSXFILE as the library LIBRARY of
//     DOMAIN (companions, cross-references, display row).  Needs QVROOT.
//
//   Each of the four prints the messages shown, "CAPTION: TEXT" a line, and
//   exits 1 when the operation failed.
//
// Catalogues are read below QVROOT when it is set.  Exit code 0 on success,
// 1 for a failure, 2 for a usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/testhost.h"

#include "base/msg.h"
#include "base/uexception.h"
#include "base/ufile.h"
#include "base/host.h"
#include "graphics/drw.h"
#include "graphics/gobj.h"
#include "script/scr_code.h"
#include "script/scr_engine.h"
#include "script/scr_inspect.h"
#include "script/scr_object.h"
#include "script/scr_scan.h"
#include "script/scr_source.h"
#include "base/uhash.h"
#include "anim/anim.h"
#include "graphics/tagref.h"
#include "script/scr_init.h"
#include "script/scr_report.h"
#include "tests/script/scr_app.h"
#include "script/scr_drawing.h"
#include "script/scr_xref.h"
#include "graphics/gobj_class.h"
#include "anim/ndisp.h"
#include "script/scr_impexp.h"

#include "cfgdb/cdb.h"
#include "graphics/drwfile.h"
#include "graphics/drwname.h"
#include "platform/os/osl_set.h"

#include <cctype>
#include <unistd.h>
#include <cerrno>
#include <vector>

#include <zlib.h>
#include <strings.h>

namespace {

int usage() {
    std::fprintf(stderr, "usage: scrtool vars FILE.bas [SUB]\n       scrtool upgrade FILE\n"
                         "       scrtool compile DRAWING OBJECT FILE\n"
                         "       scrtool fixture APPDIR\n       scrtool dump FILE\n"
                         "       scrtool rename-tag APPDIR DOMAIN DRAWING OLD NEW\n"
                         "       scrtool compile-all APPDIR DOMAIN DRAWING\n"
                         "       scrtool report APPDIR DOMAIN DRAWING\n"
                         "       scrtool export|import APPDIR DOMAIN DRAWING GXFILE\n"
                         "       scrtool export-lib APPDIR DOMAIN LIBRARY\n"
                         "       scrtool import-lib APPDIR DOMAIN LIBRARY TSXFILE\n");
    return 2;
}

bool read_file(const char* path, std::string* text) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return false;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text->append(buf, n);
    bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

int vars(const char* path, const char* leave_out) {
    std::string text;
    if (!read_file(path, &text)) {
        std::fprintf(stderr, "scrtool: cannot read %s\n", path);
        return 1;
    }
    kvb_engine* engine = scr_new_inspection_engine();
    if (engine == nullptr) {
        std::fprintf(stderr, "scrtool: no inspection instance\n");
        return 1;
    }
    kvb_control(engine, 7, 0, reinterpret_cast<void*>(&scr_compile_error_callback));
    scr_last_compile_result().clear();
    void* code = nullptr;
    int32_t r = scr_compile_source(engine, text.c_str(), &code);
    if (r != KVB_OK) {
        const uErrorInfo& e = scr_last_compile_result();
        std::printf("%d:%d %d %s\n", static_cast<int>(e.line), static_cast<int>(e.column),
                    static_cast<int>(r), e.text.c_str());
        scr_free_inspection_engine(engine);
        return 1;
    }
    int rc = 0;
    uException::reset();
    try {
        CompiledScript compiled;
        compiled.set_code(code, 0);
        uTextFile out(stdout);
        compiled.write_variables_report(out, leave_out);
    } catch (...) {
        uException::check();
        std::fprintf(stderr, "scrtool: %s\n", uException::text());
        rc = 1;
    }
    kvb_free(code);
    scr_free_inspection_engine(engine);
    std::fflush(stdout);
    return rc;
}

// Prints the upgraded text of path.
int upgrade(const char* path) {
    std::string text;
    if (!read_file(path, &text)) {
        std::fprintf(stderr, "scrtool: %s: cannot be read\n", path);
        return 1;
    }
    ScriptSource source;
    source.text = uString(text.data(), static_cast<int>(text.size()));
    scr_upgrade_old_source(source);
    std::fwrite(source.text.c_str(), 1, static_cast<std::size_t>(source.text.length()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// Compiles path as the script of a box with the identifier object in the
// drawing named drawing_name.
int compile(const char* drawing_name, const char* object, const char* path) {
    std::string text;
    if (!read_file(path, &text)) {
        std::fprintf(stderr, "scrtool: %s: cannot be read\n", path);
        return 1;
    }
    testhost_set_default("host_program_kind", PK_EDITOR);
    if (scr_start_engine(nullptr) != 0) {
        std::fprintf(stderr, "scrtool: the engine cannot be started\n");
        return 1;
    }
    DrawingRecord* d = drw_new(nullptr);
    ObjRecord* root = gobj_create(nullptr, "ROOT");
    ObjRecord* box = gobj_create(nullptr, "BOX");
    ObjRecord* tso = gobj_create(nullptr, "TSO");
    if (d == nullptr || root == nullptr || box == nullptr || tso == nullptr) {
        std::fprintf(stderr, "scrtool: out of memory\n");
        return 1;
    }
    std::snprintf(box->id, sizeof box->id, "%s", object);
    std::memcpy(tso->id, box->id, sizeof tso->id);
    gobj_append(&d->objects, root);
    gobj_append(&d->objects, box);
    tso->parent = box;
    gobj_append(&box->first_attached, tso);
    box->attached_count++;
    ScriptObject* so = new ScriptObject(d, tso, "USER", drawing_name);
    std::memcpy(gobj_data(tso), &so, sizeof so);
    so->source.set(drawing_name, object, uString(text.data(), static_cast<int>(text.size())).c_str());
    int rc = 0;
    if (so->compile(box, 0) == 0) {
        std::printf("OK\n");
    } else {
        const uErrorInfo& e = so->error;
        std::printf("error %d %d %d %s\n", static_cast<int>(e.code), static_cast<int>(e.line),
                    static_cast<int>(e.column), e.text.c_str());
        rc = 1;
    }
    ScriptObject* none = nullptr;
    std::memcpy(gobj_data(tso), &none, sizeof none);
    so->release();
    drw_free(d);
    scr_stop_engine();
    return std::fflush(stdout) == 0 ? rc : 1;
}

// Makes the scripted application in dir.
int fixture(const char* dir) {
    const char* root = std::getenv("QVROOT");
    if (root == nullptr || *root == 0) {
        std::fprintf(stderr, "scrtool: QVROOT is not set\n");
        return 2;
    }
    testhost_set_default("host_program_kind", PK_EDITOR);
    msg_load_catalog("master");
    msg_load_catalog("cbase45");
    msg_load_catalog("tagdb");
    uMsgInit();
    if (tagdb_load_descs(root) != 0) {
        std::fprintf(stderr, "scrtool: the tag database's AC files cannot be loaded\n");
        return 1;
    }
    if (scr_install_hooks() != 0 || scr_start_engine(dir) != 0) {
        std::fprintf(stderr, "scrtool: the script layer cannot be started\n");
        return 1;
    }
    if (anim_load_task(root) != 0) {
        std::fprintf(stderr, "scrtool: no animation task: the scripts get no cross-references\n");
    }
    int rc = 0;
    {
        ScrApp app;
        std::string err = app.make(dir);
        if (!err.empty()) {
            std::fprintf(stderr, "scrtool: %s: %s\n", dir, err.c_str());
            rc = 1;
        }
        if (rc == 0) {
            err = app.make_library();
            if (!err.empty()) {
                std::fprintf(stderr, "scrtool: %s: %s\n", dir, err.c_str());
                rc = 1;
            }
        }
    }
    tagdb_close();
    anim_unload_task();
    scr_stop_engine();
    return rc;
}

// ---- tag renames and compile passes on a drawing of an application -------------------------

// The script layer started on the application dir with its tag database
// and animation task, and the drawing domain/drw/name loaded into *out.
// 0, or 1 after the message.
int open_app_drawing(const char* dir, const char* domain, const char* name, DrawingRecord** out,
                     std::string* path) {
    const char* root = std::getenv("QVROOT");
    if (root == nullptr || *root == 0) {
        std::fprintf(stderr, "scrtool: QVROOT is not set\n");
        return 1;
    }
    testhost_set_default("host_program_kind", PK_EDITOR);
    msg_load_catalog("master");
    msg_load_catalog("cbase45");
    msg_load_catalog("tagdb");
    uMsgInit();
    if (tagdb_load_descs(root) != 0 || anim_load_task(root) != 0) {
        std::fprintf(stderr, "scrtool: the tag database's AC files or the animation task cannot be loaded\n");
        return 1;
    }
    if (scr_install_hooks() != 0 || scr_start_engine(dir) != 0) {
        std::fprintf(stderr, "scrtool: the script layer cannot be started\n");
        return 1;
    }
    if (tagdb_open(dir) != 0) {
        std::fprintf(stderr, "scrtool: %s: the tag database cannot be opened\n", dir);
        return 1;
    }
    uString p;
    uException::reset();
    try {
        drw_build_path(p, domain, name, nullptr);
    } catch (...) {
        uException::check();
        std::fprintf(stderr, "scrtool: %s/%s: %s\n", domain, name, uException::text());
        return 1;
    }
    *path = p.c_str();
    DrawingRecord* d = drw_new(nullptr);
    if (d == nullptr || drw_load(d, domain, path->c_str(), -1) != 0) {
        std::fprintf(stderr, "scrtool: %s: the drawing cannot be read\n", path->c_str());
        drw_free(d);
        return 1;
    }
    // The names the editor gives an open drawing (its own copies); a
    // library drawing has its copies from the load already.
    if (d->domain == nullptr)
        d->domain = strdup(domain);
    if (d->name == nullptr)
        d->name = strdup(name);
    *out = d;
    return 0;
}

void close_app_drawing(DrawingRecord* d) {
    std::free(d->domain);
    std::free(d->name);
    d->domain = nullptr;
    d->name = nullptr;
    drw_free(d);
    tagdb_close();
    anim_unload_task();
    scr_stop_engine();
}

// Calls fn(tso) for every scripted object of the drawing.
template <class Fn> void each_tso(DrawingRecord* d, Fn fn) {
    for (ObjRecord* top = d->objects; top != nullptr; top = top->next) {
        ObjRecord* members = nullptr;
        ObjRecord* attached = nullptr;
        for (ObjRecord* o = gobj_walk_next(top, &members, &attached); o != nullptr;
             o = gobj_walk_next(top, &members, &attached))
            if (gobj_type(o) == GT_TSO)
                fn(o);
    }
}

std::string id_of(const ObjRecord* o) {
    return std::string(o->id, strnlen(o->id, sizeof o->id));
}

// The editor's save sequence: temporary names, commit of the companions
// and of the cross-references.  The scripts keep the lists the rename
// compiled them with, so each tag keeps its position.  0, or 1 after the
// message.
int save_as_editor(DrawingRecord* d, const char* domain, const char* name, const std::string& path) {
    std::string temp = path + "t";
    drw_set_temp_names(1);
    int saved = drw_save(d, temp.c_str());
    int committed = saved == 0 ? drw_commit_script_file(d, temp.c_str(), path.c_str()) : 0;
    drw_set_temp_names(0);
    if (saved != 0 || committed != 0) {
        std::fprintf(stderr, "scrtool: %s: the drawing cannot be saved\n", path.c_str());
        return 1;
    }
    char table[17] = "";
    std::snprintf(table, sizeof table, "%s", name);
    for (char& c : table)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (animtag_commit_xrefs(domain, table, 1) != 0) {
        std::fprintf(stderr, "scrtool: %s: the cross-references cannot be written\n", path.c_str());
        return 1;
    }
    return 0;
}

// Removes a drawing saved under its temporary name and its temporary
// companions.
void drop_temporaries(const std::string& temp) {
    drw_remove_temporaries(temp.c_str());
}

// The rename of the tag row, the drawing's save as the editor saves it and
// its cross-references, as one change: the tag and cross-reference tables
// in write brackets held to the end, the drawing and its companions under
// their temporary names, all put in place by one set commit.  0, or 1
// after the message naming the file and the cause (nothing changed).
int commit_rename(DrawingRecord* d, const char* dir, const char* domain, const char* name,
                  const std::string& path, const char* old_name, const TagRecord& rec) {
    TableDesc* tables[] = {tagdb_table(TAGDB_OBJECT), tagdb_table(TAGDB_XREF)};
    size_t begun = 0;
    std::string why, what = dir;
    int err = 0;
    for (TableDesc* t : tables) {
        errno = 0;
        if (t == nullptr || cdb_begin_write(t) != 0) {
            err = errno;
            why = "the tag database cannot be written";
            break;
        }
        begun++;
    }
    const std::string temp = path + "t";
    char table[17] = "";
    std::snprintf(table, sizeof table, "%s", name);
    for (char& c : table)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (why.empty()) {
        errno = 0;
        if (tagdb_update_tag(nullptr, old_name, &rec, TAG_CHG_NAME) != 0) {
            err = errno;
            why = std::string("the tag ") + old_name + " cannot be renamed";
        }
    }
    if (why.empty()) {
        // The scripts keep the lists the rename compiled them with, so each
        // tag keeps its position.
        errno = 0;
        drw_set_temp_names(1);
        const bool saved = drw_save(d, temp.c_str()) == 0;
        drw_set_temp_names(0);
        if (!saved) {
            // The layer that failed has told its cause: errno is no longer it.
            what = path;
            why = "the drawing cannot be saved";
        }
    }
    if (why.empty()) {
        errno = 0;
        if (animtag_commit_xrefs(domain, table, 1) != 0) {
            err = errno;
            what = path;
            why = "the cross-references cannot be written";
        }
    }
    OslSet set;
    bool set_begun = false;
    if (why.empty()) {
        set_begun = osl_set_begin(&set, drw_set_app_dir(path.c_str()).c_str()) == 0;
        bool ok = set_begun;
        for (TableDesc* t : tables)
            ok = ok && cdb_prepare_write(t, &set) == 0;
        ok = ok && drw_stage_script_file(&set, d, temp.c_str(), path.c_str()) == 0;
        if (ok && (osl_set_decide(&set) != 0 || osl_set_apply(&set) != 0)) {
            ok = false;
            if (set.failed[0] != '\0')
                what = set.failed;
            errno = set.error;
        }
        if (!ok) {
            err = errno;
            why = "the change cannot be put in place";
        }
    }
    if (why.empty()) {
        bool ended = true;
        for (TableDesc* t : tables)
            ended = cdb_end_write(t) == 0 && ended;
        // A bracket that did not end is kept by the journal's recovery.
        if (ended)
            osl_set_end(&set);
        osl_set_abort(&set);
        return 0;
    }
    while (begun > 0) {
        TableDesc* t = tables[--begun];
        cdb_cancel_write(t);
        tagdb_reset_cache(t);
    }
    if (set_begun)
        osl_set_abort(&set);
    drop_temporaries(temp);
    std::fprintf(stderr, "scrtool: %s: %s%s%s\n", what.c_str(), why.c_str(), err != 0 ? ": " : "",
                 err != 0 ? std::strerror(err) : "");
    return 1;
}

int rename_tag(const char* dir, const char* domain, const char* name, const char* old_name,
               const char* new_name) {
    DrawingRecord* d = nullptr;
    std::string path;
    if (open_app_drawing(dir, domain, name, &d, &path) != 0)
        return 1;
    anim_xref_queueing = 1;
    int renamed = 0;
    std::string refused;
    uException::reset();
    try {
        each_tso(d, [&](ObjRecord* tso) {
            if (!refused.empty())
                return;
            ScriptObject* so = scr_get_script_object(tso);
            int row = 0;
            uIterator it;
            int i = 1;
            for (RtdbTagVar* v = so->tags.first(it); v != nullptr; v = so->tags.next(it), i++)
                if (row == 0 && std::strcmp(v->name().c_str(), old_name) == 0)
                    row = i;
            std::vector<int16_t> triggers;
            uIterator git;
            for (TriggerGroup* g = so->tag_events.first(git); g != nullptr; g = so->tag_events.next(git)) {
                uIterator tit;
                for (RtdbTagVar* t = g->triggers.first(tit); t != nullptr; t = g->triggers.next(tit))
                    if (std::strcmp(t->name().c_str(), old_name) == 0)
                        triggers.push_back(t->trigger_id());
            }
            if (row == 0 && triggers.empty())
                return;
            scr_remove_tag_xrefs(tso, 0);
            char text[TAGREF_TEXT_SIZE] = "";
            std::snprintf(text, sizeof text, "%s", new_name);
            if (row != 0) {
                GobjAttrReq req = {2299, static_cast<int16_t>(row), text};
                if (gobj_send(d, tso, GOM_SET_ATTR, &req) != 1) {
                    refused = id_of(tso) + ": " + uException::text();
                    return;
                }
            }
            for (int16_t id : triggers) {
                GobjAttrReq req = {id, 0, text};
                gobj_send(d, tso, GOM_SET_ATTR, &req);
            }
            scr_add_tag_xrefs(tso, 0);
            renamed++;
        });
    } catch (...) {
        uException::check();
        refused = uException::text();
    }
    if (!refused.empty()) {
        std::fprintf(stderr, "scrtool: %s\n", refused.c_str());
        animtag_free_xref_changes();
        close_app_drawing(d);
        return 1;
    }
    TagRecord rec;
    std::memset(&rec, 0, sizeof rec);
    if (tagdb_read_tag(nullptr, old_name, &rec) != 0) {
        std::fprintf(stderr, "scrtool: %s: the tag %s is not in the tag database\n", dir, old_name);
        animtag_free_xref_changes();
        close_app_drawing(d);
        return 1;
    }
    std::snprintf(rec.name, sizeof rec.name, "%s", new_name);
    int rc = commit_rename(d, dir, domain, name, path, old_name, rec);
    if (rc == 0)
        std::printf("renamed %d\n", renamed);
    animtag_free_xref_changes();
    close_app_drawing(d);
    return std::fflush(stdout) == 0 ? rc : 1;
}

int compile_all(const char* dir, const char* domain, const char* name) {
    DrawingRecord* d = nullptr;
    std::string path;
    if (open_app_drawing(dir, domain, name, &d, &path) != 0)
        return 1;
    anim_xref_queueing = 1;
    ScrPassContext ctx = {d};
    int answer = scr_compile_drawing_scripts(&ctx, 1);
    std::printf("answer %d\n", answer);
    int failed = 0;
    each_tso(d, [&](ObjRecord* tso) {
        ScriptObject* so = scr_get_script_object(tso);
        if (so->compiled_ok)
            return;
        failed++;
        std::printf("failed %s %d %d %s\n", id_of(tso).c_str(), static_cast<int>(so->error.code),
                    static_cast<int>(so->error.line), so->error.text.c_str());
    });
    animtag_free_xref_changes();
    close_app_drawing(d);
    std::fflush(stdout);
    return answer == SCR_PASS_DONE && failed == 0 ? 0 : 1;
}

// Runs the documentation command on APPDIR/DOMAIN/drw/DRAWING.
int report(const char* dir, const char* domain, const char* name) {
    const char* root = std::getenv("QVROOT");
    if (root == nullptr || *root == 0) {
        std::fprintf(stderr, "scrtool: QVROOT is not set\n");
        return 2;
    }
    testhost_set_default("host_program_kind", PK_EDITOR);
    for (const char* c : {"master", "cbase45", "tagdb", "qvcmlib"})
        msg_load_catalog(c);
    uMsgInit();
    if (tagdb_load_descs(root) != 0 || tagdb_open(dir) != 0) {
        std::fprintf(stderr, "scrtool: %s: the tag database cannot be opened\n", dir);
        return 1;
    }
    if (scr_install_hooks() != 0 || scr_start_engine(dir) != 0) {
        std::fprintf(stderr, "scrtool: the script layer cannot be started\n");
        tagdb_close();
        return 1;
    }
    int rc = 1;
    DrawingRecord* d = drw_new(nullptr);
    std::string dom = domain;
    std::string drawing_name = name;
    uException::reset();
    try {
        uString path;
        drw_build_path(path, domain, name, nullptr);
        drw_set_current(domain, path.c_str());
        int loaded = d != nullptr ? drw_load(d, domain, path.c_str(), -1) : -1;
        if (loaded != 0) {
            std::fprintf(stderr, "scrtool: %s: the drawing cannot be loaded (%d)\n", path.c_str(),
                         loaded);
        } else {
            d->domain = dom.data();
            d->name = drawing_name.data();
            // The editor passes its context, whose first field is the drawing.
            struct {
                DrawingRecord* current;
            } context{d};
            testhost_reset();
            testhost_set_default("host_program_kind", PK_EDITOR);
            scr_cmd_document_scripts(&context, DOCRPT_EXECUTE);
            TestHostCall ok = testhost_last("host_message_box_styled");
            TestHostCall err = testhost_last("host_message_box");
            if (!ok.hook.empty()) {
                std::printf("%s\n", ok.args[0].c_str());
                rc = 0;
            } else if (!err.hook.empty()) {
                std::printf("%s: %s\n", err.args[1].c_str(), err.args[0].c_str());
            } else {
                std::fprintf(stderr, "scrtool: the command showed no message\n");
            }
            d->domain = nullptr;
            d->name = nullptr;
        }
    } catch (...) {
        uException::check();
        std::fprintf(stderr, "scrtool: %s\n", uException::text());
    }
    drw_free(d);
    scr_stop_engine();
    tagdb_close();
    return std::fflush(stdout) == 0 ? rc : 1;
}

// A bounded reader over the decompressed content.
struct DumpReader {
    const std::string& bytes;
    size_t at;
    bool ok = true;
    bool take(size_t n) {
        if (!ok || bytes.size() - at < n) {
            ok = false;
            return false;
        }
        return true;
    }
    uint32_t u32() {
        if (!take(4))
            return 0;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
        at += 4;
        return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
    uint16_t u16() {
        if (!take(2))
            return 0;
        const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
        at += 2;
        return static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
    std::string raw(size_t n) {
        if (!take(n))
            return "";
        std::string s = bytes.substr(at, n);
        at += n;
        return s;
    }
    std::string str() {
        uint32_t n = u32();
        return raw(n);
    }
};

// The text with control characters shown as escapes, quoted.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            out += b;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void dump_source(DumpReader& r) {
    std::printf("  key %s\n", quoted(r.str()).c_str());
    std::string next = r.str();
    if (next == SCR_SOURCE_MARKER) {
        std::printf("  marker %s\n", quoted(next).c_str());
        std::printf("  version %s\n", quoted(r.str()).c_str());
        next = r.str();
    } else {
        std::printf("  old record (no marker)\n");
    }
    std::printf("  drawing %s\n", quoted(next).c_str());
    std::printf("  object %s\n", quoted(r.str()).c_str());
    std::string text = r.str();
    for (char& c : text)
        c = static_cast<char>(~static_cast<unsigned char>(c));
    std::printf("  text %zu bytes\n", text.size());
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::printf("    | %s\n", line.c_str());
        start = end == std::string::npos ? text.size() : end + 1;
    }
}

void dump_compiled(DumpReader& r, bool library) {
    std::printf("  key %s\n", quoted(r.str()).c_str());
    int32_t code = static_cast<int32_t>(r.u32());
    int32_t line = static_cast<int32_t>(r.u32());
    int32_t column = static_cast<int32_t>(r.u32());
    std::printf("  error %d line %d column %d text %s\n", code, line, column, quoted(r.str()).c_str());
    uint32_t n = r.u32();
    std::printf("  tag variables %u\n", n);
    for (uint32_t i = 0; i < n && r.ok; i++) {
        std::string ref = r.raw(TAGREF_SIZE);
        uint16_t dims = r.u16();
        if (!r.ok)
            break;
        TagRef t;
        std::memcpy(t.bytes, ref.data(), TAGREF_SIZE);
        char name[TAGREF_TEXT_SIZE];
        tagref_get_text(&t, name);
        char d[16];
        if (dims == 0xFFFF)
            std::snprintf(d, sizeof d, "unknown");
        else
            std::snprintf(d, sizeof d, "%u", dims);
        std::printf("    %u %s id 0x%08x kind %u dimensions %s\n", i + 1, quoted(name).c_str(),
                    static_cast<unsigned>(tagref_id(&t)), tagref_kind(&t), d);
    }
    uint32_t m = r.u32();
    std::printf("  objects %u\n", m);
    for (uint32_t i = 0; i < m && r.ok; i++)
        std::printf("    %u %s\n", i + 1, quoted(r.str()).c_str());
    uint32_t first = r.u32();
    uint32_t version = 1;
    uint32_t size = first;
    if (static_cast<int32_t>(first) == -1) {
        version = r.u16();
        size = r.u32();
    }
    std::string bytes = r.raw(size);
    int32_t prologue = static_cast<int32_t>(r.u32());
    std::printf("  code version %u size %u crc 0x%04x prologue lines %d\n", version, size,
                uCrc16(bytes.data(), bytes.size(), 0), prologue);
    if (library)
        std::printf("  flags 0x%08x\n", r.u32());
}

int dump(const char* path) {
    gzFile f = gzopen(path, "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "scrtool: %s: cannot be opened\n", path);
        return 1;
    }
    std::string bytes;
    char buf[4096];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0)
        bytes.append(buf, static_cast<size_t>(n));
    int bad = n < 0;
    gzclose(f);
    if (bad || bytes.size() < 12) {
        std::fprintf(stderr, "scrtool: %s: no stream file header\n", path);
        return 1;
    }
    DumpReader r{bytes, 0};
    uint32_t crc = r.u32();
    uint16_t want = uCrc16(bytes.data() + 4, bytes.size() - 4, 0);
    std::printf("file %s\n", path);
    std::printf("crc 0x%08x %s\n", crc, crc == want ? "ok" : "BAD");
    std::printf("version 0x%x\n", r.u32());
    std::printf("id 0x%x\n", r.u32());
    const char* dot = std::strrchr(path, '.');
    std::string ext = dot != nullptr ? dot + 1 : "";
    bool source = !ext.empty() && (ext.back() == 's' || ext.back() == 'S');
    bool library = strcasecmp(ext.c_str(), "tsc") == 0 || strcasecmp(ext.c_str(), "tlc") == 0;
    int count = 0;
    while (r.ok && r.at < bytes.size()) {
        std::printf("record %d\n", ++count);
        if (source)
            dump_source(r);
        else
            dump_compiled(r, library);
    }
    if (!r.ok) {
        std::printf("short record\n");
    }
    std::printf("records %d\n", count);
    std::fflush(stdout);
    return crc == want && r.ok ? 0 : 1;
}

// ---- script import and export ------------------------------------------------------------------

// Prints the message boxes shown so far ("CAPTION: TEXT").
void print_boxes() {
    for (const TestHostCall& c : testhost_calls_of("host_message_box"))
        if (c.args.size() >= 2)
            std::printf("%s: %s\n", c.args[1].c_str(), c.args[0].c_str());
    std::fflush(stdout);
}

int export_import(bool import, const char* dir, const char* domain, const char* name,
                  const char* gx) {
    DrawingRecord* d = nullptr;
    std::string path;
    if (open_app_drawing(dir, domain, name, &d, &path) != 0)
        return 1;
    msg_load_catalog("drafon");
    int rc = 0;
    if (import) {
        anim_xref_queueing = 1;
        rc = scr_import_drawing_scripts(d, gx) != 0 ? 1 : 0;
        if (rc == 0)
            rc = save_as_editor(d, domain, name, path);
    } else {
        rc = scr_export_drawing_scripts(d, gx) != 0 ? 1 : 0;
    }
    print_boxes();
    close_app_drawing(d);
    return rc;
}

int library_export_import(bool import, const char* dir, const char* domain, const char* name,
                          const char* tsx) {
    const char* root = std::getenv("QVROOT");
    if (root == nullptr || *root == 0) {
        std::fprintf(stderr, "scrtool: QVROOT is not set\n");
        return 1;
    }
    testhost_set_default("host_program_kind", PK_EDITOR);
    msg_load_catalog("master");
    msg_load_catalog("cbase45");
    msg_load_catalog("tagdb");
    msg_load_catalog("drafon");
    uMsgInit();
    if (tagdb_load_descs(root) != 0 || anim_load_task(root) != 0) {
        std::fprintf(stderr, "scrtool: the tag database's AC files or the animation task cannot be loaded\n");
        return 1;
    }
    if (scr_install_hooks() != 0 || scr_start_engine(dir) != 0 || tagdb_open(dir) != 0 ||
        anim_ndisp_open(root, dir, 1) != 0) {
        std::fprintf(stderr, "scrtool: %s: the script layer or the databases cannot be opened\n", dir);
        return 1;
    }
    drw_app_dir = dir;
    int rc = 0;
    if (import) {
        anim_xref_queueing = 1;
        rc = scr_import_library(domain, name, tsx) != 0 ? 1 : 0;
    } else {
        uString p;
        uException::reset();
        try {
            drw_build_path(p, domain, name, nullptr);
        } catch (...) {
            uException::check();
            std::fprintf(stderr, "scrtool: %s/%s: %s\n", domain, name, uException::text());
            return 1;
        }
        rc = scr_export_library(domain, name, p.c_str()) != 0 ? 1 : 0;
    }
    print_boxes();
    anim_ndisp_close();
    tagdb_close();
    anim_unload_task();
    scr_stop_engine();
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    const char* root = std::getenv("QVROOT");
    if (root != nullptr && *root != 0)
        msg_set_root(root);
    std::string cmd = argv[1];
    if (cmd == "vars" && (argc == 3 || argc == 4))
        return vars(argv[2], argc == 4 ? argv[3] : nullptr);
    if (cmd == "upgrade" && argc == 3)
        return upgrade(argv[2]);
    if (cmd == "compile" && argc == 5)
        return compile(argv[2], argv[3], argv[4]);
    if (cmd == "fixture" && argc == 3)
        return fixture(argv[2]);
    if (cmd == "dump" && argc == 3)
        return dump(argv[2]);
    if (cmd == "report" && argc == 5)
        return report(argv[2], argv[3], argv[4]);
    // ---- tag renames and compile passes ----
    if (cmd == "rename-tag" && argc == 7)
        return rename_tag(argv[2], argv[3], argv[4], argv[5], argv[6]);
    if (cmd == "compile-all" && argc == 5)
        return compile_all(argv[2], argv[3], argv[4]);
    // ---- script import and export ----
    if ((cmd == "export" || cmd == "import") && argc == 6)
        return export_import(cmd == "import", argv[2], argv[3], argv[4], argv[5]);
    if (cmd == "export-lib" && argc == 5)
        return library_export_import(false, argv[2], argv[3], argv[4], nullptr);
    if (cmd == "import-lib" && argc == 6)
        return library_export_import(true, argv[2], argv[3], argv[4], argv[5]);
    return usage();
}
