// The key-file loader and its process-wide cache of lists.
#include "base/key.h"

#include "base/acp.h"
#include "base/fmt.h"
#include "base/mem.h"
#include "base/msg.h"
#include "base/os.h"
#include "base/path.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Serves key files from a process-wide linked list and reads a file from disk only when its name
// is not there yet. The name alone decides a match, so a later call with other roots still gets
// the list loaded first. A new list is filled line by line, with its entries chained in file
// order. The cache owns lists, entries and names; callers hold borrowed pointers that last until
// acp_free_keys.
static KeyList* key_lists;   // cached lists, newest first
static char key_language[3]; // language of the key directory, fixed by the first load

static bool key_is_space(int c) {
    // 9 to 13 include line feed and carriage return, so the line end left by fgets never becomes
    // part of an item.
    return c == ' ' || (c >= 9 && c <= 13);
}
static bool key_is_sep(int c) {
    return key_is_space(c) || c == '|';
}

// Copies the item at *p up to white space (and a bar when bar_stops); keeps
// at most max characters.
static void key_item(const char** p, char* out, size_t max, bool bar_stops) {
    const char* s = *p;
    size_t n = 0;
    while (*s != 0 && !key_is_space((unsigned char)*s) && !(bar_stops && *s == '|')) {
        // Characters beyond max are dropped but still stepped over, so the tail of a long item is
        // not read as the next one.
        if (n < max)
            out[n++] = *s;
        s++;
    }
    out[n] = 0;
    *p = s;
}

static void key_skip(const char** p) {
    while (**p != 0 && key_is_sep((unsigned char)**p))
        (*p)++;
}

// Parses one line into e; false for a comment or blank line.
static bool key_parse_line(const char* line, KeyValue* e) {
    const char* p = line;
    key_skip(&p);
    if (*p == 0 || *p == '*')
        return false;
    key_item(&p, e->name, sizeof e->name - 1, true);
    key_skip(&p);
    char number[128];
    // With "A|5|Five" the number item is "5|Five", which leaves nothing for the text; "A|5 |Five"
    // gives "5" and "Five".
    key_item(&p, number, sizeof number - 1, false);
    int32_t v = 0;
    if (acp_parse_number(number, &v) != 0)
        v = 0;
    e->value = v;
    key_skip(&p);
    if (*p != 0)
        key_item(&p, e->text, sizeof e->text - 1, true);
    else
        std::memcpy(e->text, e->name, sizeof e->text);
    return true;
}

static FILE* key_open(const char* name, const char* roots) {
    // An empty first byte means not chosen yet. The choice comes before the search, so even a load
    // that finds no file fixes the language.
    if (key_language[0] == 0) {
        const char* lang = msg_get_language();
        fmt_snprintf(key_language, sizeof key_language, "%s",
                     lang != nullptr && lang[0] != 0 ? lang : "EN");
    }
    // Declared at function level because roots may point into it during both searches below.
    char env[128];
    if (roots == nullptr || roots[0] == 0) {
        if (os_getenv("QVROOT", env, sizeof env) == nullptr || env[0] == 0)
            return nullptr;
        roots = env;
    }
    char rel[128];
    fmt_snprintf(rel, sizeof rel, "key/%s/%s.key", key_language, name);
    PathObject* p = path_search(roots, rel);
    if (p == nullptr && std::strcmp(key_language, "EN") != 0) {
        // An installation may ship a list in English only.
        fmt_snprintf(rel, sizeof rel, "key/EN/%s.key", name);
        p = path_search(roots, rel);
    }
    if (p == nullptr)
        return nullptr;
    FILE* f = path_fopen(p, "rb");
    path_free(p);
    return f;
}

KeyList* acp_key_list_load(const char* name, const char* roots) {
    if (name == nullptr || name[0] == 0)
        return nullptr;
    for (KeyList* l = key_lists; l != nullptr; l = l->next)
        if (std::strcmp(l->file_name, name) == 0)
            return l;
    FILE* f = key_open(name, roots);
    if (f == nullptr)
        return nullptr;
    KeyList* list = (KeyList*)gobj_mem_alloc(sizeof(KeyList));
    char* copy = (char*)gobj_mem_alloc(std::strlen(name) + 1);
    // Either allocation may have failed; gobj_mem_free ignores null, so one branch covers both
    // cases.
    if (list == nullptr || copy == nullptr) {
        gobj_mem_free(list);
        gobj_mem_free(copy);
        std::fclose(f);
        return nullptr;
    }
    std::strcpy(copy, name);
    list->file_name = copy;
    list->next = key_lists;
    key_lists = list; // cached before reading: an empty file loads once too
    // Points at the link to fill next: first list->first, then the next field of the last entry,
    // so appending needs no walk.
    KeyValue** tail = &list->first;
    char line[127];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        KeyValue e;
        // Also makes next null, which ends the chain once e is copied into the last entry.
        std::memset(&e, 0, sizeof e);
        if (!key_parse_line(line, &e))
            continue;
        KeyValue* entry = (KeyValue*)gobj_mem_alloc(sizeof(KeyValue));
        if (entry == nullptr)
            break;
        *entry = e;
        *tail = entry;
        tail = &entry->next;
        list->count++;
    }
    std::fclose(f);
    return list;
}

KeyList* acp_key_list_of(const KeyValue* first) {
    // Without this test null would match a cached list that has no entries.
    if (first == nullptr)
        return nullptr;
    for (KeyList* l = key_lists; l != nullptr; l = l->next)
        if (l->first == first)
            return l;
    return nullptr;
}

void acp_free_keys(void) {
    while (key_lists != nullptr) {
        KeyList* l = key_lists;
        key_lists = l->next;
        KeyValue* e = l->first;
        while (e != nullptr) {
            KeyValue* next = e->next;
            gobj_mem_free(e);
            e = next;
        }
        gobj_mem_free(l->file_name);
        gobj_mem_free(l);
    }
    key_language[0] = 0; // the next load reads the language again
}
