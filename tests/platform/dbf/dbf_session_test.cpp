// Tests of the kit across lock sessions and at scale: caches kept between
// sessions are dropped when another process changed the file (through the
// kit, seen by the change counter; by a plain write, seen by the file's
// time); a large table keeps every key order through appends, changes,
// pack and reindex; a writer killed after its appended records reached the
// file, before their keys did, leaves a table that reindex repairs.
#include "platform/dbf/dbf.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/tempdir.h"

namespace {

// Under the sanitizers the kit runs many times slower: the large table is smaller.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSlowBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSlowBuild = true;
#else
constexpr bool kSlowBuild = false;
#endif
#else
constexpr bool kSlowBuild = false;
#endif

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Sets a file's modification time to one fixed moment long past.
void age(const std::string& path) {
    struct timespec ts[2] = {{1600000000, 123456789}, {1600000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0) << path;
}

// Runs body in a child process; its exit code (-1 when it was killed).
int in_child(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class DbfSession : public ::testing::Test {
protected:
    TestTempDir tmp{"dbfsession"};
    std::string data = tmp.file("t.cdb");
    std::string index = tmp.file("t.mdx");
    void SetUp() override {
        dbf_kit_init();
        dbf_kit_set_error(0);
    }
    void TearDown() override { dbf_kit_release(); }

    // ID N8, NAME C20; rows 1..n named "r<i>"; tags ID and NAME.  Closed.
    void make(int n) {
        DbfFieldDef f[] = {{"ID", 'N', 8, 0}, {"NAME", 'C', 20, 0}};
        DbfData* d = dbf_create(data.c_str(), f, 2);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(dbf_lock_all(d), 0);
        for (int i = 1; i <= n; i++) {
            dbf_blank(d);
            dbf_field_assign_long(d, 1, i);
            dbf_field_assign(d, 2, ("r" + std::to_string(i)).c_str());
            ASSERT_EQ(dbf_append(d), 0);
        }
        ASSERT_EQ(dbf_unlock(d), 0);
        DbfTagDef tags[] = {{"ID", "ID", nullptr, 0, 0}, {"NAME", "NAME", nullptr, 0, 0}};
        ASSERT_NE(dbf_index_create(d, index.c_str(), tags, 2), nullptr);
        ASSERT_EQ(dbf_close(d), 0);
    }
    DbfData* open_table() {
        DbfData* d = dbf_open(data.c_str());
        EXPECT_NE(d, nullptr);
        if (d) {
            EXPECT_NE(dbf_index_open(d, index.c_str()), nullptr);
        }
        return d;
    }
    // Under the locks (or without): record rec's NAME, and the record the
    // NAME tag finds for name (0 when it finds none).
    void look(DbfData* d, int32_t rec, const std::string& name, std::string* got,
              int32_t* found, bool locked = true) {
        if (locked) {
            ASSERT_EQ(dbf_lock_all(d), 0);
        }
        ASSERT_EQ(dbf_go(d, rec), 0);
        *got = rtrim(dbf_field_text(d, 2));
        dbf_tag_select(d, dbf_tag(d, "NAME"));
        int r = dbf_seek(d, name.c_str());
        *found = r == 0 && rtrim(dbf_field_text(d, 2)) == name ? dbf_recno(d) : 0;
        dbf_tag_select(d, nullptr);
        if (locked) {
            ASSERT_EQ(dbf_unlock(d), 0);
        }
    }
};

TEST_F(DbfSession, CachesSeeWhatOtherProcessesWrote) {
    make(3000); // several pages of records, a tree of more than one level
    age(data);
    age(index);
    // Handle a reads under its locks, handle b without.
    DbfData* a = open_table();
    ASSERT_NE(a, nullptr);
    DbfData* b = open_table();
    ASSERT_NE(b, nullptr);
    std::string got;
    int32_t found = 0;
    // Sessions that read: records and blocks are cached, the files unchanged.
    look(a, 1500, "r1500", &got, &found);
    EXPECT_EQ(got, "r1500");
    EXPECT_EQ(found, 1500);
    look(b, 1500, "r1500", &got, &found, false);
    EXPECT_EQ(found, 1500);
    const std::string before = test_read_file(data);

    // Another process changes a key through the kit.  The files' times are
    // put back after it (their sizes stay): only the change counter tells.
    ASSERT_EQ(in_child([&] {
                  DbfData* c = dbf_open(data.c_str());
                  if (!c || !dbf_index_open(c, index.c_str()) || dbf_go(c, 1500) != 0)
                      return 2;
                  dbf_field_assign(c, 2, "kit writer");
                  return dbf_write(c, 0) == 0 && dbf_close(c) == 0 ? 0 : 3;
              }),
              0);
    age(data);
    age(index);
    const std::string after = test_read_file(data);
    ASSERT_EQ(after.size(), before.size());
    // Nothing but the counter (bytes 16-19) and the record changed.
    size_t hl = (uint8_t)before[8] | (uint8_t)before[9] << 8;
    size_t rl = (uint8_t)before[10] | (uint8_t)before[11] << 8;
    size_t rec = hl + 1499 * rl;
    for (size_t i = 0; i < before.size(); i++)
        if (before[i] != after[i]) {
            EXPECT_TRUE((i >= 16 && i < 20) || (i >= rec && i < rec + rl)) << "byte " << i;
        }
    EXPECT_NE(before.substr(16, 4), after.substr(16, 4)) << "the counter did not change";
    look(a, 1500, "kit writer", &got, &found);
    EXPECT_EQ(got, "kit writer");
    EXPECT_EQ(found, 1500) << "the index blocks cached before the change were used";
    look(b, 1500, "kit writer", &got, &found, false);
    EXPECT_EQ(found, 1500) << "the reader without locks used blocks cached before the change";
    EXPECT_EQ(dbf_close(b), 0);

    // A program that does not know the counter writes a field in place:
    // the file's time tells.
    ASSERT_EQ(in_child([&] {
                  int fd = open(data.c_str(), O_WRONLY);
                  const char name[] = "plain writer        ";
                  bool ok = fd >= 0 && pwrite(fd, name, 20, (off_t)(rec + 9)) == 20;
                  return ok && close(fd) == 0 ? 0 : 2;
              }),
              0);
    look(a, 1500, "kit writer", &got, &found);
    EXPECT_EQ(got, "plain writer") << "the records cached before the change were used";
    EXPECT_EQ(dbf_close(a), 0);
}

// Walks tag name in order: every record once, keys in order.  Returns the
// records met (0 on a fault, reported).
int32_t walk_tag(DbfData* d, const char* name, bool numeric) {
    dbf_tag_select(d, dbf_tag(d, name));
    int32_t count = dbf_reccount(d), seen = 0;
    std::vector<bool> met((size_t)count + 1, false);
    double last_num = -1e300;
    std::string last_text;
    int r = dbf_top(d);
    for (; r == 0 && !dbf_eof(d); r = dbf_skip(d, 1)) {
        int32_t rec = dbf_recno(d);
        if (rec < 1 || rec > count || met[(size_t)rec]) {
            ADD_FAILURE() << name << ": record " << rec << " met twice or out of range";
            return 0;
        }
        met[(size_t)rec] = true;
        seen++;
        if (numeric) {
            double v = dbf_field_double(d, 1);
            if (v < last_num) {
                ADD_FAILURE() << name << ": " << v << " after " << last_num;
                return 0;
            }
            last_num = v;
        } else {
            std::string t = dbf_field_text(d, 2);
            if (t < last_text) {
                ADD_FAILURE() << name << ": " << t << " after " << last_text;
                return 0;
            }
            last_text = t;
        }
    }
    EXPECT_EQ(r, DBF_R_EOF) << name;
    dbf_tag_select(d, nullptr);
    return seen;
}

TEST_F(DbfSession, ALargeTableKeepsEveryKeyOrder) {
    const int32_t n = kSlowBuild ? 60000 : 1000000;
    DbfFieldDef f[] = {{"ID", 'N', 8, 0}, {"NAME", 'C', 12, 0}};
    DbfData* d = dbf_create(data.c_str(), f, 2);
    ASSERT_NE(d, nullptr);
    DbfTagDef tags[] = {{"ID", "ID", nullptr, 0, 0}, {"NAME", "NAME", nullptr, 0, 0}};
    ASSERT_NE(dbf_index_create(d, index.c_str(), tags, 2), nullptr);
    // Appends in one session: the names come in a scattered order.
    char name[32];
    ASSERT_EQ(dbf_lock_all(d), 0);
    for (int32_t i = 1; i <= n; i++) {
        dbf_blank(d);
        dbf_field_assign_long(d, 1, i);
        snprintf(name, sizeof name, "n%07ld", (long)((int64_t)i * 7919 % n));
        dbf_field_assign(d, 2, name);
        ASSERT_EQ(dbf_append(d), 0) << i;
    }
    ASSERT_EQ(dbf_unlock(d), 0);
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_EQ(dbf_lock_all(d), 0);
        int32_t count = dbf_reccount(d);
        EXPECT_EQ(walk_tag(d, "ID", true), count);
        EXPECT_EQ(walk_tag(d, "NAME", false), count);
        ASSERT_EQ(dbf_unlock(d), 0);
    };
    check("appended");
    // Key changes of both tags in a session of their own, deletes too.
    ASSERT_EQ(dbf_lock_all(d), 0);
    for (int32_t i = 3; i <= n; i += 10) {
        ASSERT_EQ(dbf_go(d, i), 0);
        dbf_field_assign_long(d, 1, n + i);
        snprintf(name, sizeof name, "m%07ld", (long)((int64_t)i * 104729 % n));
        dbf_field_assign(d, 2, name);
        if (i % 7 == 0)
            dbf_delete(d);
        ASSERT_EQ(dbf_write(d, 0), 0) << i;
    }
    ASSERT_EQ(dbf_unlock(d), 0);
    check("changed");
    ASSERT_EQ(dbf_pack(d), 0);
    int32_t kept = dbf_reccount(d);
    EXPECT_LT(kept, n);
    EXPECT_GT(kept, n - n / 50);
    check("packed");
    ASSERT_EQ(dbf_reindex(d), 0);
    EXPECT_EQ(dbf_reccount(d), kept);
    check("reindexed");
    EXPECT_EQ(dbf_close(d), 0);
}

TEST_F(DbfSession, AWriterKilledAfterItsRecordsReachedTheFileLosesNoCommittedRow) {
    make(1000);
    const std::string index_before = test_read_file(index);
    struct stat st;
    ASSERT_EQ(stat(data.c_str(), &st), 0);
    const off_t size_before = st.st_size;
    // The writer appends more than a megabyte in one session, so that
    // records and the count reach the file, and is killed before its unlock.
    const int appended = 50000;
    int code = in_child([&] {
        DbfData* c = dbf_open(data.c_str());
        if (!c || !dbf_index_open(c, index.c_str()) || dbf_lock_all(c) != 0)
            return 2;
        for (int i = 1; i <= appended; i++) {
            dbf_blank(c);
            dbf_field_assign_long(c, 1, 1000 + i);
            dbf_field_assign(c, 2, ("w" + std::to_string(i)).c_str());
            if (dbf_append(c) != 0)
                return 3;
        }
        raise(SIGKILL);
        return 4;
    });
    ASSERT_EQ(code, -1) << "the writer was not killed";
    ASSERT_EQ(stat(data.c_str(), &st), 0);
    EXPECT_GT(st.st_size, size_before + (1 << 20)) << "no records reached the file";
    EXPECT_TRUE(test_read_file(index) == index_before) << "keys reached the file";

    DbfData* d = open_table();
    ASSERT_NE(d, nullptr);
    int32_t count = dbf_reccount(d);
    EXPECT_GT(count, 1000);
    EXPECT_LT(count, 1000 + appended);
    // Before the repair the committed rows are all found by their keys.
    dbf_tag_select(d, dbf_tag(d, "ID"));
    for (int i = 1; i <= 1000; i += 37) {
        ASSERT_EQ(dbf_seek_double(d, i), 0) << i;
        EXPECT_EQ(dbf_recno(d), i);
    }
    ASSERT_EQ(dbf_reindex(d), 0);
    ASSERT_EQ(dbf_lock_all(d), 0);
    EXPECT_EQ(walk_tag(d, "ID", true), count);
    EXPECT_EQ(walk_tag(d, "NAME", false), count);
    ASSERT_EQ(dbf_unlock(d), 0);
    // Every committed row and every record that reached the file is found.
    dbf_tag_select(d, dbf_tag(d, "NAME"));
    for (int i = 1; i <= 1000; i++) {
        ASSERT_EQ(dbf_seek(d, ("r" + std::to_string(i) + " ").c_str()), 0) << i;
        EXPECT_EQ(dbf_recno(d), i);
    }
    for (int i = 1; i <= count - 1000; i += 97) {
        ASSERT_EQ(dbf_seek(d, ("w" + std::to_string(i) + " ").c_str()), 0) << i;
        EXPECT_EQ(dbf_recno(d), 1000 + i);
    }
    EXPECT_EQ(dbf_close(d), 0);
}

} // namespace
