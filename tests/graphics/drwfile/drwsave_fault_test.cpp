// Tests of a drawing save under failing writes, syncs and renames (fault
// injection): the save of a drawing whose object writes a companion stream
// reports every failure, of the drawing file or of the companion closed
// with it, and leaves each file with its old bytes or its new ones
// complete, never anything in between and no temporary file.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/uexception.h"
#include "base/ustream.h"
#include "graphics/drwfile.h"
#include "graphics/drwname.h"
#include "graphics/gobj_class.h"
#include "tests/graphics/drwfile/drw_fixtures.h"
#include "tests/support/fault.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

namespace {

ClassProc g_line_proc;      // the LINE class's own procedure
std::string g_companion;    // the companion stream the object writes

// A LINE that writes a record to its companion stream while it is written,
// as a scripted object does.
int companion_writer(DrawingRecord* d, ObjRecord* o, int16_t msg, void* arg) {
    if (msg == GOM_WRITE) {
        try {
            drw_streams[0].open(0x4C, g_companion.c_str(), 0);
            drw_streams[0].write_string("companion of the line");
        } catch (...) {
            uException::reset();
            return 0;
        }
    }
    return g_line_proc(d, o, msg, arg);
}

TEST(DrwSaveFault, EveryFailureIsReportedAndLeavesOldOrCompleteFiles) {
    testhost_reset();
    TestTempDir dir("drwsave");
    const std::string path = dir.file("pic.g");
    g_companion = dir.file("pic.gs");
    DrawingRecord* d = drw_new(nullptr);
    ObjRecord* a = drwfix_make(d, "LINE", 1);
    ObjRecord* b = drwfix_make(d, "LINE", 2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    g_line_proc = b->proc;
    b->proc = companion_writer;
    gobj_append(&d->objects, a);
    gobj_append(&d->objects, b);

    // The old files, then the new ones of a clean save.
    DrwBytes old = drwfix_header(3, 8, 1);
    drwfix_line(old, "#1", 8);
    ASSERT_TRUE(drwfix_write(path, old));
    ASSERT_TRUE(test_write_file(g_companion, "old companion"));
    const std::string old_drawing = test_read_file(path), old_companion = "old companion";
    ASSERT_EQ(drw_save(d, path.c_str()), 0);
    const std::string new_drawing = test_read_file(path), new_companion = test_read_file(g_companion);
    ASSERT_NE(new_companion, old_companion);

    auto fresh = [&] {
        ASSERT_TRUE(test_write_file(path, old_drawing));
        ASSERT_TRUE(test_write_file(g_companion, old_companion));
    };
    long points = test_each_fault(
        OSL_FAULT_ALL, fresh, [&] { return drw_save(d, path.c_str()) == 0; },
        [&](long n, bool ok) {
            std::string dr = test_read_file(path), co = test_read_file(g_companion);
            if (ok) {
                EXPECT_TRUE(dr == new_drawing && co == new_companion) << n;
                return;
            }
            EXPECT_TRUE(dr == old_drawing || dr == new_drawing) << "failure " << n;
            EXPECT_TRUE(co == old_companion || co == new_companion) << "failure " << n;
            // The drawing is replaced only after its companion was.
            EXPECT_FALSE(dr == new_drawing && co == old_companion) << "failure " << n;
            EXPECT_EQ(test_list_dir(dir.path()), (std::vector<std::string>{"pic.g", "pic.gs"}))
                << "failure " << n;
        });
    // Each file: gzip writes, the gzip close, file sync, rename, directory sync.
    EXPECT_GE(points, 10);
    drw_free(d);
}

TEST(DrwSaveFault, CopiesAndScriptCommitsKeepTheTargetOrReplaceItWhole) {
    testhost_reset();
    TestTempDir dir("drwcopy");
    const std::string from = dir.file("a.g"), to = dir.file("a.go"), temp = dir.file("a.tmp");
    struct Case {
        const char* what;
        std::function<bool()> run;
        std::vector<std::string> files; // the directory afterwards, on success
    } cases[] = {
        {"copy over an existing copy", [&] { return drw_copy_file(from.c_str(), to.c_str(), 0) == 0; },
         {"a.g", "a.go", "a.tmp"}},
        {"script commit", [&] { return drw_commit_script_file(nullptr, temp.c_str(), to.c_str()) == 0; },
         {"a.g", "a.go"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto fresh = [&] {
            ASSERT_TRUE(test_write_file(from, "the drawing"));
            ASSERT_TRUE(test_write_file(to, "the old copy"));
            ASSERT_TRUE(test_write_file(temp, "the new file"));
        };
        fresh();
        ASSERT_TRUE(c.run());
        const std::string new_bytes = test_read_file(to);
        long points = test_each_fault(OSL_FAULT_ALL, fresh, c.run, [&](long n, bool ok) {
            std::string now = test_read_file(to);
            if (ok)
                EXPECT_EQ(now, new_bytes) << n;
            else
                EXPECT_TRUE(now == "the old copy" || now == new_bytes) << "failure " << n;
            std::vector<std::string> files = test_list_dir(dir.path());
            EXPECT_TRUE(files == c.files || files == (std::vector<std::string>{"a.g", "a.go", "a.tmp"}))
                << "a temporary file stays, " << n;
        });
        EXPECT_GE(points, 3); // (a write,) file sync, rename, directory sync
    }
}

} // namespace
