// tablefill ROOT APP ACFILE TABLE CSV: makes the table TABLE described by
// ROOT/ac/ACFILE in the application directory APP (created, with its index
// and its SQL catalogue rows, when it does not exist) and appends the rows
// of the CSV file.
//
// CSV: the first line names the columns; every further line is one row,
// values separated by commas (no quoting: a value holds no comma), an
// empty line ends nothing and is skipped.  A column names the domain
// column, a key column, the sequence column or a stored field (a key and
// a field of one name both take the value); key fields take their key
// names.  A row without a sequence value gets the last sequence number
// under its key plus 10000.  Key files are read from ROOT.
// Exit code 0 ok, 1 when the AC file cannot be read or a table operation
// fails (the cause on stderr), 2 for a usage error or a column the table
// lacks.  Test fixtures (tests/support/spcm_app.h) build old tables with it.
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cfgdb/ac_desc.h"
#include "cfgdb/ac_parse.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/cdb_key.h"
#include "tests/support/testhost.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: tablefill ROOT APP ACFILE TABLE CSV\n");
    return 2;
}

int fail(TableDesc* t, const char* what) {
    std::fprintf(stderr, "tablefill: %s %s failed: EcmCode %d: %s\n", t->name, what, t->ecm,
                 cdb_error_text(t));
    return 1;
}

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, ','))
        out.push_back(cell);
    if (!line.empty() && line.back() == ',')
        out.push_back("");
    return out;
}

void clear_row(TableDesc* t) {
    if (t->domain && t->domain->value)
        t->domain->value[0] = 0;
    for (KeyFieldDesc* k = t->keys; k; k = k->next)
        if (k->value)
            k->value[0] = 0;
    if (t->seq)
        t->seq->current = 0;
    for (FieldDesc* f = t->fields; f; f = f->next)
        if ((f->flags & FD_CLASS_MASK) == FC_STORED && !(f->flags & FD_ROWGUID) && f->value)
            f->value[0] = 0;
}

// Puts one value; false when the column names nothing.
bool put(TableDesc* t, const std::string& col, const std::string& v, bool* seq_given) {
    bool used = false;
    if (t->domain && t->domain->name && col == t->domain->name) {
        cdb_set_domain_value(t, v.c_str());
        used = true;
    }
    if (cdb_find_key_field(t, col.c_str())) {
        cdb_set_key_value(t, col.c_str(), v.c_str());
        used = true;
    }
    if (t->seq && t->seq->name && col == t->seq->name) {
        t->seq->current = static_cast<int32_t>(std::strtol(v.c_str(), nullptr, 10));
        *seq_given = true;
        used = true;
    }
    if (cdb_find_field(t, col.c_str())) {
        cdb_set_field_text(t, col.c_str(), v.c_str());
        used = true;
    }
    return used;
}

int fill(TableDesc* t, const char* app, const char* csv) {
    std::ifstream in(csv);
    if (!in) {
        std::fprintf(stderr, "tablefill: %s cannot be read\n", csv);
        return 1;
    }
    std::string line;
    if (!std::getline(in, line)) {
        std::fprintf(stderr, "tablefill: %s has no column line\n", csv);
        return 2;
    }
    const std::vector<std::string> cols = split(line);
    if (cdb_exists(t, app) != 0 && cdb_create(t, app) != 0)
        return fail(t, "create");
    if (cdb_open(t, app, 0) != 0)
        return fail(t, "open");
    int rc = 0;
    while (rc == 0 && std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        const std::vector<std::string> vals = split(line);
        clear_row(t);
        bool seq_given = false;
        for (size_t i = 0; i < cols.size(); ++i) {
            if (!put(t, cols[i], i < vals.size() ? vals[i] : "", &seq_given)) {
                std::fprintf(stderr, "tablefill: no column %s in %s\n", cols[i].c_str(), t->name);
                rc = 2;
                break;
            }
        }
        if (rc != 0)
            break;
        if (t->seq && !seq_given) {
            int32_t last = 0;
            if (cdb_last_seq(t, &last) != 0 || last < 0)
                last = 0;
            t->seq->current = last + 10000;
        }
        if (cdb_begin_write(t) != 0) {
            rc = fail(t, "lock");
        } else if (cdb_append(t) != 0) {
            rc = fail(t, "append");
            cdb_cancel_write(t);
        } else if (cdb_end_write(t) != 0) {
            rc = fail(t, "write");
        }
    }
    while (t->open)
        cdb_close(t);
    cdb_catalogue_close();
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6)
        return usage();
    testhost_reset();
    setenv("QVROOT", argv[1], 1);
    const std::string ac = std::string(argv[1]) + "/ac/" + argv[3];
    TaskDesc task{};
    if (ac_parse_file(ac.c_str(), &task) != 0) {
        std::fprintf(stderr, "tablefill: %s: the AC file cannot be read\n", ac.c_str());
        for (const TestHostCall& c : testhost_calls())
            if (!c.args.empty())
                std::fprintf(stderr, "tablefill: %s\n", c.args[0].c_str());
        return 1;
    }
    TableDesc* t = ac_find_table(&task, argv[4]);
    if (!t) {
        std::fprintf(stderr, "tablefill: %s: no table %s\n", ac.c_str(), argv[4]);
        ac_free_task(&task);
        return 2;
    }
    const int rc = fill(t, argv[2], argv[5]);
    ac_free_task(&task);
    return rc;
}
