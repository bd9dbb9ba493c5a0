// fault: runs an operation once for every file operation it makes, each
// time with exactly that one failing (the fault-injection switch of
// platform/os, osl_fault_arm).
//
//     long points = test_each_fault(OSL_FAULT_ALL, fresh, run, check);
//
// For n = 1, 2, ...: fresh() puts the fixture back, the n-th operation of a
// kind in ops is armed to fail, run() runs the operation (true: it reported
// success; it must not after a failure) and check(n, ok) judges the files.  The walk ends at the first
// n at which nothing failed any more: that run must have succeeded, and
// check sees it too (with ok true).  Returns the number of failure points
// walked, so a test can say that the operation did write, sync and rename.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "platform/os/osl.h"

// Turns the switch off when it goes out of scope (also after a failed
// assertion), so the next test starts clean.
struct TestFaultOff {
    TestFaultOff() { osl_fault_arm(0, 0); }
    ~TestFaultOff() { osl_fault_arm(0, 0); }
};

inline long test_each_fault(int ops, const std::function<void()>& fresh,
                            const std::function<bool()>& run,
                            const std::function<void(long n, bool ok)>& check,
                            long limit = 5000) {
    TestFaultOff off;
    for (long n = 1; n <= limit; n++) {
        fresh();
        osl_fault_arm(ops, n);
        bool ok = run();
        bool fired = osl_fault_fired() != 0;
        osl_fault_arm(0, 0);
        if (!fired) {
            EXPECT_TRUE(ok) << "the run without a failure failed";
            check(n, ok);
            return n - 1;
        }
        EXPECT_FALSE(ok) << "failure " << n << " was reported as success";
        check(n, ok);
    }
    ADD_FAILURE() << "more than " << limit << " file operations";
    return limit;
}

// Counts the operations of the kinds in ops that run() makes, failing none.
inline long test_count_ops(int ops, const std::function<void()>& run) {
    TestFaultOff off;
    osl_fault_arm(ops, 0);
    run();
    long n = osl_fault_count();
    osl_fault_arm(0, 0);
    return n;
}
