// yesno: the console yes/no question of the batch utilities.
#include "utilities/common/yesno.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "base/msg.h"

namespace {

// 1 once catalogue "yesno" was loaded in this run.
int g_loaded = 0;

void load_catalogue() {
    if (g_loaded)
        return;
    msg_load_catalog("yesno");
    g_loaded = 1;
}

// The upper-cased first letter of the text of key.
int first_letter(const char* key) {
    const char* text = msg_lookup(key);
    return std::toupper(static_cast<unsigned char>(text[0]));
}

// Reads one line into line (at most YN_LINE_MAX characters kept, the rest
// up to the line end discarded).  Returns 0, or -1 at the end of input
// before any character.
int read_line(FILE* in, char* line) {
    int n = 0, c = 0, any = 0;
    while ((c = std::fgetc(in)) != EOF) {
        any = 1;
        if (c == '\n')
            break;
        if (n < YN_LINE_MAX)
            line[n++] = static_cast<char>(c);
    }
    // A CR before the line end belongs to the line end.
    if (n > 0 && line[n - 1] == '\r')
        n--;
    line[n] = 0;
    return any ? 0 : -1;
}

} // namespace

int yn_ask_on(FILE* in, FILE* out, const char* question, int def) {
    load_catalogue();
    if (question)
        std::fputs(question, out);
    const int yes = first_letter("YES");
    const int no = first_letter("NO");
    int answer = 0;
    for (;;) {
        std::fputs(msg_lookup("YN_PROMPT"), out);
        if (def == YN_DEFAULT_YES || def == YN_DEFAULT_NO)
            std::fprintf(out, "%c\b", def == YN_DEFAULT_YES ? yes : no);
        std::fflush(out);
        char line[YN_LINE_MAX + 1];
        if (read_line(in, line) != 0) {
            // End of input: the default, or no.
            std::fputc('\n', out);
            answer = def == YN_DEFAULT_YES ? yes : no;
            break;
        }
        // A terminal echoes what was typed; an answer from a pipe or a file
        // is written here, so what follows starts on a line of its own.
        if (!isatty(fileno(in))) {
            std::fputs(line, out);
            std::fputc('\n', out);
        }
        const int a = std::toupper(static_cast<unsigned char>(line[0]));
        if (a == 0 && (def == YN_DEFAULT_YES || def == YN_DEFAULT_NO)) {
            answer = def == YN_DEFAULT_YES ? yes : no;
            break;
        }
        if (a != 0 && (a == yes || a == no)) {
            answer = a;
            break;
        }
        std::fputs(msg_lookup("YN_Q_PLEASE"), out);
        std::fputc('\n', out);
    }
    std::fflush(out);
    return answer == yes ? 1 : 0;
}

int yn_ask(const char* question, int def) {
    return yn_ask_on(stdin, stdout, question, def);
}

int yn_main(int argc, char** argv) {
    load_catalogue();
    if (argc < 2) {
        std::fputs(msg_lookup("YN_USE"), stdout);
        return 1;
    }
    int def = YN_NO_DEFAULT;
    const int yes = first_letter("YES");
    const int no = first_letter("NO");
    for (int i = 1; i < argc && argv[i]; ++i) {
        const char* a = argv[i];
        if (i == 1 && a[0] == '-') {
            const int l = std::toupper(static_cast<unsigned char>(a[1]));
            if (l != 0 && l == no) {
                def = YN_DEFAULT_NO;
                continue;
            }
            if (l != 0 && l == yes) {
                def = YN_DEFAULT_YES;
                continue;
            }
        }
        std::fputs(a, stdout);
        std::fputc(' ', stdout);
    }
    return yn_ask(nullptr, def);
}
