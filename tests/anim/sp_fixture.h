// Fixture of the SP record tests.
//
// The animation fixture installation (tests/anim/anim_fixture.h) with the
// titled test tasks of tests/fixtures/anim/ac/titles loaded as the editor's
// start-up loads them (ac_load_titles): ALMTEST (alarmtest.ac; main CT
// AL_DEF, then AL_COND multi-record, AL_GROUP relate-keyed, AL_UNIT the
// table CT of AL_DEF's key UNIT, AL_SEV the value list of AL_DEF's
// SEVERITY, AL_INFO) and LOGTEST (logtest.ac; LOG_DEF with two dialogs).
// The tag database is open; besides the seed tags it holds GRID (3,4) and
// two long scalar tags of 27 and 28 characters (long_tag(n)).
#pragma once

#include <string>

#include "anim/sp.h"
#include "cfgdb/ac_cat.h"
#include "tests/anim/anim_fixture.h"

class SpTest : public AnimTest {
protected:
    void SetUp() override {
        AnimTest::SetUp();
        if (HasFatalFailure())
            return;
        unsetenv("QVPATH");
        ASSERT_EQ(anim_open_databases(), 0);
        ASSERT_EQ(add_tag("GRID", "ANALOG", "3,4", ""), 0);
        ASSERT_EQ(add_tag(long_tag(27).c_str(), "ANALOG", "", ""), 0);
        ASSERT_EQ(add_tag(long_tag(28).c_str(), "ANALOG", "", ""), 0);
        ASSERT_EQ(ac_load_titles(root_.path().c_str(), 2), 0);
        ASSERT_EQ(ac_title_count(), 2);
        testhost_reset();
    }

    void TearDown() override {
        sp_free_all_records();
        for (int i = 0; i < ac_title_count(); ++i)
            for (TableDesc* t = ac_title_tasks()[i].tables; t; t = t->next)
                if (t->open)
                    tagdb_close_table(t);
        ac_free_titles();
        AnimTest::TearDown();
    }

    static std::string long_tag(int n) {
        std::string s = "L";
        while ((int)s.size() < n)
            s += (char)('A' + s.size() % 26);
        return s;
    }

    static TaskDesc* alarms() { return &ac_title_tasks()[0]; }
    static TaskDesc* logging() { return &ac_title_tasks()[1]; }
    static TableDesc* ct(const char* name) { return sp_find_ct_in_all(name); }

    // The edit text of a value by column ("<none>" when missing).
    static std::string col(const SpRecord* r, const char* column) {
        SpValue* v = sp_find_value(r, nullptr, column);
        return v ? v->edit : "<none>";
    }
    static std::string committed(const SpRecord* r, const char* column) {
        SpValue* v = sp_find_value(r, nullptr, column);
        return v ? v->committed : "<none>";
    }
    static void put(SpRecord* r, const char* field_name, const char* text) {
        ASSERT_GE(sp_set_value(r, field_name, text), 0) << field_name;
    }
    // Number of records in an element's list.
    static int count(const TableDesc* t, int element) {
        int n = 0;
        for (SpRecord* r = sp_element_first(t, element); r; r = r->next)
            ++n;
        return n;
    }
};
