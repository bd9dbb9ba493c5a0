// screen_child: tests that need a real X display (screenshots, window
// placement) run themselves again in a child under xvfb-run.
//
// A test calls test_screen_parent with its own gtest filter first: in the
// parent it starts this test program again under xvfb-run (a 1024 x 768
// screen, Qt's xcb platform, QV_SCREENSHOT_CHILD=1) limited to the filter,
// reports the child's failure as its own and answers true (the test then
// returns); without xvfb-run the test is skipped and true answered.  In the
// child it answers false, and the test goes on to do its work on the screen.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/run_program.h"

// Whether a program is found on PATH (without asking a shell).
inline bool test_on_path(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (access(((dir.empty() ? std::string(".") : dir) + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// true in the parent (the child ran, or the test was skipped), false in
// the child.  extra_env: more "NAME=value" entries for the child.
inline bool test_screen_parent(const char* filter, std::vector<std::string> extra_env = {}) {
    if (std::getenv("QV_SCREENSHOT_CHILD"))
        return false;
    if (!test_on_path("xvfb-run")) {
        [] { GTEST_SKIP() << "xvfb-run is not installed"; }();
        return true;
    }
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    EXPECT_GT(n, 0);
    if (n <= 0)
        return true;
    self[n] = 0;
    TestRunOptions opt;
    opt.env = {"QV_SCREENSHOT_CHILD=1", "QT_QPA_PLATFORM=xcb"};
    for (std::string& e : extra_env)
        opt.env.push_back(e);
    TestRunResult r = test_run_program(
        {"xvfb-run", "-a", "-s", "-screen 0 1024x768x24", self, std::string("--gtest_filter=") + filter}, opt);
    EXPECT_TRUE(r.started) << r.err;
    EXPECT_EQ(r.term_signal, 0) << r.out << r.err;
    EXPECT_EQ(r.exit_code, 0) << "the child under xvfb-run failed\n" << r.out << r.err;
    return true;
}
