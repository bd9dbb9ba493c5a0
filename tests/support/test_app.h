// test_app: a fixture installation and application for the end-to-end
// tests of the programs.
//
// TestApp makes two temporary directories:
//   - root (QVROOT): a copy of the shipped data/ac (programs may write next
//     to the AC files) and a symbolic link to every other entry of data/
//     (msg, key, palettes ...), so the programs read the texts we ship;
//   - app (QVAPP): the seed tag database of samples/ (samples/make_tagdb.sh:
//     domains SHARED and USER, tags LEVEL1, TEMPS, MSG1, PUMP, PUMP.SPEED,
//     PUMP1, PUMP10, SETPOINT), empty cross-reference, chart, pen and
//     display-number tables (tests/support/seed_tables.h), and the empty
//     drawing directories shared/drw and user/drw.
// On top of that a test adds
//   - tables of any AC file's CT, created empty in app (and so known to the
//     SQL catalogue of app) and filled from CSV text (add_rows);
//   - rows of the tag cross-reference table (add_xref);
//   - drawings made with the library (TestDrawing, save_drawing).
// It reads back rows of any CT (rows) and drawings (load_drawing).
//
// Every call that can fail returns "" on success and the cause otherwise,
// so a test writes ASSERT_EQ(app.install(), "").  The in-process calls use
// the library's global state: the tag database descriptions (loaded by
// install), QVROOT and QVAPP (set by install, pointing at the fixture), and
// the message root; the tag database itself is opened only inside the
// calls that need it and closed again, so a program run next finds it
// closed.  Run the programs with test_run_program and the environment of
// env() (or pass the directories as options).
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/mem.h"
#include "base/msg.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/ac_parse.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/tagdb.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "platform/dbf/dbf.h"
#include "tests/support/seed_tables.h"
#include "tests/support/tempdir.h"

#define TEST_APP_DATA QV_SOURCE_DIR "/data"
#define TEST_APP_SAMPLES QV_SOURCE_DIR "/samples"

// ---------------------------------------------------------------------------
// Drawings

// A drawing under construction: a ROOT (#1) first, then the objects added
// in order.  Objects get the identifiers given ("#n"), a 100 x 50 rect at
// (10, 10) and a name of their own.
class TestDrawing {
public:
    TestDrawing() : d_(drw_new(nullptr)) {
        if (d_)
            root_ = add(GT_ROOT, "#1");
    }
    ~TestDrawing() { drw_free(d_); }
    TestDrawing(const TestDrawing&) = delete;
    TestDrawing& operator=(const TestDrawing&) = delete;

    // A new top-level object of the class type (null when it cannot be made).
    ObjRecord* add(int type, const char* id) {
        ObjRecord* o = make(type, id);
        if (o) {
            gobj_append(&d_->objects, o);
            d_->object_count++;
        }
        return o;
    }

    // A new member of a COMPOSITE.
    ObjRecord* add_member(ObjRecord* composite, int type, const char* id) {
        ObjRecord* o = make(type, id);
        if (!o)
            return nullptr;
        auto* cd = static_cast<CompositeData*>(gobj_data(composite));
        o->parent = composite;
        gobj_append(&cd->first, o);
        cd->count++;
        return o;
    }

    // A new object attached to owner (at the end of its list), e.g. a CTOBJ.
    ObjRecord* attach(ObjRecord* owner, int type, const char* id) {
        ObjRecord* o = make(type, id);
        if (!o)
            return nullptr;
        o->parent = owner;
        gobj_append(&owner->first_attached, o);
        owner->attached_count++;
        owner->flags |= GOBJ_F_DYNAMIC;
        return o;
    }

    DrawingRecord* get() { return d_; }
    ObjRecord* root() { return root_; }

private:
    ObjRecord* make(int type, const char* id) {
        const ClassEntry* c = gobj_class_by_type(type);
        ObjRecord* o = c && d_ ? gobj_create(d_, c->name) : nullptr;
        if (!o)
            return nullptr;
        std::snprintf(o->id, sizeof o->id, "%s", id);
        std::snprintf(o->name, sizeof o->name, "O%s", id + (id[0] == '#'));
        o->rect = {10, 10, 110, 60};
        return o;
    }

    DrawingRecord* d_;
    ObjRecord* root_ = nullptr;
};

// A CTOBJ's table name (its value buffer), for TestDrawing::attach(GT_CTOBJ).
inline bool test_ctobj_set_table(ObjRecord* ctobj, const char* table) {
    auto* cd = static_cast<CtObjData*>(gobj_data(ctobj));
    if (!cd)
        return false;
    const size_t n = std::strlen(table) + 1;
    auto* v = static_cast<uint8_t*>(gobj_mem_alloc(static_cast<long>(n)));
    if (!v)
        return false;
    std::memcpy(v, table, n);
    gobj_mem_free(cd->value);
    cd->value = v;
    cd->value_length = static_cast<int32_t>(n);
    return true;
}

// ---------------------------------------------------------------------------
// Installation and application

class TestApp {
public:
    const std::string& root() const { return root_dir_.path(); }
    const std::string& app() const { return app_dir_.path(); }

    // The environment entries that point a program at the fixture.
    std::vector<std::string> env() const { return {"QVROOT=" + root(), "QVAPP=" + app()}; }

    // Builds root and app, sets QVROOT, QVAPP and the message root, loads the
    // tag database descriptions.
    std::string install() {
        namespace fs = std::filesystem;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(TEST_APP_DATA, ec)) {
            const std::string name = e.path().filename().string();
            const std::string to = root() + "/" + name;
            if (name == "ac")
                fs::copy(e.path(), to, fs::copy_options::recursive, ec);
            else
                fs::create_directory_symlink(e.path(), to, ec);
            if (ec)
                return "cannot make " + to + ": " + ec.message();
        }
        if (ec)
            return "cannot list " TEST_APP_DATA ": " + ec.message();
        for (const char* base :
             {"qvdomain", "qvobject", "qvtype", "qvxref", "sys_file", "gchart", "gpen", "ndisp"})
            for (const char* ext : {".cdb", ".mdx"}) {
                const std::string from = test_seed_table_source(std::string(base) + ext);
                if (!fs::exists(from))
                    continue;
                fs::copy_file(from, app() + "/" + base + ext,
                              fs::copy_options::overwrite_existing, ec);
                if (ec)
                    return "cannot copy " + from + ": " + ec.message();
            }
        for (const char* dir : {"/shared/drw", "/user/drw"}) {
            fs::create_directories(app() + dir, ec);
            if (ec)
                return "cannot make " + app() + dir + ": " + ec.message();
        }
        unsetenv("QV6COMPAT");
        setenv("QVROOT", root().c_str(), 1);
        setenv("QVAPP", app().c_str(), 1);
        msg_set_root(root().c_str());
        if (tagdb_load_descs(root().c_str()) != 0)
            return "cannot load the tag database descriptions of " + root();
        return "";
    }

    // The CT of an AC file of root (parsed once per file and kept).
    TableDesc* ct(const char* ac_file, const char* name) {
        TaskDesc* task = nullptr;
        for (auto& t : tasks_)
            if (t.first == ac_file)
                task = t.second;
        if (!task) {
            task = new TaskDesc{};
            if (ac_load_file(root().c_str(), ac_file, task) != 0) {
                ac_free_task(task);
                delete task;
                return nullptr;
            }
            tasks_.emplace_back(ac_file, task);
        }
        for (TableDesc* t = task->tables; t; t = t->next)
            if (t->name && strcasecmp(t->name, name) == 0)
                return t;
        return nullptr;
    }

    // Creates the table of the CT (when it does not exist yet) and appends
    // the rows of csv: its first line names the columns (the domain column
    // too), each further line is one row; values are separated by ',', no
    // quoting (a value holds no comma).
    std::string add_rows(const char* ac_file, const char* name, const std::string& csv) {
        TableDesc* t = ct(ac_file, name);
        if (!t)
            return std::string("no CT ") + name + " in " + ac_file;
        if (cdb_exists(t, app().c_str()) != 0 && cdb_create(t, app().c_str()) != 0)
            return std::string("cannot create the table of ") + name;
        if (cdb_open(t, app().c_str(), 0) != 0)
            return std::string("cannot open the table of ") + name;
        std::string cause = append_csv(t, csv);
        cdb_close(t);
        return cause;
    }

    // Adds a cross-reference row (tag, column, CT name, table name, record
    // id, sub-row id, task, domain).
    std::string add_xref(const char* tag, const char* column, const char* ctname,
                         const char* table, const char* recid, const char* task = "GRAPH",
                         const char* domain = "SHARED") {
        if (tagdb_open(app().c_str()) != 0)
            return "cannot open the tag database of " + app();
        int rc = tagdb_add_xref(nullptr, tag, column, ctname, table, recid, "", task, domain);
        tagdb_close();
        return rc == 0 ? "" : std::string("cannot add the cross-reference of ") + tag;
    }

    // The live rows of a table as texts of the columns given, each value
    // without trailing blanks, joined by '|', in primary order; the domain
    // column is named by its column name.  A table that does not exist gives
    // no rows; *cause (when given) receives why it could not be read.
    std::vector<std::string> rows(TableDesc* t, const std::vector<std::string>& columns,
                                  std::string* cause = nullptr) {
        std::vector<std::string> out;
        if (!t || cdb_exists(t, app().c_str()) != 0)
            return out;
        if (cdb_open(t, app().c_str(), 0) != 0) {
            if (cause)
                *cause = "cannot open the table";
            return out;
        }
        DbfData* d = cdb_kit_data(t);
        for (int rc = cdb_first(t); rc == 0; rc = cdb_next_any(t)) {
            std::string row;
            for (size_t i = 0; i < columns.size(); ++i) {
                int n = dbf_field_number(d, columns[i].c_str());
                const char* text = n > 0 ? dbf_field_text(d, n) : nullptr;
                std::string v = text ? text : "";
                while (!v.empty() && v.back() == ' ')
                    v.pop_back();
                row += (i ? "|" : "") + v;
            }
            out.push_back(row);
        }
        cdb_close(t);
        return out;
    }

    // The rows of the tag cross-reference table: "CTNAME|TABLE|RECID|SUBRID|COLUMN|TAG".
    std::vector<std::string> xref_rows() {
        return rows(tagdb_table(TAGDB_XREF), {"XREFCTNAME", "XREFTBLNAM", "XREFRECID",
                                              "XREFSUBRID", "XREFCOLUMN", "XREFNAME"});
    }

    // <app>/<domain lower case>/drw/<file>.
    std::string drawing_path(const std::string& domain, const std::string& file) const {
        std::string d = domain;
        for (char& c : d)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return app() + "/" + d + "/drw/" + file;
    }

    // Writes the drawing to drawing_path(domain, file).
    std::string save_drawing(TestDrawing& d, const std::string& domain, const std::string& file) {
        const std::string path = drawing_path(domain, file);
        return drw_save(d.get(), path.c_str()) == 0 ? "" : "cannot save " + path;
    }

    // Loads a drawing of the application into a new record (free it with
    // drw_free); null when it cannot be read.
    DrawingRecord* load_drawing(const std::string& domain, const std::string& file) {
        DrawingRecord* d = drw_new(nullptr);
        const std::string path = drawing_path(domain, file);
        if (d && drw_load(d, domain.c_str(), path.c_str(), -1) != 0) {
            drw_free(d);
            return nullptr;
        }
        return d;
    }

    ~TestApp() {
        for (auto& t : tasks_) {
            for (TableDesc* c = t.second->tables; c; c = c->next)
                if (c->open)
                    cdb_close(c);
            ac_free_task(t.second);
            delete t.second;
        }
    }

private:
    static std::vector<std::string> split(const std::string& line) {
        std::vector<std::string> out;
        std::stringstream s(line);
        std::string v;
        while (std::getline(s, v, ','))
            out.push_back(v);
        if (!line.empty() && line.back() == ',')
            out.emplace_back();
        return out;
    }

    std::string append_csv(TableDesc* t, const std::string& csv) {
        std::stringstream in(csv);
        std::string line;
        std::vector<std::string> names;
        if (!std::getline(in, line))
            return "";
        names = split(line);
        if (cdb_begin_write(t) != 0)
            return "cannot lock the table";
        DbfData* d = cdb_kit_data(t);
        std::string cause;
        while (cause.empty() && std::getline(in, line)) {
            if (line.empty())
                continue;
            std::vector<std::string> values = split(line);
            dbf_append_start(d);
            dbf_blank(d);
            int rowid = dbf_field_number(d, "ROWID");
            if (rowid > 0) {
                char* guid = nullptr;
                if (cdb_new_guid(&guid) == 0) {
                    dbf_field_assign(d, rowid, guid);
                    gobj_mem_free(guid);
                }
            }
            for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
                int n = dbf_field_number(d, names[i].c_str());
                if (n <= 0) {
                    cause = "no column " + names[i];
                    break;
                }
                dbf_field_assign(d, n, values[i].c_str());
            }
            if (cause.empty() && dbf_append(d) != 0)
                cause = "cannot append a row";
        }
        if (!cause.empty()) {
            cdb_cancel_write(t);
            return cause;
        }
        return cdb_end_write(t) == 0 ? "" : "cannot write the rows";
    }

    TestTempDir root_dir_{"approot"};
    TestTempDir app_dir_{"app"};
    std::vector<std::pair<std::string, TaskDesc*>> tasks_;
};
