// animtool: the animation layer's test-side tool.
//
//   animtool fixture DIR
//       writes the fixture installation DIR/root and application DIR/app
//       of tests/anim/anim_fixture.h, the drawing shared/drw/charts.g of
//       the application (two CHARTs with three PENs each, one inside a
//       COMPOSITE inside a COMPOSITE) and empty "chart" and "pen" tables.
//   animtool spctr DIR DOMAIN DRAWING
//       opens the animation databases of that installation and application,
//       loads DIR/app/<domain>/drw/<drawing> and rewrites its chart and pen
//       rows (anim_spctr_fix_drawing).
//   animtool export DIR DOMAIN DRAWING FLAGS
//       loads DIR/app/<domain>/drw/<drawing> and writes its interchange
//       file beside it (gx_export; FLAGS a number, such as 0x40), with the
//       titled tasks of DIR/root loaded for the configuration tables.
//
// Exit code 0; 1 with the cause on stderr; 2 for a usage error.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "anim/gx.h"
#include "anim/spctr.h"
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
                         "       animtool export DIR DOMAIN DRAWING FLAGS\n");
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
    drw_free(d);
    if (!cause.empty())
        return fail(cause);
    const std::vector<uint8_t> bmp = gx_fixture_bitmap();
    const std::string bmp_path = app + "/shared/drw/every.bmp";
    FILE* f = std::fopen(bmp_path.c_str(), "wb");
    bool written = f && std::fwrite(bmp.data(), 1, bmp.size(), f) == bmp.size();
    if (f && std::fclose(f) != 0)
        written = false;
    if (!written)
        return fail("cannot write " + bmp_path);
    int r = anim_open_databases();
    if (r == 0 || r == -3)
        cause = open_titles(root);
    if ((r == 0 || r == -3) && cause.empty())
        cause = gx_fixture_seed_rows();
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

} // namespace

int main(int argc, char** argv) {
    testhost_reset();
    msg_set_root(ANIM_DATA);
    msg_load_catalog("master");
    if (argc == 3 && std::strcmp(argv[1], "fixture") == 0)
        return cmd_fixture(argv[2]);
    if (argc == 5 && std::strcmp(argv[1], "spctr") == 0)
        return cmd_spctr(argv[2], argv[3], argv[4]);
    if (argc == 6 && std::strcmp(argv[1], "export") == 0)
        return cmd_export(argv[2], argv[3], argv[4], argv[5]);
    return usage();
}
