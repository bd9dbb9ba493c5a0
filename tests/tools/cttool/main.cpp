// cttool APPDIR AC-FILE CT COMMAND [COLUMN=VALUE ...]: works on one
// configuration table of an application directory through the table layer.
//
// Commands:
//   create              creates the table's data and index files (and
//                       registers them in the directory's SQL catalogue)
//   insert COL=V ...    appends one row; COL names the domain column, a key
//                       column, the sequence column or a field (a key and a
//                       field of one name both take the value); the table
//                       is created when it does not exist
//   seek COL=V ...      seeks the domain, key and sequence values given
//                       (a key column given as COL=* stops the key there)
//                       and prints the rows that match, one a line
//   delete COL=V ...    deletes the first row matching like seek
//   dump                prints every live row in primary-index order
// Rows are printed as "recno COL=value ...": the domain, the sequence
// number, then the stored fields in
// description order (the row GUID column left out, so that output is
// stable), "not found" when a seek finds nothing.  Exit code 0 ok, 1 when
// a table operation failed (the EcmCode and its text on stderr), 2 for a
// usage error.  Used by tests of the table layer and of its callers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cfgdb/ac_desc.h"
#include "cfgdb/ac_parse.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/cdb_key.h"
#include "tests/support/testhost.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: cttool APPDIR AC-FILE CT create|insert|seek|delete|dump "
                         "[COLUMN=VALUE ...]\n");
    return 2;
}

int fail(TableDesc* t, const char* what) {
    std::fprintf(stderr, "cttool: %s failed: EcmCode %d: %s\n", what, t->ecm, cdb_error_text(t));
    return 1;
}

// Applies COL=VALUE arguments to the table's value buffers.  Returns false
// for an argument that names nothing.
bool apply(TableDesc* t, int argc, char** argv, int first) {
    for (int i = first; i < argc; ++i) {
        const char* eq = std::strchr(argv[i], '=');
        if (!eq) {
            std::fprintf(stderr, "cttool: expected COLUMN=VALUE, got %s\n", argv[i]);
            return false;
        }
        std::string col(argv[i], (size_t)(eq - argv[i]));
        const char* v = eq + 1;
        bool used = false;
        if (t->domain && t->domain->name && col == t->domain->name) {
            if (std::strcmp(v, "*") == 0)
                t->domain->stop = 1;
            else
                cdb_set_domain_value(t, v);
            used = true;
        }
        if (KeyFieldDesc* k = cdb_find_key_field(t, col.c_str())) {
            if (std::strcmp(v, "*") == 0)
                k->stop = 1;
            else
                cdb_set_key_value(t, col.c_str(), v);
            used = true;
        }
        if (t->seq && t->seq->name && col == t->seq->name) {
            t->seq->current = (int32_t)std::strtol(v, nullptr, 10);
            used = true;
        }
        if (cdb_find_field(t, col.c_str())) {
            cdb_set_field_text(t, col.c_str(), v);
            used = true;
        }
        if (!used) {
            std::fprintf(stderr, "cttool: no column %s in %s\n", col.c_str(), t->name);
            return false;
        }
    }
    return true;
}

void print_row(TableDesc* t) {
    char recno[11];
    cdb_recno_text(t, recno);
    std::printf("%s", recno);
    if (t->domain)
        std::printf(" %s=%s", t->domain->name, t->domain->value ? t->domain->value : "");
    if (t->seq) {
        int32_t seq = 0;
        cdb_get_seq(t, &seq);
        std::printf(" %s=%d", t->seq->name, (int)seq);
    }
    for (FieldDesc* f = t->fields; f; f = f->next)
        if ((f->flags & FD_CLASS_MASK) == FC_STORED && !(f->flags & FD_ROWGUID))
            std::printf(" %s=%s", f->name, f->value ? f->value : "");
    std::printf("\n");
}

// Prints the rows from the current one while they match; r is the seek's
// result.
int print_walk(TableDesc* t, int r) {
    if (r == ECM_NOTFND) {
        std::printf("not found\n");
        return 0;
    }
    if (r != 0 || cdb_read_record(t) != 0)
        return fail(t, "seek");
    do
        print_row(t);
    while ((r = cdb_next(t)) == 0);
    return r == ECM_NOTFND ? 0 : fail(t, "next");
}

int run(TableDesc* t, const char* dir, const char* cmd, int argc, char** argv) {
    if (std::strcmp(cmd, "create") == 0)
        return cdb_create(t, dir) == 0 ? 0 : fail(t, "create");
    if (cdb_open(t, dir, std::strcmp(cmd, "insert") == 0) != 0)
        return fail(t, "open");
    if (!apply(t, argc, argv, 5))
        return 2;
    if (std::strcmp(cmd, "dump") == 0) {
        cdb_clear_key_stops(t);
        return print_walk(t, cdb_first(t));
    }
    if (std::strcmp(cmd, "seek") == 0)
        return print_walk(t, cdb_seek(t, 1));
    if (std::strcmp(cmd, "insert") == 0 || std::strcmp(cmd, "delete") == 0) {
        bool insert = cmd[0] == 'i';
        if (cdb_begin_write(t) != 0)
            return fail(t, "lock");
        int r = insert ? cdb_append(t) : cdb_seek(t, 1);
        if (!insert && r == 0)
            r = cdb_delete(t);
        if (r != 0) {
            cdb_cancel_write(t);
            if (r == ECM_NOTFND) {
                std::printf("not found\n");
                return 0;
            }
            return fail(t, cmd);
        }
        return cdb_end_write(t) == 0 ? 0 : fail(t, "write");
    }
    return usage();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5)
        return usage();
    testhost_reset();
    TaskDesc task{};
    if (ac_parse_file(argv[2], &task) != 0) {
        std::fprintf(stderr, "cttool: %s: the AC file cannot be read\n", argv[2]);
        for (const TestHostCall& c : testhost_calls())
            if (!c.args.empty())
                std::fprintf(stderr, "cttool: %s\n", c.args[0].c_str());
        return 1;
    }
    TableDesc* t = ac_find_table(&task, argv[3]);
    if (!t) {
        std::fprintf(stderr, "cttool: %s: no CT %s\n", argv[2], argv[3]);
        ac_free_task(&task);
        return 2;
    }
    int rc = run(t, argv[1], argv[4], argc, argv);
    while (t->open)
        cdb_close(t);
    ac_free_task(&task);
    return rc;
}
