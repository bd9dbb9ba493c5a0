/*
 * Finds identifiers and template references in script text, rewrites old source, and decides which
 * names stand for tags or drawing objects. The scanners are state machines that step over comments
 * and pass each find with its position to a callback. ScriptSource::find_used_tags_and_objects
 * joins the parts: it gathers names from the resolved text, drops reserved words, asks the
 * lookup_tag hook about the rest and then tries the carrier's members. The reserved word table is
 * shared and is sorted in place by the first call of scr_is_reserved_word, before any search in
 * it.
 */
#include "script/scr_scan.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/uhash.h"
#include "cfgdb/tagdb.h"
#include "graphics/gobj.h"
#include "script/scr_engine.h"
#include "script/scr_path.h"
#include "script/scr_prologue.h"
#include "script/scr_source.h"
#include "script/scr_tagvar.h"

// clang-format off
const char* scr_reserved_words[SCR_RESERVED_WORD_COUNT + 1] = {
    "ABS", "ACCESS", "ACTIVATECONTROL", "ALIAS", "AND", "ANSWERBOX", "ANY", "APPACTIVATE",
    "APPCLOSE", "APPEND", "APPFILENAME", "APPFIND", "APPGETACTIVE", "APPGETPOSITION",
    "APPGETSTATE", "APPHIDE", "APPLIST", "APPMAXIMIZE", "APPMINIMIZE", "APPMOVE", "APPRESTORE",
    "APPSETSTATE", "APPSHOW", "APPSIZE", "APPTYPE", "ARRAYDIMS", "ARRAYSORT", "AS", "ASC",
    "ASKBOX", "ASKPASSWORD", "ATN", "BASE", "BASIC", "BEEP", "BEGIN", "BINARY", "BOOLEAN",
    "BUTTONENABLED", "BUTTONEXISTS", "BYREF", "BYVAL", "CALL", "CANCELBUTTON", "CASE", "CBOOL",
    "CCUR", "CDATE", "CDBL", "CDECL", "CHDIR", "CHDRIVE", "CHECKBOX", "CHECKBOXENABLED",
    "CHECKBOXEXISTS", "CHOOSE", "CHR", "CINT", "CLIPBOARD", "CLNG", "CLOSE", "COMBOBOX",
    "COMBOBOXENABLED", "COMBOBOXEXISTS", "COMMAND", "COMPARE", "CONST", "COS", "CREATEOBJECT",
    "CSNG", "CSTR", "CSTRINGS", "CURDIR", "CURRENCY", "CVAR", "CVDATE", "CVERR", "DATE",
    "DATEADD", "DATEDIFF", "DATEPART", "DATESERIAL", "DATEVALUE", "DAY", "DDB", "DDEEXECUTE",
    "DDEINITIATE", "DDEPOKE", "DDEREQUEST", "DDESEND", "DDETERMINATE", "DDETERMINATEALL",
    "DDETIMEOUT", "DECLARE", "DEFBOOL", "DEFCUR", "DEFDATE", "DEFDBL", "DEFINT", "DEFLNG",
    "DEFOBJ", "DEFSNG", "DEFSTR", "DEFVAR", "DESKTOP", "DIALOG", "DIM", "DIR", "DISKDRIVES",
    "DISKFREE", "DLGCONTROLID", "DLGENABLE", "DLGFOCUS", "DLGLISTBOXARRAY", "DLGPROC",
    "DLGSETPICTURE", "DLGTEXT", "DLGVALUE", "DLGVISIBLE", "DO", "DOEVENTS", "DOKEYS", "DOUBLE",
    "DROPLISTBOX", "EBABORT", "EBABORTRETRYIGNORE", "EBAPPLICATIONMODAL", "EBARCHIVE", "EBBOLD",
    "EBBOLDITALIC", "EBBOOLEAN", "EBCANCEL", "EBCRITICAL", "EBCURRENCY", "EBDATAOBJECT", "EBDATE",
    "EBDEFAULTBUTTON1", "EBDEFAULTBUTTON2", "EBDEFAULTBUTTON3", "EBDIRECTORY", "EBDOS", "EBDOS16",
    "EBDOS32", "EBDOUBLE", "EBEMPTY", "EBEXCLAMATION", "EBHIDDEN", "EBIGNORE", "EBINFORMATION",
    "EBINTEGER", "EBITALIC", "EBLANDSCAPE", "EBLEFTBUTTON", "EBLONG", "EBMAXIMIZED",
    "EBMINIMIZED", "EBNO", "EBNONE", "EBNORMAL", "EBNULL", "EBOBJECT", "EBOK", "EBOKCANCEL",
    "EBOKONLY", "EBPORTRAIT", "EBQUESTION", "EBREADONLY", "EBREGULAR", "EBRESTORED", "EBRETRY",
    "EBRETRYCANCEL", "EBRIGHTBUTTON", "EBSINGLE", "EBSTRING", "EBSYSTEM", "EBSYSTEMMODAL",
    "EBVARIANT", "EBVOLUME", "EBWINDOWS", "EBYES", "EBYESNO", "EBYESNOCANCEL", "EDITENABLED",
    "EDITEXISTS", "ELSE", "ELSEIF", "EMPTY", "END", "ENVIRON", "EOF", "EQV", "ERASE", "ERL",
    "ERR", "ERROR", "EXIT", "EXP", "EXPLICIT", "FALSE", "FILEATTR", "FILECOPY", "FILEDATETIME",
    "FILEDIRS", "FILEEXISTS", "FILELEN", "FILELIST", "FILEPARSE", "FILETYPE", "FIX", "FOR",
    "FORMAT", "FREEFILE", "FUNCTION", "FV", "GET", "GETATTR", "GETCHECKBOX", "GETCOMBOBOXITEM",
    "GETCOMBOBOXITEMCOUNT", "GETEDITTEXT", "GETLISTBOXITEM", "GETLISTBOXITEMCOUNT", "GETOBJECT",
    "GETOPTION", "GLOBAL", "GOSUB", "GOTO", "GROUPBOX", "HEX", "HLINE", "HOUR", "HPAGE",
    "HSCROLL", "HWND", "IF", "IIF", "IMP", "INLINE", "INPUT", "INPUTBOX", "INSTR", "INT",
    "INTEGER", "IPMT", "IRR", "IS", "ISDATE", "ISEMPTY", "ISERROR", "ISMISSING", "ISNULL",
    "ISNUMERIC", "ISOBJECT", "ITEM", "ITEMCOUNT", "KILL", "LBOUND", "LCASE", "LEFT", "LEN", "LET",
    "LIB", "LIKE", "LINE", "LINECOUNT", "LISTBOX", "LISTBOXENABLED", "LISTBOXEXISTS", "LOC",
    "LOCK", "LOF", "LOG", "LONG", "LOOP", "LSET", "LTRIM", "MACID", "MACSCRIPT", "MAIN", "MCI",
    "MENU", "MENUITEMCHECKED", "MENUITEMENABLED", "MENUITEMEXISTS", "MID", "MINUTE", "MIRR",
    "MKDIR", "MOD", "MONTH", "MSGBOX", "MSGCLOSE", "MSGOPEN", "MSGSETTEXT", "MSGSETTHERMOMETER",
    "NAME", "NET", "NEW", "NEXT", "NOT", "NOTHING", "NOW", "NPER", "NPV", "NULL", "OBJECT", "OCT",
    "OFF", "OKBUTTON", "ON", "OPEN", "OPENFILENAME", "OPTION", "OPTIONAL", "OPTIONBUTTON",
    "OPTIONENABLED", "OPTIONEXISTS", "OPTIONGROUP", "OR", "OUTPUT", "PARAMARRAY", "PASCAL", "PI",
    "PICTURE", "PICTUREBUTTON", "PMT", "POPUPMENU", "PPMT", "PRESERVE", "PRINT",
    "PRINTERGETORIENTATION", "PRINTERSETORIENTATION", "PRINTFILE", "PRIVATE", "PUBLIC",
    "PUSHBUTTON", "PUT", "PV", "QUEEMPTY", "QUEFLUSH", "QUEKEYDN", "QUEKEYS", "QUEKEYUP",
    "QUEMOUSECLICK", "QUEMOUSEDBLCLK", "QUEMOUSEDBLDN", "QUEMOUSEDN", "QUEMOUSEMOVE",
    "QUEMOUSEMOVEBATCH", "QUEMOUSEUP", "QUESETRELATIVEWINDOW", "RANDOM", "RANDOMIZE", "RATE",
    "READ", "READINI", "READINISECTION", "REDIM", "REM", "RESET", "RESUME", "RETURN", "RIGHT",
    "RMDIR", "RND", "RSET", "RTRIM", "SAVEFILENAME", "SCREEN", "SECOND", "SEEK", "SELECT",
    "SELECTBOX", "SELECTBUTTON", "SELECTCOMBOBOXITEM", "SELECTLISTBOXITEM", "SENDKEYS", "SET",
    "SETATTR", "SETCHECKBOX", "SETEDITTEXT", "SETOPTION", "SGN", "SHARED", "SHELL", "SIN",
    "SINGLE", "SLEEP", "SLN", "SPACE", "SPC", "SQLBIND", "SQLCLOSE", "SQLERROR", "SQLEXECQUERY",
    "SQLGETSCHEMA", "SQLOPEN", "SQLREQUEST", "SQLRETRIEVE", "SQLRETRIEVETOFILE", "SQR", "STATIC",
    "STDCALL", "STEP", "STOP", "STR", "STRCOMP", "STRING", "SUB", "SWITCH", "SYD", "SYSTEM",
    "TAB", "TAN", "TEXT", "TEXTBOX", "THEN", "TIME", "TIMER", "TIMESERIAL", "TIMEVALUE", "TO",
    "TRIM", "TRUE", "TYPE", "UBOUND", "UCASE", "UNLOCK", "UNTIL", "VAL", "VARIANT", "VARTYPE",
    "VIEWPORTCLEAR", "VIEWPORTCLOSE", "VIEWPORTOPEN", "VLINE", "VPAGE", "VSCROLL", "WEEKDAY",
    "WEND", "WHILE", "WIDTH", "WINACTIVATE", "WINCLOSE", "WINFIND", "WINLIST", "WINMAXIMIZE",
    "WINMINIMIZE", "WINMOVE", "WINRESTORE", "WINSIZE", "WORD", "WORDCOUNT", "WRITE", "WRITEINI",
    "XOR", "YEAR", "PRIVATESPECIALSTARTUPXXXXXXXXXX",
    "KavrelInitializeRTDBObjectVariableXXXXXXXXX",
    "KavrelInitializeRTDBObjectArrayVariableXXXXXXXXX", "RTDBObject", "RTDBObjectArray",
    "RTDBObjectValue", "QV_UNDEFINED", "QV_DIGITAL", "QV_ANALOG", "QV_FLOAT", "QV_MESSAGE",
    "QV_LONGANA", "this", "GraphicObject", "QV_DRAWING", "QV_BOX", "QV_ELLIPSE", "QV_POLYGON",
    "QV_TEXT", "QV_COMPOSITE", "QV_LEGEND", "QV_LINE", "QV_PARABOLA", "QV_PAINT", "QV_BAR",
    "QV_SYMBOL", "QV_INPUT_TEXT", "QV_BUTTON", "QV_OUTPUT_TEXT", "QV_CHART", "QV_LEGEND",
    "QV_PEN", "QV_SCRIVANE", "RED", "ORANGE", "YELLOW", "GREEN", "CYAN", "BLUE", "MAGENTA",
    "PURPLE", "BLACK", "GREY", "SILVER", "WHITE", "drawing", "DrawingObject",
    "KavrelInitGrDrawingXXXXXXXXXXXXXXXXXXXXXXXX", "window", "WindowObject",
    "KavrelInitGrWindowXXXXXXXXXXXXXXXXXXXXXXXXXXX", "QVErrorOffset", "LockRTDB", "UnlockRTDB",
    "Critical", "EndCritical", "RedrawOff", "RedrawOn", "VBTrace",
    nullptr,
};
// clang-format on

namespace {

// Written out as ranges instead of isalpha, so the answer does not depend on the locale and bytes
// above 127 are not letters.
int is_ascii_letter(int ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ? 1 : 0;
}

int is_white(int ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r' ? 1 : 0;
}

int byte_at(const uString& t, int pos) {
    // Goes through unsigned char because char may be signed: a byte such as 0xE4 would otherwise
    // turn negative, which toupper does not accept.
    return static_cast<unsigned char>(t.char_at(pos));
}

} // namespace

int scr_is_identifier_char(int ch, int start) {
    // Backslash and point count as identifier characters even at the start, so "\A\B.C" is scanned
    // as one identifier and the callback decides what to do with its parts.
    if (is_ascii_letter(ch) != 0 || ch == '\\' || ch == '.') {
        return 1;
    }
    if (start != 0) {
        return 0;
    }
    // Digits, "!" and "_" can only continue an identifier. In "1ab" the digit is passed over and
    // the identifier "ab" starts at position 1.
    return (ch >= '0' && ch <= '9') || ch == '!' || ch == '_' ? 1 : 0;
}

// ---- identifier scan -----------------------------------------------------------------

void scr_scan_identifiers(const uString& text, ScrIdentifierFn fn, void* user) {
    enum { NORMAL, IDENT, STRING, COMMENT, BLOCK } state = NORMAL;
    const int n = text.length();
    uString ident;
    int ident_pos = 0;
    int p = 0;
    // Runs one step past the last byte, with ch as 0, so that an identifier at the very end of the
    // text is closed and reported like any other.
    while (p <= n) {
        int ch = p < n ? byte_at(text, p) : 0;
        switch (state) {
        case NORMAL:
            if (p >= n) {
                return;
            }
            if (scr_is_identifier_char(ch, 1) != 0) {
                ident = static_cast<char>(ch);
                ident_pos = p;
                state = IDENT;
            } else if (ch == '"') {
                state = STRING;
            } else if (ch == '\'') {
                state = COMMENT;
            } else if (ch == '/' && byte_at(text, p + 1) == '*') {
                state = BLOCK;
                p++;
            }
            break;
        case IDENT:
            if (p < n && scr_is_identifier_char(ch, 0) != 0) {
                ident += static_cast<char>(ch);
                break;
            }
            // Tested on the finished word, so "REMARK" is an ordinary identifier. The character
            // that closed REM is looked at again as part of the comment, so a line end right after
            // REM ends it at once.
            if (ident.icompare("REM") == 0) {
                state = COMMENT;
            } else {
                fn(user, ident, ident_pos);
                state = NORMAL;
            }
            continue; // the closing character is scanned again
        case STRING:
            if (p >= n) {
                return;
            }
            if (ch == '"') {
                // A doubled quote stands for a quote inside the string. In "a""b" the scan steps
                // over both middle quotes and stays in the string until the last one.
                if (byte_at(text, p + 1) == '"') {
                    p++;
                } else {
                    state = NORMAL;
                }
            }
            break;
        case COMMENT:
            if (p >= n) {
                return;
            }
            // Only LF ends a comment, so a CR before it is still part of the comment.
            if (ch == '\n') {
                state = NORMAL;
            }
            break;
        case BLOCK:
            if (p >= n) {
                return;
            }
            if (ch == '*' && byte_at(text, p + 1) == '/') {
                state = NORMAL;
                p++;
            }
            break;
        }
        p++;
    }
}

// ---- template-reference scan -------------------------------------------------------------

void scr_scan_tag_refs(const uString& text, ScrTagRefFn fn, void* user) {
    // Quotes have no state here, unlike in scr_scan_identifiers, so a reference written within a
    // string, such as "{A}", is reported as well.
    enum { NORMAL, REF, COMMENT, BLOCK } state = NORMAL;
    const int n = text.length();
    uString ref;
    int ref_pos = 0;
    for (int p = 0; p < n; p++) {
        int ch = byte_at(text, p);
        switch (state) {
        case NORMAL:
            if (ch == '{') {
                ref = '{';
                ref_pos = p;
                state = REF;
            } else if (ch == '\'') {
                state = COMMENT;
            } else if (ch == '/' && byte_at(text, p + 1) == '*') {
                state = BLOCK;
                p++;
            }
            break;
        case REF:
            // Characters that cannot be part of an identifier are left out and the reference goes
            // on. "{ A B }" is reported as "{AB}", so the reported text can be shorter than the
            // stretch of source it came from.
            if (scr_is_identifier_char(ch, 0) != 0) {
                ref += static_cast<char>(ch);
            } else if (ch == '}') {
                ref += '}';
                // ref_pos is the position of the opening brace. A reference that is still open at
                // the end of the text is not reported.
                fn(user, ref, ref_pos);
                state = NORMAL;
            }
            break;
        case COMMENT:
            if (ch == '\n') {
                state = NORMAL;
            }
            break;
        case BLOCK:
            if (ch == '*' && byte_at(text, p + 1) == '/') {
                state = NORMAL;
                p++;
            }
            break;
        }
    }
}

void scr_collect_unique_ref(void* user, const uString& ref, int /*pos*/) {
    // user must point to a uStringList. The references stay in the order of their first
    // occurrence, and each is compared with the whole list before it is added.
    uStringList* list = static_cast<uStringList*>(user);
    if (list->contains_string(ref.c_str()) == 0) {
        list->append(uNew<uString>(ref));
    }
}

// ---- old-source upgrade --------------------------------------------------------------------

int scr_type_suffix_before_as(const uString& text, int p) {
    const int n = text.length();
    if (p < 0 || p >= n || std::strchr("$%&#", text.char_at(p)) == nullptr) {
        return 0;
    }
    // Parentheses after the suffix are array bounds and are skipped with everything in them. In
    // "a$(3) As Integer", with p at the "$", the scan passes "(3)" and the blank, meets "As"
    // followed by a blank and answers 1.
    int depth = 0;
    for (int q = p + 1; q < n; q++) {
        int ch = byte_at(text, q);
        if (ch == '(') {
            depth++;
        } else if (ch == ')') {
            depth--;
        } else if (depth > 0 || is_white(ch) != 0) {
            continue;
        } else {
            // The first other character decides. "a$ = 1" answers 0 at the "=", and "a$ Ask"
            // answers 0 because white space must follow the "s".
            return std::toupper(ch) == 'A' && std::toupper(byte_at(text, q + 1)) == 'S' &&
                           q + 2 < n && is_white(byte_at(text, q + 2)) != 0
                       ? 1
                       : 0;
        }
    }
    return 0;
}

void scr_upgrade_old_source(ScriptSource& source) {
    // Only a reference to the text being read, so source.text must keep its value until the loop
    // is done; the result is built in out and stored at the end.
    const uString& text = source.text;
    if (scr_wildcard_match_nocase("*msg*", text.c_str()) != 0 &&
        scr_wildcard_match("*[!$%&#]*", text.c_str()) != 0) {
        return;
    }
    enum { NORMAL, IDENT, STRING, COMMENT, BLOCK, REF } state = NORMAL;
    const int n = text.length();
    uString out;
    // Room for the whole text and a little growth, so that appending byte by byte rarely has to
    // allocate again.
    out.reserve(n + 16);
    int p = 0;
    while (p < n) {
        int ch = byte_at(text, p);
        switch (state) {
        case NORMAL:
            if (scr_is_identifier_char(ch, 1) != 0) {
                uString w = text.mid(p, 3);
                int after = byte_at(text, p + 3);
                // Makes sure that the three letters are a whole word: in "MSGBOX" the "B" after
                // them is an identifier character, so nothing is replaced. The end of the text
                // also ends the word.
                int word_ends = p + 3 >= n || scr_is_identifier_char(after, 0) == 0;
                if (w.icompare("MSG") == 0 && word_ends) {
                    out += "SCV650msg";
                    p += 3;
                    continue;
                }
                if (w.icompare("REM") == 0 && word_ends) {
                    out += w;
                    p += 3;
                    state = COMMENT;
                    continue;
                }
                out += static_cast<char>(ch);
                // The rest of the word is copied in state IDENT, where no words are compared, so
                // the same letters in the middle of a name are left alone.
                state = IDENT;
            } else {
                if (ch == '"') {
                    state = STRING;
                } else if (ch == '\'') {
                    state = COMMENT;
                } else if (ch == '{') {
                    state = REF;
                } else if (ch == '/' && byte_at(text, p + 1) == '*') {
                    out += '/';
                    p++;
                    ch = '*';
                    state = BLOCK;
                }
                out += static_cast<char>(ch);
            }
            break;
        case IDENT:
            if (scr_is_identifier_char(ch, 0) != 0) {
                out += static_cast<char>(ch);
                break;
            }
            state = NORMAL;
            // Leaves the switch without writing the character, so "Dim a$ As String" becomes "Dim
            // a As String". A "!" does not get here, because it counts as part of the identifier
            // and is copied with it.
            if (scr_type_suffix_before_as(text, p) != 0) {
                break; // the suffix is dropped
            }
            continue; // the closing character is copied as in Normal
        case STRING:
            if (ch == '"' && byte_at(text, p + 1) == '"') {
                // Both quotes are copied in one step; taken singly, the first would end the string
                // and the text after it would be changed as if it were code.
                out += "\"\"";
                p += 2;
                continue;
            }
            if (ch == '"') {
                state = NORMAL;
            }
            out += static_cast<char>(ch);
            break;
        case COMMENT:
            if (ch == '\n') {
                state = NORMAL;
            }
            out += static_cast<char>(ch);
            break;
        case BLOCK:
            if (ch == '*' && byte_at(text, p + 1) == '/') {
                out += "*/";
                p += 2;
                state = NORMAL;
                continue;
            }
            out += static_cast<char>(ch);
            break;
        // Everything between the braces is copied as it is, so names inside a template reference
        // are not rewritten.
        case REF:
            if (ch == '}') {
                state = NORMAL;
            }
            out += static_cast<char>(ch);
            break;
        }
        p++;
    }
    source.text = out;
}

// ---- reserved words ---------------------------------------------------------------------------

int scr_reserved_word_compare(const void* a, const void* b) {
    // qsort and bsearch pass the addresses of table elements, which are themselves pointers, hence
    // the extra step to reach the text.
    const char* x = *static_cast<const char* const*>(a);
    const char* y = *static_cast<const char* const*>(b);
    for (;; x++, y++) {
        int cx = std::toupper(static_cast<unsigned char>(*x));
        int cy = std::toupper(static_cast<unsigned char>(*y));
        // Ends at the first difference or when both words end together. "As" against "ASC" agrees
        // for two letters, then 0 minus "C" is negative, so "As" comes first. The table mixes
        // upper and lower case, and folding both sides lets "This" match "this".
        if (cx != cy || cx == 0) {
            return cx - cy;
        }
    }
}

int scr_is_reserved_word(const char* word) {
    static bool sorted = false;
    if (!sorted) {
        // The search works only on this order, so sort and search must use the same comparison.
        // The null at the end of the table is not counted and stays in place. Since the table is
        // rearranged, no code may rely on positions in it. A word listed twice, such as QV_LEGEND,
        // changes no answer.
        std::qsort(scr_reserved_words, SCR_RESERVED_WORD_COUNT, sizeof scr_reserved_words[0],
                   scr_reserved_word_compare);
        sorted = true;
    }
    if (word == nullptr) {
        return 0;
    }
    // The key is passed as the address of word, so that the comparison sees the same kind of
    // pointer as for the table elements.
    return std::bsearch(&word, scr_reserved_words, SCR_RESERVED_WORD_COUNT,
                        sizeof scr_reserved_words[0], scr_reserved_word_compare) != nullptr
               ? 1
               : 0;
}

// ---- tags and objects a script names ----------------------------------------------------------

int scr_lookup_tag(const char* name, ScrTagInfo* out) {
    // Cleared first, so out->found stays 0 when the tag cannot be read. The function returns 0 in
    // that case too: callers must look at found, not only at the result.
    std::memset(out, 0, sizeof *out);
    TagRecord rec;
    std::memset(&rec, 0, sizeof rec);
    if (name == nullptr || tagdb_read_tag(tagdb_table(TAGDB_OBJECT), name, &rec) != 0) {
        return 0;
    }
    out->found = 1;
    char dims[TAGDB_DIMS_SIZE] = {};
    tagdb_get_record_attr(&rec, TAG_ATTR_DIMEN, dims, sizeof dims);
    uint16_t sizes[TAGDB_MAX_DIMS];
    int count = tagname_parse_dim_list(dims, sizes, TAGDB_MAX_DIMS);
    // A result of zero or less from the parser is stored as 0 dimensions, so out->dims is never
    // negative.
    out->dims = count > 0 ? count : 0;
    char flags[8] = {};
    tagdb_get_record_attr(&rec, TAG_ATTR_FLAGS, flags, sizeof flags);
    // The letter "S" anywhere in the flags text marks a structure. The buffer starts out as zeros,
    // so flags that were not filled in read as an empty text.
    out->structure = std::strchr(flags, 'S') != nullptr ? 1 : 0;
    return 0;
}

namespace {

// Adds the part of an identifier before its first point to the uStringSet
// user; identifiers holding a backslash or starting with a point are skipped.
void collect_identifier_base(void* user, const uString& ident, int /*pos*/) {
    if (ident.find_first_of("\\") >= 0 || ident.char_at(0) == '.') {
        return;
    }
    // "PUMP.SPEED.X" is added as "PUMP", and a name without a point is added whole. The set
    // receives its own string, because ident belongs to the scanner and is reused for the next
    // identifier.
    int dot = ident.find_nth('.', 1);
    static_cast<uStringSet*>(user)->add(uNew<uString>(dot < 0 ? ident : ident.left(dot)));
}

} // namespace

void ScriptSource::find_used_tags_and_objects(ObjRecord* carrier, RtdbTagList& tags,
                                              GraphicRefList& objects) const {
    tags.clear();
    objects.clear();
    uStringSet names;
    // Reads the resolved text, not the source as typed, so resolved must be up to date before this
    // is called. Names in comments and strings do not get this far.
    scr_scan_identifiers(resolved, collect_identifier_base, &names);
    // A null carrier gives -1, which matches no type, so only tags can then be found.
    int kind = carrier != nullptr ? gobj_type(carrier) : -1;
    int carries_members = kind == GT_ROOT || kind == GT_COMPOSITE;
    uIterator it;
    for (uObject* o = names.first(it); o != nullptr; o = names.next(it)) {
        const uString* name = static_cast<const uString*>(o);
        // Reserved words go first, so a tag or an object with such a name, for example "TEXT", is
        // not listed.
        if (scr_is_reserved_word(name->c_str()) != 0) {
            continue;
        }
        ScrTagInfo info;
        std::memset(&info, 0, sizeof info);
        // The lookup goes through a hook of the program, so both answers are checked: a result of
        // 0 and found set. info is cleared for each name, so nothing carries over from the one
        // before.
        if (scr_program_hooks().lookup_tag(name->c_str(), &info) == 0 && info.found != 0) {
            // A name that is both a tag and a member counts as the tag, since members are tried
            // only when the tag lookup finds nothing.
            RtdbTagVar* var = uNew<RtdbTagVar>(*name);
            var->set_dimension_count(info.dims);
            tags.append(var);
        } else if (carries_members != 0) {
            ObjRecord* obj = gobj_find_member_by_name(carrier, name->c_str());
            // A name that is neither is passed over without an error; the variables and routines
            // of the script itself end up here.
            if (obj != nullptr) {
                objects.append(obj);
            }
        }
    }
}
