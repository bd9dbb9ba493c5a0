// tempdir: the temporary directory of a test and the file helpers around it.
//
// A TestTempDir makes a fresh directory with mkdtemp under $TMPDIR (/tmp
// when it is unset), named after a readable prefix, and removes the whole
// tree again when it goes out of scope: depth first, symbolic links removed
// and never followed, without a shell.  Tests running in parallel thus never
// share a directory, and none is left behind, also after a failed assertion.
// A directory that cannot be made throws (the test fails); a tree that
// cannot be removed completely is a test failure.  test_write_file,
// test_read_file and test_list_dir are the small file chores the tests
// repeat around such a directory.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

class TestTempDir {
public:
    // Makes <$TMPDIR or /tmp>/<prefix>XXXXXX.
    explicit TestTempDir(const char* prefix = "qvtest") {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "XXXXXX";
        if (mkdtemp(tmpl.data()) == nullptr)
            throw std::runtime_error("cannot make " + tmpl + ": " + std::strerror(errno));
        path_ = tmpl;
    }
    ~TestTempDir() {
        if (nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS) != 0 && errno != ENOENT)
            ADD_FAILURE() << "cannot remove " << path_ << ": " << std::strerror(errno);
    }
    TestTempDir(const TestTempDir&) = delete;
    TestTempDir& operator=(const TestTempDir&) = delete;

    const std::string& path() const { return path_; }
    // path()/name.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    static int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
        return std::remove(path) == 0 ? 0 : -1;
    }

    std::string path_;
};

// Writes bytes to path (replacing the file); whether all were written.
inline bool test_write_file(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The bytes of a file; empty when it cannot be read.
inline std::string test_read_file(const std::string& path) {
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return bytes;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        bytes.append(buf, n);
    std::fclose(f);
    return bytes;
}

// The names in a directory other than "." and "..", sorted; empty when it
// cannot be read.
inline std::vector<std::string> test_list_dir(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (const dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}
