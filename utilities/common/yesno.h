// yesno: the batch utilities' console yes/no question.
//
// yn_ask writes a question and the prompt of catalogue "yesno", reads one
// line from standard input and takes its first character as the answer:
// the first letter of the text of YES or of NO, compared without regard to
// case (so the letters follow the catalogue's language).  An empty line
// selects the default when there is one.  Anything else prints YN_Q_PLEASE
// and asks again.  The rest of a long line is read and discarded, so it
// never answers the next question; at the end of input the default is
// taken, or no when there is none, so the question never loops forever.
//
// Catalogue "yesno" (loaded into the global tree on first use): YES, NO
// (the answer words), YN_PROMPT (written before each answer), YN_Q_PLEASE
// (after an answer that is neither letter), YN_USE (usage of yn_main).
#pragma once

#include <cstdio>

// Defaults of yn_ask.
enum {
    YN_NO_DEFAULT = -1, // an empty line asks again
    YN_DEFAULT_NO = 0,  // an empty line answers no
    YN_DEFAULT_YES = 1, // an empty line answers yes
};

// Characters of an answer line that are kept (only the first one counts).
constexpr int YN_LINE_MAX = 83;

// Writes question (when not null) to standard output, then asks until an
// answer is given (see above).  With a default the prompt is followed by
// the default's letter and a backspace, so the cursor stands on it.
// Returns 1 for yes, 0 for no.
int yn_ask(const char* question, int def);

// The same over the given streams (yn_ask uses stdin and stdout).
int yn_ask_on(FILE* in, FILE* out, const char* question, int def);

// The command-line front end: without arguments prints YN_USE and returns
// 1.  Otherwise a first argument "-" followed by the first letter of NO or
// of YES (any case) sets the default to 0 or 1; every other argument is
// written to standard output followed by a blank (together they make up
// the question).  Returns yn_ask with no further question and that default.
int yn_main(int argc, char** argv);
