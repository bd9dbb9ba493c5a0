// ac_parse: the AC file grammar (statement loop, field attributes, the row
// GUID rule and the linking at the end of a CT and of the file).
#include "cfgdb/ac_parse.h"

#include "base/acp.h"
#include "base/def.h"
#include "base/fmt.h"
#include "base/host.h"
#include "base/mem.h"
#include "base/msg.h"
#include "base/path.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/ac_keys.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Reads an AC file into a TaskDesc: the scanner turns words into the codes of this table,
// statement() picks a function for each statement, and that function reads its operands token by
// token and hangs the result on the task or the open CT block. It returns 0 to go on or -1 to
// stop, after which ac_parse_file clears the half-built task. Links within a block are made at its
// end, links between blocks at the end of the file. The application directory, compatibility flag
// and recorded widths outlive a parse.
const AcpKeyword ac_keywords[] = {
    {"task", AC_TASK},
    {"edit", AC_EDIT},
    {"default", AC_DEFAULT},
    {"external", AC_EXTERNAL},
    {"execute", AC_EXECUTE},
    {"ct", AC_CT},
    {"end", AC_END},
    {"field", AC_FIELD},
    {"panel", AC_PANEL},
    {"text", AC_TEXT},
    {"noedit", AC_NOEDIT},
    {"type", AC_TYPE},
    {"description", AC_DESCRIPTION},
    {"desc", AC_DESCRIPTION},
    {"validate", AC_VALIDATE},
    {"relate", AC_RELATE},
    {"heading", AC_HEADING},
    {"select", AC_SELECT},
    {"seq", AC_SEQ},
    {"index", AC_INDEX},
    {"readonly", AC_READONLY},
    {"list", AC_LIST},
    {"vtext", AC_VTEXT},
    {"id", AC_ID},
    {"delete", AC_DELETE},
    {"domain", AC_DOMAIN},
    {"defines", AC_DEFINES},
    {"tagedit", AC_TAGEDIT},
    {"gtitle", AC_GTITLE},
    {"dialog", AC_DIALOG},
    {"structag", AC_STRUCTAG},
    {"validlist", AC_VALIDLIST},
    {"ctrlfld", AC_CTRLFLD},
    {"xlates", AC_XLATES},
    {"guid", AC_GUID},
    {"rowid", AC_ROWID},
    {"norowid", AC_NOROWID},
    {"ct_numb", ct_numb},
    {"ct_tag", ct_tag},
    {"ct_expr", ct_expr},
    {"ct_key", ct_key},
    {"ct_char", ct_char},
    {"ct_symid", ct_symid},
    {"ct_rtag", ct_rtag},
    {"ct_dtag", ct_dtag},
    {"ct_symb", ct_symb},
    {"ct_tagnum", ct_tagnum},
    {"ct_tagchar", ct_tagchar},
    {"ct_tagkey", ct_tagkey},
    {"ct_ptag", ct_ptag},
    {"dialog", CTL_DIALOG},
    {"static", CTL_STATIC},
    {"tedit", CTL_TEDIT},
    {"check", CTL_CHECK},
    {"toggle", CTL_TOGGLE},
    {"button", CTL_BUTTON},
    {"listbox", CTL_LISTBOX},
    {"radio", CTL_RADIO},
    {"combo", CTL_COMBO},
    {"symlimit", CTL_SYMLIMIT},
    {"penlimit", CTL_PENLIMIT},
    {"limit", CTL_LIMIT},
    {"palette", CTL_PALETTE},
    {"arrow", CTL_ARROW},
    {"clrmat", CTL_CLRMAT},
    {"linstyle", CTL_LINSTYLE},
    {"fillpat", CTL_FILLPAT},
    {"blink", CTL_BLINK},
    {"bitimage", CTL_BITIMAGE},
    {"vscroll", CTL_VSCROLL},
    {"hscroll", CTL_HSCROLL},
    {"seclist", CTL_SECLIST},
    {nullptr, 0},
};

namespace {

// A word read ahead cannot be pushed back as token 0 (0 means "none"): it
// is pushed back as this code instead, which no statement accepts, so the
// statement loop reports it with the word still in acp_token_text.
constexpr int PUSHED_WORD = 0x7FFF;

// Widths and lengths accepted from a file: a value outside this range
// would make negative or absurd buffers in the table layer.
constexpr int32_t MAX_WIDTH = 32767;

// Owned copy of the directory list, or null when none is set, in which case search_roots turns to
// QVROOT. ac_load_file swaps it for the length of one load.
char* app_dir = nullptr;
int compat_flag = 0;

// ac_attr_width: recorded widths by class (index class >> 8).
int32_t attr_widths[16];
// Set by the first parsed file that has an "object" table; later files do not change the widths
// until ac_reset_attr_widths clears this.
bool attr_widths_set = false;

// State of one parse.
struct Parse {
    TaskDesc* task;
    TableDesc* ct;   // the open CT block, or null
    bool rowid_rule; // the row GUID rule is on
    MsgNode* xlate;  // translation tree of the xlates statements
};

// ---- Small helpers ----------------------------------------------------------

char* dup(const char* s) {
    return acp_strdup(s);
}

void replace(char** slot, char* value) {
    gobj_mem_free(*slot);
    *slot = value;
}

// Holds one token, and just its code: the text stays in acp_token_text, so no other token may be
// read between taking a token and pushing it back.
void push_back(int code) {
    acp_pushed_token = code == ACP_WORD ? PUSHED_WORD : code;
}

int error(const char* key) {
    acp_error(msg_lookup(key));
    return -1;
}

int expected(const char* what) {
    acp_expected(what);
    return -1;
}

int expected_key(const char* key) {
    return expected(msg_lookup(key));
}

// Shows "TEXT(key) - arg" through the scanner's error box.
int error_with(const char* key, const char* arg) {
    char buf[256];
    fmt_snprintf(buf, sizeof buf, "%s - %s", msg_lookup(key), arg != nullptr ? arg : "");
    acp_error(buf);
    return -1;
}

bool width_ok(int32_t w) {
    return w >= 0 && w <= MAX_WIDTH;
}

// A number token; a wrong token or an unconvertible number is reported.
int get_num(int32_t* out) {
    if (acp_token() != ACP_NUMBER || acp_parse_number(acp_token_text, out) != 0)
        return expected("NUMBER");
    return 0;
}

// A number token within the accepted widths.
int get_width(int32_t* out) {
    if (get_num(out) != 0)
        return -1;
    if (!width_ok(*out))
        return expected("NUMBER");
    return 0;
}

int get_string(char** out) {
    return acp_get_string(out);
}

int comma() {
    return acp_expect_comma();
}

// A new zero-filled record appended at the end of `list`; null (and the
// out-of-memory message naming `nomem_word`) when there is no memory.
template <class T> T* append_new(T** list, const char* nomem_word) {
    // The zero fill gives the new record a null next, which ends the list. Walking to the tail
    // keeps the records in file order.
    T* item = static_cast<T*>(ac_calloc(sizeof(T)));
    if (item == nullptr) {
        acp_nomem(nomem_word);
        return nullptr;
    }
    while (*list != nullptr)
        list = &(*list)->next;
    *list = item;
    return item;
}

// Frees a triple and its texts (null is allowed).
void free_triple(AcTriple* t) {
    if (t == nullptr)
        return;
    gobj_mem_free(t->first);
    gobj_mem_free(t->second);
    gobj_mem_free(t->third);
    gobj_mem_free(t);
}

// Reads `string "," string "," string` into a new triple.
int get_triple(AcTriple** out, const char* nomem_word) {
    // The triple is built apart from *out, which is written only when all three strings were read;
    // on failure *out keeps its old value.
    AcTriple* t = static_cast<AcTriple*>(ac_calloc(sizeof(AcTriple)));
    if (t == nullptr) {
        acp_nomem(nomem_word);
        return -1;
    }
    int rc = get_string(&t->first);
    if (rc == 0)
        rc = comma();
    if (rc == 0)
        rc = get_string(&t->second);
    if (rc == 0)
        rc = comma();
    if (rc == 0)
        rc = get_string(&t->third);
    if (rc != 0) {
        free_triple(t);
        return -1;
    }
    *out = t;
    return 0;
}

// The code alone does not tell a ct_ type from a control keyword, so field_statement also checks
// the spelling with this.
bool starts_ct(const char* word) {
    return strncasecmp(word, "ct_", 3) == 0;
}

bool is_field_type(int code) {
    return code >= ct_numb && code <= ct_ptag && code != 13;
}

bool is_control_type(int code) {
    return (code >= CTL_DIALOG && code <= CTL_HSCROLL && code != 12 && code != 14) ||
           code == CTL_SECLIST;
}

// The position in names gives the code, so the order must follow the ct_ codes: "KEY" at index 3
// returns 4, which is ct_key, and "TAGKEY" at index 11 returns 12, which is ct_tagkey. PTAG is
// tested apart because 13, the next position, is not a field type. An unknown name gives 0, which
// field_statement reports.
int plain_type(const char* name) {
    static const char* const names[] = {"NUMBER",    "TAG",      "EXPRESSION", "KEY",
                                        "CHARACTER", "SYMBOLID", "REFTAG",     "DEFTAG",
                                        "SYMBOL",    "TAGNUM",   "TAGCHAR",    "TAGKEY"};
    for (int i = 0; i < 12; i++)
        if (strcasecmp(name, names[i]) == 0)
            return i + 1;
    if (strcasecmp(name, "PTAG") == 0)
        return ct_ptag;
    return 0;
}

// A text written "{KEY}" gives the text of KEY in the translation tree (KEY
// itself without one, or when the tree lacks it); any other text is copied.
char* translate_braced(const Parse& ps, const char* text) {
    // With a tree, "{ABC}" looks up ABC, while "ABC" or "{ABC" is copied as it stands. The caller
    // owns the result and must expect null when memory runs out.
    size_t n = strlen(text);
    if (n >= 2 && text[0] == '{' && text[n - 1] == '}') {
        char* inner = acp_strndup(text + 1, (int)n - 2);
        if (n == 2)
            inner = dup("");
        if (inner == nullptr || ps.xlate == nullptr)
            return inner;
        // The lookup may give back inner itself when the tree lacks the key, so the text is copied
        // before inner is freed.
        char* out = dup(msg_lookup_in(ps.xlate, inner));
        gobj_mem_free(inner);
        return out;
    }
    return dup(text);
}

// ---- Optional parts ------------------------------------------------------------

// Optionally `heading text ["," num]`.
int opt_heading(char** heading, int32_t* number, bool star) {
    int code = acp_token();
    if (code != AC_HEADING) {
        push_back(code);
        return 0;
    }
    char* text = nullptr;
    if (get_string(&text) != 0)
        return -1;
    if (star) {
        size_t n = strlen(text);
        // The buffer holds the star, the n characters and the terminating zero, hence n + 2;
        // copying n + 1 bytes brings the zero along. "Size" becomes "*Size" in 6 bytes.
        char* s = static_cast<char*>(ac_calloc(n + 2));
        if (s == nullptr) {
            gobj_mem_free(text);
            acp_nomem("string");
            return -1;
        }
        s[0] = '*';
        memcpy(s + 1, text, n + 1);
        gobj_mem_free(text);
        text = s;
    }
    replace(heading, text);
    code = acp_token();
    if (code != ACP_COMMA) {
        push_back(code);
        return 0;
    }
    return get_num(number);
}

// ---- Field statement ----------------------------------------------------------

// Key file attribute: "," alone or a string and ",".
int field_key_file(FieldDesc* f) {
    int code = acp_token();
    if (code == ACP_COMMA)
        return 0;
    if (code != ACP_STRING)
        return expected_key("badkeyname");
    char name[ACP_TOKEN_SIZE];
    fmt_snprintf(name, sizeof name, "%s", acp_token_text);
    for (char* p = name; *p != 0; p++)
        *p = (char)tolower((unsigned char)*p);
    if (name[0] != '\0') {
        // For a tag-or-constant type the bar separates two files: "a|b" gives key_file "a" and
        // key_file2 "b", "|b" sets only key_file2 and "a|" only key_file. For other types a bar
        // stays part of the name.
        char* bar = ac_is_tag_or_const(f->type) ? strchr(name, '|') : nullptr;
        if (bar != nullptr) {
            *bar = '\0';
            if (name[0] != '\0' && (f->key_file = dup(name)) == nullptr)
                return -1;
            if (bar[1] != '\0' && (f->key_file2 = dup(bar + 1)) == nullptr)
                return -1;
        } else if ((f->key_file = dup(name)) == nullptr) {
            return -1;
        }
        // Key files are looked up in the key directories: a name reaching
        // out of them (a directory part, "." or "..") is refused.
        if ((f->key_file != nullptr && !ac_plain_file_name(f->key_file)) ||
            (f->key_file2 != nullptr && !ac_plain_file_name(f->key_file2)))
            return error("acm_keyname");
        // The names are checked before this call because loading searches directories with them. A
        // null key_file, as "|b" leaves it, is passed over by acp_load_keys with 0.
        if (acp_load_keys(f, ct_key) != 0 ||
            (f->key_file2 != nullptr && acp_load_keys(f, ct_tagkey) != 0))
            return error("noackeyfile");
    }
    return comma();
}

// Default attribute: "," alone or a text and ",".
int field_default(const Parse& ps, FieldDesc* f) {
    int code = acp_token();
    if (code == ACP_COMMA)
        return 0;
    if (code != ACP_STRING)
        return expected_key("baddfltval");
    char text[ACP_TOKEN_SIZE];
    fmt_snprintf(text, sizeof text, "%s", acp_token_text);
    if (text[0] != '\0') {
        // "a|b" gives def "a" and def2 "b" for a tag-or-constant type. Only character values go
        // through translate_braced: the whole text for ct_char, the part after the bar for
        // ct_tagchar. Without a bar only def is set.
        char* bar = ac_is_tag_or_const(f->type) ? strchr(text, '|') : nullptr;
        if (bar == nullptr) {
            f->def = f->type == ct_char ? translate_braced(ps, text) : dup(text);
            if (f->def == nullptr)
                return -1;
        } else {
            *bar = '\0';
            f->def = dup(text);
            f->def2 = f->type == ct_tagchar ? translate_braced(ps, bar + 1) : dup(bar + 1);
            if (f->def == nullptr || f->def2 == nullptr)
                return -1;
        }
    }
    return comma();
}

// Minimum or maximum: "," alone (empty) or a number or string and ",".
int field_limit(char** out, const char* key) {
    int code = acp_token();
    // An omitted limit becomes an empty string, not null, so after a good field statement both min
    // and max are set. The comma just read also ends the attribute, so no other is expected.
    if (code == ACP_COMMA)
        return (*out = dup("")) != nullptr ? 0 : -1;
    if (code != ACP_STRING && code != ACP_NUMBER)
        return expected_key(key);
    if ((*out = dup(acp_token_text)) == nullptr)
        return -1;
    return comma();
}

// Flags: "," alone, a number, or a string of flag letters.
int field_flags(FieldDesc* f) {
    int code = acp_token();
    if (code == ACP_COMMA)
        return 0;
    uint32_t flags = 0;
    if (code == ACP_NUMBER) {
        int32_t n = 0;
        if (acp_parse_number(acp_token_text, &n) != 0)
            return expected_key("fieldflags");
        flags = (uint32_t)n & FD_LETTERS;
    } else if (code == ACP_STRING) {
        // A string starts with FD_DEFAULT set and only the letter b takes it out, wherever it
        // stands: "rb" and "br" both give FD_READONLY alone, and an empty string gives FD_DEFAULT.
        // A letter not listed, capitals included, fails the statement before f->flags is touched.
        flags = FD_DEFAULT;
        for (const char* p = acp_token_text; *p != 0; p++) {
            switch (*p) {
            case '1':
                flags |= FD_1;
                break;
            case '2':
                flags |= FD_2;
                break;
            case 'b':
                flags &= ~FD_DEFAULT;
                break;
            case 'o':
                flags |= FD_O;
                break;
            case 'r':
                flags |= FD_READONLY;
                break;
            case 'u':
                flags |= FD_UPPER;
                break;
            case 'v':
                flags |= FD_V;
                break;
            case 'x':
                flags |= FD_X;
                break;
            default:
                return error("badflag");
            }
        }
    } else {
        return expected_key("fieldflags");
    }
    f->flags |= flags;
    return 0;
}

int field_relations(FieldDesc* f) {
    // Takes relate parts in file order and gives back the first token that is not one. The names
    // are only stored here; link_relations resolves them once all tables are known.
    for (;;) {
        int code = acp_token();
        if (code != AC_RELATE) {
            push_back(code);
            return 0;
        }
        RelateDesc* r = append_new(&f->relations, "string");
        if (r == nullptr)
            return -1;
        if (get_string(&r->ct_name) != 0 || comma() != 0 || get_string(&r->column) != 0 ||
            comma() != 0 || get_string(&r->text) != 0)
            return -1;
    }
}

// Order of the parts: in id form an id and a control type, then in both forms name, type, width,
// optional precision, key file, default, minimum, maximum and flags, followed by the optional
// heading, relate, structag and validlist parts. The type must be known before the key file,
// default and heading are read, because those split or mark their text by type.
int field_statement(Parse& ps) {
    TableDesc* t = ps.ct;
    FieldDesc* f = ac_new_field(t);
    if (f == nullptr) {
        acp_nomem("fldid");
        return -1;
    }
    bool id_form = (t->flags & TD_IDFORM) != 0;
    if (id_form) {
        if (acp_get_int(&f->id) != 0)
            return error("badfieldid");
        if ((f->id_text = dup(acp_token_text)) == nullptr || comma() != 0)
            return -1;
        int code = acp_token();
        if (!is_control_type(code) || starts_ct(acp_token_text)) {
            expected_key("badfldwndtype");
            return error("badfldwndtype");
        }
        f->control = code;
        if (comma() != 0)
            return -1;
    }
    if (get_string(&f->name) != 0 || comma() != 0)
        return -1;
    int code = acp_token();
    // Id form takes a ct_ keyword such as ct_numb, the plain form a string such as "NUMBER". The
    // wrong style for the form leaves type at 0, which is reported below.
    if (id_form && is_field_type(code) && starts_ct(acp_token_text))
        f->type = code;
    else if (!id_form && code == ACP_STRING)
        f->type = plain_type(acp_token_text);
    if (f->type == 0)
        return expected_key("VINVFLDTYP");
    if (comma() != 0 || get_width(&f->width) != 0 || comma() != 0)
        return -1;
    code = acp_token();
    // The precision may be left out: in "8,," the first comma ends the width and the second stands
    // for the missing number, which leaves precision unchanged. A number that is given needs its
    // own closing comma.
    if (code == ACP_NUMBER) {
        if (acp_parse_number(acp_token_text, &f->precision) != 0)
            return expected_key("badfldprec");
        if (comma() != 0)
            return -1;
    } else if (code != ACP_COMMA) {
        return expected_key("badfldprec");
    }
    if (field_key_file(f) != 0 || field_default(ps, f) != 0 ||
        field_limit(&f->min, "fieldminval") != 0 || field_limit(&f->max, "fieldmaxval") != 0 ||
        field_flags(f) != 0)
        return -1;
    if (opt_heading(&f->heading, &f->heading_number, ac_is_tag_or_const(f->type) != 0) != 0 ||
        field_relations(f) != 0)
        return -1;
    // The order is fixed. A structag written after a validlist is left for the statement loop,
    // which refuses it.
    code = acp_token();
    if (code == AC_STRUCTAG) {
        if (get_triple(&f->structag, "string") != 0)
            return -1;
        code = acp_token();
    }
    if (code == AC_VALIDLIST) {
        if (get_triple(&f->validlist, "string") != 0)
            return -1;
    } else {
        push_back(code);
    }
    // Only the class bits are replaced, so what field_flags set outside them survives. A field
    // statement yields a stored field, the class that link_ct matches with key fields.
    f->flags = (f->flags & ~FD_CLASS_MASK) | FC_STORED;
    t->field_count++;
    t->total_width += f->width;
    return 0;
}

// ---- Other CT statements -------------------------------------------------------

FieldDesc* append_rowid_field(TableDesc* t, char* name, int32_t width) {
    // Takes over name: it is stored in the field or freed on failure, so callers must not free it
    // after the call.
    FieldDesc* f = ac_new_field(t);
    if (f == nullptr) {
        gobj_mem_free(name);
        acp_nomem("fldid");
        return nullptr;
    }
    f->name = name;
    f->type = ct_char;
    f->width = width;
    f->flags = FD_READONLY | FC_STORED | FD_ROWGUID;
    t->rowguid = f;
    t->field_count++;
    t->total_width += width;
    return f;
}

int rowid_statement(Parse& ps) {
    // Refused after norowid, and also once a CT has ended with the compatibility setting on, since
    // rowid_rule_applies clears the flag for the rest of the file.
    if (!ps.rowid_rule)
        return error("rowidflagerr");
    char* name = nullptr;
    int32_t width = 0;
    if (get_string(&name) != 0)
        return -1;
    if (comma() != 0 || get_width(&width) != 0) {
        gobj_mem_free(name);
        return -1;
    }
    return append_rowid_field(ps.ct, name, width) != nullptr ? 0 : -1;
}

int derived_statement(Parse& ps, uint32_t cls) {
    FieldDesc* f = ac_new_field(ps.ct);
    if (f == nullptr) {
        acp_nomem("fldid");
        return -1;
    }
    f->type = ct_char;
    f->flags = FD_READONLY | cls;
    // The width comes from the recorded object table and is 1 while none is recorded. It is not
    // added to total_width, which sums stored fields only.
    f->width = ac_attr_width(cls);
    ps.ct->field_count++;
    if (get_string(&f->name) != 0)
        return -1;
    return opt_heading(&f->heading, &f->heading_number, false);
}

int select_statement(Parse& ps) {
    TableDesc* t = ps.ct;
    int32_t id = 0;
    char* id_text = nullptr;
    if (t->flags & TD_IDFORM) {
        if (acp_get_int(&id) != 0)
            return error("unknownsel");
        if ((id_text = dup(acp_token_text)) == nullptr)
            return -1;
        if (comma() != 0) {
            gobj_mem_free(id_text);
            return -1;
        }
    }
    char* name = nullptr;
    int32_t width = 0;
    if (get_string(&name) != 0 || comma() != 0 || get_width(&width) != 0) {
        gobj_mem_free(id_text);
        gobj_mem_free(name);
        return -1;
    }
    KeyFieldDesc* k = ac_new_key_field(t, name, width);
    // The name is freed right after the call, so the key field must have its own copy. id_text is
    // different: it is handed over to the key field below.
    gobj_mem_free(name);
    if (k == nullptr) {
        gobj_mem_free(id_text);
        acp_nomem("select");
        return -1;
    }
    k->flags = KF_FILTER;
    k->id = id;
    k->id_text = id_text;
    t->key_count++;
    return opt_heading(&k->heading, &k->heading_number, false);
}

int seq_statement(Parse& ps) {
    // One sequence column per table: a second seq statement is an error, whereas a second domain
    // statement replaces the first.
    if (ps.ct->seq != nullptr)
        return error("multseqnumbs");
    SeqFieldDesc* s = static_cast<SeqFieldDesc*>(ac_calloc(sizeof(SeqFieldDesc)));
    if (s == nullptr) {
        acp_nomem("string");
        return -1;
    }
    s->kit_field = -1;
    ps.ct->seq = s;
    if (get_string(&s->name) != 0 || comma() != 0 || get_width(&s->width) != 0)
        return -1;
    return 0;
}

int domain_statement(Parse& ps) {
    char* name = nullptr;
    int32_t width = 0;
    if (get_string(&name) != 0)
        return -1;
    if (comma() != 0 || get_width(&width) != 0) {
        gobj_mem_free(name);
        return -1;
    }
    DomainFieldDesc* d = static_cast<DomainFieldDesc*>(ac_calloc(sizeof(DomainFieldDesc)));
    // One byte more than the width leaves room for the terminating zero; get_width limits width to
    // 32767, so the sum cannot overflow.
    char* value = static_cast<char*>(ac_calloc((size_t)width + 1));
    if (d == nullptr || value == nullptr) {
        gobj_mem_free(name);
        gobj_mem_free(d);
        gobj_mem_free(value);
        acp_nomem("domain");
        return -1;
    }
    d->name = name;
    d->width = width;
    d->kit_field = -1;
    d->value = value;
    // The old domain is released only once the new one is complete, so a failed statement leaves
    // it in place.
    if (ps.ct->domain != nullptr) {
        gobj_mem_free(ps.ct->domain->name);
        gobj_mem_free(ps.ct->domain->value);
        gobj_mem_free(ps.ct->domain);
    }
    ps.ct->domain = d;
    return 0;
}

// The width that one part of an index expression adds (names compared
// exactly): the domain column, else the sequence column, else every key
// field and every field of that name.
int32_t part_width(const TableDesc* t, const char* part) {
    // A domain or sequence match ends the search, so a key field or field of the same name adds
    // nothing then. Otherwise both lists are summed: a key field of 8 and a field of 8 sharing one
    // name give 16. An unknown name gives 0.
    if (t->domain != nullptr && t->domain->name != nullptr && strcmp(t->domain->name, part) == 0)
        return t->domain->width;
    if (t->seq != nullptr && t->seq->name != nullptr && strcmp(t->seq->name, part) == 0)
        return t->seq->width;
    int32_t w = 0;
    for (const KeyFieldDesc* k = t->keys; k != nullptr; k = k->next)
        if (k->name != nullptr && strcmp(k->name, part) == 0)
            w += k->width;
    for (const FieldDesc* f = t->fields; f != nullptr; f = f->next)
        if (f->name != nullptr && strcmp(f->name, part) == 0)
            w += f->width;
    return w;
}

int32_t expression_width(const TableDesc* t, const char* expr) {
    // Parts are cut at each plus sign without trimming, so "A + B" looks for "A " and " B". With
    // field A 8 wide and field B 12, "A+B" gives 20. The sum is kept in 64 bits and capped at
    // INT32_MAX.
    int64_t total = 0;
    const char* p = expr;
    for (;;) {
        const char* plus = strchr(p, '+');
        size_t n = plus != nullptr ? (size_t)(plus - p) : strlen(p);
        char part[ACP_TOKEN_SIZE];
        fmt_snprintf(part, sizeof part, "%.*s", (int)(n < sizeof part ? n : sizeof part - 1), p);
        total += part_width(t, part);
        if (plus == nullptr)
            break;
        p = plus + 1;
    }
    return total > INT32_MAX ? INT32_MAX : (int32_t)total;
}

IndexDesc* add_index(TableDesc* t, const char* name, const char* expr, int32_t stated) {
    IndexDesc* x = ac_new_index(t, name, expr);
    if (x == nullptr) {
        acp_nomem("index");
        return nullptr;
    }
    x->unique = (t->rowguid != nullptr && t->rowguid->name != nullptr &&
                 strcasecmp(expr, t->rowguid->name) == 0)
                    ? 1
                    : 0;
    // The stated length can only raise the result: for a computed 20, stating 16 gives 20 and
    // stating 32 gives 32. For an index statement only the columns declared above it count, as the
    // width is worked out while the statement is read.
    int32_t computed = expression_width(t, expr);
    x->key_length = stated > computed ? stated : computed;
    return x;
}

int index_statement(Parse& ps) {
    char* name = nullptr;
    char* expr = nullptr;
    int32_t stated = 0;
    int rc = get_string(&name);
    if (rc == 0)
        rc = comma();
    if (rc == 0)
        rc = get_string(&expr);
    if (rc == 0)
        rc = comma();
    if (rc == 0)
        rc = get_width(&stated);
    if (rc == 0 && add_index(ps.ct, name, expr, stated) == nullptr)
        rc = -1;
    gobj_mem_free(name);
    gobj_mem_free(expr);
    return rc;
}

int dialog_statement(Parse& ps) {
    int32_t id = 0;
    if (acp_get_int(&id) != 0) {
        error("unknowndlg");
        return error("invdlgid");
    }
    // The dialog is linked before its parts are read, so a failure below frees nothing here and
    // leaves the record to the cleanup of the task.
    DialogDesc* d = append_new(&ps.ct->dialogs, "dialog");
    if (d == nullptr)
        return -1;
    d->id = id;
    if ((d->id_text = dup(acp_token_text)) == nullptr || comma() != 0 || get_string(&d->text) != 0)
        return error("invdlgid");
    return 0;
}

int ctrlfld_statement(Parse& ps) {
    int32_t id = 0;
    if (acp_get_int(&id) != 0)
        return error("unknownctrl");
    CtrlFieldDesc* c = append_new(&ps.ct->ctrl_fields, "ctrlfld");
    if (c == nullptr)
        return -1;
    c->id = id;
    if ((c->id_text = dup(acp_token_text)) == nullptr || comma() != 0 ||
        get_string(&c->text1) != 0 || comma() != 0 || get_string(&c->text2) != 0 || comma() != 0 ||
        get_width(&c->width) != 0)
        return -1;
    return 0;
}

int id_statement(Parse& ps) {
    int32_t id = 0;
    if (acp_get_int(&id) != 0)
        return error("invfldid");
    ps.ct->id = id;
    int code = acp_token();
    if (code != ACP_COMMA) {
        push_back(code);
        return 0;
    }
    int32_t bits = 0;
    if (acp_get_int(&bits) != 0)
        return error("invfldid");
    // Bits other than these three are dropped. TD_IDFORM changes how field and select statements
    // are read, so the id statement has to come before them. The bits are added, so a second id
    // statement cannot clear them.
    ps.ct->flags |= (uint32_t)bits & (TD_IDFORM | TD_ID_10 | TD_ID_20);
    return 0;
}

int edit_text_buffers(TableDesc* t) {
    // Each buffer is made only if missing, so a repeated edit text keeps those it has. text_domain
    // is made only when the table's file name contains "%s" or "*".
    if (t->text_name == nullptr &&
        (t->text_name = static_cast<char*>(ac_calloc(TD_TEXT_NAME_SIZE))) == nullptr) {
        acp_nomem("txtname");
        return -1;
    }
    if (t->text_path == nullptr && (t->text_path = path_new()) == nullptr) {
        acp_nomem("txtnpath");
        return -1;
    }
    if (t->text_domain == nullptr && t->file != nullptr &&
        (strstr(t->file, "%s") != nullptr || strchr(t->file, '*') != nullptr) &&
        (t->text_domain = static_cast<char*>(ac_calloc(TD_TEXT_DOMAIN_SIZE))) == nullptr) {
        acp_nomem("txtdom");
        return -1;
    }
    return 0;
}

int edit_statement(Parse& ps) {
    TableDesc* t = ps.ct;
    int code = acp_token();
    // The text and triple of an earlier edit statement are dropped whatever the new kind is, so
    // nothing of the old kind is left behind.
    replace(&t->edit_text, nullptr);
    free_triple(t->edit_exec);
    t->edit_exec = nullptr;
    switch (code) {
    case AC_DEFAULT:
        t->edit_kind = EDIT_DEFAULT;
        return 0;
    case AC_READONLY:
        t->edit_kind = EDIT_DEFAULT;
        t->flags |= TD_READONLY;
        return 0;
    case AC_NOEDIT:
        t->edit_kind = EDIT_NOEDIT;
        return 0;
    case AC_TEXT:
        t->edit_kind = EDIT_TEXT;
        return edit_text_buffers(t);
    case AC_EXTERNAL:
        t->edit_kind = EDIT_EXTERNAL;
        return get_string(&t->edit_text);
    case AC_EXECUTE:
        t->edit_kind = EDIT_EXECUTE;
        return get_triple(&t->edit_exec, "exedef");
    case AC_LIST:
        t->edit_kind = EDIT_LIST;
        if (comma() != 0)
            return -1;
        return get_string(&t->edit_text);
    default:
        return expected("EDIT ?");
    }
}

// validate and delete: default, external x, x, noedit (and, for validate,
// readonly).
int action_statement(uint32_t* kind, char** text, bool allow_readonly, const char* what) {
    int code = acp_token();
    replace(text, nullptr);
    switch (code) {
    case AC_DEFAULT:
        *kind = AC_ACTION_DEFAULT;
        return 0;
    case AC_EXTERNAL:
        *kind = AC_ACTION_EXTERNAL;
        return get_string(text);
    case ACP_STRING:
        *kind = AC_ACTION_EXTERNAL;
        // A bare string is the short form of external: pushing the code back lets get_string take
        // the same token again, with its text still in acp_token_text.
        push_back(ACP_STRING);
        return get_string(text);
    case AC_NOEDIT:
        *kind = AC_ACTION_NONE;
        return 0;
    case AC_READONLY:
        if (allow_readonly) {
            *kind = AC_ACTION_NONE;
            return 0;
        }
        return expected(what);
    default:
        return expected(what);
    }
}

int panel_statement(Parse& ps) {
    PanelDesc* p = static_cast<PanelDesc*>(ac_calloc(sizeof(PanelDesc)));
    if (p == nullptr) {
        acp_nomem("string");
        return -1;
    }
    // A name and four numbers are read into a record that is not linked yet; the old panel is
    // replaced only after the last number.
    int rc = get_string(&p->name);
    for (int i = 0; i < 4 && rc == 0; i++) {
        rc = comma();
        if (rc == 0)
            rc = get_num(&p->n[i]);
    }
    if (rc != 0) {
        gobj_mem_free(p->name);
        gobj_mem_free(p);
        return -1;
    }
    if (ps.ct->panel != nullptr) {
        gobj_mem_free(ps.ct->panel->name);
        gobj_mem_free(ps.ct->panel);
    }
    ps.ct->panel = p;
    return 0;
}

int tagedit_statement(Parse& ps) {
    if (ps.ct->tagedit != nullptr)
        return error("multtagedit");
    return get_string(&ps.ct->tagedit);
}

// ---- End of a CT -----------------------------------------------------------------

bool rowid_rule_applies(Parse& ps) {
    if (!ps.rowid_rule)
        return false;
    // The environment decides first: 1 turns the rule off, 0 keeps it on whatever compat_flag
    // says, and only -1, for an unset variable, lets compat_flag decide. The result is stored, and
    // nothing turns the rule on again in this parse.
    int env = ac_env_compat();
    if (env == 1 || (env == -1 && compat_flag != 0))
        ps.rowid_rule = false;
    return ps.rowid_rule;
}

int apply_rowid_rule(TableDesc* t) {
    // Without a rowid statement the table gets a ROWID column of its own, so an ordinary field of
    // that name, in upper or lower case, is a conflict.
    if (t->rowguid == nullptr) {
        for (FieldDesc* f = t->fields; f != nullptr; f = f->next) {
            if (f->name != nullptr && strcasecmp(f->name, "ROWID") == 0) {
                char buf[256];
                ac_format_text(buf, sizeof buf, msg_lookup("resfldnam"), "ROWID");
                acp_error(buf);
                return -1;
            }
        }
        char* name = dup("ROWID");
        if (name == nullptr || append_rowid_field(t, name, AC_ROWID_WIDTH) == nullptr)
            return -1;
    }
    const char* column = t->rowguid->name != nullptr ? t->rowguid->name : "";
    // An index whose whole expression is the column satisfies the rule; a compound such as
    // "ROWID+A" does not, and ROWIDNDX is then added.
    for (IndexDesc* x = t->indexes; x != nullptr; x = x->next)
        if (x->expression != nullptr && strcasecmp(x->expression, column) == 0)
            return 0;
    IndexDesc* x = add_index(t, "ROWIDNDX", column, t->rowguid->width);
    if (x == nullptr)
        return -1;
    x->unique = 1;
    return 0;
}

void link_ct(TableDesc* t) {
    for (FieldDesc* f = t->fields; f != nullptr; f = f->next) {
        uint32_t cls = f->flags & FD_CLASS_MASK;
        if (cls == FC_STORED) {
            // A match also copies the upper-case flag to the key field. TD_KEYNAMES is set per
            // pair: with one key field A, stored fields A and B are enough to set it.
            for (KeyFieldDesc* k = t->keys; k != nullptr; k = k->next) {
                if (f->name != nullptr && k->name != nullptr && strcasecmp(f->name, k->name) == 0) {
                    k->flags |= KF_FIELD;
                    if (f->flags & FD_UPPER)
                        k->flags |= KF_UPPER;
                } else {
                    t->flags |= TD_KEYNAMES;
                }
            }
        } else if (f->name != nullptr) {
            // A derived field points at the first stored field of the same name, ignoring case,
            // wherever that stands in the block; with no match source is left alone.
            for (FieldDesc* s = t->fields; s != nullptr; s = s->next) {
                if ((s->flags & FD_CLASS_MASK) == FC_STORED && s->name != nullptr &&
                    strcasecmp(s->name, f->name) == 0) {
                    f->source = s;
                    break;
                }
            }
        }
    }
}

int end_statement(Parse& ps) {
    // The row GUID rule runs before link_ct because it may append a stored field that link_ct must
    // see too. Clearing ps.ct then closes the block, so the next ct statement is accepted.
    if (rowid_rule_applies(ps) && apply_rowid_rule(ps.ct) != 0)
        return -1;
    link_ct(ps.ct);
    ps.ct = nullptr;
    return 0;
}

void link_relations(TaskDesc* task) {
    // Runs after the last statement, so a relate part may name a table defined further down. Both
    // names must match exactly, case included. If several fields relate to one key field, the last
    // one visited wins, since each match overwrites the one before.
    for (TableDesc* t = task->tables; t != nullptr; t = t->next)
        for (FieldDesc* f = t->fields; f != nullptr; f = f->next)
            for (RelateDesc* r = f->relations; r != nullptr; r = r->next)
                for (TableDesc* t2 = task->tables; t2 != nullptr; t2 = t2->next)
                    for (KeyFieldDesc* k = t2->keys; k != nullptr; k = k->next)
                        if (k->name != nullptr && r->column != nullptr && t2->name != nullptr &&
                            r->ct_name != nullptr && strcmp(k->name, r->column) == 0 &&
                            strcmp(t2->name, r->ct_name) == 0) {
                            k->relating_ct = t->name;
                            k->relating_field = f->name;
                        }
}

// ---- Task-level statements -------------------------------------------------------

int task_statement(Parse& ps) {
    TaskDesc* task = ps.task;
    char* name = nullptr;
    char* title = nullptr;
    char* raw = nullptr;
    if (get_string(&name) != 0)
        return -1;
    if (comma() != 0 || acp_get_string_raw(&title, &raw) != 0) {
        gobj_mem_free(name);
        return -1;
    }
    // A repeated task statement replaces the earlier one whole: the old graphic title goes too,
    // even if no new gtitle follows.
    replace(&task->name, name);
    replace(&task->title, title);
    replace(&task->raw_title, raw);
    if (task->gtitle != nullptr) {
        gobj_mem_free(task->gtitle->first);
        gobj_mem_free(task->gtitle->second);
        gobj_mem_free(task->gtitle);
        task->gtitle = nullptr;
    }
    replace(&task->raw_gtitle, nullptr);
    int code = acp_token();
    if (code != AC_GTITLE) {
        push_back(code);
        return 0;
    }
    AcGraphicTitle* g = static_cast<AcGraphicTitle*>(ac_calloc(sizeof(AcGraphicTitle)));
    if (g == nullptr) {
        acp_nomem("gtitle");
        return -1;
    }
    task->gtitle = g;
    if (get_string(&g->first) != 0 || comma() != 0 ||
        acp_get_string_raw(&g->second, &task->raw_gtitle) != 0)
        return -1;
    return 0;
}

const char* search_roots(char* buf, int size) {
    // The result may point into buf, so the caller's buffer must outlive its use.
    if (app_dir != nullptr)
        return app_dir;
    return os_getenv("QVROOT", buf, size);
}

int defines_statement(Parse& ps) {
    if (ps.ct != nullptr)
        return error("definesinct");
    char* file = nullptr;
    if (get_string(&file) != 0)
        return -1;
    char env[PATH_TEXT_MAX];
    const char* roots = search_roots(env, sizeof env);
    PathObject* p = roots != nullptr ? path_search(roots, file) : nullptr;
    if (p == nullptr) {
        error_with("nodefines", file);
        gobj_mem_free(file);
        return -1;
    }
    gobj_mem_free(file);
    char path[PATH_TEXT_MAX];
    path_to_text(p, path, sizeof path);
    path_free(p);
    return def_read_file(path) == 0 ? 0 : -1;
}

int xlates_statement(Parse& ps) {
    if (ps.ct != nullptr)
        return error("xlatesinct");
    char* file = nullptr;
    if (get_string(&file) != 0)
        return -1;
    // Compared before replace() frees the old name. Only the latest name is remembered: a file
    // named twice in a row loads once, while A, B, A loads A twice.
    bool again = ps.task->xlates != nullptr && strcmp(ps.task->xlates, file) == 0;
    replace(&ps.task->xlates, file);
    if (again)
        return 0;
    MsgNode* before = ps.xlate;
    // The new file is loaded into the tree built so far. An unchanged root is not a failure by
    // itself, because entries can be added below it, so the load count must be zero or less as
    // well.
    ps.xlate = msg_load_tree(ps.xlate, file);
    if (ps.xlate == before && msg_last_load_count() <= 0)
        return error_with("acm_noxlates", file);
    acp_xlate_tree = ps.xlate;
    return 0;
}

int guid_statement(Parse& ps) {
    if (ps.ct != nullptr)
        return error("xlatesinct");
    char* guid = nullptr;
    if (get_string(&guid) != 0)
        return -1;
    replace(&ps.task->guid, guid);
    return 0;
}

int ct_statement(Parse& ps) {
    if (ps.ct != nullptr)
        return expected("END");
    TableDesc* t = ac_new_table(ps.task);
    if (t == nullptr)
        return -1;
    ps.task->table_count++;
    ps.ct = t;
    if (get_string(&t->name) != 0 || comma() != 0 || get_string(&t->file) != 0 || comma() != 0 ||
        get_string(&t->title) != 0)
        return -1;
    t->id = 0;
    return 0;
}

// ---- Statement loop ----------------------------------------------------------------

int ct_statement_dispatch(Parse& ps, int code) {
    // The block statements all pass through this test, so the functions called below may use ps.ct
    // without checking it.
    if (ps.ct == nullptr)
        return error("noctbegin");
    switch (code) {
    case AC_ID:
        return id_statement(ps);
    case AC_EDIT:
        return edit_statement(ps);
    case AC_VALIDATE:
        return action_statement(&ps.ct->validate_kind, &ps.ct->validate_text, true, "VALIDATE ?");
    case AC_DELETE:
        return action_statement(&ps.ct->delete_kind, &ps.ct->delete_text, false, "DELETE ?");
    case AC_TAGEDIT:
        return tagedit_statement(ps);
    case AC_PANEL:
        return panel_statement(ps);
    case AC_FIELD:
        return field_statement(ps);
    case AC_ROWID:
        return rowid_statement(ps);
    case AC_DEFAULT:
        return derived_statement(ps, FC_TAGDEFAULT);
    case AC_TYPE:
        return derived_statement(ps, FC_TAGTYPE);
    case AC_DESCRIPTION:
        return derived_statement(ps, FC_TAGDESCR);
    case AC_SELECT:
        return select_statement(ps);
    case AC_SEQ:
        return seq_statement(ps);
    case AC_DOMAIN:
        return domain_statement(ps);
    case AC_INDEX:
        return index_statement(ps);
    case AC_DIALOG:
        return dialog_statement(ps);
    case AC_CTRLFLD:
        return ctrlfld_statement(ps);
    case AC_END:
        return end_statement(ps);
    default:
        return expected("FIELD/END");
    }
}

int statement(Parse& ps, int code) {
    switch (code) {
    case AC_TASK:
        return task_statement(ps);
    case AC_DEFINES:
        return defines_statement(ps);
    case AC_XLATES:
        return xlates_statement(ps);
    case AC_GUID:
        return guid_statement(ps);
    case AC_NOROWID:
        // Works from here on: blocks that have already ended keep their row GUID column.
        ps.rowid_rule = false;
        return 0;
    case AC_CT:
        return ct_statement(ps);
    case AC_ID:
    case AC_EDIT:
    case AC_VALIDATE:
    case AC_DELETE:
    case AC_TAGEDIT:
    case AC_PANEL:
    case AC_FIELD:
    case AC_ROWID:
    case AC_DEFAULT:
    case AC_TYPE:
    case AC_DESCRIPTION:
    case AC_SELECT:
    case AC_SEQ:
    case AC_DOMAIN:
    case AC_INDEX:
    case AC_DIALOG:
    case AC_CTRLFLD:
    case AC_END:
        return ct_statement_dispatch(ps, code);
    default:
        return expected("FIELD/END");
    }
}

int parse_statements(Parse& ps) {
    for (;;) {
        int code = acp_token();
        if (code == ACP_EOF)
            break;
        if (statement(ps, code) != 0)
            return -1;
    }
    // The end of the file inside an open block is an error. The task name is tested last, so a
    // file with no task statement fails even if its blocks were read well.
    if (ps.ct != nullptr)
        return expected("END");
    link_relations(ps.task);
    if (ps.task->name == nullptr)
        return expected("TASK");
    return 0;
}

void record_attr_widths(const TaskDesc* task) {
    if (attr_widths_set)
        return;
    const TableDesc* object = ac_find_table(task, "object");
    if (object == nullptr)
        return;
    static const struct {
        const char* name;
        uint32_t cls;
    } columns[] = {
        {"TAGTYPE", FC_TAGTYPE},     {"TAGDESCR", FC_TAGDESCR},     {"TAGDEFAULT", FC_TAGDEFAULT},
        {"TAGDOMAIN", FC_TAGDOMAIN}, {"TAGDIMEN", FC_TAGDIMEN},     {"TASKNAME", FC_TASKNAME},
        {"TAGMSGLEN", FC_TAGMSGLEN}, {"TAGPERWHEN", FC_TAGPERWHEN}, {"TAGCHGBITS", FC_TAGCHGBITS}};
    for (const auto& c : columns)
        for (const FieldDesc* f = object->fields; f != nullptr; f = f->next)
            if (f->name != nullptr && strcasecmp(f->name, c.name) == 0) {
                // Shifting the class right by 8 gives a small index, so a class of 0x300 would use
                // slot 3. A column the table lacks stays at 0, which ac_attr_width turns into 1.
                attr_widths[c.cls >> 8] = f->width;
                break;
            }
    attr_widths_set = true;
}

} // namespace

// ---- Interface ----------------------------------------------------------------------

int ac_parse_file(const char* path, TaskDesc* task) {
    if (path == nullptr || task == nullptr)
        return -1;
    acp_keywords = ac_keywords;
    acp_xlate_tree = nullptr;
    // Opened before the task is touched, so a file that cannot be opened leaves the task's
    // contents as they were.
    if (acp_open(path) != 0)
        return -1;
    char* ac_file = task->ac_file;
    char* old_name = task->name;
    char* old_title = task->title;
    AcEntry* entry = task->entry;
    // Detached so that ac_free_task does not release them: name and title are needed again if the
    // parse fails, and ac_file is put back in either case.
    task->ac_file = task->name = task->title = nullptr;
    ac_free_task(task);

    Parse ps = {task, nullptr, true, nullptr};
    int rc = parse_statements(ps);
    if (rc != 0) {
        // Clears whatever the failed parse had built. The task gets back its old name and title,
        // but not its old tables, which were freed above.
        ac_free_task(task);
        task->name = old_name;
        task->title = old_title;
    } else {
        gobj_mem_free(old_name);
        gobj_mem_free(old_title);
        // Recording follows the whole parse, so derived fields inside the object file itself get
        // width 1 unless an earlier file set the widths.
        record_attr_widths(task);
    }
    task->ac_file = ac_file;
    task->entry = entry;
    acp_close();
    // Cleared before the tree is freed, so that the scanner keeps no pointer into it.
    acp_xlate_tree = nullptr;
    msg_free_tree(ps.xlate);
    return rc;
}

int ac_load_file(const char* dirs, const char* name, TaskDesc* task) {
    if (name == nullptr || *name == '\0' || task == nullptr)
        return -1;
    if (task->ac_file == nullptr && (task->ac_file = acp_strdup(name)) == nullptr) {
        host_error_box(msg_lookup("nomem"), name);
        return -1;
    }
    char rel[129];
    fmt_snprintf(rel, sizeof rel, "ac/%s", name);
    // ac_set_app_dir frees the current string, so a copy is needed to put it back at the end.
    // During the load dirs takes its place, and defines and key files are searched along the same
    // directories.
    char* saved = app_dir != nullptr ? acp_strdup(app_dir) : nullptr;
    if (app_dir != nullptr && saved == nullptr)
        return -1;
    if (ac_set_app_dir(dirs) != 0) {
        gobj_mem_free(saved);
        return -1;
    }
    // -2 tells the caller that the file was not found; the other failures give -1.
    int rc = -2;
    PathObject* p = path_search(dirs, rel);
    if (p != nullptr) {
        char path[PATH_TEXT_MAX];
        path_to_text(p, path, sizeof path);
        path_free(p);
        rc = ac_parse_file(path, task);
    }
    gobj_mem_free(app_dir);
    app_dir = saved;
    return rc;
}

const char* ac_get_app_dir(void) {
    return app_dir;
}

int ac_set_app_dir(const char* dirs) {
    // The copy is made before the old string is freed, so running out of memory changes nothing
    // and dirs may be the current string itself. Null or empty dirs clears the setting.
    char* copy = nullptr;
    if (dirs != nullptr && *dirs != '\0' && (copy = acp_strdup(dirs)) == nullptr)
        return -1;
    gobj_mem_free(app_dir);
    app_dir = copy;
    return 0;
}

void ac_set_compat(int on) {
    compat_flag = on;
}

int ac_get_compat(void) {
    return compat_flag;
}

int ac_env_compat(void) {
    // -1 means unset, 1 means "true" or "yes" in upper or lower case, and another value, even "1",
    // gives 0.
    const char* v = getenv("QV6COMPAT");
    if (v == nullptr)
        return -1;
    return (strcasecmp(v, "true") == 0 || strcasecmp(v, "yes") == 0) ? 1 : 0;
}

int32_t ac_attr_width(uint32_t selector) {
    // The result is at least 1: that value is given before widths are recorded, for bits outside
    // the class mask, for a class not listed and for a recorded width of 0.
    if (!attr_widths_set || (selector & ~FD_CLASS_MASK) != 0)
        return 1;
    switch (selector) {
    case FC_TAGTYPE:
    case FC_TAGDESCR:
    case FC_TAGDEFAULT:
    case FC_TASKNAME:
    case FC_TAGDOMAIN:
    case FC_TAGDIMEN:
    case FC_TAGMSGLEN:
    case FC_TAGPERWHEN:
    case FC_TAGCHGBITS: {
        int32_t w = attr_widths[selector >> 8];
        return w > 0 ? w : 1;
    }
    default:
        return 1;
    }
}

void ac_reset_attr_widths(void) {
    // Both are cleared together: with the flag left set, record_attr_widths would return at once
    // and the widths would stay at 0.
    memset(attr_widths, 0, sizeof attr_widths);
    attr_widths_set = false;
}

bool ac_plain_file_name(const char* name) {
    // "a.key" passes, while "dir/a", "dir\a", "." and ".." are refused. Both kinds of slash count
    // on every platform.
    if (name == nullptr || name[0] == '\0' || strcmp(name, ".") == 0 ||
        strcmp(name, "..") == 0)
        return false;
    return strpbrk(name, "/\\") == nullptr;
}
