// The script pipeline of a drawing, for basic_bench: a generated drawing of
// 1,000 scripted objects (about 30 lines, 3 tags and 1 object path each)
// goes through what the editor does to save it: template resolution, path
// resolution, tag and object detection, prologue generation and the engine's
// compile for every script, then drw_save with its companions.  Beside it,
// in the same run, the plain tokenize (kvbi_tokenize) of the same engine
// texts (the prologued texts the engine compiled), the two interleaved
// repetition by repetition.  Prints objects per
// second for both, then the harness's times and the ratio (bench_report).
// Tag lookups answer from a fixed set of three tags (no tag database is
// read).
//
// Checks: every script compiles and every save succeeds; every tokenize
// gives the token count of the first.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/host.h"
#include "bench/bench_harness.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/drwname.h"
#include "graphics/gobj.h"
#include "outside/kvbasic/kvb_int.h"
#include "script/scr_engine.h"
#include "script/scr_init.h"
#include "script/scr_object.h"
#include "script/scr_prologue.h"
#include "script/scr_scan.h"

namespace basic_pipeline {

constexpr int k_objects = 1000;

int lookup_tag(const char* name, ScrTagInfo* out) {
    std::memset(out, 0, sizeof *out);
    out->found = std::strcmp(name, "Level") == 0 || std::strcmp(name, "Flow") == 0 ||
                 std::strcmp(name, "Alarm") == 0;
    return 0;
}

// The script of object n (identifier #n): about 30 lines, 3 tags, 1 path.
std::string script_of(int n) {
    std::string p = "pipe_g" + std::to_string(n) + "_";
    std::string s = "Sub " + p + "Click(Button As Integer, X As Long, Y As Long)\n";
    s += "    Dim a As Integer, b As Integer, c As Integer, i As Integer\n";
    s += "    a = Level\n    b = Flow\n    c = Alarm\n";
    s += "    \\O1.left = a + b\n";
    for (int k = 0; k < 5; k++) {
        s += "    For i = 1 To 10\n";
        s += "        If i Mod 2 = 0 Then a = a + i Else b = b - 1\n";
        s += "        c = c + a * " + std::to_string(k + 1) + "\n";
        s += "    Next i\n";
    }
    s += "End Sub\n";
    s += "Sub " + p + "MouseUp(Button As Integer, X As Long, Y As Long)\n";
    s += "    Dim d As Integer\n    d = Level + 1\nEnd Sub\n";
    return s;
}

// One drawing: ROOT and k_objects scripted boxes O1.. (identifiers #1..).
struct Drawing {
    DrawingRecord* d = nullptr;
    std::vector<ObjRecord*> boxes;
    std::vector<ObjRecord*> tsos;
    Drawing(const std::string& path) {
        drw_set_current("BENCH", path.c_str());
        d = drw_new(nullptr);
        d->stamp = 7;
        ObjRecord* root = gobj_create(d, "ROOT");
        gobj_append(&d->objects, root);
        for (int n = 1; n <= k_objects; n++) {
            ObjRecord* b = gobj_create(d, "BOX");
            std::snprintf(b->name, sizeof b->name, "O%d", n);
            std::snprintf(b->id, sizeof b->id, "#%d", n);
            b->rect = ObjRect{n, n, n + 50, n + 20};
            gobj_append(&d->objects, b);
            ObjRecord* t = gobj_create_attached(d, b, GT_TSO);
            gobj_append(&b->first_attached, t);
            b->attached_count++;
            const char* names[] = {"Click", "MouseUp", nullptr};
            scr_get_script_object(t)->set_script(d, b, script_of(n).c_str(), names, nullptr);
            boxes.push_back(b);
            tsos.push_back(t);
        }
        d->object_count = k_objects + 1;
    }
    ~Drawing() { drw_free(d); }
    // Compiles every script; false at the first failure.
    bool compile() {
        for (size_t i = 0; i < tsos.size(); i++) {
            ScriptObject* s = scr_get_script_object(tsos[i]);
            if (s->compile(boxes[i], 0) != 0) {
                std::fprintf(stderr, "basic_bench: %s: %s (line %d)\n", boxes[i]->id,
                             s->error.text.c_str(), s->error.line);
                return false;
            }
        }
        return true;
    }
    // The engine text of every script as its last compile built it.
    std::vector<std::string> engine_texts() {
        std::vector<std::string> out;
        for (size_t i = 0; i < tsos.size(); i++) {
            ScriptObject* s = scr_get_script_object(tsos[i]);
            uString prefix, text;
            s->entry_prefix(prefix);
            int lines = 0;
            scr_generate_prologue(s->source, 0, s->tags, s->objects, prefix.c_str(),
                                  s->source.resolved, text, &lines, boxes[i]);
            out.emplace_back(text.c_str(), static_cast<size_t>(text.length()));
        }
        return out;
    }
};

// Runs the comparison with reps repetitions; a failed step ends the
// program (bench_fail).
void run(int reps) {
    char dir[] = "/tmp/basic_pipeline_XXXXXX";
    if (mkdtemp(dir) == nullptr)
        bench_fail("no temporary directory");
    std::string app = dir;
    mkdir((app + "/bench").c_str(), 0755);
    mkdir((app + "/bench/drw").c_str(), 0755);
    std::string path = app + "/bench/drw/pipe.g";
    ScrProgramHooks hooks{};
    hooks.lookup_tag = lookup_tag;
    scr_set_program_hooks(&hooks);
    if (scr_install_hooks() != 0 || scr_start_engine(app.c_str()) != 0)
        bench_fail("the script layer cannot be started");
    {
        Drawing dr(path);
        if (!dr.compile())
            bench_fail("the pipeline's scripts do not compile");
        std::vector<std::string> texts = dr.engine_texts();
        long first_tokens = 0;
        for (const std::string& t : texts)
            first_tokens += kvbi_tokenize(t.data(), t.size());
        if (first_tokens <= 0)
            bench_fail("the engine texts do not tokenize");
        std::printf("pipeline: %d scripted objects, %ld tokens\n", k_objects, first_tokens);

        long tokens = 0;
        bool ok = false;
        BenchStats floor, pipe;
        bench_pair(reps,
                   {[] {}, [&] { ok = dr.compile() && drw_save(dr.d, path.c_str()) == 0; },
                    [&] {
                        struct stat st;
                        if (!ok || stat((app + "/bench/drw/pipe.gc").c_str(), &st) != 0)
                            bench_fail("the pipeline's compile or save failed");
                    }},
                   {[] {},
                    [&] {
                        tokens = 0;
                        for (const std::string& t : texts)
                            tokens += kvbi_tokenize(t.data(), t.size());
                    },
                    [&] {
                        if (tokens != first_tokens)
                            bench_fail("tokenize gave %ld tokens, not %ld", tokens, first_tokens);
                    }},
                   &pipe, &floor);
        std::printf("tokenize (floor): %10.0f objects/s\n", k_objects / floor.cpu_median);
        std::printf("pipeline:         %10.0f objects/s (resolve, detect, prologue, compile, "
                    "save)\n",
                    k_objects / pipe.cpu_median);
        bench_report("pipeline", k_objects, "objects", "tokenize", pipe, floor, 4.0);
    }
    for (const char* ext : {"g", "gs", "gc"})
        unlink((app + "/bench/drw/pipe." + ext).c_str());
    rmdir((app + "/bench/drw").c_str());
    rmdir((app + "/bench").c_str());
    rmdir(dir);
    scr_stop_engine();
}

} // namespace basic_pipeline
