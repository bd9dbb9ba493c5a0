// ac_cat: the AC catalogue, its map file, title lists and translation files.
#include "cfgdb/ac_cat.h"

#include "base/acp.h"
#include "base/fmt.h"
#include "base/host.h"
#include "base/mem.h"
#include "base/msg.h"
#include "base/os.h"
#include "base/path.h"
#include "platform/os/osl.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/ac_parse.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

// Keeps an ordered list of AC entries and moves it between the map file, the title lists, the
// parsed AC files and one translation file per language. Reading the map or a title list creates
// light entries, and the AC file behind an entry is parsed only when its task or one of its tables
// is asked for. Entry order is shared state: translation files hold two pairs per entry and are
// matched by position. Call acm_read_translations before acm_write_all when existing translations
// must survive, because writing with no languages loaded builds every pair anew. The graphics
// editor's start-up fills its own array of task slots and lends them to the global catalogue.
AcCatalogue* ac_catalogue = nullptr;

namespace {

// The null row ends the table. acm_read_map installs it in the parser's global keyword pointer, so
// the codes here are the ones that read_block switches on.
const AcpKeyword map_keywords[] = {
    {"AC", ACM_AC},         {"BEGIN", ACM_BEGIN}, {"CT", ACM_CT},
    {"END", ACM_END},       {"TASK", ACM_TASK},   {"TITLE", ACM_TITLE},
    {"GTITLE", ACM_GTITLE}, {"GUID", ACM_GUID},   {nullptr, 0},
};

// The ac2ctmap.act pairs of the message language, loaded once per process
// to translate the map's titles.
AcmXltPair* map_xlate = nullptr;
// Set on the first attempt, found or not, so a later call with other directories or another
// language does not load again.
bool map_xlate_loaded = false;

TaskDesc* title_slots = nullptr;
// Both the number of filled slots and the index of the next free one; ac_load_titles raises it
// only once a slot is accepted.
int title_count = 0;

// Null in gives null out, so a caller that treats null as out of memory must pass a real string.
// new_pair's callers pass "" for an absent title for that reason.
char* dup(const char* s) {
    if (s == nullptr)
        return nullptr;
    size_t n = strlen(s) + 1;
    char* c = static_cast<char*>(gobj_mem_alloc(n));
    if (c != nullptr)
        memcpy(c, s, n);
    return c;
}

// Takes ownership of value. The old text is freed first, so value must not point into it.
void replace(char** slot, char* value) {
    gobj_mem_free(*slot);
    *slot = value;
}

// Returns -1 so that a failing function can report and return in one statement; box_with does the
// same.
int nomem_box() {
    acm_error_box(msg_lookup("nomem"));
    return -1;
}

// Error box "TEXT(key) - arg" (quoted when asked).
int box_with(const char* key, const char* arg, bool quoted) {
    char buf[1024];
    fmt_snprintf(buf, sizeof buf, quoted ? "%s - '%s'" : "%s - %s", msg_lookup(key),
                 arg != nullptr ? arg : "");
    acm_error_box(buf);
    return -1;
}

// The first directory of a directory list.
std::string first_dir(const char* dirs) {
    std::string d = dirs != nullptr ? dirs : "";
    size_t cut = d.find_first_of(",;");
    if (cut != std::string::npos)
        d.resize(cut);
    if (d.empty())
        d = ".";
    return d;
}

std::string lower(const char* s) {
    std::string r = s != nullptr ? s : "";
    for (char& c : r)
        c = (char)tolower((unsigned char)c);
    return r;
}

// The message language ("EN" when none is known).
std::string message_language() {
    const char* l = msg_get_language();
    return (l != nullptr && *l != '\0') ? std::string(l) : std::string("EN");
}

// Relative path of a language's translation file.
std::string xlt_rel(const std::string& lang) {
    return lang.empty() ? std::string("msg/ac2ctmap.act")
                        : "msg/" + lower(lang.c_str()) + "/ac2ctmap.act";
}

// Also serves for a single pair that is not linked yet, and for null. The next pointer is read
// before the node is freed.
void free_pairs(AcmXltPair* p) {
    while (p != nullptr) {
        AcmXltPair* next = p->next;
        gobj_mem_free(p->key);
        gobj_mem_free(p->text);
        gobj_mem_free(p);
        p = next;
    }
}

void free_langs(AcmXltLang* l) {
    while (l != nullptr) {
        AcmXltLang* next = l->next;
        gobj_mem_free(l->lang);
        gobj_mem_free(l->path);
        free_pairs(l->pairs);
        gobj_mem_free(l);
        l = next;
    }
}

// Copies both strings. The next field is not set here, though every walk over the list reads it,
// so the code depends on gobj_mem_alloc handing out cleared memory.
AcmXltPair* new_pair(const char* key, const char* text) {
    AcmXltPair* p = static_cast<AcmXltPair*>(gobj_mem_alloc(sizeof(AcmXltPair)));
    if (p == nullptr)
        return nullptr;
    p->key = dup(key);
    p->text = dup(text);
    if (p->key == nullptr || p->text == nullptr) {
        free_pairs(p);
        return nullptr;
    }
    return p;
}

// Reads a translation file into a pair list.  A line holds a key and a
// text: leading white space skipped, "*", "#" and ";" start comments, the
// key ends at the first white space and the text begins after the white
// space that follows.  A key with no text gives an empty text, so that the
// pairs the writer makes for empty titles read back in their places.
// Returns 0, or -1 when the file cannot be opened or memory runs out.
int read_pairs(const char* path, AcmXltPair** out) {
    *out = nullptr;
    FILE* f = fopen(path, "rb");
    if (f == nullptr)
        return -1;
    // tail points at the link to fill next, which starts as *out itself, so file order is kept and
    // the first pair needs no special case.
    AcmXltPair** tail = out;
    char line[1024];
    int rc = 0;
    while (fgets(line, sizeof line, f) != nullptr) {
        size_t n = strlen(line);
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = '\0';
        char* p = line;
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p == '\0' || *p == '*' || *p == '#' || *p == ';')
            continue;
        char* key = p;
        while (*p != '\0' && *p != ' ' && *p != '\t')
            p++;
        // Cuts the key off in place and steps past the cut. For "OLD_TITLE   Main pump" the key is
        // "OLD_TITLE" and the text "Main pump", inner space included. When the key ends the line,
        // p stays on the terminator and the text is empty.
        if (*p != '\0')
            *p++ = '\0';
        while (*p == ' ' || *p == '\t')
            p++;
        AcmXltPair* pair = new_pair(key, p);
        if (pair == nullptr) {
            rc = -1;
            break;
        }
        *tail = pair;
        tail = &pair->next;
    }
    fclose(f);
    // A failed read hands back no partial list, so the caller has nothing to free.
    if (rc != 0) {
        free_pairs(*out);
        *out = nullptr;
    }
    return rc;
}

// Compares without regard to case, and the first matching pair that has a text wins. The result
// points either into the shared pair list or at the argument itself, so callers copy it before
// keeping it.
const char* map_translate(const char* text) {
    // A key without a text (as written for an absent graphic title) does
    // not translate: the title keeps its own text.
    for (const AcmXltPair* p = map_xlate; p != nullptr; p = p->next)
        if (*p->text != '\0' && strcasecmp(p->key, text) == 0)
            return p->text;
    return text;
}

void load_map_xlate(const char* dirs) {
    if (map_xlate_loaded)
        return;
    // Set before the search, so a missing file is looked for once and titles then stay
    // untranslated.
    map_xlate_loaded = true;
    PathObject* p = path_search(dirs, xlt_rel(message_language()).c_str());
    if (p == nullptr)
        return;
    char path[PATH_TEXT_MAX];
    path_to_text(p, path, sizeof path);
    path_free(p);
    read_pairs(path, &map_xlate);
}

// Writes text to path through a temporary file in the same directory,
// flushed and synced, then renamed over the target; the old file survives
// any failure.  Returns 0 or -1.
int write_atomic(const char* path, const std::string& text) {
    return osl_replace_file(path, text.data(), text.size(), 0644, 0, ".acm_XXXXXX");
}

// ---- Entries ----------------------------------------------------------------------

void free_entry(AcEntry* e) {
    gobj_mem_free(e->ac_file);
    gobj_mem_free(e->task_name);
    gobj_mem_free(e->map_title);
    gobj_mem_free(e->map_gtitle);
    gobj_mem_free(e->title);
    gobj_mem_free(e->gtitle);
    gobj_mem_free(e->guid);
    for (int i = 0; i < e->ct_count; i++)
        gobj_mem_free(e->ct_names[i]);
    gobj_mem_free(e->ct_names);
    if (e->task != nullptr) {
        if (e->owns_task) {
            // ac_free_task releases what the task holds and the next call releases the structure.
            // Slots of the title array get only the first step, since they share one allocation.
            ac_free_task(e->task);
            gobj_mem_free(e->task);
        } else if (e->task->entry == e) {
            e->task->entry = nullptr;
        }
    }
    gobj_mem_free(e);
}

// Adds at the end of the list, never the front: translation pairs are matched to entries by
// position, so an insertion elsewhere would shift each later entry onto the wrong pairs.
AcEntry* append_entry(AcCatalogue* cat, const char* ac_file) {
    AcEntry* e = static_cast<AcEntry*>(gobj_mem_alloc(sizeof(AcEntry)));
    if (e == nullptr)
        return nullptr;
    if ((e->ac_file = dup(ac_file)) == nullptr) {
        gobj_mem_free(e);
        return nullptr;
    }
    AcEntry** p = &cat->entries;
    while (*p != nullptr)
        p = &(*p)->next;
    *p = e;
    return e;
}

// Moves the strings instead of copying them and nulls each source slot, so the caller can free its
// whole array afterwards. If the larger array cannot be allocated, nothing has moved and the
// caller still owns all the names.
int add_ct_names(AcEntry* e, char** names, int count) {
    if (count == 0)
        return 0;
    char** grown =
        static_cast<char**>(gobj_mem_alloc(sizeof(char*) * (size_t)(e->ct_count + count)));
    if (grown == nullptr)
        return -1;
    for (int i = 0; i < e->ct_count; i++)
        grown[i] = e->ct_names[i];
    for (int i = 0; i < count; i++) {
        grown[e->ct_count + i] = names[i];
        names[i] = nullptr;
    }
    gobj_mem_free(e->ct_names);
    e->ct_names = grown;
    e->ct_count += count;
    return 0;
}

// A new owned task holding only the AC file name, or null.
TaskDesc* name_only_task(const char* ac_file) {
    TaskDesc* t = static_cast<TaskDesc*>(ac_calloc(sizeof(TaskDesc)));
    if (t == nullptr)
        return nullptr;
    if ((t->ac_file = dup(ac_file)) == nullptr) {
        gobj_mem_free(t);
        return nullptr;
    }
    return t;
}

// ---- Map reader ----------------------------------------------------------------------

// Reads the value string after a map keyword; a value that is not a string
// is reported and passed over (-1).
int map_value(std::string* out) {
    int code = acp_token();
    if (code != ACP_STRING) {
        acp_expected("STRING");
        return -1;
    }
    *out = acp_token_text;
    return 0;
}

// Reads one block after its AC keyword. A file name already in the catalogue reuses its entry, so
// a second block for it replaces the titles and adds its CT names to the earlier ones. Table names
// are gathered locally and given to the entry only when the block proves complete, while the other
// values go into the entry at once and stay there even if the block fails.
int read_block(AcCatalogue* cat) {
    int code = acp_token();
    if (code != ACP_STRING) {
        acp_expected("STRING");
        return -1;
    }
    // AC files are looked up below the "ac" directories: a name reaching out
    // of them is refused.
    if (!ac_plain_file_name(acp_token_text)) {
        acp_error(msg_lookup("acm_acname"));
        return -1;
    }
    AcEntry* e = acm_find_entry(cat, acp_token_text);
    if (e == nullptr && (e = append_entry(cat, acp_token_text)) == nullptr)
        return nomem_box();
    if (acp_token() != ACM_BEGIN) {
        acp_expected("BEGIN");
        return -1;
    }
    char* names[ACM_MAX_CT_NAMES] = {};
    int count = 0;
    int rc = 0;
    bool ended = false;
    while (!ended) {
        code = acp_token();
        std::string v;
        switch (code) {
        case ACP_EOF:
            acp_expected("END");
            rc = -1;
            ended = true;
            break;
        case ACM_END:
            ended = true;
            break;
        case ACM_CT:
            if (map_value(&v) != 0)
                break;
            // A name beyond the limit is reported and dropped, but rc stays 0, so the block can
            // still succeed with the names already held.
            if (count >= ACM_MAX_CT_NAMES) {
                acm_error_box(msg_lookup("acm_numctname"));
                break;
            }
            if ((names[count] = dup(v.c_str())) == nullptr) {
                rc = nomem_box();
                ended = true;
                break;
            }
            count++;
            break;
        case ACM_TASK:
            if (map_value(&v) == 0)
                replace(&e->task_name, dup(v.c_str()));
            break;
        case ACM_TITLE:
            if (map_value(&v) == 0) {
                // The map's own text is kept beside the translated one. It is what gets written
                // back and what serves as the key in the translation files, so a translated title
                // must not replace it.
                replace(&e->map_title, dup(v.c_str()));
                replace(&e->title, dup(map_translate(v.c_str())));
            }
            break;
        case ACM_GTITLE:
            if (map_value(&v) == 0) {
                replace(&e->map_gtitle, dup(v.c_str()));
                replace(&e->gtitle, dup(map_translate(v.c_str())));
            }
            break;
        case ACM_GUID:
            if (map_value(&v) == 0)
                replace(&e->guid, dup(v.c_str()));
            break;
        default:
            break;
        }
    }
    if (rc == 0) {
        // The checks look at the entry and at an attached task, not only at this block, so values
        // known from before satisfy them. At least one CT, however, must come from this block.
        bool has_task = e->task_name != nullptr || (e->task != nullptr && e->task->name != nullptr);
        bool has_title = e->map_title != nullptr || e->title != nullptr ||
                         (e->task != nullptr && e->task->title != nullptr);
        if (!has_task)
            rc = (acp_expected("TASK"), -1);
        else if (!has_title)
            rc = (acp_expected("TITLE"), -1);
        else if (count == 0)
            rc = (acp_expected("CT"), -1);
        else if (add_ct_names(e, names, count) != 0)
            rc = nomem_box();
    }
    // After a successful add_ct_names the slots are null, so this releases names only when the
    // block failed.
    for (int i = 0; i < count; i++)
        gobj_mem_free(names[i]);
    return rc;
}

// ---- Map writer -----------------------------------------------------------------------

void put_value(std::string& out, const char* keyword, const char* value, bool tab) {
    if (value == nullptr)
        return;
    if (tab)
        out += '\t';
    out += keyword;
    out += " \"";
    for (const char* p = value; *p != '\0'; p++) {
        if (*p == '\\' || *p == '"')
            out += '\\';
        out += *p;
    }
    out += "\"\n";
}

// With no task attached, the block is rebuilt from what the map gave. Once a task is attached, it
// alone supplies everything after the file name, including the table names. In both cases the
// untranslated title is preferred, so that running in another language does not change the map.
void put_block(std::string& out, const AcEntry* e) {
    put_value(out, "AC", e->ac_file, false);
    out += "BEGIN\n";
    const TaskDesc* t = e->task;
    if (t == nullptr) {
        put_value(out, "TASK", e->task_name, true);
        put_value(out, "TITLE", e->map_title != nullptr ? e->map_title : e->title, true);
        put_value(out, "GTITLE", e->map_gtitle != nullptr ? e->map_gtitle : e->gtitle, true);
        put_value(out, "GUID", e->guid, true);
        for (int i = 0; i < e->ct_count; i++)
            put_value(out, "CT", e->ct_names[i], true);
    } else {
        put_value(out, "TASK", t->name, true);
        put_value(out, "TITLE", t->raw_title != nullptr ? t->raw_title : t->title, true);
        put_value(out, "GTITLE",
                  t->raw_gtitle != nullptr ? t->raw_gtitle
                                           : (t->gtitle != nullptr ? t->gtitle->second : nullptr),
                  true);
        put_value(out, "GUID", t->guid, true);
        for (const TableDesc* ct = t->tables; ct != nullptr; ct = ct->next)
            put_value(out, "CT", ct->name, true);
    }
    out += "END\n\n";
}

// ---- Translation files ------------------------------------------------------------------

int setup_langs(AcCatalogue* cat, const char* dir) {
    if (cat->langs != nullptr)
        return 0;
    int count = 0;
    char** list = msg_list_languages(&count);
    std::string fallback;
    if (list == nullptr || count == 0) {
        acm_error_box(msg_lookup("acm_noinstlang"));
        fallback = message_language();
    }
    AcmXltLang** tail = &cat->langs;
    // With three installed languages the loop runs three times; with none it runs once, on the
    // message language.
    for (int i = 0; i < (list != nullptr && count > 0 ? count : 1); i++) {
        const char* name = (list != nullptr && count > 0) ? list[i] : fallback.c_str();
        AcmXltLang* l = static_cast<AcmXltLang*>(gobj_mem_alloc(sizeof(AcmXltLang)));
        if (l == nullptr)
            return nomem_box();
        *tail = l;
        // The node is linked before its strings are made, so free_langs still finds it if a copy
        // fails.
        tail = &l->next;
        char path[PATH_TEXT_MAX];
        std::string rel = std::string(dir) + "/" + xlt_rel(name);
        path_absolute_text(path, sizeof path, nullptr, rel.c_str());
        l->lang = dup(name);
        l->path = dup(path);
        if (l->lang == nullptr || l->path == nullptr)
            return nomem_box();
    }
    return 0;
}

// The untranslated title, taken from the map first and from the parsed AC file second. Null means
// that neither has one, which is not the same as an empty title.
const char* entry_map_title(const AcEntry* e) {
    if (e->map_title != nullptr)
        return e->map_title;
    return e->task != nullptr ? e->task->raw_title : nullptr;
}

const char* entry_map_gtitle(const AcEntry* e) {
    if (e->map_gtitle != nullptr)
        return e->map_gtitle;
    return e->task != nullptr ? e->task->raw_gtitle : nullptr;
}

// Appends the two pairs of one entry for a language.
int add_entry_pairs(AcmXltPair*** tail, const AcEntry* e, const char* lang) {
    const char* title = entry_map_title(e);
    const char* gtitle = entry_map_gtitle(e);
    AcmXltPair* a = nullptr;
    AcmXltPair* b = nullptr;
    const TaskDesc* t = e->task;
    if (t != nullptr && t->name != nullptr && t->xlates != nullptr) {
        MsgNode* tree = msg_load_tree_lang(nullptr, t->xlates, lang);
        if (tree == nullptr)
            return box_with("acm_noxlates", t->xlates, false);
        // An absent or empty title cannot be a key, since read_pairs skips blank space and would
        // take the text for the key. The placeholder keeps the pair in its position.
        const char* kt = title != nullptr && *title != '\0' ? title : "OLD_TITLE";
        const char* kg = gtitle != nullptr && *gtitle != '\0' ? gtitle : "OLD_GTITLE";
        a = new_pair(kt, title != nullptr ? msg_lookup_in(tree, title) : "");
        b = new_pair(kg, gtitle != nullptr ? msg_lookup_in(tree, gtitle) : "");
        // The tree is freed only after new_pair has copied the looked-up texts.
        msg_free_tree(tree);
    } else {
        a = new_pair("OLD_TITLE", title != nullptr ? title : "");
        b = new_pair("OLD_GTITLE", gtitle != nullptr ? gtitle : "");
    }
    if (a == nullptr || b == nullptr) {
        free_pairs(a);
        free_pairs(b);
        return nomem_box();
    }
    // The pairs are linked only once both exist, title first, so a failure cannot leave half an
    // entry in the list.
    a->next = b;
    **tail = a;
    *tail = &b->next;
    return 0;
}

// A placeholder key fits any entry. Any other key must equal the entry's untranslated title,
// ignoring case, so a retitled entry shows up as out of step.
bool pair_fits(const AcmXltPair* p, const AcEntry* e, bool graphic) {
    const char* want = graphic ? entry_map_gtitle(e) : entry_map_title(e);
    if (strcasecmp(p->key, graphic ? "OLD_GTITLE" : "OLD_TITLE") == 0)
        return true;
    return want != nullptr && strcasecmp(p->key, want) == 0;
}

// Checks that a language's pairs follow the entries.  Returns 0 or -1.
int check_sync(const AcCatalogue* cat, const AcmXltPair* p) {
    for (const AcEntry* e = cat->entries; e != nullptr && p != nullptr; e = e->next) {
        if (!pair_fits(p, e, false))
            return -1;
        p = p->next;
        if (p == nullptr)
            break;
        if (!pair_fits(p, e, true))
            return -1;
        p = p->next;
    }
    return p == nullptr ? 0 : -1;
}

// Completes one language's pairs and writes the file. Existing pairs are counted off by position,
// two to an entry, without comparing keys or changing texts, so translations already loaded are
// preserved. Only entries past the end of the list get new pairs.
int update_lang(AcCatalogue* cat, AcmXltLang* l) {
    // Walk the existing pairs alongside the entries.
    AcmXltPair** tail = &l->pairs;
    const AcEntry* e = cat->entries;
    // With three entries and five pairs, the walk stops at the fifth pair and the third entry;
    // that lone pair is dropped and remade, giving six. With seven pairs the entries run out
    // first, and the file is left unwritten.
    while (e != nullptr && *tail != nullptr && (*tail)->next != nullptr) {
        tail = &(*tail)->next->next;
        e = e->next;
    }
    if (*tail != nullptr && (e == nullptr || (*tail)->next == nullptr)) {
        if (e == nullptr) {
            acm_error_box(msg_lookup("acm_xltsync"));
            return -1;
        }
        // A half pair of an entry is made again.
        free_pairs(*tail);
        *tail = nullptr;
    }
    for (; e != nullptr; e = e->next)
        if (add_entry_pairs(&tail, e, l->lang) != 0)
            return -1;
    std::string text;
    for (const AcmXltPair* p = l->pairs; p != nullptr; p = p->next) {
        char line[1100];
        // The key is padded to 16 columns and followed by a space, so an empty text still leaves a
        // line that read_pairs turns back into a pair.
        fmt_snprintf(line, sizeof line, "%-16s %s\n", p->key, p->text);
        text += line;
    }
    if (write_atomic(l->path, text) != 0)
        return box_with("acm_xltfail", l->path, true);
    return 0;
}

} // namespace

// ---- Interface --------------------------------------------------------------------------

int acm_error_box(const char* text) {
    return host_error_box(text, msg_lookup("acm_etitle"));
}

// Copies the directory list. On failure it has already shown the box, so the caller need only test
// for null.
AcCatalogue* acm_new_catalogue(const char* dirs) {
    AcCatalogue* cat = static_cast<AcCatalogue*>(gobj_mem_alloc(sizeof(AcCatalogue)));
    if (cat == nullptr || (cat->dirs = dup(dirs != nullptr ? dirs : "")) == nullptr) {
        gobj_mem_free(cat);
        nomem_box();
        return nullptr;
    }
    return cat;
}

// Frees the entries with the tasks they own. The global pointer is cleared when it names this
// catalogue, so it cannot be left dangling.
void acm_free_catalogue(AcCatalogue* cat) {
    if (cat == nullptr)
        return;
    for (AcEntry* e = cat->entries; e != nullptr;) {
        AcEntry* next = e->next;
        free_entry(e);
        e = next;
    }
    free_langs(cat->langs);
    gobj_mem_free(cat->dirs);
    if (ac_catalogue == cat)
        ac_catalogue = nullptr;
    gobj_mem_free(cat);
}

// File names are compared without regard to case, so two names that differ only in case share one
// entry.
AcEntry* acm_find_entry(const AcCatalogue* cat, const char* ac_file) {
    if (cat == nullptr || ac_file == nullptr)
        return nullptr;
    for (AcEntry* e = cat->entries; e != nullptr; e = e->next)
        if (e->ac_file != nullptr && strcasecmp(e->ac_file, ac_file) == 0)
            return e;
    return nullptr;
}

// Attaches a task to the entry for its AC file, creating the entry if needed. An entry that
// already has a task refuses another; one known only from the map lends the task what it lacks. On
// a null return the task still belongs to the caller, even when owns is set.
AcEntry* acm_add_entry(AcCatalogue* cat, TaskDesc* task, int owns) {
    if (cat == nullptr || task == nullptr)
        return nullptr;
    if (task->ac_file == nullptr) {
        acm_error_box(msg_lookup("acm_noacfile"));
        return nullptr;
    }
    AcEntry* e = acm_find_entry(cat, task->ac_file);
    if (e != nullptr) {
        if (e->task != nullptr) {
            char buf[512];
            ac_format_text(buf, sizeof buf, msg_lookup("acm_dupacfile"), task->ac_file);
            acm_error_box(buf);
            return nullptr;
        }
        if (task->title == nullptr && e->title != nullptr) {
            // Ownership moves to the task, and clearing the entry's pointer keeps the string from
            // being freed twice. The same is done with the graphic title and the name below.
            task->title = e->title;
            e->title = nullptr;
        }
        if (task->gtitle == nullptr && e->gtitle != nullptr) {
            AcGraphicTitle* g = static_cast<AcGraphicTitle*>(ac_calloc(sizeof(AcGraphicTitle)));
            if (g == nullptr) {
                nomem_box();
                return nullptr;
            }
            g->second = e->gtitle;
            e->gtitle = nullptr;
            task->gtitle = g;
        }
        if (task->name == nullptr && e->task_name != nullptr) {
            task->name = e->task_name;
            e->task_name = nullptr;
        }
    } else if ((e = append_entry(cat, task->ac_file)) == nullptr) {
        nomem_box();
        return nullptr;
    }
    e->task = task;
    task->entry = e;
    e->owns_task = owns ? 1 : 0;
    return e;
}

// The entry stays in the list without a task, which keeps the positions of later entries. The task
// itself is not freed, so the caller becomes responsible for it even if the entry had owned it.
int acm_detach_task(AcCatalogue* cat, TaskDesc* task) {
    if (cat == nullptr || task == nullptr)
        return -1;
    for (AcEntry* e = cat->entries; e != nullptr; e = e->next) {
        if (e->task == task) {
            e->task = nullptr;
            e->owns_task = 0;
            if (task->entry == e)
                task->entry = nullptr;
            return 0;
        }
    }
    return -1;
}

// Parses the entry's AC file into its task, making an owned one first if there is none. A file
// that is not found leaves the entry unchanged, but after a failed parse the new task stays
// attached. Untranslated titles are copied up only where the map gave none.
int acm_load_task(AcEntry* entry, const char* dirs) {
    if (entry == nullptr || entry->ac_file == nullptr)
        return -1;
    char rel[512];
    fmt_snprintf(rel, sizeof rel, "ac/%s", entry->ac_file);
    PathObject* p = path_search(dirs, rel);
    if (p == nullptr)
        return -1;
    char path[PATH_TEXT_MAX];
    path_to_text(p, path, sizeof path);
    path_free(p);
    if (entry->task == nullptr) {
        TaskDesc* t = name_only_task(entry->ac_file);
        if (t == nullptr) {
            nomem_box();
            return -1;
        }
        entry->task = t;
        entry->owns_task = 1;
        t->entry = entry;
    }
    // The application directory is global, so it is set for the parse and put back afterwards. A
    // copy is taken so that the value to restore does not depend on storage that the set call may
    // change.
    char* saved = ac_get_app_dir() != nullptr ? dup(ac_get_app_dir()) : nullptr;
    ac_set_app_dir(dirs);
    int rc = ac_parse_file(path, entry->task);
    ac_set_app_dir(saved);
    gobj_mem_free(saved);
    if (entry->map_title == nullptr && entry->task->raw_title != nullptr)
        entry->map_title = dup(entry->task->raw_title);
    if (entry->map_gtitle == nullptr && entry->task->raw_gtitle != nullptr)
        entry->map_gtitle = dup(entry->task->raw_gtitle);
    return rc;
}

TaskDesc* acm_entry_task(AcCatalogue* cat, AcEntry* entry) {
    if (cat == nullptr || entry == nullptr)
        return nullptr;
    // A task without a name is one known by file name only, so it is parsed on first use.
    if (entry->task == nullptr || entry->task->name == nullptr) {
        if (acm_load_task(entry, cat->dirs) != 0)
            return nullptr;
    }
    return entry->task;
}

// Searches parsed tasks directly and others through the table names from the map, so an AC file is
// parsed only when its entry lists the wanted table. The first entry that lists it decides: if its
// file fails to load or lacks the table, the result is null and later entries are not tried.
TableDesc* acm_find_table(AcCatalogue* cat, const char* ct_name) {
    if (cat == nullptr || ct_name == nullptr)
        return nullptr;
    for (AcEntry* e = cat->entries; e != nullptr; e = e->next) {
        if (e->task != nullptr && e->task->tables != nullptr) {
            TableDesc* t = ac_find_table(e->task, ct_name);
            if (t != nullptr)
                return t;
            continue;
        }
        for (int i = 0; i < e->ct_count; i++) {
            if (strcasecmp(e->ct_names[i], ct_name) == 0) {
                if (acm_load_task(e, cat->dirs) != 0)
                    return nullptr;
                return ac_find_table(e->task, ct_name);
            }
        }
    }
    return nullptr;
}

int acm_read_map(AcCatalogue* cat) {
    if (cat == nullptr)
        return -1;
    PathObject* p = path_search(cat->dirs, "ac/ac2ct.map");
    if (p == nullptr) {
        acm_error_box(msg_lookup("acm_missing"));
        return -1;
    }
    char path[PATH_TEXT_MAX];
    path_to_text(p, path, sizeof path);
    path_free(p);
    // Must come before the blocks are read, since read_block translates titles as it stores them.
    load_map_xlate(cat->dirs);
    acp_keywords = map_keywords;
    acp_xlate_tree = nullptr;
    if (acp_open(path) != 0) {
        acm_error_box(msg_lookup("acm_missing"));
        return -1;
    }
    int blocks = 0;
    int rc = 0;
    for (;;) {
        int code = acp_token();
        if (code == ACP_EOF) {
            // A map without a single block counts as a failure. After an error in a later block,
            // the entries read before it stay in the catalogue.
            if (blocks == 0)
                rc = -1;
            break;
        }
        if (code != ACM_AC) {
            acp_expected("AC");
            rc = -1;
            break;
        }
        if (read_block(cat) != 0) {
            rc = -1;
            break;
        }
        blocks++;
    }
    acp_close();
    return rc;
}

int acm_read_title_list(AcCatalogue* cat, const char* path) {
    if (cat == nullptr || path == nullptr)
        return -1;
    FILE* f = fopen(path, "rb");
    if (f == nullptr)
        return box_with("acm_nottl", path, true);
    char line[512];
    int rc = 0;
    bool rest = false; // passing over the rest of a long line
    while (fgets(line, sizeof line, f) != nullptr) {
        size_t n = strlen(line);
        bool whole = n > 0 && line[n - 1] == '\n';
        bool skip = rest;
        // A line longer than the buffer arrives in pieces. One of 1200 characters comes in three:
        // the first is used, and the flag makes the loop pass over the other two. The end-of-file
        // test covers a last line with no newline.
        rest = !whole && !feof(f);
        if (skip)
            continue;
        char* p = line;
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p == '*' || *p == '\n' || *p == '\r' || *p == '\0')
            continue;
        char* end = p;
        while (*end != '\0' && !isspace((unsigned char)*end))
            end++;
        *end = '\0';
        // Lists may overlap with each other and with the map; a file already in the catalogue is
        // passed over without a message.
        if (acm_find_entry(cat, p) != nullptr)
            continue;
        TaskDesc* t = name_only_task(p);
        if (t == nullptr || acm_add_entry(cat, t, 1) == nullptr) {
            // A refused task is still ours, so both its contents and its structure are freed here.
            if (t != nullptr) {
                ac_free_task(t);
                gobj_mem_free(t);
            }
            rc = nomem_box();
            break;
        }
    }
    fclose(f);
    return rc;
}

// One unreadable list does not stop the others; the result is -1 if any of them failed.
int acm_read_title_lists(AcCatalogue* cat, const char* dir) {
    static const char* const lists[] = {"ttitles", "titles", "thidden", "textern"};
    int rc = 0;
    for (const char* name : lists) {
        std::string path = std::string(dir != nullptr ? dir : ".") + "/ac/" + name;
        if (acm_read_title_list(cat, path.c_str()) != 0)
            rc = -1;
    }
    return rc;
}

// Writes the map first and the translation files second. The order matters: loading a task for the
// map also brings in the titles and message source from which new pairs are made.
int acm_write_all(AcCatalogue* cat, const char* dir) {
    if (cat == nullptr || dir == nullptr)
        return -1;
    char path[PATH_TEXT_MAX];
    std::string rel = std::string(dir) + "/ac/ac2ct.map";
    path_absolute_text(path, sizeof path, nullptr, rel.c_str());
    std::string text;
    for (AcEntry* e = cat->entries; e != nullptr; e = e->next) {
        // Only a task without tables is parsed here, and its block is left out if that fails. An
        // entry with no task at all is written from its map values without opening the AC file.
        if (e->task != nullptr && e->task->tables == nullptr && acm_load_task(e, cat->dirs) != 0)
            continue;
        put_block(text, e);
    }
    if (write_atomic(path, text) != 0)
        return box_with("acm_write", path, true);
    if (setup_langs(cat, dir) != 0)
        return -1;
    int rc = 0;
    for (AcmXltLang* l = cat->langs; l != nullptr; l = l->next)
        if (update_lang(cat, l) != 0)
            rc = -1;
    return rc;
}

int acm_read_translations(AcCatalogue* cat) {
    if (cat == nullptr)
        return -1;
    // The list is rebuilt, so setup_langs does not stop at the old one and each language starts
    // with no pairs. Unsaved pairs in memory are lost.
    free_langs(cat->langs);
    cat->langs = nullptr;
    if (setup_langs(cat, first_dir(cat->dirs).c_str()) != 0)
        return -1;
    int rc = 0;
    for (AcmXltLang* l = cat->langs; l != nullptr; l = l->next) {
        free_pairs(l->pairs);
        l->pairs = nullptr;
        if (read_pairs(l->path, &l->pairs) != 0) {
            box_with("acm_noxlt", l->path, true);
            rc = -1;
            continue;
        }
        // The pairs are kept even when they are out of step, and the remaining languages are still
        // read.
        if (check_sync(cat, l->pairs) != 0) {
            acm_error_box(msg_lookup("acm_xltsync"));
            rc = -1;
        }
    }
    return rc;
}

// ---- Start-up of the graphics editor ---------------------------------------------------

static int startup_box(const char* key) {
    host_message_box_styled(msg_lookup(key), "", MBK_WARN_OK);
    return -1;
}

// Order matters here. The slots are detached while the catalogue still exists, then freed, and the
// catalogue goes last, so that its entries never look at a slot in the freed array.
void ac_free_titles(void) {
    if (title_slots != nullptr) {
        if (ac_catalogue != nullptr)
            for (int i = 0; i < AC_TITLE_SLOTS; i++)
                acm_detach_task(ac_catalogue, &title_slots[i]);
        for (int i = 0; i < AC_TITLE_SLOTS; i++)
            ac_free_task(&title_slots[i]);
        gobj_mem_free(title_slots);
        title_slots = nullptr;
    }
    title_count = 0;
    acm_free_catalogue(ac_catalogue);
    ac_catalogue = nullptr;
}

// The array is one block that ac_free_titles releases, so the pointer is void after that call or
// after another successful search in ac_load_titles. Only the first ac_title_count() slots hold
// accepted tasks.
TaskDesc* ac_title_tasks(void) {
    return title_slots;
}

int ac_title_count(void) {
    return title_count;
}

int ac_load_titles(const char* dir, int mode) {
    (void)mode; // every kind of start-up loads the same titled tasks
    char env[PATH_TEXT_MAX];
    // A non-empty QVPATH takes the place of the caller's directory.
    const char* d = os_getenv("QVPATH", env, sizeof env);
    if (d == nullptr || *d == '\0')
        d = dir;
    std::string dirs = d != nullptr ? d : "";
    PathObject* titles = path_search(dirs.c_str(), "ac/titles");
    if (titles == nullptr)
        return startup_box("NOQVAPP");
    char path[PATH_TEXT_MAX];
    path_to_text(titles, path, sizeof path);
    path_free(titles);
    // Done only after the titles file has been found, so a failed search leaves the earlier titles
    // in use.
    ac_free_titles();
    ac_catalogue = acm_new_catalogue(dirs.c_str());
    title_slots = static_cast<TaskDesc*>(ac_calloc(sizeof(TaskDesc) * AC_TITLE_SLOTS));
    if (ac_catalogue == nullptr || title_slots == nullptr) {
        ac_free_titles();
        return startup_box("nomem");
    }
    // The result is not tested: start-up goes on without a usable map, and acm_add_entry then
    // creates the entries itself.
    acm_read_map(ac_catalogue);
    FILE* f = fopen(path, "rb");
    if (f == nullptr)
        return startup_box("NOTITLES");
    char line[128];
    while (title_count < AC_TITLE_SLOTS && fgets(line, sizeof line, f) != nullptr) {
        size_t n = strlen(line);
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = '\0';
        if (line[0] == '\0' || line[0] == '*')
            continue;
        char* p = line;
        while (*p == ' ' || *p == '\t')
            p++;
        char* end = p;
        while (*end != '\0' && *end != ' ' && *end != '\t')
            end++;
        *end = '\0';
        if (*p == '\0')
            continue;
        std::string rel = std::string("ac/") + p;
        PathObject* found = path_search(dirs.c_str(), rel.c_str());
        if (found == nullptr)
            continue;
        // Opening the file tests that it can be read, so a listed AC file that is missing or
        // unreadable is skipped quietly instead of reaching the parser.
        FILE* probe = path_fopen(found, "rb");
        path_free(found);
        if (probe == nullptr)
            continue;
        fclose(probe);
        TaskDesc* slot = &title_slots[title_count];
        if (slot->ac_file == nullptr && (slot->ac_file = dup(p)) == nullptr) {
            acp_nomem("acfile");
            continue;
        }
        if (slot->name == nullptr)
            ac_load_file(dirs.c_str(), p, slot);
        // Only a task with a graphic title of its own takes a slot; the test comes before
        // acm_add_entry could supply one from the map. The entry borrows the slot, hence the 0. A
        // file listed twice is refused the second time.
        if (slot->gtitle != nullptr && acm_add_entry(ac_catalogue, slot, 0) != nullptr) {
            title_count++;
            continue;
        }
        // The count has not moved, so the emptied slot is used for the next line.
        ac_free_task(slot);
    }
    fclose(f);
    return 0;
}
