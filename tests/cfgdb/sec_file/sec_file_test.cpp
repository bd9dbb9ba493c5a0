// Tests of the security files and the log-on decision.
#include "cfgdb/sec_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/codec.h"
#include "platform/os/osl.h"
#include "rename_hook.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

namespace fs = std::filesystem;

namespace {

// A missing or unreadable file gives the same empty string as an empty one, since nothing is
// copied from a stream that failed to open. Tests for which the difference matters ask fs::exists
// as well.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Overwrites the file in place, without a temporary or a rename, so a test can plant any damaged
// content. The stream closes on return, which puts the bytes in the file before the next call
// reads it.
void write_file(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// A last line without a line feed still counts as a line, and a final line feed adds no empty one:
// "a\nb" and "a\nb\n" both give two. A line count therefore says nothing about the final line
// feed. A carriage return stays part of its line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::stringstream s(text);
    std::string l;
    while (std::getline(s, l)) {
        v.push_back(l);
    }
    return v;
}

// Gives the permission bits alone, without the file type, or -1 when stat fails. A missing file
// can therefore never pass for one with mode 0600.
int mode_of(const fs::path& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// The paths the host was told of before each read, oldest first.
std::vector<std::string> told_paths() {
    // The list can be compared with the expected reads as a whole, which checks their number and
    // order along with the paths. args.at(0) throws if a recorded call has no argument.
    std::vector<std::string> paths;
    for (const TestHostCall& c : testhost_calls_of("host_sec_file_reading"))
        paths.push_back(c.args.at(0));
    return paths;
}


// Gives each test its own application directory, settings and host recording. The code under test
// finds the directory through the QVAPP variable, while admin() and operators() build their paths
// from the app member, so a test can unset or bypass QVAPP and still look at the usual place.
class SecFile : public ::testing::Test {
protected:
    void SetUp() override {
        testhost_reset();
        app = root / "app";
        fs::create_directories(app);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("QVAPP", app.c_str(), 1);
        ASSERT_EQ(osl_settings_set("security.ini", "Security", "HashIterations", "1000"), 0);
        ASSERT_EQ(osl_settings_set("security.ini", "Security", "InitialAdminPassword", "Init-Pw1"),
                  0);
        ASSERT_EQ(osl_settings_set("security.ini", "Security", "UserKey", "user key text"), 0);
        g_rename_mode = RENAME_PASS;
    }
    void TearDown() override {
        // The rename mode and the environment belong to the process and outlive the fixture, so
        // they are put back here even when a test stopped early at a failed ASSERT.
        g_rename_mode = RENAME_PASS;
        unsetenv("QVAPP");
        unsetenv("XDG_CONFIG_HOME");
    }
    fs::path admin() const { return app / "admin" / "admin.dat"; }
    fs::path operators() const { return app / "admin" / "operator.dat"; }
    // Names in the admin directory other than the two files and their lock
    // files.
    std::vector<std::string> strays() const {
        // A missing admin directory gives an empty list, as does one without leftovers. Directory
        // order is unspecified, so the tests rely on this list only when it holds at most one name
        // or when order does not matter.
        std::vector<std::string> v;
        if (fs::exists(app / "admin")) {
            for (auto& e : fs::directory_iterator(app / "admin")) {
                std::string n = e.path().filename();
                if (n != "admin.dat" && n != "operator.dat" && n != "admin.dat.lock" &&
                    n != "operator.dat.lock") {
                    v.push_back(n);
                }
            }
        }
        return v;
    }
    // The order of these members matters: root is initialised from tmp, and members are
    // initialised in the order of declaration. app stays empty until SetUp fills it.
    TestTempDir tmp{"sec_file_test."};
    fs::path root = tmp.path();
    fs::path app;
};

} // namespace

// sec_admin_file_ensure returns 0 when it made the file and 1 when one was there already. The new
// file has three lines: the password verifier, the enable marker and the mode marker, both markers
// reading as 0.
TEST_F(SecFile, FreshApplication) {
    EXPECT_FALSE(fs::exists(admin()));
    EXPECT_EQ(sec_admin_file_ensure(app.c_str()), 0);
    EXPECT_EQ(mode_of(admin()), 0600);
    EXPECT_EQ(lines_of(read_file(admin())).size(), 3u);
    // Starts at a value that is no valid answer, so the 0 expected below must have been stored by
    // sec_enable_get.
    int v = -1;
    EXPECT_EQ(sec_enable_get(&v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(sec_mode_get(&v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(sec_admin_password_verify("Init-Pw1"), 0);
    // Passwords keep their letter case.
    EXPECT_EQ(sec_admin_password_verify("INIT-PW1"), 1);
    EXPECT_EQ(sec_admin_password_verify("Init-Pw"), 1);
    EXPECT_EQ(sec_admin_password_verify(""), 1);
    // A second call finds the file and leaves it alone.
    std::string before = read_file(admin());
    EXPECT_EQ(sec_admin_file_ensure(app.c_str()), 1);
    EXPECT_EQ(read_file(admin()), before);
    EXPECT_TRUE(strays().empty());
}

// The file is made even without an initial password. Its first line then still reads as a sound
// verifier, because each attempt gives 1 (wrong password) and not 2 (damaged line), but it matches
// none of the passwords tried. Setting a password ends that state.
TEST_F(SecFile, EnsureWithoutInitialPasswordRefusesAdministrator) {
    ASSERT_EQ(osl_settings_set("security.ini", "Security", "InitialAdminPassword", nullptr), 0);
    EXPECT_EQ(sec_admin_file_ensure(app.c_str()), 0);
    for (const char* pw : {"", "admin", "Init-Pw1"}) {
        EXPECT_EQ(sec_admin_password_verify(pw), 1) << pw;
    }
    EXPECT_EQ(sec_admin_password_set("Chosen pw"), 0);
    EXPECT_EQ(sec_admin_password_verify("Chosen pw"), 0);
}

TEST_F(SecFile, EnsureUsesTheDirectoryItIsGiven) {
    fs::path other = root / "other";
    fs::create_directories(other);
    // With QVAPP gone, the argument is the only source of the directory. admin() still names the
    // file under app, which must not appear.
    unsetenv("QVAPP");
    EXPECT_EQ(sec_admin_file_ensure(other.c_str()), 0);
    EXPECT_TRUE(fs::exists(other / "admin" / "admin.dat"));
    EXPECT_FALSE(fs::exists(admin()));
    EXPECT_EQ(sec_admin_file_ensure(other.c_str()), 1);
    EXPECT_EQ(sec_admin_file_ensure(nullptr), -1);
}

TEST_F(SecFile, DamagedAdminFileIsNeverRecreated) {
    ASSERT_EQ(sec_admin_file_ensure(app.c_str()), 0);
    std::vector<std::string> good = lines_of(read_file(admin()));
    // A 39-byte line 1 of an unknown scheme, and line 1 without its last
    // character (62 characters still decode to 39 bytes).
    uint8_t odd[39] = {7, 1, 0};
    char odd_line[SEC_LINE_SIZE];
    ASSERT_EQ(sec_encode(odd, sizeof odd, "", odd_line), 0);
    // Verifiers whose iteration count (thousands) lies above the setting's
    // bound of 10000: damaged lines, refused at once instead of computed.
    uint8_t above[39] = {1, 10001 & 0xFF, 10001 >> 8};
    // The count takes bytes 1 and 2, low byte first. 10001 is 0x2711, so the array above holds
    // 0x11 and then 0x27. Here 0xFF, 0xFF makes 65535, the largest count two bytes can carry.
    uint8_t most[39] = {1, 0xFF, 0xFF};
    char above_line[SEC_LINE_SIZE], most_line[SEC_LINE_SIZE];
    ASSERT_EQ(sec_encode(above, sizeof above, "", above_line), 0);
    ASSERT_EQ(sec_encode(most, sizeof most, "", most_line), 0);
    std::string rest = "\n" + good[1] + "\n" + good[2] + "\n";
    struct Case {
        std::string content;
        int verify, enable_get, mode_get, enable_set, mode_set, password_set;
    } cases[] = {
        {"", 10, 10, 10, 10, 10, 10},
        {good[0] + "\n", 0, 10, 10, 10, 10, 10},
        {good[0] + "\n" + good[1] + "\n", 0, 0, 10, 10, 0, 10},
        {good[0] + "\n" + good[1], 0, 0, 10, 10, 0, 10}, // no final line feed
        {"!!!!\n" + good[1] + "\n" + good[2] + "\n", 2, 0, 0, 0, 0, 0},
        {good[0] + "\n0000\n" + good[2] + "\n", 0, 2, 0, 0, 0, 0},
        // Markers swapped: line 2 holds the mode marker and line 3 the enable marker.
        {good[0] + "\n" + good[2] + "\n" + good[1] + "\n", 0, 5, 7, 0, 0, 0},
        // Line 1 decodes but holds no verifier: damaged, not a wrong password.
        {good[1] + rest, 2, 0, 0, 0, 0, 0},
        {odd_line + rest, 2, 0, 0, 0, 0, 0},
        {above_line + rest, 2, 0, 0, 0, 0, 0},
        {most_line + rest, 2, 0, 0, 0, 0, 0},
        {good[0].substr(0, 62) + rest, 2, 0, 0, 0, 0, 0},
        // CRLF line ends are read as well.
        {good[0] + "\r\n" + good[1] + "\r\n" + good[2] + "\r\n", 0, 0, 0, 0, 0, 0},
    };
    int i = 0;
    // The content is written anew before each setter, because a setter that succeeds changes the
    // file and the next one would no longer see this row's damage. The three readers can share one
    // copy.
    for (const Case& c : cases) {
        SCOPED_TRACE(i++);
        write_file(admin(), c.content);
        int v;
        EXPECT_EQ(sec_admin_password_verify("Init-Pw1"), c.verify);
        EXPECT_EQ(sec_enable_get(&v), c.enable_get);
        EXPECT_EQ(sec_mode_get(&v), c.mode_get);
        write_file(admin(), c.content);
        EXPECT_EQ(sec_enable_set(1), c.enable_set);
        write_file(admin(), c.content);
        EXPECT_EQ(sec_mode_set(1), c.mode_set);
        write_file(admin(), c.content);
        int rc = sec_admin_password_set("Next pw");
        EXPECT_EQ(rc, c.password_set);
        // A refused rewrite has to leave the damaged file byte for byte as it was.
        if (rc != 0) {
            EXPECT_EQ(read_file(admin()), c.content);
        }
        // Only the existence of the file counts here: even the empty one gives 1 and is not
        // replaced.
        EXPECT_EQ(sec_admin_file_ensure(app.c_str()), 1);
        EXPECT_TRUE(strays().empty());
    }
}

// Every length of a cut admin.dat or operator.dat reads as short, damaged,
// refused or intact, never as another password's match.
TEST_F(SecFile, TruncatedFilesAtEveryLength) {
    ASSERT_EQ(sec_admin_file_ensure(app.c_str()), 0);
    const std::string full_admin = read_file(admin());
    std::vector<std::string> al = lines_of(full_admin);
    const size_t e1 = al[0].size() + 1, e2 = e1 + al[1].size() + 1;
    for (size_t cut = 0; cut <= full_admin.size(); cut++) {
        SCOPED_TRACE("admin.dat cut at " + std::to_string(cut));
        write_file(admin(), full_admin.substr(0, cut));
        int v = -1;
        int verify = cut == 0 ? 10 : cut + 1 < e1 ? 2 : 0;
        int enable = cut <= e1 ? 10 : cut + 1 < e2 ? 5 : 0;
        int mode = cut <= e2 ? 10 : cut + 1 < full_admin.size() ? 7 : 0;
        ASSERT_EQ(sec_admin_password_verify("Init-Pw1"), verify);
        // A marker line that lost only its last character may still give
        // the whole marker: that character can carry nothing but zero bits.
        int got = sec_enable_get(&v);
        ASSERT_TRUE(got == enable || (cut + 2 == e2 && got == 0)) << got;
        got = sec_mode_get(&v);
        ASSERT_TRUE(got == mode || (cut + 2 == full_admin.size() && got == 0)) << got;
    }
    write_file(admin(), full_admin);

    ASSERT_EQ(sec_operator_add("Alice", "pw-a"), 0);
    ASSERT_EQ(sec_operator_add("Bob", "pw-b"), 0);
    const std::string full_ops = read_file(operators());
    std::vector<std::string> ol = lines_of(full_ops);
    // The file holds two lines for each operator, the user line and then the password line. end[2
    // * n] therefore closes the user line of user n and end[2 * n + 1] the password line.
    size_t end[4], at = 0;
    for (int i = 0; i < 4; i++) {
        end[i] = at += ol[i].size() + 1; // just after line i's line feed
    }
    for (size_t cut = 0; cut <= full_ops.size(); cut++) {
        SCOPED_TRACE("operator.dat cut at " + std::to_string(cut));
        write_file(operators(), full_ops.substr(0, cut));
        // The pair of user n (0 Alice, 1 Bob): not reached (22), a user line
        // alone at the end (19), its password line cut (1), intact (0).
        auto expected = [&](int n) {
            if (cut == 0) {
                return 22;
            }
            if (cut <= end[0]) {
                return 19; // Alice's line alone comes before any user
            }
            // For Bob (n = 1) a cut within Alice's password line gives 22, as nothing of his is
            // there yet. From end[1] + 1 to end[2] his user line, whole or partial, stands without
            // a password line: 19. Past end[2] a partial password line gives 1, and from end[3] -
            // 1 on the line is whole and gives 0.
            size_t user_end = end[2 * n], pass_end = end[2 * n + 1];
            if (cut <= user_end) {
                return n == 0 || cut > end[1] ? 19 : 22;
            }
            return cut + 1 < pass_end ? 1 : 0;
        };
        ASSERT_EQ(sec_logon("Alice", "pw-a"), expected(0));
        ASSERT_EQ(sec_logon("Bob", "pw-b"), expected(1));
    }
}

// A line can decode without trouble and still be no marker, which the getters report as 5 and 7
// instead of the 2 for undecodable text. The setters use the same two codes for a value other than
// 0 or 1.
TEST_F(SecFile, MarkersThatAreNeither) {
    ASSERT_EQ(sec_admin_file_ensure(app.c_str()), 0);
    std::vector<std::string> good = lines_of(read_file(admin()));
    char other[SEC_LINE_SIZE];
    ASSERT_EQ(sec_encode("SOMETHING ELSE", 14, "", other), 0);
    int v;
    write_file(admin(), good[0] + "\n" + other + "\n" + good[2] + "\n");
    EXPECT_EQ(sec_enable_get(&v), 5);
    write_file(admin(), good[0] + "\n" + good[1] + "\n" + other + "\n");
    EXPECT_EQ(sec_mode_get(&v), 7);
    EXPECT_EQ(sec_enable_set(2), 5);
    EXPECT_EQ(sec_enable_set(-1), 5);
    EXPECT_EQ(sec_mode_set(2), 7);
}

TEST_F(SecFile, SettersKeepTheOtherLines) {
    ASSERT_EQ(sec_admin_file_ensure(app.c_str()), 0);
    ASSERT_EQ(sec_enable_set(1), 0);
    ASSERT_EQ(sec_mode_set(1), 0);
    // Each setter rewrites the whole file and has to carry over the two lines it does not own. The
    // password is set after both flags, and the enable flag is changed once more after the
    // password, so a setter that put back defaults would show in the checks below.
    ASSERT_EQ(sec_admin_password_set("Second"), 0);
    int e = -1, m = -1;
    EXPECT_EQ(sec_enable_get(&e), 0);
    EXPECT_EQ(sec_mode_get(&m), 0);
    EXPECT_EQ(e, 1);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(sec_admin_password_verify("Second"), 0);
    EXPECT_EQ(sec_admin_password_verify("Init-Pw1"), 1);
    ASSERT_EQ(sec_enable_set(0), 0);
    EXPECT_EQ(sec_enable_get(&e), 0);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(sec_mode_get(&m), 0);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(sec_admin_password_verify("Second"), 0);
    EXPECT_EQ(mode_of(admin()), 0600);
    EXPECT_TRUE(strays().empty());
}

TEST_F(SecFile, MissingAdminFile) {
    int v;
    EXPECT_EQ(sec_admin_password_verify("x"), 8);
    EXPECT_EQ(sec_enable_get(&v), 8);
    EXPECT_EQ(sec_mode_get(&v), 8);
    EXPECT_EQ(sec_enable_set(0), 8);
    EXPECT_EQ(sec_mode_set(0), 8);
    // sec_logon has to read the mode from admin.dat before it can decide anything. It reports the
    // missing file as 7, where the functions above give 8.
    EXPECT_EQ(sec_logon("a", "b"), 7);
    EXPECT_FALSE(fs::exists(admin()));
    // Setting the password makes a new file with the default markers.
    EXPECT_EQ(sec_admin_password_set("New"), 0);
    EXPECT_EQ(sec_enable_get(&v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(sec_mode_get(&v), 0);
    EXPECT_EQ(v, 0);
}

// All ten calls stop with the same code before they touch the disk: not even the admin directory
// is made.
TEST_F(SecFile, WithoutQvappNothingIsTouched) {
    unsetenv("QVAPP");
    int v;
    EXPECT_EQ(sec_admin_password_set("x"), 4);
    EXPECT_EQ(sec_admin_password_verify("x"), 4);
    EXPECT_EQ(sec_enable_set(0), 4);
    EXPECT_EQ(sec_enable_get(&v), 4);
    EXPECT_EQ(sec_mode_set(0), 4);
    EXPECT_EQ(sec_mode_get(&v), 4);
    EXPECT_EQ(sec_logon("a", "b"), 4);
    EXPECT_EQ(sec_operator_add("a", "b"), 4);
    EXPECT_EQ(sec_operator_delete("a"), 4);
    EXPECT_EQ(sec_operator_password_set("a", "b"), 4);
    EXPECT_FALSE(fs::exists(app / "admin"));
}

// Each function has its own code for a name it cannot find: sec_logon and
// sec_operator_password_set give 22, sec_operator_delete gives 16. For sec_logon, 23 means there
// is no operator.dat and 1 a wrong password.
TEST_F(SecFile, Operators) {
    ASSERT_EQ(sec_admin_file_ensure(app.c_str()), 0);
    EXPECT_EQ(sec_logon("Alice", "S3cret"), 23); // no operator.dat yet
    ASSERT_EQ(sec_operator_add("Alice", "S3cret"), 0);
    EXPECT_EQ(mode_of(operators()), 0600);
    ASSERT_EQ(sec_operator_add("bob", "hunter2"), 0);
    struct Step {
        const char* what;
        int rc;
    };
    auto logon = [](const char* u, const char* p) { return sec_logon(u, p); };
    // The check for duplicates ignores letter case as log-on does. Otherwise "Alice" and "ALICE"
    // could both be stored, and a log-on could not tell which of them is meant.
    EXPECT_EQ(sec_operator_add("Alice", "other"), 17);
    EXPECT_EQ(sec_operator_add("ALICE", "other"), 17);
    EXPECT_EQ(logon("Alice", "S3cret"), 0);
    EXPECT_EQ(logon("aLiCe", "S3cret"), 0); // user names ignore letter case
    EXPECT_EQ(logon("Alice", "s3cret"), 1); // passwords do not
    EXPECT_EQ(logon("Alice", "wrong"), 1);
    EXPECT_EQ(logon("Alice", ""), 1);
    EXPECT_EQ(logon("Carol", "S3cret"), 22);
    EXPECT_EQ(logon("bob", "S3cret"), 1); // each user has his own password
    EXPECT_EQ(logon("BOB", "hunter2"), 0);

    // Changing the password and deleting find the name as written.
    EXPECT_EQ(sec_operator_password_set("alice", "new pw"), 22);
    EXPECT_EQ(sec_operator_password_set("Alice", "new pw"), 0);
    EXPECT_EQ(logon("Alice", "S3cret"), 1);
    EXPECT_EQ(logon("Alice", "new pw"), 0);
    EXPECT_EQ(sec_operator_delete("alice"), 16);
    EXPECT_EQ(sec_operator_delete("Alice"), 0);
    EXPECT_EQ(logon("Alice", "new pw"), 22);
    EXPECT_EQ(logon("bob", "hunter2"), 0);
    EXPECT_EQ(sec_operator_delete("Alice"), 16);
    EXPECT_EQ(sec_operator_add("alice", "again"), 0);
    EXPECT_EQ(logon("ALICE", "again"), 0);
    // Two operators are left, bob and the new alice, with two lines each. The deletion took both
    // lines of the old pair.
    EXPECT_EQ(lines_of(read_file(operators())).size(), 4u);

    // Names or passwords that do not fit a line.
    std::string long_name(40, 'n');
    // One line holds at most 39 bytes, so 40 characters cannot be stored. Null arguments get the
    // same 18 from sec_operator_add, while sec_logon treats a null name as an unknown user.
    EXPECT_EQ(sec_operator_add(long_name.c_str(), "pw"), 18);
    EXPECT_EQ(sec_operator_add(nullptr, "pw"), 18);
    EXPECT_EQ(sec_operator_add("x", nullptr), 18);
    EXPECT_EQ(sec_operator_delete(long_name.c_str()), 18);
    EXPECT_EQ(logon(nullptr, "pw"), 22);
    EXPECT_TRUE(strays().empty());
}

// For deleting and changing a password, a missing file is the same as a name that is not listed.
// Only sec_logon tells the two apart. None of the three creates the file.
TEST_F(SecFile, MissingOperatorFile) {
    ASSERT_EQ(sec_admin_file_ensure(app.c_str()), 0);
    EXPECT_EQ(sec_operator_delete("Alice"), 16);
    EXPECT_EQ(sec_operator_password_set("Alice", "pw"), 22);
    EXPECT_EQ(sec_logon("Alice", "pw"), 23);
    EXPECT_FALSE(fs::exists(operators()));
}

TEST_F(SecFile, UserLineWithoutPasswordLine) {
    ASSERT_EQ(sec_admin_file_ensure(app.c_str()), 0);
    ASSERT_EQ(sec_operator_add("Alice", "pw-a"), 0);
    const char* dangling = sec_encode_static("Dan");
    ASSERT_NE(dangling, nullptr);
    std::string content = read_file(operators()) + dangling + "\n";
    write_file(operators(), content);
    EXPECT_EQ(sec_logon("Dan", "x"), 19);
    EXPECT_EQ(sec_logon("Alice", "pw-a"), 0); // found before the broken pair
    // A log-on stops at the pair it looks for, but a rewrite has to read the file to its end. The
    // broken last pair therefore makes all three rewrites fail, even those that concern Alice,
    // whose own pair is intact, and the file stays as it was.
    EXPECT_EQ(sec_operator_add("Carl", "pw"), 14);
    EXPECT_EQ(sec_operator_delete("Alice"), 16);
    EXPECT_EQ(sec_operator_password_set("Alice", "pw2"), 14);
    EXPECT_EQ(read_file(operators()), content);
    EXPECT_TRUE(strays().empty());
}

TEST_F(SecFile, StoredFilesHoldNoPassword) {
    const char* passwords[] = {"Init-Pw1", "AdminSecret9", "S3cret-Alice", "S3cret-Alice"};
    ASSERT_EQ(sec_admin_file_ensure(app.c_str()), 0);
    ASSERT_EQ(sec_admin_password_set(passwords[1]), 0);
    ASSERT_EQ(sec_operator_add("Alice", passwords[2]), 0);
    ASSERT_EQ(sec_operator_add("Alfred", passwords[3]), 0); // the same password
    std::vector<std::string> lines = lines_of(read_file(admin()));
    std::vector<std::string> ops = lines_of(read_file(operators()));
    lines.insert(lines.end(), ops.begin(), ops.end());
    // Salted: two users with one password get different lines.
    EXPECT_NE(ops[1], ops[3]);
    // Decode every line with every pass this module could use, as text and
    // as raw codec bytes, and look for the passwords in any letter case.
    const char* passes[] = {"", "user key text", "ALICE", "ALFRED", "Alice"};
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), 63u);
        // "user key text" is the UserKey setting made by SetUp. The user names appear in capitals
        // because the user form of the decoder upper-cases the name before it uses it as the pass.
        for (const char* pass : passes) {
            uint8_t raw[B32_DECODE_MAX_BYTES] = {};
            uint16_t count = 0;
            ASSERT_NE(b32_decode(line.c_str(), raw, &count), nullptr);
            std::vector<std::string> forms;
            forms.push_back(std::string(reinterpret_cast<char*>(raw), count));
            // Works in place on raw, so the plain decoded bytes had to be saved in forms before
            // this call.
            crypt_apply(pass, raw, raw, count);
            forms.push_back(std::string(reinterpret_cast<char*>(raw), count));
            forms.push_back(line);
            // Takes a copy, as the text is changed to capitals for the search. The cast to
            // unsigned char is needed because toupper is undefined for negative values, which
            // decoded bytes can give.
            for (std::string f : forms) {
                for (char& c : f) {
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                }
                for (const char* pw : passwords) {
                    std::string up = pw;
                    for (char& c : up) {
                        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                    }
                    EXPECT_EQ(f.find(up), std::string::npos) << line << " " << pass;
                }
            }
        }
    }
}

TEST_F(SecFile, CrashBeforeRenameLeavesTheOldFile) {
    ASSERT_EQ(sec_admin_file_ensure(app.c_str()), 0);
    ASSERT_EQ(sec_operator_add("Alice", "old-pw"), 0);
    std::string admin_before = read_file(admin());
    std::string ops_before = read_file(operators());
    struct Op {
        const char* name;
        int (*run)();
    } ops[] = {
        {"admin password", [] { return sec_admin_password_set("new-pw"); }},
        {"enable", [] { return sec_enable_set(1); }},
        {"mode", [] { return sec_mode_set(1); }},
        {"add", [] { return sec_operator_add("Bob", "pw"); }},
        {"password", [] { return sec_operator_password_set("Alice", "new-pw"); }},
        {"delete", [] { return sec_operator_delete("Alice"); }},
    };
    // The operations share one set of files. None of them gets past its rename, so each starts
    // from the same content and the comparison with the first copies holds for all six.
    for (const Op& op : ops) {
        SCOPED_TRACE(op.name);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Set after the fork, so only the child's copy of the variable changes and the parent
            // goes on with working renames.
            g_rename_mode = RENAME_CRASH;
            op.run();
            _exit(0); // reached only when the rename was never tried
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        // 42 comes from the rename hook alone and proves that the operation got as far as its
        // rename. With 0 it would have ended without trying one, and unchanged files would prove
        // nothing.
        EXPECT_EQ(WEXITSTATUS(status), 42);
        EXPECT_EQ(read_file(admin()), admin_before);
        EXPECT_EQ(read_file(operators()), ops_before);
    }
    EXPECT_EQ(sec_admin_password_verify("Init-Pw1"), 0);
    EXPECT_EQ(sec_logon("Alice", "old-pw"), 0);
    // A crashed writer leaves its temporary file, never a half file.
    for (const std::string& n : strays()) {
        EXPECT_EQ(n.substr(n.size() - 4), ".tmp") << n;
    }
}

TEST_F(SecFile, FailedRenameReportsAndCleansUp) {
    ASSERT_EQ(sec_admin_file_ensure(app.c_str()), 0);
    ASSERT_EQ(sec_operator_add("Alice", "old-pw"), 0);
    std::string admin_before = read_file(admin());
    std::string ops_before = read_file(operators());
    g_rename_mode = RENAME_FAIL;
    // The three admin.dat setters report a failed replacement as 11. The operator functions use
    // codes that have other causes too: 14 also stands for a broken pair in the file, and 16 also
    // for a name that is not listed.
    EXPECT_EQ(sec_admin_password_set("new-pw"), 11);
    EXPECT_EQ(sec_enable_set(1), 11);
    EXPECT_EQ(sec_mode_set(1), 11);
    EXPECT_EQ(sec_operator_add("Bob", "pw"), 14);
    EXPECT_EQ(sec_operator_password_set("Alice", "x"), 14);
    EXPECT_EQ(sec_operator_delete("Alice"), 16);
    g_rename_mode = RENAME_PASS;
    EXPECT_EQ(read_file(admin()), admin_before);
    EXPECT_EQ(read_file(operators()), ops_before);
    // Here the process lives on after the failed rename, so it has to remove its own temporary
    // file, unlike a writer that died.
    EXPECT_TRUE(strays().empty());
}

TEST_F(SecFile, MachineAccountsAskTheHost) {
    ASSERT_EQ(sec_admin_file_ensure(app.c_str()), 0);
    ASSERT_EQ(sec_operator_add("Alice", "pw"), 0);
    ASSERT_EQ(sec_mode_set(1), 0);
    struct Case {
        long answer; // the host's
        int result;  // sec_logon's
    };
    // Only the answer 0 lets the user in. Any other value, negative or positive, becomes 22, so
    // the host's own code does not reach the caller.
    for (Case c : {Case{0, 0}, Case{-1, 22}, Case{5, 22}}) {
        testhost_reset();
        testhost_set_default("host_account_logon", c.answer);
        EXPECT_EQ(sec_logon("root", "machine pw"), c.result) << c.answer;
        EXPECT_EQ(testhost_last("host_account_logon").args,
                  (std::vector<std::string>{"root", "machine pw"}));
    }
    // The operator list is not consulted in this mode.
    testhost_set_default("host_account_logon", -1);
    // Alice and her password are in operator.dat, yet the host's refusal decides. Once the mode is
    // back at 0, the same pair logs on below without a call to the host.
    EXPECT_EQ(sec_logon("Alice", "pw"), 22);
    // Adding an operator looks in operator.dat only, never at the accounts.
    testhost_reset();
    EXPECT_EQ(sec_operator_add("alice", "pw"), 17);
    EXPECT_EQ(sec_operator_add("root", "pw"), 0);
    EXPECT_EQ(testhost_count("host_account_logon"), 0);
    ASSERT_EQ(sec_mode_set(0), 0);
    EXPECT_EQ(sec_logon("Alice", "pw"), 0);
    EXPECT_EQ(testhost_count("host_account_logon"), 0);
}

TEST_F(SecFile, TheHostIsToldOfEveryRead) {
    ASSERT_EQ(sec_admin_file_ensure(app.c_str()), 0);
    ASSERT_EQ(sec_operator_add("Alice", "pw"), 0);
    // Drops the calls recorded during the preparation, so the list below holds the reads of the
    // next four calls only.
    testhost_reset();
    int v;
    sec_admin_password_verify("x");
    sec_enable_get(&v);
    sec_mode_get(&v);
    sec_logon("Alice", "pw");
    std::string a = fs::canonical(admin()).string();
    std::string o = fs::canonical(operators()).string();
    // The first three calls read admin.dat once each. sec_logon reads it a fourth time for the
    // mode and then goes to operator.dat. The host gets resolved paths, hence fs::canonical above.
    EXPECT_EQ(told_paths(), (std::vector<std::string>{a, a, a, a, o}));
}

TEST_F(SecFile, OpenWithTemp) {
    fs::create_directories(app / "admin");
    FILE *out = nullptr, *in = nullptr;
    char* tmp = nullptr;
    ASSERT_EQ(sec_open_with_temp(&out, &in, &tmp, admin().c_str()), 0);
    // A target that does not exist yet is no error: the call succeeds and leaves the input stream
    // null. When it succeeds, the caller owns both streams, the temporary file and its name, and
    // has to close, unlink and free them.
    EXPECT_EQ(in, nullptr);
    ASSERT_NE(out, nullptr);
    std::string name = fs::path(tmp).filename();
    // The temporary has to be in the directory of its target, because rename cannot move a file to
    // another file system.
    EXPECT_EQ(fs::path(tmp).parent_path(), app / "admin");
    EXPECT_EQ(name.rfind("admin-", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    EXPECT_EQ(mode_of(tmp), 0600);
    std::fclose(out);
    unlink(tmp);
    std::free(tmp);
    write_file(admin(), "x\n");
    ASSERT_EQ(sec_open_with_temp(&out, &in, &tmp, admin().c_str()), 0);
    EXPECT_NE(in, nullptr);
    std::fclose(in);
    std::fclose(out);
    unlink(tmp);
    std::free(tmp);
    EXPECT_EQ(sec_open_with_temp(&out, &in, &tmp, (root / "nodir" / "f.dat").c_str()), -1);
    // The three variables still hold the closed streams and the freed name from the call before,
    // so null here shows that the failing call cleared them itself.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(tmp, nullptr);
}

// A temporary of sec_open_with_temp left by a writer that died is removed by
// the next rewrite of its file; one whose stream is still open stays.
TEST_F(SecFile, RewriteRemovesTheTemporaryOfADeadWriterOnly) {
    ASSERT_EQ(sec_admin_file_ensure(app.c_str()), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        FILE *out = nullptr, *in = nullptr;
        char* tmp = nullptr;
        int rc = sec_open_with_temp(&out, &in, &tmp, admin().c_str());
        // _exit runs no clean-up code, but the system closes the child's descriptors. What is left
        // is a temporary file that nobody holds open.
        _exit(rc == 0 ? 0 : 1); // killed while writing: nothing removed
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(strays().size(), 1u);
    std::string dead = strays()[0];

    FILE *out = nullptr, *in = nullptr;
    char* live = nullptr;
    // admin.dat exists, so this call opens an input stream too, and both are closed below. While
    // out is open, the password change may remove the dead temporary but not this one.
    ASSERT_EQ(sec_open_with_temp(&out, &in, &live, admin().c_str()), 0);
    ASSERT_EQ(sec_admin_password_set("new-pw"), 0);
    EXPECT_EQ(strays(), std::vector<std::string>{fs::path(live).filename().string()}) << dead;
    std::fclose(out);
    std::fclose(in);
    // With its stream closed, the second temporary counts as abandoned as well, and this rewrite
    // removes it.
    ASSERT_EQ(sec_enable_set(1), 0);
    EXPECT_TRUE(strays().empty());
    std::free(live);
}

TEST(SecCheck, NamesAndPasswords) {
    // Both checks return 0 for acceptable text and -1 otherwise. They share the length range of 1
    // to 32 and the ban on control characters: 26 letters and 6 digits just fit, a seventh digit
    // is too much. User names also refuse the punctuation listed below, but allow spaces, dots,
    // hyphens and underscores.
    struct Case {
        const char* text;
        int password, user;
    } cases[] = {
        {"a", 0, 0},
        {"Operator One", 0, 0},
        {"", -1, -1},
        {"abcdefghijklmnopqrstuvwxyz012345", 0, 0},    // 32
        {"abcdefghijklmnopqrstuvwxyz0123456", -1, -1}, // 33
        {"tab\there", -1, -1},
        {"del\x7f", -1, -1},
        {"a:b", 0, -1},
        {"a\"b", 0, -1},
        {"a/b", 0, -1},
        {"a\\b", 0, -1},
        {"a[b", 0, -1},
        {"a]b", 0, -1},
        {"a;b", 0, -1},
        {"a|b", 0, -1},
        {"a=b", 0, -1},
        {"a,b", 0, -1},
        {"a+b", 0, -1},
        {"a*b", 0, -1},
        {"a?b", 0, -1},
        {"a<b", 0, -1},
        {"a>b", 0, -1},
        {"a.b-c_d", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sec_password_check(c.text), c.password) << c.text;
        EXPECT_EQ(sec_user_name_check(c.text), c.user) << c.text;
    }
    EXPECT_EQ(sec_password_check(nullptr), -1);
    EXPECT_EQ(sec_user_name_check(nullptr), -1);
}

TEST(SecLines, EncodeDecode) {
    char line[SEC_LINE_SIZE];
    char text[SEC_DECODE_SIZE];
    std::string longest(39, 'z');
    // 39 bytes are 312 bits, which at 5 bits a character need 63 characters. This is the longest
    // text a line can take; one byte more gives 13.
    ASSERT_EQ(sec_encode(longest.data(), 39, "pass", line), 0);
    EXPECT_EQ(std::strlen(line), 63u);
    EXPECT_EQ(std::strchr(line, ' '), nullptr);
    EXPECT_EQ(sec_decode(text, "pass", (std::string(line) + "  \r\n").c_str()), 0);
    EXPECT_EQ(longest, text);
    EXPECT_EQ(sec_encode(std::string(40, 'z').data(), 40, "pass", line), 13);
    EXPECT_EQ(sec_decode(text, "pass", "not base32!"), 12);
    // The decoded text ends at its first NUL.
    ASSERT_EQ(sec_encode("ab\0cd", 5, "", line), 0);
    EXPECT_EQ(sec_decode(text, "", line), 0);
    EXPECT_STREQ(text, "ab");
    // The user form upper-cases the user name for its pass.
    ASSERT_EQ(sec_encode("hello", 5, "ALICE", line), 0);
    // The line was made with the pass "ALICE", and both "alice" here and "Alice" below open it.
    // This is what lets a log-on ignore the letter case of the user name.
    EXPECT_EQ(sec_decode_user(text, "alice", line), 0);
    EXPECT_STREQ(text, "hello");
    EXPECT_STREQ(sec_decode_user_static("Alice", line), "hello");
    const char* enc = sec_encode_static("Alice");
    ASSERT_NE(enc, nullptr);
    EXPECT_STREQ(sec_decode_static(enc), "Alice");
}

TEST(SecCredentials, PassedInProcessOnly) {
    testhost_reset();
    testhost_script("host_check_logon", 0);
    EXPECT_EQ(sec_pass_credentials("user", "password"), 0);
    ASSERT_EQ(testhost_count("host_check_logon"), 1);
    // The recording host shows pointers only, never the lines.
    EXPECT_EQ(testhost_last("host_check_logon").args, (std::vector<std::string>{"ptr", "ptr"}));
    EXPECT_EQ(sec_pass_credentials("user", "password"), -1); // the host's default
    std::string too_long(40, 'p');
    // Refused before the host is asked: the count below stays at the two calls already made.
    EXPECT_EQ(sec_pass_credentials("user", too_long.c_str()), 18);
    EXPECT_EQ(testhost_count("host_check_logon"), 2);

    char user[SEC_DECODE_SIZE], pw[SEC_DECODE_SIZE];
    EXPECT_EQ(sec_decode_credentials(user, pw, "!!", "!!"), 1);
    // Lines made with the settings' keys are not credentials of this process.
    char line[SEC_LINE_SIZE];
    ASSERT_EQ(sec_encode("user", 4, "", line), 0);
    // A result of 0 says only that both lines could be decoded. A line made with another key
    // decodes without an error into different text, so the code alone does not show that the
    // credentials are right.
    EXPECT_EQ(sec_decode_credentials(user, pw, line, line), 0);
    EXPECT_STRNE(user, "user");
}

// Two processes adding 100 operators each at the same time: every one of
// the 200 is in operator.dat afterwards, and each logs on.
TEST_F(SecFile, ConcurrentAddsLoseNothing) {
    ASSERT_EQ(sec_admin_file_ensure(app.c_str()), 0);
    pid_t pids[2];
    for (int p = 0; p < 2; ++p) {
        pids[p] = fork();
        ASSERT_GE(pids[p], 0);
        if (pids[p] == 0) {
            int failed = 0;
            for (int i = 0; i < 100; ++i) {
                // The first process adds a0 to a99 and the second b0 to b99. No name occurs twice,
                // so any result but SEC_OK means that the two got in each other's way. If both
                // could read the same old file and then replace it in turn, the later rename would
                // drop the other's operator.
                std::string name = std::string(1, static_cast<char>('a' + p)) + std::to_string(i);
                failed += sec_operator_add(name.c_str(), "pw") != SEC_OK;
            }
            _exit(failed == 0 ? 0 : 1);
        }
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(lines_of(read_file(operators())).size(), 400u);
    for (char c : {'a', 'b'}) {
        // Takes the numbers 0, 33, 66 and 99 of each process, the first and the last included. The
        // line count above covers the rest: 200 operators with two lines each make 400.
        for (int i = 0; i < 100; i += 33) {
            std::string name = std::string(1, c) + std::to_string(i);
            EXPECT_EQ(sec_logon(name.c_str(), "pw"), SEC_OK) << name;
        }
    }
    EXPECT_TRUE(strays().empty());
}

// The state the security dialogs warn about: no usable administrator
// password, or a file that cannot tell.
TEST_F(SecFile, AdminPasswordState) {
    EXPECT_EQ(sec_admin_password_state(app.c_str()), -1) << "missing";
    EXPECT_EQ(sec_admin_password_state(nullptr), -1);
    ASSERT_EQ(osl_settings_set("security.ini", "Security", "InitialAdminPassword", nullptr), 0);
    ASSERT_EQ(sec_admin_file_ensure(app.c_str()), 0);
    EXPECT_EQ(sec_admin_password_state(app.c_str()), 0) << "made without the setting";
    ASSERT_EQ(sec_admin_password_set("Chosen pw"), 0);
    EXPECT_EQ(sec_admin_password_state(app.c_str()), 1) << "after a password was set";
    const std::string good = read_file(admin());
    std::vector<std::string> lines = lines_of(good);
    // The file has to go first, as sec_admin_file_ensure leaves an existing one alone and the new
    // setting would have no effect.
    fs::remove(admin());
    ASSERT_EQ(osl_settings_set("security.ini", "Security", "InitialAdminPassword", "Init-Pw1"), 0);
    ASSERT_EQ(sec_admin_file_ensure(app.c_str()), 0);
    EXPECT_EQ(sec_admin_password_state(app.c_str()), 1) << "made with the setting";
    struct Row {
        std::string line1; // the first line written
        const char* what;
    } rows[] = {
        {lines[0].substr(0, lines[0].size() - 1), "cut by one character"},
        {lines[0] + "A", "one character too many"},
        {"", "empty"},
        {std::string(63, '!'), "no codec text"},
    };
    for (const Row& r : rows) {
        write_file(admin(), r.line1 + "\n" + lines[1] + "\n" + lines[2] + "\n");
        EXPECT_EQ(sec_admin_password_state(app.c_str()), -1) << r.what;
    }
    write_file(admin(), "");
    EXPECT_EQ(sec_admin_password_state(app.c_str()), -1) << "no line";
    // With the sound content back, the answer is 1 again, so it follows the file as it is now and
    // not an earlier result.
    write_file(admin(), good);
    EXPECT_EQ(sec_admin_password_state(app.c_str()), 1);
}
