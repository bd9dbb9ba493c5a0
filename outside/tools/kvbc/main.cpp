// kvbc: compiles a BASIC script file with the display programs' object model
// and prints "OK", or "line:col code text" for the first error.
//
//   kvbc [--bare] FILE.bas
//
// --bare compiles without the object model.  Exit status: 0 compiled, 1 the
// script has an error (or declares no procedure), 2 usage or file failure.
#include "outside/kvbasic/kvb.h"
#include "outside/kvbasic/kvb_model.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Reads a whole script into memory, hands it to one engine instance and turns the compile result
// into a line on stdout and an exit status. The engine delivers error details through
// on_compile_error rather than through the result of kvb_compile, so they reach main by way of
// g_last. The callback and, unless --bare is given, the object model are therefore set up on the
// engine before the compile.
struct LastError {
    int code = 0;
    int line = 0;
    int col = 0;
    std::string text;
};
LastError g_last;

// Copies the text into g_last, since main prints it only after kvb_compile has returned; a null
// text becomes an empty string.
void on_compile_error(kvb_engine*, const char* text, int32_t code, int32_t line, int32_t col) {
    g_last.code = code;
    g_last.line = line;
    g_last.col = col;
    g_last.text = text ? text : "";
}

bool read_file(const char* path, std::string* out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "kvbc: cannot open %s: %s\n", path, std::strerror(errno));
        return false;
    }
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out->append(buf, n);
    // fread returns 0 at end of file and on an error alike; ferror tells them apart and has to be
    // asked before fclose.
    bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) {
        std::fprintf(stderr, "kvbc: cannot read %s\n", path);
        return false;
    }
    // main passes the text on as a plain char pointer without a length, so a NUL inside it could
    // hide the rest of the script.
    if (out->find('\0') != std::string::npos) {
        std::fprintf(stderr, "kvbc: %s: not a text file (NUL byte)\n", path);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    bool bare = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--bare") == 0)
            bare = true;
        else if (!path)
            path = argv[i];
        else
            path = nullptr, i = argc;
    }
    // A second file name also ends here: the loop clears path and stops.
    if (!path) {
        std::fprintf(stderr, "usage: kvbc [--bare] FILE.bas\n");
        return 2;
    }
    std::string text;
    if (!read_file(path, &text))
        return 2;
    int32_t err = 0;
    kvb_engine* e = kvb_create_engine(3, 0, &err, 0, 10000);
    if (!e || err) {
        std::fprintf(stderr, "kvbc: cannot create the engine instance\n");
        return 2;
    }
    kvb_control(e, 7, 0, (void*)&on_compile_error);
    if (!bare && kvb_model_register(e) != 0) {
        std::fprintf(stderr, "kvbc: cannot register the object model\n");
        kvb_destroy_engine(e);
        return 2;
    }
    kvb_compile_params p{};
    p.mode = 1;
    p.flags = 0x1000;
    p.text = text.c_str();
    p.engine = e;
    // Only the low 16 bits take part in the comparisons below.
    int r = kvb_compile(&p) & 0xFFFF;
    int status = 0;
    if (r == KVB_OK) {
        std::printf("OK\n");
    } else if (r == KVB_NO_PROGRAM) {
        std::printf("0:0 18 no program: the script declares no procedure\n");
        status = 1;
    } else {
        std::printf("%d:%d %d %s\n", g_last.line, g_last.col, g_last.code, g_last.text.c_str());
        status = 1;
    }
    // p{} zeroes code beforehand, and it is released on every compile outcome, while the engine
    // still exists.
    kvb_free(p.code);
    kvb_destroy_engine(e);
    return status;
}
