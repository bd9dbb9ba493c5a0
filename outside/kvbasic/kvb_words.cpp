// kvb_words: the words of the dialect that need no declaration: statements,
// built-in functions and constants.  Built-in functions accept any arguments.
#include "outside/kvbasic/kvb_int.h"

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

uint32_t word_hash(const char* text, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i++)
        h = (h ^ (unsigned char)text[i]) * 16777619u;
    return h;
}

// The words by hash: open addressing, more than twice as many slots as
// words, built once.
struct WordIndex {
    static constexpr uint32_t kSlots = 2048;
    const char* slot[kSlots] = {}; // a word, or null for a free slot
    WordIndex() {
        for (const char* w : k_words) {
            uint32_t k = word_hash(w, std::strlen(w)) & (kSlots - 1);
            while (slot[k] != nullptr)
                k = (k + 1) & (kSlots - 1);
            slot[k] = w;
        }
    }
};

} // namespace

bool kvbi_is_builtin(const std::string& lower_name) {
    static const WordIndex index;
    const char* name = lower_name.c_str();
    size_t n = lower_name.size();
    for (uint32_t k = word_hash(name, n) & (WordIndex::kSlots - 1); index.slot[k] != nullptr;
         k = (k + 1) & (WordIndex::kSlots - 1)) {
        if (std::strcmp(index.slot[k], name) == 0)
            return true;
    }
    return false;
}
