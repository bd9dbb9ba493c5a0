// acscan FILE: dumps the tokens of a file as the AC scanner reads them, one
// per line as "LINE:CODE:TEXT" (LINE the scanner's line counter after the
// token, CODE its token code from acp_token, TEXT the token text with
// backslash, control and non-ASCII bytes written as \\ \n \t \xHH).
// Used by golden tests of the scanner.
#include "base/acp.h"

#include <cstdio>

static void put_text(const char* s) {
    for (; *s != 0; s++) {
        unsigned char c = (unsigned char)*s;
        if (c == '\\')
            std::fputs("\\\\", stdout);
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

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: acscan FILE\n");
        return 2;
    }
    if (acp_open(argv[1]) != 0) {
        std::fprintf(stderr, "acscan: cannot open %s\n", argv[1]);
        return 1;
    }
    for (;;) {
        int code = acp_token();
        std::printf("%d:%d:", acp_line(), code);
        put_text(acp_token_text);
        std::putchar('\n');
        if (code == ACP_EOF)
            break;
    }
    acp_close();
    return 0;
}
