// env_saved: environment variables put back as they were.
//
// A TestEnvSaved remembers the named variables when it is made (set or
// not) and puts each back when it goes: a test may set and unset them
// freely, and the next test starts from the same environment.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

class TestEnvSaved {
public:
    TestEnvSaved(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            const char* v = std::getenv(name);
            saved_.push_back({name, v != nullptr, v ? v : ""});
        }
    }
    ~TestEnvSaved() {
        for (const Saved& s : saved_) {
            if (s.set)
                setenv(s.name.c_str(), s.value.c_str(), 1);
            else
                unsetenv(s.name.c_str());
        }
    }
    TestEnvSaved(const TestEnvSaved&) = delete;
    TestEnvSaved& operator=(const TestEnvSaved&) = delete;

private:
    struct Saved {
        std::string name;  // the variable
        bool set;          // whether it was set
        std::string value; // its value when set
    };
    std::vector<Saved> saved_;
};
