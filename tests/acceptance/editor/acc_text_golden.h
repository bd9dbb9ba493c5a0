// acc_text_golden: lines of text a scenario saw, compared with their
// committed golden file.
//
// A golden text file (tests/acceptance/golden/NAME.txt) holds the lines of
// many cases, each line "CASE<TAB>TEXT", sorted by case (a case's own lines
// keep their order).  acc_compare_text_golden(name, case, lines) compares the
// case's lines with the file's lines of that case, one by one: it passes when
// they are the same lines in the same order, and otherwise names the first
// line that differs (golden and seen), or the case missing from the file.
//
// With QV_UPDATE_GOLDEN=1 in the environment the case's lines in the file are
// replaced by the lines given instead (the file made when missing), and the
// comparison passes.  Cases run as separate processes at once, so the update
// holds an exclusive lock on NAME.txt.lock while it reads and rewrites the
// file, and the rewrite is a new file renamed over the old one.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// The golden text file's path.
inline std::string acc_text_golden_path(const std::string& name) {
    return std::string(QV_SOURCE_DIR) + "/tests/acceptance/golden/" + name + ".txt";
}

// The lines of a file ("" lines kept); none when it cannot be read.
inline std::vector<std::string> acc_read_lines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The case of a golden line (the text before its first tab).
inline std::string acc_golden_case(const std::string& line) { return line.substr(0, line.find('\t')); }

// Replaces the lines of case_name in the golden file by lines; false when
// it cannot be written.
inline bool acc_update_text_golden(const std::string& path, const std::string& case_name,
                                   const std::vector<std::string>& lines) {
    const std::string lock_path = path + ".lock";
    int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        if (lock >= 0)
            close(lock);
        return false;
    }
    std::vector<std::string> all;
    for (const std::string& l : acc_read_lines(path))
        if (acc_golden_case(l) != case_name)
            all.push_back(l);
    for (const std::string& l : lines)
        all.push_back(case_name + "\t" + l);
    std::stable_sort(all.begin(), all.end(), [](const std::string& a, const std::string& b) {
        return acc_golden_case(a) < acc_golden_case(b);
    });
    const std::string tmp = path + ".new" + std::to_string(getpid());
    bool ok;
    {
        std::ofstream out(tmp, std::ios::trunc);
        for (const std::string& l : all)
            out << l << '\n';
        out.flush();
        ok = out.good();
    }
    ok = ok && std::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok)
        std::remove(tmp.c_str());
    flock(lock, LOCK_UN);
    close(lock);
    std::remove(lock_path.c_str());
    return ok;
}

inline ::testing::AssertionResult acc_compare_text_golden(const std::string& name,
                                                          const std::string& case_name,
                                                          const std::vector<std::string>& lines) {
    const std::string path = acc_text_golden_path(name);
    const char* update = std::getenv("QV_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        if (!acc_update_text_golden(path, case_name, lines))
            return ::testing::AssertionFailure() << path << ": cannot be written";
        return ::testing::AssertionSuccess();
    }
    std::vector<std::string> want;
    for (const std::string& l : acc_read_lines(path))
        if (acc_golden_case(l) == case_name)
            want.push_back(l.substr(case_name.size() + 1));
    if (want.empty())
        return ::testing::AssertionFailure() << path << ": no lines of " << case_name
                                             << " (QV_UPDATE_GOLDEN=1 makes them)";
    for (size_t i = 0; i < std::max(want.size(), lines.size()); i++) {
        const std::string w = i < want.size() ? want[i] : "(no line)";
        const std::string g = i < lines.size() ? lines[i] : "(no line)";
        if (w != g)
            return ::testing::AssertionFailure() << case_name << ", line " << i + 1 << " of its "
                                                 << want.size() << " in " << path << "\n  golden: " << w
                                                 << "\n  seen:   " << g;
    }
    return ::testing::AssertionSuccess();
}
