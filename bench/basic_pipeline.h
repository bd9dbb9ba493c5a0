// The script pipeline of a drawing, for basic_bench: a generated drawing of
// 1,000 scripted objects (about 30 lines, 3 tags and 1 object path each)
// goes through what the editor does to save it: template resolution, path
// resolution, tag and object detection, prologue generation and the engine's
// compile for every script, then drw_save with its companions.  Beside it,
// in the same run, the plain tokenize (kvbi_tokenize) of the same engine
// texts (the prologued texts the engine compiled).  Prints objects per
// second for both and the ratio.  Tag lookups answer from a fixed set of
// three tags (no tag database is read).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/host.h"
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

double since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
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

// Runs the comparison; 0, or 1 when a step failed.
int run() {
    char dir[] = "/tmp/basic_pipeline_XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        std::fprintf(stderr, "basic_bench: no temporary directory\n");
        return 1;
    }
    std::string app = dir;
    mkdir((app + "/bench").c_str(), 0755);
    mkdir((app + "/bench/drw").c_str(), 0755);
    std::string path = app + "/bench/drw/pipe.g";
    ScrProgramHooks hooks{};
    hooks.lookup_tag = lookup_tag;
    scr_set_program_hooks(&hooks);
    if (scr_install_hooks() != 0 || scr_start_engine(app.c_str()) != 0) {
        std::fprintf(stderr, "basic_bench: the script layer cannot be started\n");
        return 1;
    }
    int rc = 0;
    const int rounds = 3;
    double best_pipe = 1e30, best_tok = 1e30;
    long tokens = 0;
    {
        Drawing dr(path);
        if (!dr.compile() || drw_save(dr.d, path.c_str()) != 0) { // untimed warm-up round
            rc = 1;
        }
        std::vector<std::string> texts = dr.engine_texts();
        for (int r = 0; r < rounds && rc == 0; r++) {
            auto t0 = std::chrono::steady_clock::now();
            if (!dr.compile() || drw_save(dr.d, path.c_str()) != 0) {
                rc = 1;
                break;
            }
            double s = since(t0);
            best_pipe = s < best_pipe ? s : best_pipe;
            t0 = std::chrono::steady_clock::now();
            tokens = 0;
            for (const std::string& t : texts)
                tokens += kvbi_tokenize(t.data(), t.size());
            s = since(t0);
            best_tok = s < best_tok ? s : best_tok;
        }
        if (rc == 0 && tokens <= 0)
            rc = 1;
    }
    for (const char* ext : {"g", "gs", "gc"})
        unlink((app + "/bench/drw/pipe." + ext).c_str());
    rmdir((app + "/bench/drw").c_str());
    rmdir((app + "/bench").c_str());
    rmdir(dir);
    scr_stop_engine();
    if (rc != 0) {
        std::fprintf(stderr, "basic_bench: the pipeline failed\n");
        return 1;
    }
    std::printf("pipeline: %d scripted objects, %ld tokens\n", k_objects, tokens);
    std::printf("tokenize (floor):      %8.3f ms  %10.0f objects/s\n", best_tok * 1e3,
                k_objects / best_tok);
    std::printf("resolve+detect+prologue+compile+save: %8.3f ms  %10.0f objects/s\n",
                best_pipe * 1e3, k_objects / best_pipe);
    std::printf("pipeline / tokenize ratio: %.2f\n", best_pipe / best_tok);
    return 0;
}

} // namespace basic_pipeline
