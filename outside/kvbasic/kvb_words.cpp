// kvb_words: the words of the dialect that need no declaration: statements,
// built-in functions and constants, and the argument counts of the built-in
// functions and statements that take a fixed range of them.
#include "outside/kvbasic/kvb_int.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {
// Lower case (kept sorted for the reader).
// clang-format off
const char* const k_words[] = {
    "abs", "access", "activatecontrol", "alias", "and", "answerbox", "any", "appactivate",
    "appclose", "append", "appfilename", "appfind", "appgetactive", "appgetposition",
    "appgetstate", "apphide", "applist", "appmaximize", "appminimize", "appmove", "apprestore",
    "appsetstate", "appshow", "appsize", "apptype", "arraydims", "arraysort", "as", "asc",
    "askbox", "askpassword", "atn", "base", "basic", "beep", "begin", "binary", "boolean",
    "buttonenabled", "buttonexists", "byref", "byval", "call", "cancelbutton", "case", "cbool",
    "ccur", "cdate", "cdbl", "cdecl", "chdir", "chdrive", "checkbox", "checkboxenabled",
    "checkboxexists", "choose", "chr", "cint", "clipboard", "clng", "close", "combobox",
    "comboboxenabled", "comboboxexists", "command", "compare", "const", "cos", "createobject",
    "csng", "cstr", "cstrings", "curdir", "currency", "cvar", "cvdate", "cverr", "date",
    "dateadd", "datediff", "datepart", "dateserial", "datevalue", "day", "ddb", "ddeexecute",
    "ddeinitiate", "ddepoke", "dderequest", "ddesend", "ddeterminate", "ddeterminateall",
    "ddetimeout", "declare", "defbool", "defcur", "defdate", "defdbl", "defint", "deflng",
    "defobj", "defsng", "defstr", "defvar", "desktop", "dialog", "dim", "dir", "diskdrives",
    "diskfree", "dlgcontrolid", "dlgenable", "dlgfocus", "dlglistboxarray", "dlgproc",
    "dlgsetpicture", "dlgtext", "dlgvalue", "dlgvisible", "do", "doevents", "dokeys", "double",
    "droplistbox", "ebabort", "ebabortretryignore", "ebapplicationmodal", "ebarchive", "ebbold",
    "ebbolditalic", "ebboolean", "ebcancel", "ebcritical", "ebcurrency", "ebdataobject", "ebdate",
    "ebdefaultbutton1", "ebdefaultbutton2", "ebdefaultbutton3", "ebdirectory", "ebdos", "ebdos16",
    "ebdos32", "ebdouble", "ebempty", "ebexclamation", "ebhidden", "ebignore", "ebinformation",
    "ebinteger", "ebitalic", "eblandscape", "ebleftbutton", "eblong", "ebmaximized",
    "ebminimized", "ebno", "ebnone", "ebnormal", "ebnull", "ebobject", "ebok", "ebokcancel",
    "ebokonly", "ebportrait", "ebquestion", "ebreadonly", "ebregular", "ebrestored", "ebretry",
    "ebretrycancel", "ebrightbutton", "ebsingle", "ebstring", "ebsystem", "ebsystemmodal",
    "ebvariant", "ebvolume", "ebwindows", "ebyes", "ebyesno", "ebyesnocancel", "editenabled",
    "editexists", "else", "elseif", "empty", "end", "environ", "eof", "eqv", "erase", "erl",
    "err", "error", "exit", "exp", "explicit", "false", "fileattr", "filecopy", "filedatetime",
    "filedirs", "fileexists", "filelen", "filelist", "fileparse", "filetype", "fix", "for",
    "format", "freefile", "function", "fv", "get", "getattr", "getcheckbox", "getcomboboxitem",
    "getcomboboxitemcount", "getedittext", "getlistboxitem", "getlistboxitemcount", "getobject",
    "getoption", "global", "gosub", "goto", "groupbox", "hex", "hline", "hour", "hpage",
    "hscroll", "hwnd", "if", "iif", "imp", "inline", "input", "inputbox", "instr", "int",
    "integer", "ipmt", "irr", "is", "isdate", "isempty", "iserror", "ismissing", "isnull",
    "isnumeric", "isobject", "item", "itemcount", "kill", "lbound", "lcase", "left", "len", "let",
    "lib", "like", "line", "linecount", "listbox", "listboxenabled", "listboxexists", "loc",
    "lock", "lof", "log", "long", "loop", "lset", "ltrim", "macid", "macscript", "main", "mci",
    "menu", "menuitemchecked", "menuitemenabled", "menuitemexists", "mid", "minute", "mirr",
    "mkdir", "mod", "month", "msgbox", "msgclose", "msgopen", "msgsettext", "msgsetthermometer",
    "name", "net", "new", "next", "not", "nothing", "now", "nper", "npv", "null", "object", "oct",
    "off", "okbutton", "on", "open", "openfilename", "option", "optional", "optionbutton",
    "optionenabled", "optionexists", "optiongroup", "or", "output", "paramarray", "pascal", "pi",
    "picture", "picturebutton", "pmt", "popupmenu", "ppmt", "preserve", "print",
    "printergetorientation", "printersetorientation", "printfile", "private", "public",
    "pushbutton", "put", "pv", "queempty", "queflush", "quekeydn", "quekeys", "quekeyup",
    "quemouseclick", "quemousedblclk", "quemousedbldn", "quemousedn", "quemousemove",
    "quemousemovebatch", "quemouseup", "quesetrelativewindow", "random", "randomize", "rate",
    "read", "readini", "readinisection", "redim", "rem", "reset", "resume", "return", "right",
    "rmdir", "rnd", "rset", "rtrim", "savefilename", "screen", "second", "seek", "select",
    "selectbox", "selectbutton", "selectcomboboxitem", "selectlistboxitem", "sendkeys", "set",
    "setattr", "setcheckbox", "setedittext", "setoption", "sgn", "shared", "shell", "sin",
    "single", "sleep", "sln", "space", "spc", "sqlbind", "sqlclose", "sqlerror", "sqlexecquery",
    "sqlgetschema", "sqlopen", "sqlrequest", "sqlretrieve", "sqlretrievetofile", "sqr", "static",
    "stdcall", "step", "stop", "str", "strcomp", "string", "sub", "switch", "syd", "system",
    "tab", "tan", "text", "textbox", "then", "time", "timer", "timeserial", "timevalue", "to",
    "trim", "true", "type", "ubound", "ucase", "unlock", "until", "val", "variant", "vartype",
    "viewportclear", "viewportclose", "viewportopen", "vline", "vpage", "vscroll", "weekday",
    "wend", "while", "width", "winactivate", "winclose", "winfind", "winlist", "winmaximize",
    "winminimize", "winmove", "winrestore", "winsize", "word", "wordcount", "write", "writeini",
    "xor", "year",
};
// clang-format on
} // namespace

namespace {

// FNV-1a over n bytes, taking the length from the caller so that table literals and std::string
// names go through the same code. The constructor and the lookup must both use it: a word hashed
// differently on one side would be searched for from the wrong slot and missed.
uint32_t word_hash(const char* text, size_t n) {
    // The 32-bit FNV offset basis; it is also the result for an empty text. The arithmetic is
    // unsigned, so the multiplications below wrap modulo 2^32 by definition.
    uint32_t h = 2166136261u;
    // Each byte is mixed in before the multiply. The cast to unsigned char keeps bytes from 0x80
    // up from being sign-extended where char is signed, which would flip the upper 24 bits of h as
    // well.
    for (size_t i = 0; i < n; i++)
        h = (h ^ (unsigned char)text[i]) * 16777619u;
    return h;
}

// The words by hash: open addressing, more than twice as many slots as
// words, built once.
struct WordIndex {
    // Must stay a power of two, since masking with kSlots - 1 stands in for the modulo. It must
    // also stay above the number of words: the probe loops end at a free slot, so a full table
    // would make them run forever.
    static constexpr uint32_t kSlots = 2048;
    // Holds the pointers of k_words, not copies; the literals live as long as the program. The
    // initialiser matters, because null is what marks a slot as free.
    const char* slot[kSlots] = {}; // a word, or null for a free slot
    // Inserts the words in table order, but lookups do not depend on that order, so a word may be
    // added anywhere in k_words. A word listed twice would just take a second slot.
    WordIndex() {
        for (const char* w : k_words) {
            // The low 11 bits of the hash give the home slot, 0 to 2047.
            uint32_t k = word_hash(w, std::strlen(w)) & (kSlots - 1);
            // Linear probing: a taken slot sends the word to the next one, and the mask wraps 2047
            // round to 0.
            while (slot[k] != nullptr)
                k = (k + 1) & (kSlots - 1);
            slot[k] = w;
        }
    }
};

} // namespace

// Expects the name already in lower case, since the comparison is exact: "Abs" would not be found.
// The search starts at the name's home slot and follows the constructor's probe order until it
// meets the word or a free slot.
bool kvbi_is_builtin(const std::string& lower_name) {
    // Built on the first call and shared by later ones; C++ initialises a local static once even
    // when threads arrive together. Nothing changes it afterwards, so lookups need no lock.
    static const WordIndex index;
    const char* name = lower_name.c_str();
    size_t n = lower_name.size();
    // A free slot proves the word absent, because insertion would have used it and nothing is ever
    // removed. An empty name hashes to 2166136261, starts at slot 1477 and walks to the next free
    // slot without a match.
    for (uint32_t k = word_hash(name, n) & (WordIndex::kSlots - 1); index.slot[k] != nullptr;
         k = (k + 1) & (WordIndex::kSlots - 1)) {
        // Different words can share a run of slots, so the text itself decides, not the hash.
        if (std::strcmp(index.slot[k], name) == 0)
            return true;
    }
    return false;
}

namespace {

// Built-in routines with a fixed range of arguments (lower case, sorted).
// Routines whose counts vary with the form they are written in are not
// listed and accept any arguments.
struct Arity {
    // Search key of kvbi_builtin_args; the rows must stay in strcmp order.
    const char* name;
    // Both bounds are inclusive: {"iif", 3, 3} means exactly three arguments, {"instr", 2, 4} two
    // to four.
    int least, most;
};
// clang-format off
const Arity k_arity[] = {
    {"abs", 1, 1}, {"asc", 1, 1}, {"atn", 1, 1}, {"cbool", 1, 1}, {"ccur", 1, 1},
    {"cdate", 1, 1}, {"cdbl", 1, 1}, {"chdir", 1, 1}, {"chdrive", 1, 1}, {"chr", 1, 1},
    {"cint", 1, 1}, {"clng", 1, 1}, {"cos", 1, 1}, {"csng", 1, 1}, {"cstr", 1, 1},
    {"cvar", 1, 1}, {"cvdate", 1, 1}, {"cverr", 1, 1}, {"dateserial", 3, 3},
    {"datevalue", 1, 1}, {"day", 1, 1}, {"exp", 1, 1}, {"filecopy", 2, 2},
    {"filedatetime", 1, 1}, {"filelen", 1, 1}, {"fix", 1, 1}, {"hex", 1, 1}, {"hour", 1, 1},
    {"iif", 3, 3}, {"instr", 2, 4}, {"int", 1, 1}, {"isdate", 1, 1}, {"isempty", 1, 1},
    {"iserror", 1, 1}, {"ismissing", 1, 1}, {"isnull", 1, 1}, {"isnumeric", 1, 1},
    {"isobject", 1, 1}, {"kill", 1, 1}, {"lbound", 1, 2}, {"lcase", 1, 1}, {"left", 2, 2},
    {"len", 1, 1}, {"log", 1, 1}, {"ltrim", 1, 1}, {"mid", 2, 3}, {"minute", 1, 1},
    {"mkdir", 1, 1}, {"month", 1, 1}, {"oct", 1, 1}, {"right", 2, 2}, {"rmdir", 1, 1},
    {"rtrim", 1, 1}, {"second", 1, 1}, {"sgn", 1, 1}, {"sin", 1, 1}, {"space", 1, 1},
    {"sqr", 1, 1}, {"str", 1, 1}, {"strcomp", 2, 3}, {"string", 2, 2}, {"tan", 1, 1},
    {"timeserial", 3, 3}, {"timevalue", 1, 1}, {"trim", 1, 1}, {"ubound", 1, 2},
    {"ucase", 1, 1}, {"val", 1, 1}, {"vartype", 1, 1}, {"year", 1, 1},
};
// clang-format on

} // namespace

// Returns false both for a name that is no built-in and for one whose count is not fixed, so false
// does not mean unknown; kvbi_is_builtin tells the two apart. On false the outputs keep their old
// values; on true both pointers are written and must be valid.
bool kvbi_builtin_args(const std::string& lower_name, int* least, int* most) {
    const Arity* end = k_arity + sizeof k_arity / sizeof k_arity[0];
    // Binary search for the first row not below the name. Unlike k_words, this table depends on
    // its order: a misplaced row could be skipped and its routine treated as taking any arguments.
    const Arity* it = std::lower_bound(k_arity, end, lower_name, [](const Arity& a, const std::string& n) {
        return std::strcmp(a.name, n.c_str()) < 0;
    });
    // The row found may merely follow the name: "msgbox" lands on "oct" and is rejected here. A
    // name sorting after "year" gives end, which must be tested before the row is read.
    if (it == end || lower_name != it->name)
        return false;
    *least = it->least;
    *most = it->most;
    // For "mid" the caller now has least 2 and most 3.
    return true;
}
