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

namespace {

int usage() {
    std::fprintf(stderr, "usage: scrtool vars FILE.bas [SUB]\n       scrtool upgrade FILE\n"
                         "       scrtool compile DRAWING OBJECT FILE\n");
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
    return usage();
}
