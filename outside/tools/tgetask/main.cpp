// tgetask: a stand-in task tag edit program.
//
// The tag edit engine starts a task's tag edit program twice for a change:
//   tgetask -p<root> -a<application> -i<task>.tei -w<task>.tew -o<log>.teo [-u]
// Without -u it checks that every cell listed in the work file still holds
// its reference; with -u it rewrites those cells for the new tag.  The CTs
// are found by name through the AC map of the installation root and opened
// in the application directory (the program never asks for the edit lock:
// the engine holds it while the program runs).  Messages are appended to
// the shared log; the program writes what it did to its own work file
// (-w) and exits with 0 (success), 1 (errors, described in the log) or 2
// (bad command line, or no work file to read).
//
// With QV_TGETASK_TRACE naming a directory, every start appends its
// arguments to "args.txt" there and copies the work file it read to
// "pass0.tei" or "pass1.tei", so that tests can see what the engine handed
// over after the engine has removed its files.
#include "outside/tools/task_host.h"
#include "base/entry.h"
#include "base/fmt.h"
#include "base/msg.h"
#include "base/os.h"
#include "cfgdb/ac_cat.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb.h"
#include "cfgdb/tagdb.h"
#include "cfgdb/tge.h"
#include "cfgdb/tgefile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char k_caption[] = "tgetask";

struct Options {
    std::string root;    // -p
    std::string app;     // -a
    std::string input;   // -i
    std::string work;    // -w
    std::string log;     // -o
    bool update = false; // -u
};

// One CT of the work file with the records that name it, in file order.
struct CtWork {
    std::string name;
    std::vector<TgeRecord> records;
};

bool plain_name(const std::string& s) {
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos &&
           s.find('\\') == std::string::npos;
}

bool parse_options(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (a[0] != '-' || a[1] == '\0')
            return false;
        std::string value = a + 2;
        switch (a[1]) {
        case 'p':
            o->root = value;
            break;
        case 'a':
            o->app = value;
            break;
        case 'i':
            o->input = value;
            break;
        case 'w':
            o->work = value;
            break;
        case 'o':
            o->log = value;
            break;
        case 'u':
            o->update = true;
            break;
        default:
            return false;
        }
    }
    return !o->root.empty() && !o->app.empty() && plain_name(o->input) && plain_name(o->work) &&
           plain_name(o->log);
}

// The engine writes its files with lower-case names.
std::string in_app(const Options& o, std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return o.app + "/" + name;
}

class Log {
public:
    explicit Log(const std::string& path) : path_(path) {}
    ~Log() {
        if (file_ != nullptr)
            std::fclose(file_);
    }
    void write(const char* text) {
        if (file_ == nullptr)
            file_ = std::fopen(path_.c_str(), "ab");
        if (file_ == nullptr || tge_write_log_line(file_, k_caption, text) != 0)
            std::fprintf(stderr, "tgetask: %s\n", text);
    }
    void write_key(const char* key, const char* a, const char* b = "", const char* c = "",
                   const char* d = "") {
        char text[512];
        tge_format(text, sizeof text, tge_msg(key), "ssss", a, b, c, d);
        write(text);
    }

private:
    std::string path_;
    FILE* file_ = nullptr;
};

void trace(const Options& o, int argc, char** argv) {
    const char* dir = std::getenv("QV_TGETASK_TRACE");
    if (dir == nullptr || dir[0] == '\0')
        return;
    std::string args;
    for (int i = 1; i < argc; i++)
        args += std::string(i > 1 ? " " : "") + argv[i];
    if (FILE* f = std::fopen((std::string(dir) + "/args.txt").c_str(), "ab")) {
        std::fprintf(f, "%s\n", args.c_str());
        std::fclose(f);
    }
    FILE* in = std::fopen(in_app(o, o.input).c_str(), "rb");
    FILE* out =
        std::fopen((std::string(dir) + (o.update ? "/pass1.tei" : "/pass0.tei")).c_str(), "wb");
    char buf[4096];
    size_t n;
    while (in != nullptr && out != nullptr && (n = std::fread(buf, 1, sizeof buf, in)) > 0)
        std::fwrite(buf, 1, n, out);
    if (in != nullptr)
        std::fclose(in);
    if (out != nullptr)
        std::fclose(out);
}

// Reads every record of the work file, grouped by CT in order of first
// appearance.  False when the file cannot be read.
bool read_work_file(const std::string& path, TgeHeader* header, std::vector<CtWork>* cts) {
    TagEditFile* f = tge_open_work_file(path.c_str());
    if (f == nullptr)
        return false;
    *header = f->header;
    unsigned char bytes[TGEF_RECORD_SIZE];
    int rc = tge_read_record_at(f, bytes);
    for (; rc == 0; rc = tge_read_record(f, bytes)) {
        TgeRecord r;
        tge_record_from_bytes(&r, bytes);
        CtWork* ct = nullptr;
        for (CtWork& c : *cts)
            if (c.name == r.xref.ctname)
                ct = &c;
        if (ct == nullptr) {
            cts->push_back(CtWork{r.xref.ctname, {}});
            ct = &cts->back();
        }
        ct->records.push_back(r);
    }
    tge_free_work_file(f);
    return rc == -2;
}

// Checks or rewrites one cell.  Appends a line to done; false after a log
// line.
bool edit_cell(const Options& o, const TgeHeader& h, TableDesc* t, const TgeRecord& r, Log* log,
               std::string* done) {
    const XrefRecord& x = r.xref;
    FieldDesc* f = cdb_find_field(t, x.column);
    if (f == nullptr || cdb_goto(t, x.recid) != 0 || cdb_read_field(t, f) != 0 ||
        f->value == nullptr) {
        log->write_key("tgetask_cell", x.recid, x.column, x.ctname, x.name);
        return false;
    }
    char name[TAGDB_NAME_SIZE] = "";
    char dims[TAGDB_DIMS_SIZE] = "";
    char renamed[TAGDB_NAME_SIZE + TAGDB_DIMS_SIZE] = "";
    tagdb_split_tag_name(f->value, name, dims);
    bool holds_old = std::strcmp(name, x.name) == 0 && std::strcmp(dims, x.dimen) == 0;
    bool can_rename = tge_rename_reference(&h.new_tag, x.name, x.dimen, r.member & 1, renamed,
                                           (size_t)f->width + 1) == 0;
    // In the update pass a cell that already holds the new text (the engine
    // rewrites CTs it edits itself first) counts as done.
    if (!holds_old && !(o.update && can_rename && std::strcmp(f->value, renamed) == 0)) {
        log->write_key("tgetask_cell", x.recid, x.column, x.ctname, x.name);
        return false;
    }
    if (!o.update) {
        *done += std::string("check ") + x.ctname + " " + x.recid + " " + x.column + " " +
                 f->value + "\n";
        return true;
    }
    if (!can_rename) {
        log->write_key("tgetask_write", x.recid, x.column, x.ctname);
        return false;
    }
    std::string old_text = f->value;
    std::memcpy(f->value, renamed, std::strlen(renamed) + 1);
    if (cdb_write_field(t, f) != 0) {
        log->write_key("tgetask_write", x.recid, x.column, x.ctname);
        return false;
    }
    *done += std::string("update ") + x.ctname + " " + x.recid + " " + x.column + " " + old_text +
             " " + renamed + "\n";
    return true;
}

// Checks or rewrites the cells of one CT inside one write bracket (cancelled
// when any cell fails).
bool edit_ct(const Options& o, const TgeHeader& h, AcCatalogue* cat, const CtWork& ct, Log* log,
             std::string* done) {
    TableDesc* t = acm_find_table(cat, ct.name.c_str());
    if (t == nullptr) {
        log->write_key("tgetask_noct", ct.name.c_str());
        return false;
    }
    if (cdb_open(t, o.app.c_str(), 0) != 0) {
        log->write_key("tgetask_table", ct.name.c_str());
        return false;
    }
    if (cdb_begin_write(t) != 0) {
        log->write_key("tgetask_table", ct.name.c_str());
        cdb_close(t);
        return false;
    }
    bool ok = true;
    for (const TgeRecord& r : ct.records)
        if (!edit_cell(o, h, t, r, log, done))
            ok = false;
    if (!ok) {
        cdb_cancel_write(t);
    } else if (cdb_end_write(t) != 0) {
        log->write_key("tgetask_table", ct.name.c_str());
        ok = false;
    }
    cdb_close(t);
    return ok;
}

int run(int argc, char** argv) {
    Options o;
    if (!parse_options(argc, argv, &o)) {
        // The message catalogue is found below the root the options name;
        // without it the usage text is the built-in one.
        const char* usage = tge_msg("tgetask_usage");
        if (std::strcmp(usage, "tgetask_usage") == 0)
            usage = "Usage: tgetask -p<root> -a<application> -i<file>.tei -w<file>.tew "
                    "-o<log>.teo [-u]";
        std::fprintf(stderr, "%s\n", usage);
        return 2;
    }
    msg_set_root(o.root.c_str());
    trace(o, argc, argv);
    TgeHeader header;
    std::vector<CtWork> cts;
    if (!read_work_file(in_app(o, o.input), &header, &cts))
        return 2;
    Log log(in_app(o, o.log));
    AcCatalogue* cat = acm_new_catalogue(o.root.c_str());
    if (cat == nullptr || acm_read_map(cat) != 0) {
        log.write_key("tgetask_noct", "ac/ac2ct.map");
        acm_free_catalogue(cat);
        return 1;
    }
    bool ok = true;
    std::string done;
    for (const CtWork& ct : cts)
        if (!edit_ct(o, header, cat, ct, &log, &done))
            ok = false;
    acm_free_catalogue(cat);
    if (FILE* w = std::fopen(in_app(o, o.work).c_str(), "ab")) {
        std::fputs(done.c_str(), w);
        std::fclose(w);
    }
    return ok ? 0 : 1;
}

} // namespace

const char* const task_host_name = "tgetask";

int host_main(int argc, char** argv, char** envp) {
    (void)envp;
    return run(argc, argv);
}

int main(int argc, char** argv, char** envp) {
    return os_entry_main(argc, argv, envp);
}
