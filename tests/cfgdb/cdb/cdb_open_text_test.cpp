// The error texts of files that cannot be opened or written name the file
// and the cause: a table whose data or index file is empty, missing or not
// a table file; a kit write that fails (the cause is the failure's own
// errno, never "Success"); the AC dump tool given a missing file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "base/msg.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/ac_parse.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/cdb_key.h"
#include "platform/dbf/dbf.h"
#include "tests/support/fault.h"
#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

namespace {

class CdbOpenText : public ::testing::Test {
protected:
    void SetUp() override {
        msg_set_root(QV_SOURCE_DIR "/data");
        testhost_reset();
        ASSERT_EQ(ac_load_file(QV_FIXTURE_DIR "/cdb", "cdbtest.ac", &task_), 0);
        items_ = ac_find_table(&task_, "items");
        ASSERT_NE(items_, nullptr);
        // A sound table to spoil.
        ASSERT_EQ(cdb_open(items_, tmp_.path().c_str(), 1), 0) << items_->ecm;
        ASSERT_EQ(cdb_close(items_), 0);
        cdb_ = test_read_file(tmp_.file("items.cdb"));
        mdx_ = test_read_file(tmp_.file("items.mdx"));
    }
    void TearDown() override {
        while (items_ && items_->open)
            cdb_close(items_);
        ac_free_task(&task_);
    }
    // The text a failed open shows, "(opened)" when it opened.
    std::string open_text() {
        if (cdb_open(items_, tmp_.path().c_str(), 0) == 0) {
            cdb_close(items_);
            return "(opened)";
        }
        return std::string("EcmCode ") + std::to_string(items_->ecm) + ": " +
               cdb_error_text(items_);
    }

    TestTempDir tmp_{"cdbopentext"};
    TaskDesc task_{};
    TableDesc* items_ = nullptr;
    std::string cdb_, mdx_;
};

TEST_F(CdbOpenText, EveryTextNamesTheFileAndTheCause) {
    const std::string cdb = tmp_.file("items.cdb"), mdx = tmp_.file("items.mdx");
    struct Case {
        const char* what;
        std::function<std::string()> text;  // produces the error text
        std::vector<std::string> must_hold; // parts it must contain
    } cases[] = {
        {"empty data file",
         [&] {
             test_write_file(cdb, "");
             return open_text();
         },
         {"EcmCode 23: ", "The data file could not be opened.", cdb + ": the file is empty"}},
        {"data file cut in its header",
         [&] {
             test_write_file(cdb, cdb_.substr(0, 40));
             return open_text();
         },
         {"EcmCode 23: ", cdb + ": its header is cut short"}},
        {"data file that is no table",
         [&] {
             test_write_file(cdb, std::string(600, '\0'));
             return open_text();
         },
         {"EcmCode 23: ", cdb + ": not a data file"}},
        {"missing index file",
         [&] {
             unlink(mdx.c_str());
             return open_text();
         },
         {"EcmCode 24: ", "The index file could not be opened.",
          mdx + ": No such file or directory"}},
        {"empty index file",
         [&] {
             test_write_file(mdx, "");
             return open_text();
         },
         {"EcmCode 24: ", mdx + ": "}},
        {"index write that fails",
         [&] {
             // Every write of a bracket that changes keys, each failing once:
             // the first error line of each names a file of the table and
             // the failure's errno.
             std::string lines;
             test_each_fault(
                 OSL_FAULT_WRITE, [] {},
                 [&] {
                     if (cdb_open(items_, tmp_.path().c_str(), 0) != 0)
                         return false;
                     bool ok = cdb_begin_write(items_) == 0;
                     cdb_set_domain_value(items_, "SHARED");
                     cdb_set_key_value(items_, "ITEMKEY", "K");
                     items_->seq->current = 1;
                     cdb_set_field_text(items_, "ITEMKEY", "K");
                     ok = ok && cdb_append(items_) == 0;
                     ok = ok ? cdb_end_write(items_) == 0 : (cdb_cancel_write(items_), false);
                     cdb_close(items_);
                     return ok;
                 },
                 [&](long, bool ok) {
                     if (!ok)
                         lines += std::string(cdb_kit_last_line()) + "\n";
                 });
             return lines;
         },
         {"items.cdb", "Input/output error"}},
        {"AC file that is missing",
         [&] {
             TestRunOptions opt;
             opt.stderr_to_out = true;
             TestRunResult r =
                 test_run_program({test_build_path("tools/acdump"), tmp_.file("none.ac")}, opt);
             return "exit " + std::to_string(r.exit_code) + ": " + r.out;
         },
         {"exit 1: ", tmp_.file("none.ac") + ": No such file or directory"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_write_file(cdb, cdb_);
        test_write_file(mdx, mdx_);
        std::string text = c.text();
        for (const std::string& part : c.must_hold)
            EXPECT_NE(text.find(part), std::string::npos) << "'" << part << "' not in: " << text;
        EXPECT_EQ(text.find("Success"), std::string::npos) << text;
    }
}

} // namespace
