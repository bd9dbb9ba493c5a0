// tabulon: a stand-in for the product's table generator.
//
//   tabulon -c -A<application> [-v]   checks the application's tables
//   tabulon -r -A<application> [-v]   rebuilds <application>/ct/object.ct
//
// -c opens the tag database of the application (descriptions from the
// installation root: QVROOT, else the directory above the program's own)
// and then every existing table of the application (each *.cdb file with
// its production index), and lists each one that does not open; exit 1
// when any failed.  -r writes the compiled tag list ct/object.ct from the
// tag database: one table "OBJECT" of 170-byte records sorted by tag name
// (name, type, declared dimensions, TagId), written by an atomic replace;
// exit 1 when the tag database cannot be read or the file cannot be
// written.  -v reports each table and tag on standard error.  Exit 2 for a bad command line.
//
// For tests: with QV_TABULON_TRACE naming a directory every start appends
// its arguments, joined by tabs, as one line to "args.txt" there; with
// QV_TABULON_FAIL set to "c" or "r" that pass does nothing and exits 3.
#include <dirent.h>
#include <unistd.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "outside/tools/task_host.h"
#include "base/ct.h"
#include "base/entry.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/tagdb.h"
#include "platform/dbf/dbf.h"
#include "platform/os/osl.h"
#include "platform/os/osl_bytes.h"

namespace {

struct Options {
    char pass = 0;       // 'c' or 'r'
    std::string app;     // -A
    bool verbose = false; // -v
};

int usage(void) {
    std::fprintf(stderr, "usage: tabulon -c|-r -A<application directory> [-v]\n");
    return 2;
}

bool parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "-c") == 0 || std::strcmp(a, "-r") == 0) {
            if (o->pass)
                return false;
            o->pass = a[1];
        } else if (std::strncmp(a, "-A", 2) == 0 && a[2]) {
            o->app = a + 2;
        } else if (std::strcmp(a, "-v") == 0) {
            o->verbose = true;
        } else {
            return false;
        }
    }
    return o->pass != 0 && !o->app.empty();
}

void trace(int argc, char** argv) {
    const char* dir = std::getenv("QV_TABULON_TRACE");
    if (!dir || !dir[0])
        return;
    std::string line;
    for (int i = 1; i < argc; ++i)
        line += std::string(i > 1 ? "\t" : "") + argv[i];
    if (FILE* f = std::fopen((std::string(dir) + "/args.txt").c_str(), "ab")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// The installation root: QVROOT, else the parent of the program's directory.
std::string root_dir(const char* argv0) {
    const char* env = std::getenv("QVROOT");
    if (env && env[0])
        return env;
    std::string self = argv0 ? argv0 : "";
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0)
        self.assign(buf, static_cast<size_t>(n));
    for (int up = 0; up < 2; ++up) {
        size_t slash = self.rfind('/');
        self = slash == std::string::npos ? "." : self.substr(0, slash);
    }
    return self.empty() ? "/" : self;
}

// Opens the tag database; false after a message.
bool open_tagdb(const std::string& root, const std::string& app) {
    if (tagdb_load_descs(root.c_str()) != 0) {
        std::fprintf(stderr, "tabulon: the tag database descriptions of %s cannot be read\n",
                     root.c_str());
        return false;
    }
    const int r = tagdb_open(app.c_str());
    if (r != 0 && r != -3) {
        std::fprintf(stderr, "tabulon: the tag database of %s cannot be opened\n", app.c_str());
        return false;
    }
    return true;
}

// The names of the application's data files (*.cdb, any case), sorted.
std::vector<std::string> data_files(const std::string& app) {
    std::vector<std::string> out;
    if (DIR* d = opendir(app.c_str())) {
        while (dirent* e = readdir(d)) {
            const size_t n = std::strlen(e->d_name);
            if (n > 4 && strcasecmp(e->d_name + n - 4, ".cdb") == 0)
                out.push_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

int check(const std::string& root, const Options& o) {
    int failed = 0;
    if (!open_tagdb(root, o.app))
        failed++;
    else
        tagdb_close();
    for (const std::string& name : data_files(o.app)) {
        const std::string path = o.app + "/" + name;
        DbfData* d = dbf_open(path.c_str());
        if (!d) {
            std::fprintf(stderr, "tabulon: %s cannot be opened\n", path.c_str());
            failed++;
            continue;
        }
        // Its production index, when there is one.
        std::string index = path.substr(0, path.size() - 4) + ".mdx";
        if (access(index.c_str(), F_OK) != 0)
            index = path.substr(0, path.size() - 4) + ".MDX";
        if (access(index.c_str(), F_OK) == 0 && !dbf_index_open(d, index.c_str())) {
            std::fprintf(stderr, "tabulon: %s cannot be opened\n", index.c_str());
            failed++;
        }
        if (o.verbose)
            std::fprintf(stderr, "tabulon: %s opens\n", name.c_str());
        dbf_close(d);
    }
    return failed ? 1 : 0;
}

// One object record: name (32, zero-padded), type at 50, dimensions at 140,
// TagId at 166.
void object_record(const TagRecord& t, uint32_t id, uint8_t* rec) {
    std::memset(rec, 0, CT_OBJECT_RECORD_SIZE);
    std::memcpy(rec, t.name, std::min<size_t>(std::strlen(t.name), CT_OBJECT_KEY_SIZE));
    std::memcpy(rec + CT_OBJECT_TYPE_OFFSET, t.type, std::min<size_t>(std::strlen(t.type), 8));
    std::memcpy(rec + CT_OBJECT_DIMS_OFFSET, t.dimen,
                std::min<size_t>(std::strlen(t.dimen), CT_OBJECT_DIMS_SIZE - 1));
    osl_put32(rec + CT_OBJECT_ID_OFFSET, id);
}

int rebuild(const std::string& root, const Options& o) {
    if (!open_tagdb(root, o.app))
        return 1;
    TableDesc* t = tagdb_table(TAGDB_OBJECT);
    std::vector<TagRecord> tags;
    cdb_clear_key_stops(t);
    int r = cdb_first(t);
    while (r == 0) {
        TagRecord rec{};
        if (cdb_read_record(t) == 0 && t->ecm != ECM_DELETED && tagdb_row_to_record(t, &rec) == 0 &&
            rec.name[0])
            tags.push_back(rec);
        r = cdb_next(t);
    }
    cdb_clear_key_stops(t);
    tagdb_close();
    if (r != ECM_NOTFND) {
        std::fprintf(stderr, "tabulon: the tag database of %s cannot be read\n", o.app.c_str());
        return 1;
    }
    std::sort(tags.begin(), tags.end(), [](const TagRecord& a, const TagRecord& b) {
        return std::strncmp(a.name, b.name, CT_OBJECT_KEY_SIZE) < 0;
    });
    // Header, one table header, the records.
    const uint32_t data = CT_HEADER_SIZE + CT_ENTRY_SIZE;
    std::vector<uint8_t> bytes(data + tags.size() * CT_OBJECT_RECORD_SIZE, 0);
    osl_put16(&bytes[0], CT_MAGIC);
    osl_put16(&bytes[2], CT_VERSION);
    osl_put32(&bytes[4], 1);
    uint8_t* h = &bytes[CT_HEADER_SIZE];
    osl_put16(h, 1);
    std::memcpy(h + 2, "OBJECT", 6);
    osl_put32(h + 12, tags.empty() ? 0 : data);
    osl_put32(h + 16, 0);
    osl_put32(h + 20, CT_OBJECT_RECORD_SIZE);
    osl_put32(h + 24, static_cast<uint32_t>(tags.size()));
    for (size_t i = 0; i < tags.size(); ++i) {
        object_record(tags[i], static_cast<uint32_t>(i + 1) * 0x100,
                      &bytes[data + i * CT_OBJECT_RECORD_SIZE]);
        if (o.verbose)
            std::fprintf(stderr, "tabulon: %s\n", tags[i].name);
    }
    const std::string dir = o.app + "/ct";
    osl_mkdir_p(dir.c_str());
    const std::string path = dir + "/object.ct";
    OslReplace rep;
    if (osl_replace_begin(&rep, path.c_str(), OSL_MODE_DEFAULT, OSL_REPLACE_KEEP_MODE) != 0 ||
        (osl_replace_write(&rep, bytes.data(), bytes.size()), osl_replace_commit(&rep)) != 0) {
        std::fprintf(stderr, "tabulon: %s cannot be written: %s\n", path.c_str(),
                     std::strerror(errno));
        return 1;
    }
    if (o.verbose)
        std::fprintf(stderr, "tabulon: %s written, %zu tags\n", path.c_str(), tags.size());
    return 0;
}

} // namespace

const char* const task_host_name = "tabulon";

int host_main(int argc, char** argv, char**) {
    trace(argc, argv);
    Options o;
    if (!parse(argc, argv, &o))
        return usage();
    const char* fail = std::getenv("QV_TABULON_FAIL");
    if (fail && fail[0] == o.pass && fail[1] == 0) {
        std::fprintf(stderr, "tabulon: -%c fails as QV_TABULON_FAIL asks\n", o.pass);
        return 3;
    }
    const std::string root = root_dir(argc > 0 ? argv[0] : nullptr);
    return o.pass == 'c' ? check(root, o) : rebuild(root, o);
}

int main(int argc, char** argv, char** envp) {
    return os_entry_main(argc, argv, envp);
}
