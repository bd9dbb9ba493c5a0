// Tests of the operating-system module: directory searches, status,
// directories and files, temporary files, time, processes and the text
// helpers.
#include "base/os.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/support/tempdir.h"

namespace fs = std::filesystem;

namespace {

// Frees its object when the scope ends, also when a failed ASSERT returns early from a test. Hand
// the raw pointer p to functions; a copied Owned would free the same object twice.
struct Owned {
    PathObject* p;
    explicit Owned(PathObject* o) : p(o) {}
    ~Owned() { path_free(p); }
    PathObject* operator->() const { return p; }
};

class OsFilesTest : public ::testing::Test {
protected:
    // The names mix upper and lower case and include one without a dot, which the sorting and
    // wildcard checks depend on. Each file holds five bytes, the size the status checks expect.
    void SetUp() override {
        fs::create_directories(root / "Sub");
        for (const char* f : {"b.TXT", "a.txt", "noext", "c.drw"})
            std::ofstream(root / f) << "12345";
    }
    std::string at(const char* rel) const { return (root / rel).string(); }
    // Must stay above root, because members are initialised in declaration order and root is taken
    // from tmp.path().
    TestTempDir tmp{"qv_os_"};
    fs::path root = tmp.path();
};

// Both search calls return 0 while they deliver an entry, so the loop ends at the first other
// value. The close at the end lets the same object be searched again with another pattern.
std::vector<std::string> find_all(PathObject* p) {
    std::vector<std::string> names;
    for (int rc = path_find_first(p); rc == 0; rc = path_find_next(p))
        names.push_back(p->name);
    path_find_close(p);
    return names;
}

TEST_F(OsFilesTest, FindIsSortedWithWindowsWildcards) {
    // The text ends in a slash, so the whole temporary path becomes the directory part and the
    // name stays empty. With no pattern set, the first search lists everything.
    Owned p(path_parse(nullptr, (at("") + "/").c_str()));
    using V = std::vector<std::string>;
    // The order is by character code: the dot entries first, then upper case "Sub", then the
    // lower-case names. "b.TXT" still sorts by its "b".
    EXPECT_EQ(find_all(p.p), (V{".", "..", "Sub", "a.txt", "b.TXT", "c.drw", "noext"}));
    path_set_name_pattern(p.p, "*.TXT");
    EXPECT_EQ(find_all(p.p), (V{"a.txt", "b.TXT"}));
    // One character, a dot, then anything, even nothing. ".." fits as a dot for "?", the literal
    // dot and an empty rest; "." has no second character and does not fit.
    path_set_name_pattern(p.p, "?.*");
    EXPECT_EQ(find_all(p.p), (V{"..", "a.txt", "b.TXT", "c.drw"}));
    // "noext" has no dot, yet it matches: a closing ".*" also accepts a name without an extension.
    path_set_name_pattern(p.p, "no*.*");
    EXPECT_EQ(find_all(p.p), (V{"noext"}));
    path_set_name_pattern(p.p, "*.bmp");
    EXPECT_EQ(path_find_first(p.p), -1);
    EXPECT_EQ(p->search, nullptr); // a failed search keeps no state
    EXPECT_STREQ(p->name, "");
    EXPECT_EQ(path_find_next(p.p), -1);
}

TEST_F(OsFilesTest, FindFillsEntryFields) {
    Owned p(path_parse(nullptr, at("c.drw").c_str()));
    // The search goes by name_pattern, so the pattern is written straight into the field; the name
    // "c.drw" from the parse is only overwritten by the match.
    strcpy(p->name_pattern, "c.*");
    ASSERT_EQ(path_find_first(p.p), 0);
    EXPECT_STREQ(p->name, "c.drw");
    EXPECT_EQ(p->kind, PATH_KIND_FILE);
    EXPECT_EQ(p->size, 5u);
    EXPECT_NE(p->datetime, 0u);
    EXPECT_EQ(path_find_next(p.p), -1);
    EXPECT_NE(p->search, nullptr); // stays open until closed
    path_find_close(p.p);
    EXPECT_EQ(p->search, nullptr);
    // Freeing an object with an open search closes it.
    ASSERT_EQ(path_find_first(p.p), 0);
}

TEST_F(OsFilesTest, StatAndAttributes) {
    Owned p(path_parse(nullptr, at("a.txt").c_str()));
    // path_stat tells the type by its result: 0 for a file, 1 for a directory, -1 when nothing is
    // found. path_exists uses other codes: 3 for a writable file, 1 for a read-only one, 0 for a
    // directory and -1 for a missing entry. A plain truth test on either would therefore mislead.
    EXPECT_EQ(path_stat(p.p), 0);
    EXPECT_EQ(p->size, 5u);
    EXPECT_EQ(path_exists(p.p), 3);
    chmod(at("a.txt").c_str(), 0444);
    EXPECT_EQ(path_exists(p.p), 1);
    // Parsing into the existing object reuses it, so the Owned above still has just one object to
    // free.
    path_parse(p.p, at("Sub").c_str());
    EXPECT_EQ(path_stat(p.p), 1);
    EXPECT_EQ(path_exists(p.p), 0);
    path_parse(p.p, at("SUB").c_str()); // another case still finds it
    EXPECT_EQ(path_stat(p.p), 1);
    path_parse(p.p, at("missing").c_str());
    EXPECT_EQ(path_stat(p.p), -1);
    EXPECT_EQ(p->kind, PATH_KIND_UNKNOWN);
    EXPECT_EQ(path_exists(p.p), -1);
    path_parse(p.p, "/");
    EXPECT_EQ(path_stat(p.p), 1);
    path_parse(p.p, ".");
    EXPECT_EQ(path_stat(p.p), 1);
}

TEST_F(OsFilesTest, DirectoriesAndFiles) {
    // Only the directory part, x/y/z, is made by path_mkdir, with its missing parents. The name
    // f.txt is left for path_create_file.
    Owned p(path_parse(nullptr, (at("x/y/z") + "/f.txt").c_str()));
    EXPECT_EQ(path_mkdir(p.p), 0);
    EXPECT_TRUE(fs::is_directory(root / "x/y/z"));
    EXPECT_EQ(path_mkdir(p.p), 0); // all levels exist
    EXPECT_EQ(path_create_file(p.p), 0);
    EXPECT_TRUE(fs::exists(root / "x/y/z/f.txt"));
    FILE* f = path_fopen(p.p, "w");
    ASSERT_NE(f, nullptr);
    fputs("hello", f);
    fclose(f);
    path_set_name(p.p, "F.TXT"); // opened by its spelling on disk
    f = path_fopen(p.p, "rb");
    ASSERT_NE(f, nullptr);
    char buf[8] = {};
    EXPECT_EQ(fread(buf, 1, 7, f), 5u);
    fclose(f);
    f = path_fopen(p.p, "w"); // replaces f.txt rather than adding F.TXT
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_FALSE(fs::exists(root / "x/y/z/F.TXT"));
    EXPECT_EQ(fs::file_size(root / "x/y/z/f.txt"), 0u);
    // The object still says F.TXT, so deleting also goes by the spelling found on disk. The second
    // call has nothing left to remove and returns -1.
    EXPECT_EQ(path_delete(p.p), 0);
    EXPECT_FALSE(fs::exists(root / "x/y/z/f.txt"));
    EXPECT_EQ(path_delete(p.p), -1);
    EXPECT_EQ(path_fopen(p.p, "r"), nullptr);

    // Without a closing slash, z is the name part. path_rmdir removes directory plus name, that is
    // z itself; x/y could not be removed while z is in it. The earlier delete has left z empty, as
    // removal requires.
    Owned d(path_parse(nullptr, at("x/y/z").c_str()));
    EXPECT_EQ(path_rmdir(d.p), 0);
    EXPECT_EQ(path_rmdir(d.p), -1);

    // The closing slash moves a.txt into the directory part, so path_mkdir has to treat it as a
    // level to create.
    Owned file(path_parse(nullptr, (at("a.txt") + "/").c_str()));
    EXPECT_EQ(path_mkdir(file.p), -1); // a file is in the way

    // Four levels of 120 characters make over 480, more than the 255 a directory part holds, while
    // each level alone is within the usual limit for one file name. The open has to fail with
    // null.
    std::string longname = at("") + "/" + std::string(120, 'n') + "/" + std::string(120, 'n') +
                           "/" + std::string(120, 'n') + "/" + std::string(120, 'n') + "/x";
    Owned lp(path_parse(nullptr, longname.c_str()));
    EXPECT_EQ(path_fopen(lp.p, "w"), nullptr);
}

TEST(OsTempTest, HasNoNameWhileOpen) {
    // The temporary directory holds no entry of the file at any time, so a
    // process killed at once leaves nothing there.
    TestTempDir tmp("ostemp");
    const char* was = getenv("TMPDIR");
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string saved = was ? was : "";
    setenv("TMPDIR", tmp.path().c_str(), 1);
    OsTempFile* t = os_temp_file();
    // Restored before the first ASSERT, which could leave the test early and pass the changed
    // variable on to later tests.
    if (was)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(test_list_dir(tmp.path()), std::vector<std::string>{});
    EXPECT_EQ(fputs("data", t->stream) >= 0, true);
    // C requires a repositioning call between writing and reading on one stream; it also brings
    // the read back to the first byte.
    rewind(t->stream);
    char buf[8] = {};
    EXPECT_EQ(fread(buf, 1, 4, t->stream), 4u);
    EXPECT_EQ(os_temp_close(t), 0);
    EXPECT_EQ(test_list_dir(tmp.path()), std::vector<std::string>{});
    EXPECT_EQ(os_temp_close(nullptr), -1);
}

TEST(OsTimeTest, FromFields) {
    struct Case {
        int y, mo, d, h, mi, s;
        int64_t expect;
    } cases[] = {
        {1970, 1, 1, 0, 0, 0, 0},
        {2000, 2, 29, 0, 0, 0, 951782400},
        {2000, 3, 1, 0, 0, 0, 951868800},
        {1999, 12, 31, 23, 59, 59, 946684799},
        {2038, 1, 19, 3, 14, 7, 2147483647},
        {2038, 12, 31, 23, 59, 59, 2177452799LL}, // past 32 bits, still right
        {1969, 12, 31, 0, 0, 0, -1},
        {2039, 1, 1, 0, 0, 0, -1},
        {2000, 13, 1, 0, 0, 0, -1},
    };
    // The expected values are UTC seconds, so the last argument 1 must select UTC for them to hold
    // in any time zone. Years 1970 to 2038 are accepted here. The 1969 row gives -1 as the error
    // value, not as a time: the true count would be -86400.
    for (const Case& c : cases)
        EXPECT_EQ(os_time_from_fields(c.y, c.mo, c.d, c.h, c.mi, c.s, 1), c.expect) << c.y;
    // The largest 32-bit value passes unchanged; one more, or a negative time, becomes -1 instead
    // of wrapping.
    EXPECT_EQ(os_time_to_i32(2147483647), 2147483647);
    EXPECT_EQ(os_time_to_i32(2147483648LL), -1);
    EXPECT_EQ(os_time_to_i32(-5), -1);
}

TEST(OsTimeTest, PackAndNow) {
    // All 32 bits are used: 6 for the year since 1980, 4 for the month, 5 for the day, 5 for the
    // hour, 6 for the minute and 6 for the second. So 2003 is stored as 23, and 1975 as -5 modulo
    // 64, which is 59. The fields go in with 0 as last argument and must come back unchanged.
    uint32_t v = os_pack_datetime(os_time_from_fields(2003, 7, 15, 13, 45, 30, 0));
    EXPECT_EQ(v >> 26, 23u);
    EXPECT_EQ((v >> 22) & 15, 7u);
    EXPECT_EQ((v >> 17) & 31, 15u);
    EXPECT_EQ((v >> 12) & 31, 13u);
    EXPECT_EQ((v >> 6) & 63, 45u);
    EXPECT_EQ(v & 63, 30u);
    // 1975 wraps modulo 64.
    EXPECT_EQ(os_pack_datetime(os_time_from_fields(1975, 1, 1, 0, 0, 0, 0)) >> 26, 59u);

    int64_t out = 0;
    int64_t now = os_time(&out);
    EXPECT_EQ(now, out);
    EXPECT_NEAR((double)now, (double)time(nullptr), 2.0);
    EXPECT_NEAR((double)os_time(nullptr), (double)now, 2.0); // without an output pointer
}

TEST(OsTimeTest, LocalTexts) {
    char t[16], d[32];
    os_time_text(t, sizeof t);
    ASSERT_EQ(strlen(t), 8u);
    EXPECT_EQ(t[2], ':');
    EXPECT_EQ(t[5], ':');
    os_date_text(d, sizeof d);
    // Three letters, blank, three letters, blank, two-character day, blank, four-digit year:
    // 3+1+3+1+2+1+4 = 15. A day below 10 is padded with a blank, as "%2d" does below.
    EXPECT_EQ(strlen(d), 15u);
    int wd, day, mon, year;
    // Weekday and month count from 0, with Sunday and January first, so they index the tables
    // directly; the day counts from 1 and the year is complete.
    os_local_date(&wd, &day, &mon, &year);
    EXPECT_TRUE(wd >= 0 && wd < 7 && mon >= 0 && mon < 12 && day >= 1);
    char expect[32];
    const char* wds[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const char* mos[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    snprintf(expect, sizeof expect, "%s %s %2d %4d", wds[wd], mos[mon], day, year);
    EXPECT_STREQ(d, expect);
    // Room for two digits and the terminator. Only the value modulo 100 is written, with a leading
    // zero where needed.
    char two[3];
    EXPECT_STREQ(os_two_digits(two, 2026), "26");
    EXPECT_STREQ(os_two_digits(two, 7), "07");
}

TEST(OsDateSettingsTest, ReadsTheSettingsStore) {
    TestTempDir cfg_dir{"qv_cfg_"};
    fs::path cfg = cfg_dir.path();
    fs::create_directories(cfg / "quarvane");
    std::ofstream(cfg / "quarvane/registry.ini")
        << "[Control Panel\\International]\r\nsDate=/\r\nsTime=.\r\niDate=1\r\n";
    // Has to be set before the first os_reg_date_format call in the process, since the values are
    // kept from then on.
    setenv("XDG_CONFIG_HOME", cfg.c_str(), 1);
    // Two separate characters without a terminator, not a string: the time separator first, then
    // the date separator. The result is the iDate value.
    char out[2];
    EXPECT_EQ(os_reg_date_format(out), 1);
    EXPECT_EQ(out[0], '.');
    EXPECT_EQ(out[1], '/');
    fs::remove_all(cfg);
    EXPECT_EQ(os_reg_date_format(out), 1); // read once per process
    unsetenv("XDG_CONFIG_HOME");
}

PathObject* program(const char* text) {
    return path_parse(nullptr, text);
}

TEST(OsProcessTest, WaitWithTimeout) {
    Owned sleep_prog(program("/bin/sleep"));
    // The vector holds only the arguments, not the program name, and ends with a null pointer.
    const char* args[] = {"1", nullptr};
    auto start = std::chrono::steady_clock::now();
    OsProcess* p = os_start_process(sleep_prog.p, args, OS_START_NOWAIT);
    ASSERT_NE(p, nullptr);
    // 1 means the time ran out with the program still running, and the same handle can be waited
    // on again. 0 means it has ended, and 2 that there was no process to wait for.
    EXPECT_EQ(os_wait_process(p, 100), 1);
    EXPECT_EQ(os_wait_process(p, 5000), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_EQ(os_wait_process(nullptr, 0), 2);
}

TEST(OsProcessTest, StartProgram) {
    Owned t(program("/bin/true.exe")); // the ".exe" is dropped
    EXPECT_EQ(os_start_program(t.p, nullptr, 0), 0);
    // Null is no sign of failure here: without OS_START_NOWAIT the program has already ended and
    // there is no handle to return. With the flag, as in the missing program below, null does mean
    // that the start failed.
    EXPECT_EQ(os_start_process(t.p, nullptr, 0), nullptr); // waited for
    Owned missing(program("/nonexistent/prog"));
    EXPECT_EQ(os_start_program(missing.p, nullptr, 0), -1);
    EXPECT_EQ(os_start_process(missing.p, nullptr, OS_START_NOWAIT), nullptr);
    Owned relative(program("true")); // no search of relative names
    EXPECT_EQ(os_start_program(relative.p, nullptr, 0), -1);

    // Arguments are passed as they are: no shell sees them.
    TestTempDir dir{"qv_touch_"};
    // A shell would split this name at the blank, expand $x and end the command at the semicolon.
    fs::path out = dir.file("touched $x;");
    Owned touch(program("/usr/bin/touch"));
    const char* args[] = {out.c_str(), nullptr};
    EXPECT_EQ(os_start_program(touch.p, args, OS_START_NOWAIT | OS_START_DETACHED), 0);
    // The start returns without waiting for touch, so the file is polled for, up to 200 times 10
    // ms, about two seconds.
    for (int i = 0; i < 200 && !fs::exists(out); i++)
        os_sleep(10);
    EXPECT_TRUE(fs::exists(out));
}

TEST(OsProcessTest, RunCommand) {
    EXPECT_EQ(os_run_command("/bin/false"), 1);
    EXPECT_EQ(os_run_command("/bin/true"), 0);
    EXPECT_EQ(os_run_command("/nonexistent/program arg"), -1);
    EXPECT_EQ(os_run_command("no-such-program-qv"), -1);
    EXPECT_EQ(os_run_command(""), -1);
    // Unlike os_start_program, this finds a name without a directory. The quotes keep "exit 7"
    // together as one argument for -c.
    EXPECT_EQ(os_run_command("sh.exe -c \"exit 7\""), 7);
    // Shell syntax is not interpreted.
    EXPECT_EQ(os_run_command("true; exit 3"), -1); // there is no program "true;"
    // echo simply receives "x;", "exit" and "3" as words to print and ends with 0; a shell would
    // have returned 3.
    EXPECT_EQ(os_run_command("/bin/echo x; exit 3"), 0);
    // The inner sh replaces $$ with its own process number and kills itself. A program ended by a
    // signal has no exit code, hence -1.
    EXPECT_EQ(os_run_command("sh -c \"kill -9 $$\""), -1);
}

// The arguments reach the program as given: no splitting at blanks, no
// shell syntax; the exit code comes back, -1 when nothing could run.
TEST(OsProcessTest, RunProgramPassesTheVectorUnchanged) {
    PathObject* sh = path_parse(nullptr, "/bin/sh.exe");
    ASSERT_NE(sh, nullptr);
    const char* exit7[] = {"-c", "exit 7", nullptr};
    EXPECT_EQ(os_run_program(sh, exit7), 7);
    // One argument with blanks and a semicolon stays one argument ($1).
    const char* one[] = {"-c", "test \"$1\" = 'a b; exit 3' && exit 4", "sh", "a b; exit 3",
                         nullptr};
    EXPECT_EQ(os_run_program(sh, one), 4);
    const char* killed[] = {"-c", "kill -9 $$", nullptr};
    EXPECT_EQ(os_run_program(sh, killed), -1);
    path_parse(sh, "/nonexistent/program");
    EXPECT_EQ(os_run_program(sh, nullptr), -1);
    path_free(sh);
}

TEST(OsTextTest, Helpers) {
    char buf[16] = "abc";
    // The 5 limits the length of the whole result, not of the added part: "abc" has room for two
    // more characters, and a full text stays as it is.
    EXPECT_STREQ(str_append(buf, "defgh", 5), "abcde");
    EXPECT_STREQ(str_append(buf, "x", 5), "abcde");
    char s[] = "Ab/C d";
    // Returns the end of the text, not its start: six characters in, at the terminator.
    EXPECT_EQ(os_strlwr(s), s + 6);
    EXPECT_STREQ(s, "ab/c d");
    // Changes the text in place and also turns slashes into backslashes.
    EXPECT_STREQ(os_path_upper(s), "AB\\C D");
    EXPECT_EQ(os_path_upper(nullptr), nullptr);
    EXPECT_EQ(os_is_absolute("/x"), 1);
    EXPECT_EQ(os_is_absolute("\\x"), 1);
    EXPECT_EQ(os_is_absolute("x"), 0);
    EXPECT_EQ(os_is_absolute(nullptr), 0);
    // The copy belongs to the caller, who releases it with free.
    char* d = str_dup("dup");
    EXPECT_STREQ(d, "dup");
    EXPECT_EQ(str_end(d), d + 3);
    free(d);
    EXPECT_EQ(str_dup(nullptr), nullptr);
    char u[] = "MiXed";
    EXPECT_STREQ(str_lower(u), "mixed");
    EXPECT_STREQ(str_upper(u), "MIXED");
    char t[] = "text \t\r\n";
    EXPECT_STREQ(str_trim_right(t), "text");
    EXPECT_EQ(str_trim_right(nullptr), nullptr);
    EXPECT_EQ(os_current_drive(), 2);
}

} // namespace
