/*
 * Two independent tools: a wildcard matcher, and a scanner that swaps object paths in script
 * source for access expressions. ObjectPath works in steps on shared positions: find_next puts
 * start_ on a path, resolve walks the path from there through the drawing's object tree and leaves
 * cursor_ behind it, and replace_with_access rewrites the text between the two. find_next scans
 * from start_ again, so a path that was not replaced is found a second time; the caller has to
 * stop or replace before searching on. The matcher recurses at each star and remembers the results
 * of tails.
 */
#include "script/scr_path.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "graphics/drw.h"
#include "graphics/gobj.h"

// ---- wildcard matching --------------------------------------------------------------

namespace {

// Matches one pattern against one text. It keeps the caller's pointers, so both strings must
// outlive it, and the remembered results hold for this pair only.
class Matcher {
public:
    Matcher(const char* pattern, const char* text, bool nocase)
        : p_(reinterpret_cast<const unsigned char*>(pattern)),
          t_(reinterpret_cast<const unsigned char*>(text)), plen_(std::strlen(pattern)),
          tlen_(std::strlen(text)), nocase_(nocase) {}

    int match(std::size_t pi, std::size_t ti) {
        while (pi < plen_ && ti < tlen_) {
            int c = p_[pi];
            if (c == '*') {
                pi++;
                if (nocase_) {
                    while (pi < plen_ && p_[pi] == '*') {
                        pi++;
                    }
                }
                // A star at the end of the pattern takes whatever text is left, so no tail needs
                // trying.
                if (pi >= plen_) {
                    return 0;
                }
                int r = 1;
                // Tries the rest of the pattern at each text position, the end included, so that
                // the star may cover nothing or everything. With "a*c" and "abc" the tail "c"
                // fails at "b" and matches at position 2.
                for (std::size_t k = ti; k <= tlen_; k++) {
                    r = remembered(pi, k);
                    if (r == 0) {
                        return 0;
                    }
                }
                return r;
            }
            if (c == '?') {
                pi++;
                ti++;
                continue;
            }
            if (c == '[') {
                // in_class moves pi behind the class itself, so only ti is advanced here.
                if (!in_class(pi, fold(t_[ti]))) {
                    return 1;
                }
                ti++;
                continue;
            }
            // A backslash as the last pattern character has nothing to escape and is compared as
            // itself.
            if (c == '\\' && pi + 1 < plen_) {
                pi++;
                c = p_[pi];
            }
            int pc = fold(c);
            int tc = fold(t_[ti]);
            if (pc > tc) {
                return 1;
            }
            if (pc < tc) {
                return -1;
            }
            pi++;
            ti++;
        }
        // The text may end before trailing stars do: "ab**" still matches "ab".
        while (pi < plen_ && p_[pi] == '*') {
            pi++;
        }
        if (pi < plen_) {
            return 1;
        }
        return ti < tlen_ ? -1 : 0;
    }

private:
    int fold(int c) const { return nocase_ && c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

    // The result of matching from (pi, ti), computed once: star patterns
    // would otherwise retry the same tails again and again.
    int remembered(std::size_t pi, std::size_t ti) {
        const std::size_t cells = (plen_ + 1) * (tlen_ + 1);
        // Above 16777216 cells the table is not made and each tail is matched afresh: the same
        // result, without the memory but possibly much slower.
        if (cells > (std::size_t{1} << 24)) {
            return match(pi, ti);
        }
        if (memo_.empty()) {
            memo_.assign(cells, 0);
        }
        // The reference stays valid through the nested match calls because the table gets its size
        // once, before this line, and never grows.
        int8_t& m = memo_[pi * (tlen_ + 1) + ti];
        if (m == 0) {
            // Results -1, 0 and 1 are stored as 1, 2 and 3, which leaves 0 to mean not yet
            // computed.
            m = static_cast<int8_t>(match(pi, ti) + 2);
        }
        return m - 2;
    }

    // Parses the class at pi ("["), moves pi past it, and tells whether ch
    // (folded) is accepted.
    bool in_class(std::size_t& pi, int ch) {
        bool member[256] = {};
        int entries = 0;
        // Members are stored folded, and the caller folds ch, so both sides agree when case is
        // ignored.
        auto add = [&](int c) {
            if (entries < 256) {
                member[fold(c)] = true;
                entries++;
            }
        };
        std::size_t i = pi + 1;
        bool negate = false;
        if (i < plen_ && p_[i] == '^') {
            negate = true;
            i++;
        }
        int prev = -1;
        // The first unescaped "]" closes the class, even directly after "[" or "^": "[]" accepts
        // nothing and "[^]" accepts any character. An unclosed class runs to the end of the
        // pattern.
        while (i < plen_ && p_[i] != ']') {
            int c = p_[i];
            if (c == '\\' && i + 1 < plen_) {
                i++;
                prev = p_[i];
                add(prev);
            } else if (c == '-' && prev >= 0 && i + 1 < plen_ && p_[i + 1] != ']') {
                i++;
                int y = p_[i];
                // The lower end is already a member, so filling starts one above it: "[a-d]" adds
                // b, c and d here.
                int x = (prev + 1) & 0xFF;
                for (int k = 0; k < 256; k++) {
                    add(x);
                    if (x == y) {
                        break;
                    }
                    x = (x + 1) & 0xFF;
                }
                prev = y;
            } else {
                prev = c;
                add(c);
            }
            i++;
        }
        if (i < plen_) {
            i++; // the closing bracket
        }
        pi = i;
        return member[ch] != negate;
    }

    const unsigned char* p_;   // the pattern
    const unsigned char* t_;   // the text
    std::size_t plen_;         // pattern length
    std::size_t tlen_;         // text length
    bool nocase_;              // a to z folded to upper case
    std::vector<int8_t> memo_; // results + 2 per (pattern, text) position; 0 unknown
};

} // namespace

int scr_wildcard_match(const char* pattern, const char* text) {
    Matcher m(pattern != nullptr ? pattern : "", text != nullptr ? text : "", false);
    return m.match(0, 0);
}

int scr_wildcard_match_nocase(const char* pattern, const char* text) {
    Matcher m(pattern != nullptr ? pattern : "", text != nullptr ? text : "", true);
    return m.match(0, 0);
}

// ---- access expressions -------------------------------------------------------------------

uString scr_object_access_expr(const ObjRecord* obj) {
    uString out;
    if (obj == nullptr) {
        return out;
    }
    // Parent links lead upwards while the expression reads from the top down, so the ancestors are
    // collected first and walked backwards.
    std::vector<const ObjRecord*> chain;
    for (const ObjRecord* o = obj; o != nullptr; o = o->parent) {
        chain.push_back(o);
    }
    out = "drawing";
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // The name field may be filled to its last byte without a terminator, hence the copy with
        // one byte more.
        char name[sizeof(*it)->name + 1];
        std::memcpy(name, (*it)->name, sizeof(*it)->name);
        name[sizeof(*it)->name] = 0;
        out += ".c(\"";
        out += name;
        out += "\")";
    }
    return out;
}

// ---- path scanning and resolving -------------------------------------------------------------

namespace {

// The cast keeps bytes above 127 from reaching tolower as negative values. Scanning also asks for
// the position just behind the text, so char_at has to cope with that.
int lower_at(const uString& t, int pos) {
    return std::tolower(static_cast<unsigned char>(t.char_at(pos)));
}

int is_name_char(int c) {
    return std::isalnum(c) != 0 || c == '_' ? 1 : 0;
}

} // namespace

ObjectPath::ObjectPath(DrawingRecord* drawing, ObjRecord* relative_start, const uString& text)
    : text_(text), drawing_(drawing), relative_start_(relative_start) {}

ObjRecord* ObjectPath::root() const {
    return drawing_ != nullptr ? drawing_->objects : nullptr;
}

int ObjectPath::find_next() {
    resolved_ = nullptr;
    // Each call begins in CODE, so start_ must lie outside strings and comments.
    enum { CODE, LINE_COMMENT, BLOCK_COMMENT, STRING } state = CODE;
    int prev = 'a';
    const int n = text_.length();
    int p = start_;
    for (;;) {
        if (p >= n) {
            start_ = n;
            return 0;
        }
        int c = lower_at(text_, p);
        int c1 = lower_at(text_, p + 1);
        if (c == '\n') {
            line_++;
            if (state == LINE_COMMENT || state == STRING) {
                state = CODE;
            }
        } else if (state == CODE) {
            if (c == '"') {
                state = STRING;
            } else if (c == '\'') {
                state = LINE_COMMENT;
            } else if (c == 'r' && c1 == 'e' && lower_at(text_, p + 2) == 'm' &&
                       std::isspace(lower_at(text_, p + 3)) != 0 && std::isspace(prev) != 0) {
                state = LINE_COMMENT;
                prev = 'm';
                p += 3;
                continue;
            } else if (c == '/' && c1 == '*') {
                state = BLOCK_COMMENT;
                prev = '*';
                p += 2;
                continue;
            } else if (c == '\\' || (c == '.' && c1 == '.')) {
                break;
            }
        } else if (state == STRING) {
            if (c == '"') {
                state = CODE;
            }
        } else if (state == BLOCK_COMMENT && c == '*' && c1 == '/') {
            state = CODE;
            prev = '/';
            p += 2;
            continue;
        }
        prev = c;
        p++;
    }
    int s = p;
    // A relative path is noticed only at its first backslash or "..", when its leading name is
    // already passed: for "x = Box1\Text1" the scan stops at the backslash and s returns to "B".
    // Line breaks are not name characters, so line_ still fits the start.
    for (int k = 0; k < SCR_PATH_LOOK_BACK && s > 0 && is_name_char(lower_at(text_, s - 1)); k++) {
        s--;
    }
    while (s < p && std::isalpha(lower_at(text_, s)) == 0) {
        s++;
    }
    start_ = s;
    return line_;
}

int ObjectPath::parse_name(uString& name) {
    int c = static_cast<unsigned char>(text_.char_at(cursor_));
    if (std::isalpha(c) == 0) {
        return 0;
    }
    name = "";
    while (name.length() < SCR_PATH_NAME_MAX &&
           is_name_char(static_cast<unsigned char>(text_.char_at(cursor_))) != 0) {
        name += text_.char_at(cursor_);
        cursor_++;
    }
    return 1;
}

int ObjectPath::parse() {
    resolved_ = nullptr;
    cursor_ = start_;
    ObjRecord* cur = relative_start_;
    uString name;
    if (text_.char_at(cursor_) == '\\') {
        cursor_++;
        cur = root();
        if (parse_name(name) == 0) {
            return 0;
        }
        cur = cur != nullptr ? gobj_find_member_by_name(cur, name.c_str()) : nullptr;
        if (text_.char_at(cursor_) != '\\') {
            // The walk gives null for an unknown name as well as for the root, yet parsing returns
            // 1; callers must check resolved() and not just the result.
            resolved_ = cur == root() ? nullptr : cur;
            return 1;
        }
        cursor_++;
    }
    for (;;) {
        if (text_.char_at(cursor_) == '.') {
            if (text_.char_at(cursor_ + 1) != '.') {
                return 0;
            }
            cursor_ += 2;
            if (cur != nullptr) {
                // Top-level objects have no parent, so ".." leads from them to the root, and from
                // the root to nothing. From Text1 inside Box1, "..\..\Box2" goes to Box1, to the
                // root, then to Box2.
                if (cur->parent != nullptr) {
                    cur = cur->parent;
                } else {
                    cur = cur != root() ? root() : nullptr;
                }
            }
        } else if (parse_name(name) != 0) {
            // After a failed lookup the remaining steps are still parsed with cur null, so cursor_
            // ends behind the whole path.
            cur = cur != nullptr ? gobj_find_member_by_name(cur, name.c_str()) : nullptr;
        } else {
            return 0;
        }
        if (text_.char_at(cursor_) != '\\') {
            break;
        }
        cursor_++;
    }
    resolved_ = cur == root() ? nullptr : cur;
    return 1;
}

int ObjectPath::resolve() {
    if (parse() == 0) {
        resolved_ = nullptr;
        return 0;
    }
    return 1;
}

int ObjectPath::replace_with_access() {
    if (resolved_ == nullptr) {
        return 0;
    }
    uString expr = scr_object_access_expr(resolved_);
    uString out = text_.left(start_);
    out += expr;
    out += text_.mid(cursor_, -1);
    text_ = out;
    // Moving behind the inserted text keeps the next search from scanning it. In "a=\Box1" the
    // path spans 2 to 6, the expression has 17 characters, and start_ becomes 19.
    start_ += expr.length();
    cursor_ = start_;
    return 1;
}
