// msg: message catalogues and the message language (see msg.h).  The code
// pages live in msg_cp.cpp.
#include "base/msg.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <unistd.h>

#include "base/fmt.h"
#include "base/os.h"
#include "base/path.h"
#include "platform/os/osl.h"

namespace {

MsgNode* global_tree = nullptr; // the tree msg_lookup searches
char root_override[MSG_ROOT_MAX + 1] = "";
int entry_counter = 0; // new entries of the current file load
char language[3] = ""; // last language read from the language file
char** language_list = nullptr;

// Global trees emptied by msg_init: kept, not freed, because texts looked up
// in them may still be in use.
struct Retired {
    MsgNode* tree; // the emptied tree
    Retired* next; // the one retired before it
};
Retired* retired = nullptr;

void retire_global_tree(void) {
    if (!global_tree)
        return;
    Retired* r = static_cast<Retired*>(std::malloc(sizeof(Retired)));
    if (r) {
        r->tree = global_tree;
        r->next = retired;
        retired = r;
    }
    global_tree = nullptr;
}

int fold(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

// Case-insensitive byte comparison: only A-Z and a-z compare equal.
int key_compare(const char* a, const char* b) {
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    while (*x && fold(*x) == fold(*y)) {
        x++;
        y++;
    }
    return fold(*x) - fold(*y);
}

const MsgNode* find(const MsgNode* n, const char* key) {
    while (n) {
        int c = key_compare(key, n->key);
        if (c == 0)
            return n;
        n = c < 0 ? n->left : n->right;
    }
    return nullptr;
}

// Inserts or replaces one entry.  Returns false when memory ran out for a
// new entry (a failed replacement leaves the value "Error").
bool insert(MsgNode** root, const char* key, const char* value) {
    MsgNode** at = root;
    while (*at) {
        int c = key_compare(key, (*at)->key);
        if (c == 0) {
            char* v = str_dup(value);
            std::free((*at)->value);
            (*at)->value = v ? v : str_dup("Error");
            return true;
        }
        at = c < 0 ? &(*at)->left : &(*at)->right;
    }
    MsgNode* n = static_cast<MsgNode*>(std::calloc(1, sizeof(MsgNode)));
    if (!n)
        return false;
    n->key = str_dup(key);
    n->value = str_dup(value);
    if (!n->key || !n->value) {
        std::free(n->key);
        std::free(n->value);
        std::free(n);
        return false;
    }
    *at = n;
    entry_counter++;
    return true;
}

void free_nodes(MsgNode* n) {
    while (n) {
        free_nodes(n->left);
        MsgNode* right = n->right;
        std::free(n->key);
        std::free(n->value);
        std::free(n);
        n = right;
    }
}

// Replaces the escapes \\ \a \b \n \r \t in place; any other backslash stays
// with the character behind it.
void unescape(char* s) {
    char* out = s;
    for (char* p = s; *p; p++) {
        if (*p == '\\') {
            char e = 0;
            switch (p[1]) {
            case '\\':
                e = '\\';
                break;
            case 'a':
                e = '\a';
                break;
            case 'b':
                e = '\b';
                break;
            case 'n':
                e = '\n';
                break;
            case 'r':
                e = '\r';
                break;
            case 't':
                e = '\t';
                break;
            }
            if (e) {
                *out++ = e;
                p++;
                continue;
            }
        }
        *out++ = *p;
    }
    *out = 0;
}

// Splits one catalogue line (modified in place) into key and value by the
// grammar of msg.h.  Returns false when the line gives no entry.
bool split_line(char* line, char** key, char** value) {
    size_t len = std::strlen(line);
    if (len > 0 && line[len - 1] == '\n')
        line[--len] = 0;
    if (len > 0 && line[len - 1] == '\r') // a CRLF file
        line[--len] = 0;
    for (char* p = line; *p; p++)
        if (*p == '\t')
            *p = ' ';
    if (line[0] == '*' || line[0] == '#')
        return false;
    char* p = line;
    while (*p == ' ')
        p++;
    if (!*p)
        return false;
    *key = p;
    while (*p && *p != ' ' && *p != '|')
        p++;
    if (!*p)
        return false;
    *p++ = 0;
    while (*p == ' ' || *p == '|')
        p++;
    if (!*p)
        return false;
    if (*p == '"') {
        *value = ++p;
        while (*p && *p != '"')
            p++;
        *p = 0;
    } else {
        *value = p;
        char* end = p + std::strlen(p);
        while (end > p && end[-1] == ' ')
            *--end = 0;
    }
    unescape(*value);
    const unsigned char* table = msg_console_table();
    if (table)
        for (unsigned char* v = reinterpret_cast<unsigned char*>(*value); *v; v++)
            *v = table[*v];
    return true;
}

// The catalogue roots: the override, else QVPATH, else QVROOT, else "..".
const char* catalogue_roots(void) {
    if (root_override[0])
        return root_override;
    const char* v = std::getenv("QVPATH");
    if (v && *v)
        return v;
    v = std::getenv("QVROOT");
    if (v && *v)
        return v;
    return "..";
}

// Finds the file of catalogue name in language lang (null: the current one)
// and writes its path into out.  Returns false when the names are too long
// or the name cannot be parsed.
bool catalogue_path(const char* name, const char* lang, char* out, size_t size) {
    if (!lang) {
        lang = msg_get_language();
        if (!lang)
            lang = "EN";
    }
    char rel[MSG_NAME_MAX + 2];
    int n = *lang ? fmt_snprintf(rel, sizeof rel, "msg/%s/%s%s", lang, name,
                                 std::strchr(name, '.') ? "" : ".txt")
                  : fmt_snprintf(rel, sizeof rel, "msg/%s%s", name,
                                 std::strchr(name, '.') ? "" : ".txt");
    if (n > MSG_NAME_MAX)
        return false;
    for (char* p = rel; *p; p++)
        *p = static_cast<char>(fold(static_cast<unsigned char>(*p)));
    PathObject* found = path_search(catalogue_roots(), rel);
    if (!found) {
        found = path_parse(nullptr, name);
        if (!found)
            return false;
        path_change_ext(found, "txt");
    }
    char* text = path_to_text(found, nullptr, 0);
    path_free(found);
    if (!text)
        return false;
    bool fits = std::strlen(text) < size;
    if (fits)
        fmt_snprintf(out, size, "%s", text);
    std::free(text);
    return fits;
}

// The one loader: reads catalogue name into *root.  Returns the number of
// new entries, or -1.
int load(MsgNode** root, const char* name, const char* lang) {
    entry_counter = 0;
    if (!name || !*name)
        return -1;
    char path[MSG_PATH_MAX + 1];
    if (!catalogue_path(name, lang, path, sizeof path))
        return -1;
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return -1;
    char line[MSG_LINE_MAX + 1];
    int result = 0;
    while (std::fgets(line, sizeof line, f)) {
        char* key;
        char* value;
        if (split_line(line, &key, &value) && !insert(root, key, value)) {
            result = -1;
            break;
        }
    }
    std::fclose(f);
    return result < 0 ? -1 : entry_counter;
}

// Loads catalogue name in language lang (null: the current one) as load
// does; for a language other than English whose catalogue is found, the
// English catalogue of that name is loaded first, so that a key the
// translation lacks shows its English text.  The count is the new entries
// of both loads.
int load_with_english(MsgNode** root, const char* name, const char* lang) {
    const char* l = lang;
    if (!l) {
        l = msg_get_language();
        if (!l)
            l = "EN";
    }
    char path[MSG_PATH_MAX + 1];
    if (!*l || strcasecmp(l, "EN") == 0 || !catalogue_path(name, l, path, sizeof path) ||
        access(path, R_OK) != 0)
        return load(root, name, lang);
    char english[MSG_PATH_MAX + 1];
    int en = -1;
    if (catalogue_path(name, "EN", english, sizeof english) && std::strcmp(english, path) != 0)
        en = load(root, name, "EN");
    int own = load(root, name, l);
    if (own < 0)
        return -1;
    entry_counter = (en > 0 ? en : 0) + own;
    return entry_counter;
}

// The directory of the language file and the language list: QVPATH as one
// directory, else QVROOT; null when neither is set.
const char* install_dir(void) {
    const char* v = std::getenv("QVPATH");
    if (v && *v)
        return v;
    v = std::getenv("QVROOT");
    return (v && *v) ? v : nullptr;
}

// A path object for the directory `sub` below the install directory, or null.
PathObject* install_subdir(const char* sub) {
    const char* dir = install_dir();
    if (!dir)
        return nullptr;
    PathObject* p = path_set_dir(nullptr, dir);
    if (p)
        path_append_dir(p, sub);
    return p;
}

// The language file's path object, or null.
PathObject* language_file(void) {
    PathObject* p = install_subdir("install");
    if (p)
        path_set_name(p, "qvlang.lst");
    return p;
}

} // namespace

// ---- Start-up ------------------------------------------------------------------

int msg_init(const char* name, int, int) {
    if (msg_init_codepage() != 0)
        msg_set_dbcs(0);
    // Linux has no console code page to set to 1252: the console input code
    // page stays the module's setting, which decides the byte table.
    if (!msg_is_dbcs())
        msg_setup_console_table();
    retire_global_tree();
    int master = msg_load_catalog("master");
    int own = msg_load_catalog(name);
    if (own < 0)
        return -1;
    return (master > 0 ? master : 0) + own;
}

int msg_set_root(const char* dir) {
    fmt_snprintf(root_override, sizeof root_override, "%s", dir ? dir : "");
    return 0;
}

// ---- Trees -----------------------------------------------------------------------

int msg_report_missing_catalog(const char* program, const char* name) {
    const char* got = msg_get_language();
    char lang[8];
    fmt_snprintf(lang, sizeof lang, "%s", got && *got ? got : "en");
    for (char* p = lang; *p; p++)
        *p = static_cast<char>(fold(static_cast<unsigned char>(*p)));
    // The last resort ".." is named as the directory it is.
    const char* roots = catalogue_roots();
    char parent[PATH_MAX];
    bool fallback = std::strcmp(roots, "..") == 0;
    if (fallback && realpath("..", parent) != nullptr)
        roots = parent;
    // Each root of the list as the msg directory below it.
    std::string where;
    for (const char* r = roots; *r;) {
        size_t n = std::strcspn(r, ",;");
        if (n > 0)
            where += (where.empty() ? "" : ", ") + std::string(r, n) + "/msg";
        r += n;
        if (*r)
            r++;
    }
    std::fprintf(stderr,
                 "%s: the message catalogue %s (%s/%s.txt) cannot be found below %s%s; "
                 "set QVROOT or give -P<root> to name the installation root\n",
                 program, name, lang, name, where.c_str(),
                 fallback ? " (QVROOT is not set: the parent of the working directory)" : "");
    return 1;
}

int msg_load_catalog(const char* name) {
    return load_with_english(&global_tree, name, nullptr);
}

const char* msg_lookup(const char* key) {
    return msg_lookup_in(global_tree, key);
}

const char* msg_lookup_in(const MsgNode* tree, const char* key) {
    if (!key)
        return "";
    const MsgNode* n = find(tree, key);
    return n ? n->value : key;
}

MsgNode* msg_get_tree(void) {
    return global_tree;
}

MsgNode* msg_set_tree(MsgNode* tree) {
    MsgNode* old = global_tree;
    global_tree = tree;
    return old;
}

MsgNode* msg_load_tree(MsgNode* tree, const char* name) {
    load_with_english(&tree, name, nullptr);
    return tree;
}

MsgNode* msg_load_tree_lang(MsgNode* tree, const char* name, const char* lang) {
    load_with_english(&tree, name, lang);
    return tree;
}

void msg_free_tree(MsgNode* tree) {
    if (tree == global_tree)
        global_tree = nullptr;
    free_nodes(tree);
}

int msg_last_load_count(void) {
    return entry_counter;
}

// ---- Language --------------------------------------------------------------------

const char* msg_get_language(void) {
    PathObject* p = language_file();
    if (!p)
        return nullptr;
    FILE* f = path_fopen(p, "rb");
    path_free(p);
    if (!f)
        return nullptr;
    char line[MSG_LINE_MAX + 1];
    const char* result = nullptr;
    if (std::fgets(line, sizeof line, f)) {
        int n = 0;
        while (n < 2 && line[n] && line[n] != '\n' && line[n] != '\r')
            n++;
        if (n > 0) {
            std::memcpy(language, line, static_cast<size_t>(n));
            language[n] = 0;
            result = language;
        }
    }
    std::fclose(f);
    return result;
}

int msg_set_language(const char* lang) {
    PathObject* p = language_file();
    if (!p || !lang) {
        path_free(p);
        return -1;
    }
    char path[PATH_TEXT_MAX];
    path_to_text(p, path, sizeof path);
    path_free(p);
    char code[3] = "";
    int n = 0;
    while (n < 2 && lang[n]) {
        code[n] = lang[n];
        n++;
    }
    code[n] = 0;
    msg_strupr(code);
    // Written through the atomic replace, so a failed write never leaves an
    // empty language file behind.
    if (osl_replace_file(path, code, static_cast<size_t>(n), OSL_MODE_DEFAULT, 0) != 0)
        return -1;
    return n;
}

char** msg_list_languages(int* count) {
    if (count)
        *count = 0;
    msg_free_languages(language_list);
    PathObject* p = install_subdir("DLL");
    if (!p)
        return nullptr;
    path_set_name_pattern(p, "*.*");
    int n = 0, cap = 0;
    char** list = nullptr;
    bool failed = false;
    for (int r = path_find_first(p); r == 0 && !failed; r = path_find_next(p)) {
        if (p->kind != PATH_KIND_DIR || p->name[0] == '.' || !p->name[0])
            continue;
        if (n + 2 > cap) {
            cap = cap ? cap * 2 : 8;
            char** grown = static_cast<char**>(std::realloc(list, sizeof(char*) * cap));
            if (!grown) {
                failed = true;
                break;
            }
            list = grown;
        }
        char* name = str_dup(p->name);
        if (!name) {
            failed = true;
            break;
        }
        for (int i = 0; i < 2 && name[i]; i++)
            if (name[i] >= 'a' && name[i] <= 'z')
                name[i] = static_cast<char>(name[i] - 'a' + 'A');
        list[n++] = name;
        list[n] = nullptr;
    }
    path_find_close(p);
    path_free(p);
    if (failed || n == 0) {
        for (int i = 0; i < n; i++)
            std::free(list[i]);
        std::free(list);
        return nullptr;
    }
    language_list = list;
    if (count)
        *count = n;
    return list;
}

void msg_free_languages(char** list) {
    if (!list)
        return;
    for (char** p = list; *p; p++)
        std::free(*p);
    std::free(list);
    if (list == language_list)
        language_list = nullptr;
}

int msg_check_codepages(const char* lang) {
    if (!lang)
        return 1;
    if (fold(static_cast<unsigned char>(lang[0])) == 'e' &&
        fold(static_cast<unsigned char>(lang[1])) == 'n')
        return 0;
    char key[64];
    fmt_snprintf(key, sizeof key, "%s_CODEPAGES", lang);
    const MsgNode* n = find(global_tree, key);
    if (!n)
        return 1;
    char number[16];
    fmt_snprintf(number, sizeof number, "%d", msg_ansi_codepage());
    return std::strstr(n->value, number) ? 0 : 1;
}
