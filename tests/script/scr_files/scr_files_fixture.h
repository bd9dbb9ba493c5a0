// Fixture of the companion-file and cross-reference tests: catalogues and tag
// descriptors of the source tree, the editor's program kind, the engine and
// the script layer's hooks, a temporary application directory, and the
// animation task (graph.ac of the source tree) with rows written at once.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "anim/animtag.h"
#include "base/host.h"
#include "base/msg.h"
#include "base/uexception.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/ac_parse.h"
#include "cfgdb/tagdb.h"
#include "graphics/drwname.h"
#include "graphics/gupcall.h"
#include "script/scr_engine.h"
#include "script/scr_init.h"
#include "script/scr_xref.h"
#include "tests/script/scr_app.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

#define SCR_FILES_ROOT QV_SOURCE_DIR "/data"

// The decompressed content of a stream file ("" when it cannot be read).
inline std::string scr_unpacked(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (f == nullptr)
        return "";
    std::string out;
    char buf[4096];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    gzclose(f);
    return out;
}

inline bool scr_exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

class ScrFilesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("QVROOT", SCR_FILES_ROOT, 1);
        msg_set_root(SCR_FILES_ROOT);
        msg_load_catalog("master");
        msg_load_catalog("cbase45");
        msg_load_catalog("tagdb");
        uMsgInit();
        ASSERT_EQ(tagdb_load_descs(SCR_FILES_ROOT), 0);
        ASSERT_EQ(anim_load_task(SCR_FILES_ROOT), 0);
        task_ = anim_task;
    }
    static void TearDownTestSuite() { anim_unload_task(); }

    void SetUp() override {
        testhost_reset();
        testhost_set_default("host_program_kind", PK_EDITOR);
        scr_engine_reset();
        scr_set_program_hooks(nullptr);
        uException::log_raises(0);
        gup_reset();
        ASSERT_EQ(scr_install_hooks(), 0);
        ASSERT_EQ(scr_start_engine(dir_.path().c_str()), 0);
        anim_task = task_;
        anim_xref_queueing = 0;
        animtag_free_xref_changes();
    }

    void TearDown() override {
        app_.close();
        tagdb_close();
        animtag_free_xref_changes();
        anim_task = task_;
        anim_xref_queueing = 1;
        drw_set_temp_names(0);
        gup_reset();
        scr_engine_reset();
        scr_set_program_hooks(nullptr);
    }

    // Builds the whole application; fails the test on a failure.
    void make_app() {
        std::string err = app_.make(dir_.path());
        ASSERT_EQ(err, "");
    }

    std::string drw(const char* name) const { return dir_.path() + "/shared/drw/" + name; }

    // The texts of the script error boxes shown since the last reset.
    static std::vector<std::string> error_boxes() {
        std::vector<std::string> out;
        for (const TestHostCall& c : testhost_calls_of("host_message_box"))
            if (c.args.size() >= 2 && c.args[1] == uMsgText("gro_tserror"))
                out.push_back(c.args[0]);
        return out;
    }

    static TaskDesc* task_; // the animation task loaded for the suite
    TestTempDir dir_{"scrfiles"};
    ScrApp app_;
};

inline TaskDesc* ScrFilesTest::task_ = nullptr;
