// acscan FILE: dumps the tokens of a file as the AC scanner reads them, one
// per line as "LINE:CODE:TEXT" (LINE the scanner's line counter after the
// token, CODE its token code from acp_token, TEXT the token text with
// backslash, control and non-ASCII bytes written as \\ \n \t \xHH).
// Used by golden tests of the scanner.
#include "base/acp.h"
#include "tests/tools/tool_text.h"

#include <cstdio>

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
        tool_put_escaped(acp_token_text, 0);
        std::putchar('\n');
        if (code == ACP_EOF)
            break;
    }
    acp_close();
    return 0;
}
