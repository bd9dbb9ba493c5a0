// animtool: the animation layer's test-side tool.
//
//   animtool fixture DIR
//       writes the fixture installation DIR/root and application DIR/app
//       of tests/anim/anim_fixture.h, the drawing shared/drw/charts.g of
//       the application (two CHARTs with three PENs each, one inside a
//       COMPOSITE inside a COMPOSITE) and empty "chart" and "pen" tables;
//       the every-class drawing shared/drw/every.g (tests/anim/gx_fixture.h)
//       with its bitmap every.bmp, the configuration rows its tags have and
//       its cross-references as the editor's save writes them.
//   animtool spctr DIR DOMAIN DRAWING
//       opens the animation databases of that installation and application,
//       loads DIR/app/<domain>/drw/<drawing> and rewrites its chart and pen
//       rows (anim_spctr_fix_drawing).
//   animtool export DIR DOMAIN DRAWING FLAGS
//       loads DIR/app/<domain>/drw/<drawing> and writes its interchange
//       file beside it (gx_export; FLAGS a number, such as 0x40), with the
//       titled tasks of DIR/root loaded for the configuration tables.
//   animtool fixture --empty DIR
//       the same DIR/root; an application DIR/app with the domains and
//       empty tag tables (object, type, cross-reference) and empty tables
//       of the titled tasks; the tables "chart" and "pen" are made empty
//       when first opened.
//   animtool import DIR DOMAIN SOURCE NAME FLAGS
//       reads the interchange file SOURCE into a new drawing NAME of
//       DOMAIN (gx_import with FLAGS; cross-references not queued) and
//       saves it as DIR/app/<domain lower case>/drw/NAME.
//   animtool dump DIR DOMAIN DRAWING
//       prints what the interchange format carries of the drawing: the
//       header, every object with its fixed records, members and attached
//       animations (the fields of their tables); then the tag rows, the
//       rows of the fixture tasks' tables by key and content (record
//       number, sequence and row GUID left out) and the cross-references, sorted,
//       each with the key of its row in place of the record number.
//
// Exit code 0; 1 with the cause on stderr; 2 for a usage error.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <filesystem>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "anim/anim_int.h"
#include "anim/gx.h"
#include "anim/sp.h"
#include "anim/spctr.h"
#include "cfgdb/ac_cat.h"
#include "cfgdb/tagdb.h"
#include "base/host.h"
#include "base/msg.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/drwname.h"
#include "cfgdb/ac_cat.h"
#include "tests/anim/anim_fixture.h"
#include "tests/anim/gx_fixture.h"
#include "tests/support/testhost.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: animtool fixture DIR\n"
                         "       animtool spctr DIR DOMAIN DRAWING\n"
                         "       animtool export DIR DOMAIN DRAWING FLAGS\n"
                         "       animtool fixture --empty DIR\n"
                         "       animtool import DIR DOMAIN SOURCE NAME FLAGS\n"
                         "       animtool dump DIR DOMAIN DRAWING\n");
    return 2;
}

int fail(const std::string& cause) {
    std::fprintf(stderr, "animtool: %s\n", cause.c_str());
    return 1;
}

// Points QVROOT and QVAPP at DIR/root and DIR/app and loads graph.ac.
std::string use_dir(const std::string& dir) {
    const std::string root = dir + "/root", app = dir + "/app";
    setenv("QVROOT", root.c_str(), 1);
    setenv("QVAPP", app.c_str(), 1);
    if (anim_load_task(root.c_str()) != 0)
        return "cannot load graph.ac from " + root;
    return "";
}

// Loads the titled tasks of the installation (the tasks whose
// configuration tables the export reaches).  "" or the cause.
std::string open_titles(const std::string& root) {
    unsetenv("QVPATH");
    if (ac_load_titles(root.c_str(), 2) != 0)
        return "cannot load the titled tasks of " + root;
    return "";
}

// Closes the tables of the titled tasks and frees them.
void close_titles() {
    sp_free_all_records();
    for (int i = 0; i < ac_title_count(); ++i)
        for (TableDesc* t = ac_title_tasks()[i].tables; t; t = t->next)
            if (t->open)
                tagdb_close_table(t);
    ac_free_titles();
}

int cmd_fixture(const std::string& dir) {
    std::error_code ec;
    const std::string root = dir + "/root", app = dir + "/app";
    std::filesystem::create_directories(root, ec);
    if (!ec)
        std::filesystem::create_directories(app, ec);
    if (ec)
        return fail("cannot create " + dir + ": " + ec.message());
    std::string cause = anim_fixture_install(root, app);
    std::filesystem::create_directories(root + "/drw", ec);
    if (cause.empty() && !ec)
        std::filesystem::copy_file(ANIM_DATA "/drw/types.txt", root + "/drw/types.txt",
                                   std::filesystem::copy_options::overwrite_existing, ec);
    if (cause.empty() && ec)
        cause = "cannot copy the type table into " + root + ": " + ec.message();
    if (cause.empty())
        cause = use_dir(dir);
    if (!cause.empty())
        return fail(cause);
    DrawingRecord* d = anim_fixture_charts_drawing();
    if (!d)
        return fail("cannot build the drawing charts.g");
    cause = anim_fixture_save(d, app, "shared", "charts.g");
    drw_free(d);
    if (!cause.empty())
        return fail(cause);
    d = gx_fixture_every_drawing();
    if (!d)
        return fail("cannot build the drawing every.g");
    cause = anim_fixture_save(d, app, "shared", "every.g");
    if (!cause.empty()) {
        drw_free(d);
        return fail(cause);
    }
    DrawingRecord* every = d;
    const std::vector<uint8_t> bmp = gx_fixture_bitmap();
    const std::string bmp_path = app + "/shared/drw/every.bmp";
    FILE* f = std::fopen(bmp_path.c_str(), "wb");
    bool written = f && std::fwrite(bmp.data(), 1, bmp.size(), f) == bmp.size();
    if (f && std::fclose(f) != 0)
        written = false;
    if (!written) {
        drw_free(every);
        return fail("cannot write " + bmp_path);
    }
    int r = anim_open_databases();
    if (r == 0 || r == -3)
        cause = open_titles(root);
    if ((r == 0 || r == -3) && cause.empty())
        cause = gx_fixture_seed_rows();
    if ((r == 0 || r == -3) && cause.empty()) {
        // The drawing's cross-references, as the editor's save writes them.
        std::snprintf(anim_xref_domain, sizeof anim_xref_domain, "SHARED");
        anim_set_drawing_name("every.g");
        anim_xref_queueing = 0;
        if (anim_xref_objects(every->objects, 1, ANIM_XREF_MEMBERS | ANIM_XREF_SIBLINGS) != 0)
            cause = "cannot write the cross-references of every.g";
    }
    drw_free(every);
    close_titles();
    anim_close_databases();
    anim_unload_task();
    if (r != 0 && r != -3)
        return fail("cannot open the animation databases of " + app);
    if (!cause.empty())
        return fail(cause);
    return 0;
}

// Loads DIR/app/<domain>/drw/<name> into a new drawing (the domain and
// name set); null after its message.
DrawingRecord* load_drawing(const std::string& dir, const char* domain, const char* name,
                            std::string* path, std::string* dom, std::string* nm) {
    std::string lower_domain = domain;
    for (char& c : lower_domain)
        c = (char)std::tolower((unsigned char)c);
    *path = dir + "/app/" + lower_domain + "/drw/" + name;
    DrawingRecord* d = drw_new(nullptr);
    if (!d) {
        fail("out of memory");
        return nullptr;
    }
    if (drw_load(d, domain, path->c_str(), -1) != 0) {
        fail("cannot load " + *path);
        drw_free(d);
        return nullptr;
    }
    *dom = domain;
    *nm = name;
    d->domain = dom->data();
    d->name = nm->data();
    return d;
}

int cmd_export(const std::string& dir, const char* domain, const char* name, const char* flags) {
    if (!drw_plain_name(domain) || !drw_plain_name(name))
        return fail(std::string("not a plain domain or drawing name: ") + domain + " " + name);
    char* end = nullptr;
    long f = std::strtol(flags, &end, 0);
    if (!*flags || *end || f <= 0 || f > 0xFF)
        return fail(std::string("not an export flag word: ") + flags);
    std::string cause = use_dir(dir);
    if (!cause.empty())
        return fail(cause);
    if (tagdb_load_descs((dir + "/root").c_str()) != 0 || tagdb_open((dir + "/app").c_str()) != 0) {
        anim_unload_task();
        return fail("cannot open the tag database of " + dir + "/app");
    }
    cause = open_titles(dir + "/root");
    if (!cause.empty()) {
        close_titles();
        tagdb_close();
        anim_unload_task();
        return fail(cause);
    }
    std::string path, dom, nm;
    DrawingRecord* d = load_drawing(dir, domain, name, &path, &dom, &nm);
    int rc = d ? 0 : 1;
    if (d) {
        // Which classes need the answering procedure: probed on one object each.
        for (int type = 0; type <= GT_SECURE; ++type)
            if (ObjRecord* o = anim_test_object(type))
                gobj_destroy(nullptr, o);
        anim_fixture_answer_attrs(d->objects);
    }
    if (d && gx_export(d, path.c_str(), int(f)) != 0)
        rc = fail("cannot export " + path + " to " + gx_output_name(path.c_str()));
    if (d) {
        d->domain = nullptr;
        d->name = nullptr;
        drw_free(d);
    }
    close_titles();
    tagdb_close();
    anim_unload_task();
    return rc;
}

int cmd_spctr(const std::string& dir, const char* domain, const char* name) {
    if (!drw_plain_name(domain) || !drw_plain_name(name))
        return fail(std::string("not a plain domain or drawing name: ") + domain + " " + name);
    std::string cause = use_dir(dir);
    if (!cause.empty())
        return fail(cause);
    int r = anim_open_databases();
    if (r != 0 && r != -3) {
        anim_close_databases();
        return fail("cannot open the animation databases of " + dir + "/app");
    }
    std::string lower_domain = domain;
    for (char& c : lower_domain)
        c = (char)std::tolower((unsigned char)c);
    const std::string path = dir + "/app/" + lower_domain + "/drw/" + name;
    DrawingRecord* d = drw_new(nullptr);
    int rc = 0;
    if (!d) {
        rc = fail("out of memory");
    } else if (drw_load(d, domain, path.c_str(), -1) != 0) {
        rc = fail("cannot load " + path);
    } else {
        std::string dom = domain, nm = name;
        d->domain = dom.data();
        d->name = nm.data();
        if (anim_spctr_fix_drawing(d) != 0)
            rc = fail("cannot rewrite the chart and pen rows of " + path);
        d->domain = nullptr;
        d->name = nullptr;
    }
    drw_free(d);
    anim_close_databases();
    anim_unload_task();
    return rc;
}


int cmd_fixture_empty(const std::string& dir) {
    int rc = cmd_fixture(dir);
    if (rc != 0)
        return rc;
    const std::string root = dir + "/root", app = dir + "/app";
    std::error_code ec;
    std::filesystem::remove_all(app + "/shared", ec);
    if (tagdb_load_descs(root.c_str()) != 0)
        return fail("cannot load the tag database descriptions of " + root);
    for (int which : {TAGDB_OBJECT, TAGDB_TYPE, TAGDB_XREF})
        if (cdb_create(tagdb_table(which), app.c_str()) != 0)
            return fail("cannot create the empty tag tables in " + app);
    for (const char* base : {"chart", "pen"})
        for (const char* ext : {".cdb", ".mdx"})
            std::filesystem::remove(app + "/" + base + ext, ec);
    // The configuration tables of the titled tasks, seeded by the fixture,
    // are made again empty.
    std::string cause = open_titles(root);
    for (int i = 0; cause.empty() && i < ac_title_count(); ++i)
        for (TableDesc* t = ac_title_tasks()[i].tables; t && cause.empty(); t = t->next)
            if (cdb_create(t, app.c_str()) != 0)
                cause = std::string("cannot create the empty table ") + t->name + " in " + app;
    close_titles();
    return cause.empty() ? 0 : fail(cause);
}

// Opens what an import or a dump needs: graph.ac, the animation databases,
// the titled tasks of the root.  "" or the cause.
std::string open_all(const std::string& dir) {
    std::string cause = use_dir(dir);
    if (!cause.empty())
        return cause;
    int r = anim_open_databases();
    if (r != 0 && r != -3)
        return "cannot open the animation databases of " + dir + "/app";
    unsetenv("QVPATH");
    if (ac_load_titles((dir + "/root").c_str(), 2) != 0)
        return "cannot load the titled tasks of " + dir + "/root";
    return "";
}

void close_all() {
    sp_free_all_records();
    for (int i = 0; i < ac_title_count(); ++i)
        for (TableDesc* t = ac_title_tasks()[i].tables; t; t = t->next)
            if (t->open)
                tagdb_close_table(t);
    ac_free_titles();
    anim_close_databases();
    anim_unload_task();
}

// Removes the cross-references the drawing at path entered (it is loaded
// into d and closed again).  0, or -1.
int forget_drawing(DrawingRecord* d, std::string& domain, std::string& name,
                   const std::string& path) {
    std::string lower = domain;
    for (char& c : lower)
        c = (char)std::tolower((unsigned char)c);
    int rc = -1;
    if (drw_load(d, lower.c_str(), path.c_str(), -1) == 0) {
        d->domain = domain.data();
        d->name = name.data();
        rc = anim_xref_objects(d->objects, 0, ANIM_XREF_MEMBERS | ANIM_XREF_SIBLINGS);
    }
    drw_close(d);
    d->domain = nullptr;
    d->name = nullptr;
    return rc;
}

int cmd_import(const std::string& dir, const char* domain, const char* source, const char* name,
               const char* flags) {
    if (!drw_plain_name(domain) || !drw_plain_name(name))
        return fail(std::string("not a plain domain or drawing name: ") + domain + " " + name);
    char* end = nullptr;
    long f = std::strtol(flags, &end, 0);
    if (!*flags || *end || f <= 0 || f > 0xFF)
        return fail(std::string("not an import flag word: ") + flags);
    std::string cause = open_all(dir);
    if (!cause.empty()) {
        close_all();
        return fail(cause);
    }
    std::snprintf(anim_xref_domain, sizeof anim_xref_domain, "%s", domain);
    anim_set_drawing_name(name);
    anim_xref_queueing = 0;
    std::string lower_domain = domain;
    for (char& c : lower_domain)
        c = (char)std::tolower((unsigned char)c);
    const std::string drw_dir = dir + "/app/" + lower_domain + "/drw";
    const std::string path = drw_dir + "/" + name;
    std::error_code ec;
    std::filesystem::create_directories(drw_dir, ec);
    DrawingRecord* d = drw_new(nullptr);
    int rc = 0;
    std::string dom = domain, nm = name;
    // One change, as the program's import: a drawing imported again gives
    // back the cross-references the one before entered.
    gx_commit_begin();
    TableDesc* xref = tagdb_table(TAGDB_XREF);
    if (!d || ec)
        rc = fail("cannot make the drawing " + path);
    else if (!xref || !xref->open || gx_commit_join(xref) != 0)
        rc = fail("cannot lock the cross-reference table");
    else if (drw_file_exists(path.c_str()) && forget_drawing(d, dom, nm, path) != 0)
        rc = fail("cannot remove the cross-references of " + path);
    else if (testhost_reset(), gx_import(d, source, int(f)) != 0) {
        // The messages the import showed name the cause.
        std::string shown;
        for (const TestHostCall& c : testhost_calls())
            if (c.hook == "host_show_message" || c.hook == "host_error_box")
                for (const std::string& a : c.args)
                    shown += ": " + a;
        rc = fail(std::string("cannot import ") + source + shown);
    }
    else {
        d->domain = dom.data();
        d->name = nm.data();
        if (gx_commit_save_drawing(d, path.c_str()) != 0)
            rc = fail("cannot save " + path);
        d->domain = nullptr;
        d->name = nullptr;
    }
    if (gx_commit_end(rc == 0) != 0 && rc == 0)
        rc = fail("cannot put the import of " + path + " in place");
    drw_free(d);
    close_all();
    return rc;
}

// ---------------------------------------------------------------------------
// Dump

std::string text_of(const char* s) {
    std::string t = s ? s : "";
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t;
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c < 32) {
            char b[8];
            std::snprintf(b, sizeof b, "\\%03o", c);
            out += b;
        } else
            out += char(c);
    }
    return out + "\"";
}

void dump_objects(DrawingRecord* d, ObjRecord* first, int level, bool attached);

// The fields of an attached object's table, name=value.
void dump_fields(ObjRecord* a, std::string* line) {
    TableDesc* t = anim_find_ct_by_id(anim_task, anim_kind_to_ct_id(gobj_type(a)));
    if (!t || anim_record_from_object(t, a) != 0)
        return;
    for (FieldDesc* f = t->fields; f; f = f->next)
        if (f->value)
            *line += " " + std::string(f->name) + "=" + quoted(text_of(f->value));
}

void dump_object(DrawingRecord* d, ObjRecord* o, int level, bool attached) {
    const std::string pad(size_t(level) * 2, ' ');
    // An attached object's line carries its identifier only.
    std::string line = pad + (attached ? "anim " : "object ") +
                       (o->cls ? o->cls->name : "?") + " id=" + quoted(o->id);
    if (!attached) {
        line += " name=" + quoted(o->name);
        char b[256];
        std::snprintf(b, sizeof b,
                      " bounds=(%d,%d,%d,%d) fill=(%u,%u,%u) border=(%d,%d,%d) origin=(%d,%d)"
                      " rotate=%d",
                      int(o->rect.x1), int(o->rect.y1), int(o->rect.x2), int(o->rect.y2),
                      unsigned(o->fill.colour), unsigned(o->fill.background),
                      unsigned(o->fill.pattern), int(o->line.colour), int(o->line.style),
                      int(o->line.width), int(o->origin_x), int(o->origin_y), int(o->rotation));
        line += b;
    } else {
        dump_fields(o, &line);
    }
    std::printf("%s\n", line.c_str());
    const GxType* type = gx_find_type(o->cls ? o->cls->name : "");
    for (const GxMember* m = type ? type->members : nullptr; m; m = m->next) {
        GxValue v;
        if (m->type == GX_KW_OBJECT || gx_query_member(d, o, m, &v) != 0)
            continue;
        char* buf = nullptr;
        size_t size = 0;
        FILE* mem = open_memstream(&buf, &size);
        int r = mem ? gx_write_member(mem, m, &v) : -1;
        if (mem)
            std::fclose(mem);
        std::printf("%s  member %s %s\n", pad.c_str(), m->name, r == 0 && buf ? buf : "");
        std::free(buf);
        if (r == 1)
            dump_objects(d, static_cast<ObjRecord*>(v.data), level + 2, false);
        gx_value_free(&v);
    }
    dump_objects(d, o->first_attached, level + 1, true);
}

void dump_objects(DrawingRecord* d, ObjRecord* first, int level, bool attached) {
    for (ObjRecord* o = first; o; o = o->next)
        dump_object(d, o, level, attached);
}

// The rows of a table by record number: each the texts of its stored
// fields (the domain first, then the key values) but the row GUID; deleted
// rows left out.  keys receives the domain and key text of each row by
// record number when not null.
std::vector<std::string> table_rows(TableDesc* t, std::vector<std::string>* keys,
                                    bool tag_table = false) {
    std::vector<std::string> rows;
    for (long n = 1;; ++n) {
        char recno[24];
        std::snprintf(recno, sizeof recno, "%010ld", n);
        if (cdb_goto(t, recno) != 0 || cdb_fetch(t) != 0)
            break;
        std::string key = t->domain && t->domain->value ? text_of(t->domain->value) : "";
        for (KeyFieldDesc* k = t->keys; k; k = k->next)
            key += "|" + text_of(k->value);
        if (keys) {
            keys->resize(size_t(n) + 1);
            (*keys)[size_t(n)] = key;
        }
        if (t->ecm == 26)
            continue; // deleted
        std::string row = key + ":";
        for (FieldDesc* f = t->fields; f; f = f->next)
            if (f->value && f != t->rowguid && anim_is_stored(f) &&
                !(tag_table && (std::strcmp(f->name, "TAGSEGMENT") == 0 ||
                                std::strcmp(f->name, "TAGOFFSET") == 0)))
                row += " " + std::string(f->name) + "=" + quoted(text_of(f->value));
        rows.push_back(row);
    }
    return rows;
}

TableDesc* any_ct(const char* name) {
    if (TableDesc* t = sp_find_ct_in_all(name))
        return t;
    for (TableDesc* t = anim_task ? anim_task->tables : nullptr; t; t = t->next)
        if (t->name && strcasecmp(t->name, name) == 0)
            return t;
    return nullptr;
}

int cmd_dump(const std::string& dir, const char* domain, const char* name) {
    if (!drw_plain_name(domain) || !drw_plain_name(name))
        return fail(std::string("not a plain domain or drawing name: ") + domain + " " + name);
    std::string cause = open_all(dir);
    if (cause.empty() && gx_load_types() != 0)
        cause = "cannot load the type table of " + dir + "/root";
    if (!cause.empty()) {
        close_all();
        return fail(cause);
    }
    std::string path, dom, nm;
    DrawingRecord* d = load_drawing(dir, domain, name, &path, &dom, &nm);
    if (!d) {
        close_all();
        return 1;
    }
    anim_fixture_answer_attrs(d->objects);
    std::printf("drawing attributes=%u page=%d,%d npages=%d window=%s\n",
                unsigned(d->window_flags), int(d->design_width), int(d->design_height),
                int(d->page_count), quoted(d->info ? std::string(d->info->name, strnlen(d->info->name, 16)) : "").c_str());
    dump_objects(d, d->objects, 0, false);
    d->domain = nullptr;
    d->name = nullptr;
    drw_free(d);

    std::vector<std::string> tags = table_rows(tagdb_table(TAGDB_OBJECT), nullptr, true);
    std::sort(tags.begin(), tags.end());
    for (const std::string& r : tags)
        std::printf("tag %s\n", r.c_str());
    // Rows of the fixture tasks' tables and of the animation task.
    std::vector<TableDesc*> cts;
    for (int i = 0; i < ac_title_count(); ++i)
        for (TableDesc* t = ac_title_tasks()[i].tables; t; t = t->next)
            cts.push_back(t);
    for (TableDesc* t = anim_task ? anim_task->tables : nullptr; t; t = t->next)
        cts.push_back(t);
    std::vector<std::string> keys_seen;
    for (TableDesc* t : cts) {
        if (cdb_exists(t, (dir + "/app").c_str()) != 0 || sp_open_ct(t) != 0)
            continue;
        // By key, then by content: the order of rows under one key (their
        // sequence) is the order they were made in, which no file carries.
        std::vector<std::string> rows = table_rows(t, nullptr);
        std::sort(rows.begin(), rows.end());
        for (const std::string& r : rows)
            std::printf("row %s %s\n", t->name, r.c_str());
    }
    // Cross-references, the record number replaced by its row's key.
    TableDesc* xt = tagdb_table(TAGDB_XREF);
    std::vector<std::string> xrefs;
    for (long n = 1; xt; ++n) {
        char recno[24];
        std::snprintf(recno, sizeof recno, "%010ld", n);
        XrefRecord x{};
        if (cdb_goto(xt, recno) != 0 || cdb_fetch(xt) != 0)
            break;
        if (xt->ecm == 26 || tagdb_xref_from_row(&x) != 0 || x.name[0] == '@')
            continue;
        std::string key = x.recid;
        if (TableDesc* ct = any_ct(x.ctname)) {
            if (ct->open && cdb_goto(ct, x.recid) == 0 && cdb_fetch(ct) == 0) {
                key = ct->domain && ct->domain->value ? text_of(ct->domain->value) : "";
                for (KeyFieldDesc* k = ct->keys; k; k = k->next)
                    key += "|" + text_of(k->value);
            }
        }
        xrefs.push_back(std::string(x.name) + " " + x.dimen + " " + x.domain + " " + x.task +
                        " " + x.ctname + " " + x.tblnam + " " + key + " " + x.column + " " +
                        x.subrid);
    }
    std::sort(xrefs.begin(), xrefs.end());
    for (const std::string& x : xrefs)
        std::printf("xref %s\n", x.c_str());
    close_all();
    gx_free_types();
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    testhost_reset();
    msg_set_root(ANIM_DATA);
    msg_load_catalog("master");
    if (argc == 3 && std::strcmp(argv[1], "fixture") == 0)
        return cmd_fixture(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "fixture") == 0 && std::strcmp(argv[2], "--empty") == 0)
        return cmd_fixture_empty(argv[3]);
    if (argc == 7 && std::strcmp(argv[1], "import") == 0)
        return cmd_import(argv[2], argv[3], argv[4], argv[5], argv[6]);
    if (argc == 5 && std::strcmp(argv[1], "dump") == 0)
        return cmd_dump(argv[2], argv[3], argv[4]);
    if (argc == 5 && std::strcmp(argv[1], "spctr") == 0)
        return cmd_spctr(argv[2], argv[3], argv[4]);
    if (argc == 6 && std::strcmp(argv[1], "export") == 0)
        return cmd_export(argv[2], argv[3], argv[4], argv[5]);
    return usage();
}
