// basic_bench: compile speed of the BASIC engine against its tokenize floor.
//
// A generated script of N lines (procedures of loops, conditions, string
// building and Select Case over a declared object variable) is stored in a
// file.  Sizes: --lines N (repeatable); default 10,000, 100,000 and
// 1,000,000 lines (about 32 bytes a line).
//
// Ours: the file read into memory and compiled (kvb_compile on an instance
// with the object model registered), the code blob freed.
//
// Floor: the same file read into memory and cut into tokens (names with
// their type suffix, numbers, quoted strings, operators, line ends;
// comments skipped) by a scanner of this bench that allocates nothing per
// token and only counts them, and nothing of what comes after (token
// records, parsing, symbol tables, name checks, the code blob).  Any
// compiler of the dialect pays at least this.  Ours and the floor run
// interleaved, repetition by repetition.
//
// Checks: every compile gives KVB_OK and a code blob; every scan gives the
// token count of the first.
//
// Then the script pipeline of a drawing of 1,000 scripted objects against
// the tokenize of the same engine texts (bench/basic_pipeline.h).
#include "outside/kvbasic/kvb.h"
#include "outside/kvbasic/kvb_int.h"
#include "outside/kvbasic/kvb_model.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "bench/bench_harness.h"
#include "bench/basic_pipeline.h"

namespace {

std::string make_script(long lines) {
    std::string s = "Option Explicit\nPublic TAG1 as RTDBObject\nDim total As Long\n";
    long n = 3, proc = 0;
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
        bench_fail("cannot read %s", path);
    char buf[65536];
    size_t k;
    while ((k = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, k);
    std::fclose(f);
    return out;
}

// The floor's scanner: the number of tokens of text.
long count_tokens(const std::string& text) {
    const char* p = text.data();
    const char* end = p + text.size();
    long n = 0;
    auto word = [](unsigned char c) { return std::isalnum(c) || c == '_'; };
    while (p < end) {
        unsigned char c = (unsigned char)*p;
        if (c == '\n') {
            p++;
            n++;
        } else if (c <= ' ') {
            p++;
        } else if (c == '\'') {
            while (p < end && *p != '\n')
                p++;
        } else if (c == '"') {
            for (p++; p < end && *p != '"' && *p != '\n'; p++) {
            }
            p++;
            n++;
        } else if (word(c)) {
            while (p < end && word((unsigned char)*p))
                p++;
            if (p < end && std::strchr("$%&!#", *p) && *p != 0)
                p++;
            n++;
        } else {
            p += (p + 1 < end && (c == '<' || c == '>') && (p[1] == '=' || p[1] == '>')) ? 2 : 1;
            n++;
        }
    }
    return n;
}

void run_size(long lines, const BenchArgs& args, kvb_engine* e) {
    std::string script = make_script(lines);
    char path[] = "/tmp/basic_bench_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || write(fd, script.data(), script.size()) != (ssize_t)script.size())
        bench_fail("cannot write %s", path);
    close(fd);

    long first_tokens = count_tokens(script);
    if (first_tokens <= 0)
        bench_fail("the script of %ld lines has no tokens", lines);
    std::printf("script: %ld lines, %zu bytes, %ld tokens\n", lines, script.size(), first_tokens);

    long tokens = 0;
    int result = -1;
    void* code = nullptr;
    BenchStats floor, compile;
    bench_pair(args.reps,
               {[] {},
                [&] {
                    std::string text = read_file(path);
                    kvb_compile_params p{};
                    p.mode = 1;
                    p.text = text.c_str();
                    p.engine = e;
                    result = kvb_compile(&p);
                    code = p.code;
                },
                [&] {
                    if ((result & 0xFFFF) != KVB_OK || code == nullptr)
                        bench_fail("the script of %ld lines did not compile (%d)", lines, result);
                },
                [&] {
                    kvb_free(code);
                    code = nullptr;
                }},
               {[] {},
                [&] {
                    std::string text = read_file(path);
                    tokens = count_tokens(text);
                },
                [&] {
                    if (tokens != first_tokens)
                        bench_fail("the scan gave %ld tokens, not %ld", tokens, first_tokens);
                }},
               &compile, &floor);
    unlink(path);
    bench_report("compile", lines, "lines", "scan", compile, floor, 2.0);
}

} // namespace

int main(int argc, char** argv) {
    BenchArgs args = bench_args(argc, argv, "--lines", {10000, 100000, 1000000});
    int32_t err;
    kvb_engine* e = kvb_create_engine(3, 0, &err, 0, 10000);
    if (e == nullptr)
        bench_fail("no engine (%d)", err);
    kvb_model_register(e);
    for (long n : args.sizes)
        run_size(n, args, e);
    kvb_destroy_engine(e);
    basic_pipeline::run(args.reps);
    return bench_exit();
}
