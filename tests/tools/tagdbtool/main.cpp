// tagdbtool APPDIR COMMAND [ARGS ...]: works on the tag database of an
// application directory.  The installation root (for the AC files, key
// files and message catalogues) is QVROOT.
//
// Commands:
//   create                          creates the four empty tag tables
//                                   (replacing existing ones)
//   domain NAME [PARENT]            adds a domain row
//   type DOMAIN TYPE NUMBER SEGMENT [ELEMLEN]
//                                   adds a type row (segment size 0,
//                                   element count 0, no freed places)
//   add NAME TYPE DOMAIN [KEY=VALUE ...]
//                                   adds (or rewrites) a tag; keys: dims,
//                                   descr, default, msglen, perwhen,
//                                   chgbits, flags, task
//   xref REF CT COLUMN TABLE RECID [DOMAIN]
//                                   adds a cross-reference (task "TOOL")
//   list                            prints every tag, one a line:
//                                   name|type|domain|dims|flags|msglen|
//                                   perwhen|chgbits|descr
//   walk STRUCT                     prints the members of a structure
//   xrefs TAG                       prints the references of a tag and its
//                                   members: "M" or "-", name, subscripts,
//                                   CT, table, record id, column
//   rename OLD NEW                  renames the tag through the tag edit
//                                   engine with the exclusive edit lock:
//                                   the CTs of QVROOT's AC map, the task
//                                   programs of QVROOT/bin; prints the
//                                   lines of the change's log as
//                                   "caption: text"
// Exit code 0 ok, 1 when an operation failed (the cause on stderr), 2 for a
// usage error.  Message boxes of the library are echoed to stderr.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/mem.h"
#include "base/msg.h"
#include "cfgdb/ac_cat.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/elock.h"
#include "cfgdb/tagdb.h"
#include "cfgdb/tge.h"
#include "platform/dbf/dbf.h"
#include "tests/support/testhost.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: tagdbtool APPDIR create|domain|type|add|xref|list|walk|xrefs|rename "
                 "[ARGS ...]\n");
    return 2;
}

int fail(const char* what, TableDesc* t) {
    std::fprintf(stderr, "tagdbtool: %s failed", what);
    if (t)
        std::fprintf(stderr, " (EcmCode %d: %s)", t->ecm, cdb_error_text(t));
    std::fprintf(stderr, "\n");
    return 1;
}

// Appends a blank row to a plain table and fills the named columns.
int add_row(TableDesc* t, const char* const* cols, const char* const* values, int n) {
    if (cdb_begin_write(t) != 0)
        return -1;
    DbfData* d = cdb_kit_data(t);
    dbf_append_start(d);
    dbf_blank(d);
    if (t->rowguid) {
        char* guid = nullptr;
        int c = dbf_field_number(d, t->rowguid->name);
        if (cdb_new_guid(&guid) != 0 || c <= 0) {
            gobj_mem_free(guid);
            cdb_cancel_write(t);
            return -1;
        }
        dbf_field_assign(d, c, guid);
        gobj_mem_free(guid);
    }
    for (int i = 0; i < n; i++) {
        int c = dbf_field_number(d, cols[i]);
        if (c <= 0) {
            cdb_cancel_write(t);
            return -1;
        }
        dbf_field_assign(d, c, values[i]);
    }
    if (dbf_append(d) != 0) {
        cdb_cancel_write(t);
        return -1;
    }
    return cdb_end_write(t);
}

int cmd_create(const char* dir) {
    for (int w = 0; w < 4; w++) {
        TableDesc* t = tagdb_table(w);
        if (cdb_create(t, dir) != 0)
            return fail("create", t);
    }
    return 0;
}

const char* opt(int argc, char** argv, int from, const char* key) {
    size_t n = std::strlen(key);
    for (int i = from; i < argc; i++)
        if (std::strncmp(argv[i], key, n) == 0 && argv[i][n] == '=')
            return argv[i] + n + 1;
    return "";
}

void print_tag(const TagRecord& r) {
    std::printf("%s|%s|%s|%s|%s|%s|%s|%s|%s\n", r.name, r.type, r.domain, r.dimen, r.flags,
                r.msglen, r.perwhen, r.chgbits, r.descr);
}

int cmd_list() {
    TableDesc* t = tagdb_table(TAGDB_OBJECT);
    DbfData* d = cdb_kit_data(t);
    for (int s = dbf_top(d); s == 0; s = dbf_skip(d, 1)) {
        if (dbf_deleted(d))
            continue;
        TagRecord r;
        std::memset(&r, 0, sizeof r);
        if (tagdb_row_to_record(t, &r) != 0)
            return fail("list", t);
        print_tag(r);
    }
    return 0;
}

int cmd_walk(const char* s) {
    TagRecord r;
    int rc;
    for (rc = tagdb_first_member(s, &r); rc == 0; rc = tagdb_next_member(s, &r))
        print_tag(r);
    return rc == -3 ? 0 : fail("walk", tagdb_table(TAGDB_OBJECT));
}

int cmd_xrefs(const char* tag) {
    XrefRecord x;
    int member = 0;
    int rc;
    for (rc = tagdb_first_tag_xref(tag, &x, &member); rc == 0;
         rc = tagdb_next_tag_xref(tag, &x, &member))
        std::printf("%s %s|%s|%s|%s|%s|%s\n", member ? "M" : "-", x.name, x.dimen, x.ctname,
                    x.tblnam, x.recid, x.column);
    return rc == -3 ? 0 : fail("xrefs", tagdb_table(TAGDB_XREF));
}

// Prints the lines of the change's log "xxtgedit.teo" of the directory.
void print_log(const char* dir) {
    std::string path = std::string(dir) + "/xxtgedit.teo";
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return;
    char line[1024];
    while (std::fgets(line, sizeof line, f)) {
        std::string l = line;
        if (!l.empty() && l.back() == '\n')
            l.pop_back();
        size_t mark = l.find('\xFE');
        if (mark != std::string::npos)
            l.replace(mark, 1, ": ");
        std::printf("%s\n", l.c_str());
    }
    std::fclose(f);
}

int cmd_rename(const char* dir, const char* old_name, const char* new_name) {
    const char* root = std::getenv("QVROOT");
    AcCatalogue* cat = acm_new_catalogue(root);
    if (!cat || acm_read_map(cat) != 0) {
        acm_free_catalogue(cat);
        return fail("reading the AC map", nullptr);
    }
    TagEditSession* session = nullptr;
    TagChange* change = nullptr;
    int rc = 1;
    if (elock_lock_exclusive(0) != 0) {
        std::fprintf(stderr, "tagdbtool: the exclusive edit lock is not free\n");
    } else if (tge_new_session(root, dir, cat, &session) == 0 &&
               tge_prepare(session, old_name, &change) == 0) {
        TagRecord t = *tge_current_record(change);
        std::snprintf(t.name, sizeof t.name, "%s", new_name);
        rc = tge_run(change, &t, TAG_CHG_NAME) == 0 ? 0 : 1;
        print_log(dir);
    }
    tge_free_change(&change);
    tge_free_session(session);
    elock_release_all();
    acm_free_catalogue(cat);
    if (rc != 0)
        std::fprintf(stderr, "tagdbtool: the rename of %s failed\n", old_name);
    return rc;
}

int run(int argc, char** argv) {
    const char* dir = argv[1];
    const char* cmd = argv[2];
    if (std::strcmp(cmd, "create") == 0)
        return cmd_create(dir);
    int r = tagdb_open(dir);
    if (r != 0 && r != -3)
        return fail("open", nullptr);
    int rc = 0;
    if (std::strcmp(cmd, "domain") == 0 && argc >= 4) {
        const char* cols[] = {"DMNNAME", "DMNPARENT"};
        const char* vals[] = {argv[3], argc >= 5 ? argv[4] : ""};
        if (add_row(tagdb_table(TAGDB_DOMAIN), cols, vals, 2) != 0)
            rc = fail("domain", tagdb_table(TAGDB_DOMAIN));
    } else if (std::strcmp(cmd, "type") == 0 && argc >= 7) {
        const char* cols[] = {"SEGDOMAIN",  "SEGTYPE", "SEGTYPENBR", "SEGSEGMENT",
                              "SEGELEMLEN", "SEGSIZE", "SEGELEMCNT", "SEGDELCNT"};
        const char* vals[] = {argv[3], argv[4], argv[5], argv[6], argc >= 8 ? argv[7] : "0",
                              "0",     "0",     "0"};
        if (add_row(tagdb_table(TAGDB_TYPE), cols, vals, 8) != 0)
            rc = fail("type", tagdb_table(TAGDB_TYPE));
    } else if (std::strcmp(cmd, "add") == 0 && argc >= 6) {
        if (tagdb_add_tag(nullptr, argv[3], argv[4], opt(argc, argv, 6, "descr"),
                          opt(argc, argv, 6, "default"), argv[5], opt(argc, argv, 6, "dims"),
                          opt(argc, argv, 6, "msglen"), opt(argc, argv, 6, "chgbits"),
                          opt(argc, argv, 6, "perwhen"), opt(argc, argv, 6, "flags"),
                          opt(argc, argv, 6, "task")) != 0)
            rc = fail("add", tagdb_table(TAGDB_OBJECT));
    } else if (std::strcmp(cmd, "xref") == 0 && argc >= 8) {
        if (tagdb_add_xref(nullptr, argv[3], argv[5], argv[4], argv[6], argv[7], "", "TOOL",
                           argc >= 9 ? argv[8] : "SHARED") != 0)
            rc = fail("xref", tagdb_table(TAGDB_XREF));
    } else if (std::strcmp(cmd, "rename") == 0 && argc >= 5) {
        rc = cmd_rename(dir, argv[3], argv[4]);
    } else if (std::strcmp(cmd, "list") == 0) {
        rc = cmd_list();
    } else if (std::strcmp(cmd, "walk") == 0 && argc >= 4) {
        rc = cmd_walk(argv[3]);
    } else if (std::strcmp(cmd, "xrefs") == 0 && argc >= 4) {
        rc = cmd_xrefs(argv[3]);
    } else {
        rc = usage();
    }
    tagdb_close();
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return usage();
    testhost_set_echo(true);
    const char* root = std::getenv("QVROOT");
    if (!root || !*root) {
        std::fprintf(stderr, "tagdbtool: QVROOT is not set\n");
        return 2;
    }
    msg_set_root(root);
    msg_load_catalog("master");
    msg_load_catalog("cbase45");
    msg_load_catalog("tagdb");
    if (tagdb_load_descs(root) != 0)
        return fail("loading the AC files", nullptr);
    int rc = run(argc, argv);
    tagdb_free_descs();
    return rc;
}
