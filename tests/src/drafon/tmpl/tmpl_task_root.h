// tmpl_task_root: the installation root the template tests run on: the
// shipped AC files with the SP record test tasks over them (ALMTEST with
// AL_DEF, AL_GROUP, ...; LOGTEST with LOG_DEF) and their key lists, made
// the process's QVROOT with QVPATH unset and the task titles loaded.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "anim/sp.h"
#include "cfgdb/ac_cat.h"
#include "cfgdb/sec_class.h"
#include "cfgdb/tagdb.h"
#include "tests/support/tempdir.h"

class TmplTaskRoot {
public:
    explicit TmplTaskRoot(const char* name) : dir(name) {}

    // Lays out the root and makes it QVROOT; every variable of unset (and
    // QVROOT, QVPATH) is saved first and unset.  Check the test's fatal
    // failures afterwards.
    void install(std::initializer_list<const char*> unset = {}) {
        namespace fs = std::filesystem;
        std::error_code ec;
        const auto opts = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
        fs::copy(QV_SOURCE_DIR "/data/ac", dir.file("ac"), opts, ec);
        ASSERT_FALSE(ec) << ec.message();
        fs::copy(QV_FIXTURE_DIR "/anim/ac", dir.file("ac"), opts, ec);
        ASSERT_FALSE(ec) << ec.message();
        fs::copy(QV_FIXTURE_DIR "/anim/key", dir.file("key"), opts, ec);
        ASSERT_FALSE(ec) << ec.message();
        save_and_unset("QVROOT");
        save_and_unset("QVPATH");
        for (const char* v : unset)
            save_and_unset(v);
        setenv("QVROOT", dir.path().c_str(), 1);
        // The security classes keep the catalogue the titles replace.
        sec_classes_free();
        ac_free_titles();
        ASSERT_EQ(ac_load_titles(dir.path().c_str(), 0), 0);
        ASSERT_NE(sp_find_ct_in_all("AL_DEF"), nullptr);
    }

    // Frees the records, closes the tasks' tables, drops the titles and
    // puts the saved variables back.
    void restore() {
        sp_free_all_records();
        close_tables();
        ac_free_titles();
        for (auto& [name, value] : saved)
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str() + 1, 1);
        saved.clear();
    }

    // Closes every open table of the titled tasks.
    static void close_tables() {
        for (int i = 0; i < ac_title_count(); ++i)
            for (TableDesc* c = ac_title_tasks()[i].tables; c; c = c->next)
                if (c->open)
                    tagdb_close_table(c);
    }

    const std::string& path() const { return dir.path(); }
    std::string file(const std::string& rel) const { return dir.file(rel); }

private:
    void save_and_unset(const char* v) {
        const char* was = std::getenv(v);
        saved.push_back({v, was ? std::string("=") + was : std::string()});
        unsetenv(v);
    }

    TestTempDir dir;
    std::vector<std::pair<std::string, std::string>> saved; // name, "=value" or "" for unset
};
