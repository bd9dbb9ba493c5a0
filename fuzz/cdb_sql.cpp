// Fuzz target for the table layer and the SQL engine over damaged files: a
// small database (table T with character, decimal, date and integer
// columns, two indexes, a few rows, and its system catalogue) is made once;
// every input then replaces one data/index pair of it (the first byte
// chooses: even the table's T.cdb/T.mdx, odd the catalogue's
// sys_file.cdb/sys_file.mdx; two bytes, little-endian, give the data file's
// length, the rest is the index file).  The table is opened through
// cdb_open and walked by its key, then read and changed through SQL
// statements (catalogue look-up, column value conversions, key seeks).
// Every failure must come back as a code; nothing may crash, read out of
// bounds, hang or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cfgdb/ac_desc.h"
#include "cfgdb/ac_parse.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_key.h"
#include "fuzz/fuzz_scratch.h"
#include "tests/support/svtext.h"
#include "tests/support/testhost.h"

namespace fs = std::filesystem;

namespace {

const char* const kAc = "task \"FUZZ.T\", \"Fuzz\"\n"
                        "ct \"t\", \"T\", \"T\"\n"
                        "    field \"K\", \"CHARACTER\", 8,,,,,,,\n"
                        "    field \"N\", \"NUMBER\", 9,,,,,,,\n"
                        "    index \"T_K\", \"K\", 0\n"
                        "end\n";
const char* const kFiles[4] = {"T.cdb", "T.mdx", "sys_file.cdb", "sys_file.mdx"};

struct State {
    fs::path db;              // the database directory
    fs::path app;             // the application directory of the AC file
    std::string good[4];      // the files as made, in kFiles order
    TaskDesc task{};          // the AC task
    TableDesc* table = nullptr;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void close_sessions() {
    while (SqlDatabase* db = sv_databases()) {
        if (db->sessions == nullptr)
            break;
        sv_close(db->sessions->session);
    }
}

// Prepares and runs one statement; a SELECT's rows are read (at most 200).
void run(SqlSession* s, const char* text, const std::vector<std::string>& params) {
    SqlCursor* c = svtext::prepare(s, text, params);
    if (c == nullptr)
        return;
    if (svtext::exec(c) == 0 && c->query.statement->type == SQL_ST_SELECT)
        svtext::read_rows(c, 200);
    sv_close_cursor(c);
}

State& state() {
    static State* st = [] {
        auto* s = new State;
        s->db = fs::path(fuzz_scratch_dir()) / "db";
        s->app = fs::path(fuzz_scratch_dir()) / "app";
        fs::create_directories(s->db);
        fs::create_directories(s->app / "ac");
        std::ofstream(s->app / "ac" / "fuzz.ac") << kAc;
        cdb_init();
        SqlSession* q = sv_open_catalogue(s->db.c_str(), "fuzz");
        if (q == nullptr)
            std::abort();
        run(q, "CREATE TABLE T (K CHAR(8), N DECIMAL(9,2), D DATE, S SMALLINT)", {});
        run(q, "CREATE INDEX T_K ON T (K)", {});
        run(q, "CREATE INDEX T_DK ON T (D, K)", {});
        const char* rows[][4] = {{"ALPHA", "1.5", "20240131", "7"},
                                 {"BETA", "-20.25", "19991231", "-3"},
                                 {"GAMMA", "0", "20000229", "0"}};
        for (auto& r : rows)
            run(q, "INSERT INTO T VALUES (?, ?, ?, ?)", {r[0], r[1], r[2], r[3]});
        sv_close(q);
        close_sessions();
        for (int i = 0; i < 4; i++) {
            s->good[i] = slurp(s->db / kFiles[i]);
            if (s->good[i].empty())
                std::abort(); // the database must exist before fuzzing it
        }
        if (ac_load_file(s->app.c_str(), "fuzz.ac", &s->task) != 0)
            std::abort();
        s->table = ac_find_table(&s->task, "t");
        if (s->table == nullptr)
            std::abort();
        return s;
    }();
    return *st;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the host's call log starts empty for every input
    State& st = state();
    if (size < 3)
        return 0;
    int pair = (data[0] & 1) * 2;
    size_t first = static_cast<size_t>(data[1] | data[2] << 8);
    if (first > size - 3)
        first = size - 3;
    for (int i = 0; i < 4; i++) {
        const std::string& good = st.good[i];
        fuzz_save((st.db / kFiles[i]).string(), reinterpret_cast<const uint8_t*>(good.data()),
                  good.size());
    }
    fuzz_save((st.db / kFiles[pair]).string(), data + 3, first);
    fuzz_save((st.db / kFiles[pair + 1]).string(), data + 3 + first, size - 3 - first);

    TableDesc* t = st.table;
    if (cdb_open(t, st.db.c_str(), 0) == 0) {
        int n = 0;
        for (int rc = cdb_first(t); rc == 0 && n < 200; rc = cdb_next(t), n++)
            cdb_read_record(t);
        cdb_set_field_text(t, "K", "BETA");
        cdb_seek(t, 1);
        while (t->open)
            cdb_close(t);
    }

    SqlSession* s = sv_open_catalogue(st.db.c_str(), "fuzz");
    if (s != nullptr) {
        run(s, "SELECT * FROM T", {});
        run(s, "SELECT K, N FROM T WHERE K >= ? ORDER BY K", {"B"});
        run(s, "SELECT K FROM T WHERE D >= ? AND N < ?", {"20000101", "5"});
        run(s, "UPDATE T SET N = ?, S = ? WHERE K = ?", {"2.75", "12", "ALPHA"});
        run(s, "SELECT S FROM T WHERE S > ?", {"1"});
        run(s, "DELETE FROM T WHERE K = ?", {"GAMMA"});
        sv_close(s);
    }
    close_sessions();
    return 0;
}
