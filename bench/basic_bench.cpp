// Compile speed of the BASIC engine: a generated script of 5,000 lines is
// read from a file and compiled, beside the time to merely read and tokenize
// the same text (the floor), in one run.  Prints lines per second for both.
// Then the script pipeline of a drawing (bench/basic_pipeline.h).
#include "bench/basic_pipeline.h"
#include "outside/kvbasic/kvb.h"
#include "outside/kvbasic/kvb_int.h"
#include "outside/kvbasic/kvb_model.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string make_script(int lines) {
    std::string s = "Option Explicit\nPublic TAG1 as RTDBObject\nDim total As Long\n";
    int n = 3, proc = 0;
    while (n < lines - 12) {
        s += "Sub Proc" + std::to_string(proc++) + "(ByVal a As Integer, b As Long)\n";
        s += "    Dim i As Integer, msg$\n";
        s += "    For i = 1 To a Step 2\n";
        s += "        If i Mod 3 = 0 Then total = total + i * b Else total = total - 1\n";
        s += "        msg = \"value \" & CStr(total) & \" at \" & Format(Now, \"hh:nn\")\n";
        s += "    Next i\n";
        s += "    Select Case total\n        Case Is > 100: TAG1 = 1\n        Case Else\n";
        s += "            TAG1 = TAG1 + 1 ' count\n    End Select\nEnd Sub\n";
        n += 12;
    }
    while (n++ < lines)
        s += "' filler\n";
    return s;
}

std::string read_file(const char* path) {
    std::string out;
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return out;
    char buf[65536];
    size_t k;
    while ((k = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, k);
    std::fclose(f);
    return out;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main() {
    const int lines = 5000, rounds = 20;
    std::string script = make_script(lines);
    char path[] = "/tmp/basic_bench_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || write(fd, script.data(), script.size()) != (ssize_t)script.size()) {
        std::fprintf(stderr, "basic_bench: cannot write %s\n", path);
        return 1;
    }
    close(fd);
    int32_t err;
    kvb_engine* e = kvb_create_engine(3, 0, &err, 0, 10000);
    kvb_model_register(e);

    // one untimed round of each first, so that neither pays the warm-up
    {
        std::string text = read_file(path);
        kvbi_tokenize(text.data(), text.size());
        kvb_compile_params p{};
        p.mode = 1;
        p.text = text.c_str();
        p.engine = e;
        kvb_compile(&p);
        kvb_free(p.code);
    }
    long tokens = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; r++) {
        std::string text = read_file(path);
        tokens = kvbi_tokenize(text.data(), text.size());
    }
    double floor_s = seconds_since(t0) / rounds;

    int result = -1;
    t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; r++) {
        std::string text = read_file(path);
        kvb_compile_params p{};
        p.mode = 1;
        p.text = text.c_str();
        p.engine = e;
        result = kvb_compile(&p);
        kvb_free(p.code);
    }
    double compile_s = seconds_since(t0) / rounds;
    unlink(path);
    kvb_destroy_engine(e);
    if (result != KVB_OK || tokens <= 0) {
        std::fprintf(stderr, "basic_bench: the script did not compile (%d)\n", result);
        return 1;
    }
    std::printf("script: %d lines, %zu bytes, %ld tokens\n", lines, script.size(), tokens);
    std::printf("read+tokenize (floor): %8.3f ms  %10.0f lines/s\n", floor_s * 1e3,
                lines / floor_s);
    std::printf("read+compile:          %8.3f ms  %10.0f lines/s\n", compile_s * 1e3,
                lines / compile_s);
    std::printf("compile / floor ratio: %.2f\n", compile_s / floor_s);
    return basic_pipeline::run();
}
