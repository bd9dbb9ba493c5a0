// path: parsed path objects (see path.h).
#include "base/path.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "base/os.h"
#include "platform/os/osl.h"

namespace {

// Copies at most max characters of src (and never more than the field
// holds) into the field, terminated.
void set_field(char* field, size_t field_size, const char* src, size_t max) {
    // A null src counts as empty text. field_size must be at least 1, since field_size - 1 would
    // wrap around at 0.
    size_t n = src ? strlen(src) : 0;
    if (n > max)
        n = max;
    if (n > field_size - 1)
        n = field_size - 1;
    if (n)
        memcpy(field, src, n);
    field[n] = '\0';
}

// For a piece in the middle of a longer text: src needs no terminator after its n characters,
// because the std::string supplies one before set_field measures the length.
void set_field_n(char* field, size_t field_size, const char* src, size_t n, size_t max) {
    std::string s(src, n);
    set_field(field, field_size, s.c_str(), max);
}

bool is_slash(char c) {
    return c == '/' || c == '\\';
}

bool has_wild(const char* s) {
    return strchr(s, '*') || strchr(s, '?');
}

// Expands braces of text into a text of at most PATH_TEXT_MAX bytes.
std::string expanded(const char* text) {
    char buf[PATH_TEXT_MAX];
    os_expand_env(text ? text : "", buf, sizeof buf);
    return buf;
}

// Leaves magic and search alone, so the object stays valid and a search open on it can still be
// closed.
void clear_parts(PathObject* p) {
    p->node[0] = p->device[0] = p->dir[0] = '\0';
    p->name[0] = p->name_pattern[0] = '\0';
    p->ext[0] = p->ext_pattern[0] = '\0';
    p->datetime = 0;
    p->size = 0;
    p->kind = PATH_KIND_UNKNOWN;
}

// Splits the directory text t into directory and name (with split) or
// stores it all as the directory (without), then applies the at-sign rule
// of the plain form.
void store_dir_text(PathObject* p, const std::string& t, bool split, bool at_rule) {
    if (split) {
        size_t last = t.rfind('/');
        if (last == std::string::npos) {
            p->dir[0] = '\0';
            set_field(p->name, sizeof p->name, t.c_str(), PATH_NAME_SIZE - 1);
        } else {
            // A slash at position 0 is kept as the directory, so "/etc" gives "/" and "etc" and
            // not an empty, relative directory. "/usr/lib/x.txt" gives "/usr/lib" and "x.txt".
            std::string d = last == 0 ? std::string("/") : t.substr(0, last);
            set_field(p->dir, sizeof p->dir, d.c_str(), PATH_DIR_SIZE - 1);
            set_field(p->name, sizeof p->name, t.c_str() + last + 1, PATH_NAME_SIZE - 1);
        }
    } else {
        set_field(p->dir, sizeof p->dir, t.c_str(), PATH_DIR_SIZE - 1);
        p->name[0] = '\0';
    }
    if (!at_rule)
        return;
    // The at-sign is looked for in the last field filled: "file@host" split gives name "file" and
    // node "host". This replaces a node that was set from the front of the text.
    char* field = split ? p->name : p->dir;
    if (char* at = strchr(field, '@')) {
        set_field(p->node, sizeof p->node, at + 1, PATH_NODE_SIZE - 1);
        *at = '\0';
    }
}

// The plain form: UNC names, "node!rest", "device:rest", then the directory.
void parse_plain(PathObject* p, const char* t, bool split) {
    std::string rest;
    // The prefixes are tried in a fixed order and only the first match is used: two slashes, then
    // "!", then ":". "//srv/share/f" gives node "srv" and leaves "/share/f" for the directory and
    // name.
    if (is_slash(t[0]) && is_slash(t[1])) {
        const char* s = t + 2;
        const char* e = s;
        while (*e && !is_slash(*e))
            e++;
        set_field_n(p->node, sizeof p->node, s, (size_t)(e - s), 62);
        rest = e;
        // With a colon in the rest, the slash after the node is dropped: "//srv/c:/x" leaves
        // "c:/x".
        if (!rest.empty() && rest.find(':') != std::string::npos)
            rest.erase(0, 1);
    } else if (const char* bang = strrchr(t, '!')) {
        // The last "!" ends the node, and earlier ones become points: "a!b!file" gives node "a.b"
        // and rest "file".
        std::string node(t, (size_t)(bang - t));
        for (char& c : node)
            if (c == '!')
                c = '.';
        set_field(p->node, sizeof p->node, node.c_str(), 62);
        rest = bang + 1;
    } else if (const char* colon = strchr(t, ':')) {
        // The first colon ends the device: "c:\tmp\x" gives device "c" and rest "\tmp\x".
        set_field_n(p->device, sizeof p->device, t, (size_t)(colon - t), 63);
        rest = colon + 1;
    } else {
        rest = t;
    }
    if (rest.size() > PATH_DIR_SIZE - 1 && !split)
        rest.resize(PATH_DIR_SIZE - 1);
    // Must come before store_dir_text, which looks for "/" only when it separates directory and
    // name.
    for (char& c : rest)
        if (c == '\\')
            c = '/';
    store_dir_text(p, rest, split, true);
}

// The bracket form: "node::device:[dir.sub]name".
void parse_bracket(PathObject* p, const char* t, bool split) {
    // The double colon is handled before the single one; otherwise the search for the device's
    // colon would stop at the node's. Example: "n::d:[a.b]f" gives node "n", device "d", and
    // "[a.b]f" goes on to the loop below.
    if (const char* dc = strstr(t, "::")) {
        set_field_n(p->node, sizeof p->node, t, (size_t)(dc - t), 63);
        t = dc + 2;
    }
    if (const char* colon = strchr(t, ':')) {
        set_field_n(p->device, sizeof p->device, t, (size_t)(colon - t), 63);
        t = colon + 1;
    }
    std::string out;
    int depth = 0;
    bool last_sep = false;
    // Writes one slash for a run of separators, so "[a][b]" becomes "/a/b/" although both "]" and
    // "[" ask for one. last_sep starts false so that a leading slash is written.
    auto sep = [&]() {
        if (!last_sep)
            out += '/';
        last_sep = true;
    };
    for (const char* c = t; *c; c++) {
        if (*c == '[' || *c == '<') {
            // "[]" adds nothing: "[]f" stays the relative "f".
            if (c[1] == ']' || c[1] == '>') {
                c++;
            } else if (c[1] == '.') {
                // "[.sub]" is relative: the point is skipped and no leading slash is written, so
                // "[.sub]f" becomes "sub/f", while "[sub]f" becomes "/sub/f".
                depth++;
                c++;
            } else {
                depth++;
                sep();
            }
        } else if (*c == ']' || *c == '>') {
            if (depth > 0) {
                depth--;
                // The closing bracket separates directory and name. When the text is a directory
                // alone, this slash stays at its end: "[a.b]" is stored as "/a/b/".
                sep();
            }
        } else if (*c == '.' && depth > 0) {
            // A point separates levels only inside brackets; outside, it belongs to the name, as
            // in "[a]f.txt".
            sep();
        } else if (is_slash(*c)) {
            sep();
        } else {
            out += *c;
            last_sep = false;
        }
    }
    if (!split && out.size() > PATH_DIR_SIZE - 1)
        out.resize(PATH_DIR_SIZE - 1);
    store_dir_text(p, out, split, false);
}

void parse_into(PathObject* p, const char* text, bool split) {
    // Braces are expanded before the form is chosen, so a "[" that comes from a variable's value
    // also selects the bracket form.
    std::string t = strchr(text, '{') ? expanded(text) : std::string(text);
    if (t.find('[') != std::string::npos)
        parse_bracket(p, t.c_str(), split);
    else
        parse_plain(p, t.c_str(), split);
}

// Removes the last level of the directory.
void remove_level(char* dir) {
    // "/a/b" becomes "/a", "/a" becomes "/" (the root is kept), and "a" becomes empty.
    char* last = strrchr(dir, '/');
    if (last == nullptr)
        dir[0] = '\0';
    else if (last == dir)
        dir[1] = '\0';
    else
        *last = '\0';
}

// Replaces the extension of a name field (from its last point on).
void replace_ext(char* name, size_t size, const char* ext) {
    // An empty name stays empty; adding the extension would make a name such as ".txt" out of
    // nothing.
    if (name[0] == '\0')
        return;
    // Only the last extension goes: "a.tar.gz" with "zip" becomes "a.tar.zip". With an empty ext
    // the name just loses it.
    char* dot = strrchr(name, '.');
    if (dot)
        *dot = '\0';
    if (*ext) {
        std::string s = std::string(name) + "." + ext;
        set_field(name, size, s.c_str(), size - 1);
    }
}

// When p exists only in another case, stores the spelling found on disk.
void use_disk_spelling(PathObject* p) {
    char text[PATH_TEXT_MAX], actual[PATH_TEXT_MAX];
    OslStat st;
    path_to_text(p, text, sizeof text);
    // Nothing changes when the exact spelling exists, when the path has a node, or when no
    // spelling on disk matches.
    if (osl_stat(text, &st) == 0 || p->node[0] ||
        osl_resolve_case(text, actual, sizeof actual, 0) != 0)
        return;
    char* slash = strrchr(actual, '/');
    if (slash == nullptr)
        return;
    set_field(p->name, sizeof p->name, slash + 1, PATH_NAME_SIZE - 1);
    *slash = '\0';
    // A slash at the very start means the entry lies in the root, whose text would be empty after
    // the cut above.
    set_field(p->dir, sizeof p->dir, slash == actual ? "/" : actual, PATH_DIR_SIZE - 1);
}

} // namespace

// calloc leaves the text fields empty and search null. The magic marks the object as valid for
// path_parse and path_set_dir, which refuse others. Release it with path_free.
PathObject* path_new(void) {
    PathObject* p = (PathObject*)calloc(1, sizeof(PathObject));
    if (p == nullptr)
        return nullptr;
    p->kind = PATH_KIND_UNKNOWN;
    p->magic = PATH_MAGIC;
    return p;
}

PathObject* path_copy(const PathObject* p) {
    if (p == nullptr)
        return nullptr;
    PathObject* c = path_new();
    if (c == nullptr)
        return nullptr;
    *c = *p;
    // The search belongs to the original. Sharing it would have both objects close the same one in
    // path_free.
    c->search = nullptr;
    c->magic = PATH_MAGIC;
    return c;
}

void path_free(PathObject* p) {
    if (p == nullptr)
        return;
    if (p->search)
        path_find_close(p);
    p->magic = 0;
    free(p);
}

// With a null p a new object is made, which the caller must free. A null text is refused before
// anything is allocated or changed. The extension stays part of the name: "a.txt" fills name and
// leaves ext empty.
PathObject* path_parse(PathObject* p, const char* text) {
    if (text == nullptr)
        return nullptr;
    bool created = p == nullptr;
    if (created && (p = path_new()) == nullptr)
        return nullptr;
    if (p->magic != PATH_MAGIC)
        return nullptr;
    clear_parts(p);
    parse_into(p, text, true);
    // A wildcard name is kept in both fields, name and name_pattern.
    if (has_wild(p->name))
        set_field(p->name_pattern, sizeof p->name_pattern, p->name, PATH_NAME_SIZE - 1);
    return p;
}

PathObject* path_set_dir(PathObject* p, const char* text) {
    if (p == nullptr && (p = path_new()) == nullptr)
        return nullptr;
    if (p->magic != PATH_MAGIC)
        return nullptr;
    if (text == nullptr)
        text = "";
    // path_set_cwd also empties name, node and device, so these short forms do not keep them as
    // the general case below keeps node and device.
    if (strcmp(text, ".") == 0 || strcmp(text, "[]") == 0)
        return path_set_cwd(p);
    // The parent of the process's current directory, not of the directory p holds; path_append_dir
    // is the one that goes up from p's own.
    if (strcmp(text, "..") == 0 || strcmp(text, "[-]") == 0) {
        path_set_cwd(p);
        remove_level(p->dir);
        return p;
    }
    // Node and device stay unless the text gives them.
    std::string node = p->node, device = p->device;
    // Emptied first so that, after parsing, an empty field shows that the text did not give it.
    // Parsing without split also empties name.
    p->node[0] = p->device[0] = '\0';
    parse_into(p, text, false);
    if (p->node[0] == '\0')
        set_field(p->node, sizeof p->node, node.c_str(), PATH_NODE_SIZE - 1);
    if (p->device[0] == '\0')
        set_field(p->device, sizeof p->device, device.c_str(), PATH_DEVICE_SIZE - 1);
    p->kind = PATH_KIND_UNKNOWN;
    return p;
}

// The text is added as it stands after brace expansion: backslashes and bracket forms are not
// converted here, apart from "[-]" and "[]".
PathObject* path_append_dir(PathObject* p, const char* text) {
    if (p == nullptr)
        return nullptr;
    std::string t = expanded(text);
    if (t.size() > PATH_DIR_SIZE - 1)
        t.resize(PATH_DIR_SIZE - 1);
    if (t == ".." || t == "[-]") {
        remove_level(p->dir);
    } else if (t != "." && t != "[]") {
        std::string d = p->dir;
        // An empty directory gets the slash too, so appending "x" to it makes "/x".
        if (d.empty() || d.back() != '/')
            d += '/';
        d += t;
        set_field(p->dir, sizeof p->dir, d.c_str(), PATH_DIR_SIZE - 1);
    }
    p->kind = PATH_KIND_UNKNOWN;
    return p;
}

PathObject* path_set_name(PathObject* p, const char* text) {
    if (p == nullptr)
        return nullptr;
    set_field(p->name, sizeof p->name, expanded(text).c_str(), PATH_NAME_SIZE - 1);
    // The stored kind described the previous path; the setters reset it whenever a part changes.
    p->kind = PATH_KIND_UNKNOWN;
    return p;
}

PathObject* path_set_name_pattern(PathObject* p, const char* text) {
    if (p == nullptr)
        return nullptr;
    set_field(p->name_pattern, sizeof p->name_pattern, expanded(text).c_str(), PATH_NAME_SIZE - 1);
    p->kind = PATH_KIND_UNKNOWN;
    return p;
}

PathObject* path_set_node(PathObject* p, const char* text) {
    if (p == nullptr)
        return nullptr;
    set_field(p->node, sizeof p->node, expanded(text).c_str(), PATH_NODE_SIZE - 1);
    p->kind = PATH_KIND_UNKNOWN;
    return p;
}

PathObject* path_set_device(PathObject* p, const char* text) {
    if (p == nullptr)
        return nullptr;
    set_field(p->device, sizeof p->device, expanded(text).c_str(), PATH_DEVICE_SIZE - 1);
    p->kind = PATH_KIND_UNKNOWN;
    return p;
}

// Fills either ext or ext_pattern and empties the other. Unlike the neighbouring setters it does
// not expand braces, and name is not touched.
PathObject* path_set_ext(PathObject* p, const char* text) {
    if (p == nullptr)
        return nullptr;
    p->ext[0] = p->ext_pattern[0] = '\0';
    const char* t = text ? text : "";
    if (has_wild(t))
        set_field(p->ext_pattern, sizeof p->ext_pattern, t, PATH_EXT_SIZE - 1);
    else
        set_field(p->ext, sizeof p->ext, t, PATH_EXT_SIZE - 1);
    p->kind = PATH_KIND_UNKNOWN;
    return p;
}

// Edits the extension inside name and name_pattern; the separate ext fields stay as they are.
// ".txt" and "txt" mean the same.
PathObject* path_change_ext(PathObject* p, const char* ext) {
    if (p == nullptr)
        return nullptr;
    const char* e = ext ? ext : "";
    if (*e == '.')
        e++;
    replace_ext(p->name, sizeof p->name, e);
    replace_ext(p->name_pattern, sizeof p->name_pattern, e);
    p->kind = PATH_KIND_UNKNOWN;
    return p;
}

// Lays b over a. Node and device are taken from b only when b has them, but names, patterns and
// extensions always come from b, even when empty.
PathObject* path_merge(PathObject* a, const PathObject* b) {
    if (a == nullptr || b == nullptr)
        return nullptr;
    if (b->node[0])
        memcpy(a->node, b->node, sizeof a->node);
    if (b->device[0])
        memcpy(a->device, b->device, sizeof a->device);
    // b's directory replaces a's when b's is absolute or a's is not, even if b's is empty.
    // Otherwise it is added below: "/usr" and "lib" give "/usr/lib", and an empty one leaves
    // "/usr".
    if (b->dir[0] == '/' || a->dir[0] != '/') {
        memcpy(a->dir, b->dir, sizeof a->dir);
    } else if (b->dir[0]) {
        std::string d = a->dir;
        if (d.back() != '/')
            d += '/';
        d += b->dir;
        set_field(a->dir, sizeof a->dir, d.c_str(), PATH_DIR_SIZE - 1);
    }
    memcpy(a->name, b->name, sizeof a->name);
    memcpy(a->name_pattern, b->name_pattern, sizeof a->name_pattern);
    memcpy(a->ext, b->ext, sizeof a->ext);
    memcpy(a->ext_pattern, b->ext_pattern, sizeof a->ext_pattern);
    a->kind = PATH_KIND_UNKNOWN;
    return a;
}

PathObject* path_set_cwd(PathObject* p) {
    if (p == nullptr && (p = path_new()) == nullptr)
        return nullptr;
    char cwd[PATH_DIR_SIZE];
    // getcwd fails instead of cutting a path that is too long, so the directory is then empty.
    if (os_cwd_text(cwd, sizeof cwd) == nullptr)
        cwd[0] = '\0';
    // The current directory is a native path: stored as it is, not parsed.
    p->name[0] = p->name_pattern[0] = p->node[0] = p->device[0] = '\0';
    set_field(p->dir, sizeof p->dir, cwd, PATH_DIR_SIZE - 1);
    p->kind = PATH_KIND_UNKNOWN;
    return p;
}

PathObject* path_search(const char* roots, const char* rel) {
    char env[PATH_TEXT_MAX];
    if (roots == nullptr) {
        // QVPATH is used first; unset or empty, it gives way to QVROOT. roots then points into
        // env, which must live until the list is copied.
        roots = os_getenv("QVPATH", env, sizeof env);
        if (roots == nullptr || *roots == '\0')
            roots = os_getenv("QVROOT", env, sizeof env);
        if (roots == nullptr)
            return nullptr;
    }
    PathObject* want = path_parse(nullptr, rel ? rel : "");
    // path_parse may have succeeded with the "" that replaces a null rel, so want is freed here;
    // path_free accepts null.
    if (want == nullptr || rel == nullptr) {
        path_free(want);
        return nullptr;
    }
    std::string list = roots;
    while (!list.empty() && (list.back() == ' ' || list.back() == '\t'))
        list.pop_back();
    PathObject* p = path_new();
    PathObject* found = nullptr;
    size_t pos = 0;
    // The "<=" lets an empty list, or the end after a trailing separator, count as one empty
    // entry, which means the current directory.
    while (p && pos <= list.size() && !found) {
        std::string remaining = list.substr(pos);
        // A semicolon separates only when no comma follows in the remaining list: "a;b" gives "a"
        // and "b", but "a;b,c" gives "a;b" and then "c".
        size_t end = remaining.find(',');
        if (end == std::string::npos)
            end = remaining.find(';');
        std::string entry = remaining.substr(0, end);
        // The last entry puts pos past the end of the list, which stops the loop.
        pos = end == std::string::npos ? list.size() + 1 : pos + end + 1;
        path_set_dir(p, entry.empty() ? "." : entry.c_str());
        // A relative root is taken from the current directory (merging a
        // relative path into a relative directory would drop the root).
        if (p->dir[0] != '/') {
            char cwd[PATH_DIR_SIZE];
            std::string d = os_cwd_text(cwd, sizeof cwd) ? cwd : "";
            if (p->dir[0])
                d = d + "/" + p->dir;
            set_field(p->dir, sizeof p->dir, d.c_str(), PATH_DIR_SIZE - 1);
        }
        // p keeps the root's directory only if rel is relative; an absolute rel replaces it and is
        // looked up as written.
        path_merge(p, want);
        if (path_exists(p) != -1) {
            found = p;
            use_disk_spelling(p);
        }
    }
    path_free(want);
    // On success p is the result and belongs to the caller.
    if (found == nullptr)
        path_free(p);
    return found;
}

char* path_to_text(const PathObject* p, char* buf, size_t size) {
    if (p == nullptr)
        return nullptr;
    if (buf == nullptr) {
        // The extra 10 bytes cover the leading "//", the slashes put between the parts and the
        // terminator. The caller frees this buffer.
        size = strlen(p->node) + strlen(p->dir) + strlen(p->name) + 10;
        buf = (char*)malloc(size);
        if (buf == nullptr)
            return nullptr;
    }
    if (size == 0)
        return buf;
    std::string t;
    if (p->node[0]) {
        t = "//";
        t += p->node;
        if (p->dir[0] && p->dir[0] != '/')
            t += '/';
    }
    for (const char* c = p->dir; *c; c++) {
        // Runs of slashes in the directory are written as one: "/a//b" becomes "/a/b".
        if (*c == '/' && !t.empty() && t.back() == '/')
            continue;
        t += *c;
    }
    if (p->dir[0] && t.back() != '/' && p->name[0])
        t += '/';
    t += p->name;
    set_field(buf, size, t.c_str(), size - 1);
    return buf;
}

void path_absolute_text(char* out, size_t size, const char* root, const char* text) {
    if (out == nullptr || size == 0)
        return;
    PathObject* p = path_parse(nullptr, text ? text : "");
    if (p == nullptr || text == nullptr) {
        set_field(out, size, text, size - 1);
        path_free(p);
        return;
    }
    // A path with a device or an absolute directory is not combined with root or the current
    // directory.
    if (p->device[0] == '\0' && p->dir[0] != '/') {
        PathObject* base = path_set_cwd(nullptr);
        // An absolute root replaces the current directory, a relative one goes below it: in
        // "/home", root "data" and text "x/y.txt" give "/home/data/x/y.txt".
        if (base && root) {
            PathObject* r = path_set_dir(nullptr, root);
            if (r) {
                r->name[0] = '\0';
                path_merge(base, r);
            }
            path_free(r);
        }
        if (base) {
            path_merge(base, p);
            path_to_text(base, out, size);
            path_free(base);
            path_free(p);
            return;
        }
    }
    path_to_text(p, out, size);
    path_free(p);
}

// out must hold 128 bytes; longer results are cut.
void path_make_absolute(char* out, const char* root, const char* text) {
    path_absolute_text(out, 128, root, text);
}

char* os_cwd_text(char* out, size_t size) {
    if (out == nullptr || size == 0)
        return nullptr;
    if (getcwd(out, size) == nullptr) {
        out[0] = '\0';
        return nullptr;
    }
    return out;
}

void os_split_name_ext(const char* path, char* name, size_t name_size, char* ext, size_t ext_size) {
    // Emptied first, so a null path leaves empty texts. Either output may be null.
    if (name && name_size)
        name[0] = '\0';
    if (ext && ext_size)
        ext[0] = '\0';
    PathObject* p = path ? path_parse(nullptr, path) : nullptr;
    if (p == nullptr)
        return;
    std::string n = p->name, e;
    // Splits at the last point: "/a/b.tar.gz" gives "b.tar" and "gz", while ".profile" gives an
    // empty name and "profile".
    size_t dot = n.rfind('.');
    if (dot != std::string::npos) {
        e = n.substr(dot + 1);
        n.resize(dot);
    }
    if (name && name_size)
        set_field(name, name_size, n.c_str(), name_size - 1);
    if (ext && ext_size)
        set_field(ext, ext_size, e.c_str(), ext_size - 1);
    path_free(p);
}

char* os_set_ext(char* name, size_t size, const char* ext) {
    if (name == nullptr || size == 0)
        return name;
    const char* e = ext ? ext : "";
    if (*e == '.')
        e++;
    // The point is looked for in the last component only, so "a.d/file" with "txt" becomes
    // "a.d/file.txt" and the directory's point survives.
    char* base = name;
    for (char* c = name; *c; c++)
        if (is_slash(*c))
            base = c + 1;
    if (char* dot = strrchr(base, '.'))
        *dot = '\0';
    if (*e) {
        // Built in a separate string because set_field copies with memcpy, which must not overlap
        // its source.
        std::string s = std::string(name) + "." + e;
        set_field(name, size, s.c_str(), size - 1);
    }
    return name;
}

char* os_expand_env(const char* text, char* out, size_t size) {
    if (out == nullptr || size == 0)
        return out;
    size_t n = 0;
    const char* p = text ? text : "";
    // "n + 1 < size" keeps one byte for the terminator; longer results are cut.
    while (*p && n + 1 < size) {
        if (*p != '{') {
            out[n++] = *p++;
            continue;
        }
        p++;
        std::string var;
        // Without a closing brace the rest of the text is taken as the variable's name. Characters
        // beyond 127 are skipped but still consumed.
        while (*p && *p != '}') {
            if (var.size() < 127)
                var += *p;
            p++;
        }
        if (*p == '}')
            p++;
        // An unset variable or "{}" adds nothing. With X set to "/u", "{X}/a" gives "/u/a"; braces
        // inside a value are copied, not expanded again.
        const char* v = var.empty() ? nullptr : getenv(var.c_str());
        while (v && *v && n + 1 < size)
            out[n++] = *v++;
    }
    out[n] = '\0';
    return out;
}

char* os_getenv(const char* name, char* out, int size) {
    if (name == nullptr || out == nullptr || size <= 0)
        return nullptr;
    // Unset gives null but set and empty gives an empty text, which is why path_search tests for
    // both.
    const char* v = osl_getenv(name);
    if (v == nullptr)
        return nullptr;
    set_field(out, (size_t)size, v, (size_t)size - 1);
    return out;
}
