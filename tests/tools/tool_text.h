// Text output shared by the test-side tools: token and field texts written
// so that golden files stay plain ASCII, one record a line.
#pragma once

#include <cstdio>

// Writes `s` to stdout with backslash, line feed, tab, other control and
// non-ASCII bytes escaped as \\ \n \t \xHH; `quote` (0 for none) is one more
// byte written after a backslash.
inline void tool_put_escaped(const char* s, char quote) {
    for (; *s != 0; s++) {
        unsigned char c = (unsigned char)*s;
        if (c == '\\' || (quote != 0 && c == (unsigned char)quote))
            std::printf("\\%c", c);
        else if (c == '\n')
            std::fputs("\\n", stdout);
        else if (c == '\t')
            std::fputs("\\t", stdout);
        else if (c < 32 || c > 126)
            std::printf("\\x%02X", c);
        else
            std::putchar(c);
    }
}
