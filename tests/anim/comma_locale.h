// A locale with a decimal comma for the tests that show a conversion does
// not depend on the locale.
#pragma once

#include <clocale>
#include <cstdlib>

#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"

// Switches the process to a locale with a decimal comma, made with localedef
// (into dir) when none is installed.  Returns false when none can be had.
inline bool use_comma_locale(const TestTempDir& dir) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_ALL, name))
            return true;
    TestRunResult r = test_run_program(
        {"/usr/bin/localedef", "-i", "de_DE", "-f", "UTF-8", dir.path() + "/de_DE.UTF-8"});
    if (!r.started || r.exit_code != 0)
        return false;
    setenv("LOCPATH", dir.path().c_str(), 1);
    bool ok = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    unsetenv("LOCPATH");
    return ok;
}

