// Scratch files of the fuzz targets.  A target writes each input to a file
// before handing it to a reader; all its files live in one private
// directory per run (mkdtemp under $TMPDIR or /tmp), which is removed with
// everything in it when the run ends, so no run leaves files behind.
#pragma once

#include <ftw.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

inline int fuzz_scratch_remove_one(const char* path, const struct stat*, int, struct FTW*) {
    std::remove(path);
    return 0;
}

inline std::string& fuzz_scratch_dir_slot() {
    static std::string dir;
    return dir;
}

inline void fuzz_scratch_remove_all() {
    const std::string& dir = fuzz_scratch_dir_slot();
    if (!dir.empty())
        nftw(dir.c_str(), fuzz_scratch_remove_one, 16, FTW_DEPTH | FTW_PHYS);
}

// The run's scratch directory, made at the first call.
inline const std::string& fuzz_scratch_dir() {
    std::string& dir = fuzz_scratch_dir_slot();
    if (dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvfuzzXXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr)
            std::abort();
        dir = buf.data();
        std::atexit(fuzz_scratch_remove_all);
    }
    return dir;
}

// The path of the scratch file name (a plain file name).
inline std::string fuzz_scratch_file(const char* name) {
    return fuzz_scratch_dir() + "/" + name;
}

// Writes size bytes of data to path, replacing the file; aborts when it
// cannot (a fuzz run without its input file tests nothing).
inline void fuzz_save(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
}
