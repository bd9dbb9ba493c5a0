// mdx_check: the structural check of a table's index file, from its bytes
// (every block reachable once, from a root or from the header's free list;
// no branch without keys; keys in order, equal keys by record number;
// separators bounding their children), and the check that each tag holds
// exactly the keys of the records that should have keys.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/dbf/dbf.h"

namespace mdxcheck {

inline std::string read_bytes(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline uint32_t u32(const std::string& b, size_t at) {
    return (uint32_t)(uint8_t)b[at] | (uint32_t)(uint8_t)b[at + 1] << 8 |
           (uint32_t)(uint8_t)b[at + 2] << 16 | (uint32_t)(uint8_t)b[at + 3] << 24;
}

inline uint16_t u16(const std::string& b, size_t at) {
    return (uint16_t)((uint8_t)b[at] | (uint8_t)b[at + 1] << 8);
}

// One leaf entry of a tag, in tree order.
struct TreeEntry {
    std::string key; // stored key bytes
    int32_t rec;     // record number
};

// Walks every tag of an index file image.  Returns "" when the file is
// sound, else what is wrong; entries receives each tag's leaf entries.
class MdxChecker {
public:
    explicit MdxChecker(std::string bytes) : b_(std::move(bytes)) {}

    std::string check(std::vector<std::vector<TreeEntry>>* entries) {
        if (b_.size() < 2048 || b_.size() % 512)
            return "file size " + std::to_string(b_.size());
        ppb_ = u16(b_, 20);
        if (ppb_ < 1 || u16(b_, 22) != ppb_ * 512)
            return "block size";
        pages_ = (uint32_t)(b_.size() / 512);
        used_.assign(pages_, false);
        int ntags = u16(b_, 28);
        entries->assign((size_t)ntags, {});
        for (int i = 0; i < ntags; i++) {
            uint32_t hp = u32(b_, 544 + 32 * (size_t)i);
            std::string e = mark(hp, "tag header");
            if (!e.empty())
                return e;
            size_t th = (size_t)hp * 512;
            type_ = (char)b_[th + 9];
            key_len_ = u16(b_, th + 12);
            max_keys_ = u16(b_, th + 14);
            item_ = u16(b_, th + 18);
            out_ = &(*entries)[(size_t)i];
            leaf_depth_ = -1;
            std::string lo, hi;
            e = walk(u32(b_, th), 0, true, &lo, &hi);
            if (!e.empty())
                return "tag " + std::to_string(i + 1) + ": " + e;
            for (size_t k = 1; k < out_->size(); k++)
                if (compare((*out_)[k - 1], (*out_)[k]) >= 0)
                    return "tag " + std::to_string(i + 1) + ": entries out of order at " +
                           std::to_string(k);
        }
        uint32_t n = 0;
        for (uint32_t p = u32(b_, 36); p != 0; p = u32(b_, (size_t)p * 512 + 4)) {
            std::string e = mark(p, "free block");
            if (!e.empty())
                return e;
            if (u32(b_, (size_t)p * 512) != 0)
                return "free block " + std::to_string(p) + " holds keys";
            n++;
        }
        if (n != u32(b_, 40))
            return "free list of " + std::to_string(n) + " blocks, header says " +
                   std::to_string(u32(b_, 40));
        for (uint32_t p = 4; p < pages_; p++)
            if (!used_[p])
                return "page " + std::to_string(p) + " is neither in a tree nor free";
        free_blocks_ = n;
        return "";
    }

    uint32_t free_blocks() const { return free_blocks_; }

private:
    std::string b_;
    int ppb_ = 0;
    uint32_t pages_ = 0;
    std::vector<bool> used_;
    char type_ = 0;
    int key_len_ = 0, max_keys_ = 0, item_ = 0;
    int leaf_depth_ = -1;
    uint32_t free_blocks_ = 0;
    std::vector<TreeEntry>* out_ = nullptr;

    std::string mark(uint32_t page, const char* what) {
        if (page < 4 || (uint64_t)page + (uint64_t)ppb_ > pages_)
            return std::string(what) + " " + std::to_string(page) + " outside the file";
        for (int k = 0; k < ppb_; k++) {
            if (used_[page + (uint32_t)k])
                return std::string(what) + " " + std::to_string(page) + " used twice";
            used_[page + (uint32_t)k] = true;
        }
        return "";
    }

    double value(const std::string& k) const {
        if (type_ == 'N')
            return dbf_bcd_to_double((const unsigned char*)k.data());
        double v;
        uint64_t bits = 0;
        for (int i = 0; i < 8; i++)
            bits |= (uint64_t)(uint8_t)k[(size_t)i] << (8 * i);
        memcpy(&v, &bits, 8);
        return v;
    }

    int compare_keys(const std::string& a, const std::string& b) const {
        if (type_ == 'C') {
            int c = memcmp(a.data(), b.data(), a.size());
            return c < 0 ? -1 : c > 0;
        }
        double x = value(a), y = value(b);
        return x < y ? -1 : x > y;
    }

    int compare(const TreeEntry& a, const TreeEntry& b) const {
        int c = compare_keys(a.key, b.key);
        return c ? c : a.rec < b.rec ? -1 : a.rec > b.rec;
    }

    // Walks the subtree at page; lo and hi receive its smallest and greatest
    // key (untouched for an empty root leaf).
    std::string walk(uint32_t page, int depth, bool root, std::string* lo, std::string* hi) {
        if (depth > 32)
            return "too deep";
        std::string e = mark(page, "block");
        if (!e.empty())
            return e;
        size_t at = (size_t)page * 512;
        int n = (int)u32(b_, at);
        if (n < 0 || n > max_keys_)
            return "block " + std::to_string(page) + " key count " + std::to_string(n);
        auto ent = [&](int i) { return at + 8 + (size_t)i * (size_t)item_; };
        auto key = [&](int i) { return b_.substr(ent(i) + 4, (size_t)key_len_); };
        if (u32(b_, ent(n)) == 0) {
            if (leaf_depth_ >= 0 && leaf_depth_ != depth)
                return "leaves at depths " + std::to_string(leaf_depth_) + " and " +
                       std::to_string(depth);
            leaf_depth_ = depth;
            if (n == 0 && !root)
                return "empty leaf " + std::to_string(page);
            for (int i = 0; i < n; i++)
                out_->push_back({key(i), (int32_t)u32(b_, ent(i))});
            if (n > 0) {
                *lo = key(0);
                *hi = key(n - 1);
            }
            return "";
        }
        if (n == 0)
            return "branch " + std::to_string(page) + " without keys";
        for (int c = 0; c <= n; c++) {
            std::string clo, chi;
            e = walk(u32(b_, ent(c)), depth + 1, false, &clo, &chi);
            if (!e.empty())
                return e;
            if (c == 0)
                *lo = clo;
            if (c < n && compare_keys(chi, key(c)) > 0)
                return "separator " + std::to_string(c) + " of branch " + std::to_string(page) +
                       " below its child's keys";
            if (c > 0 && compare_keys(key(c - 1), clo) > 0)
                return "separator " + std::to_string(c - 1) + " of branch " + std::to_string(page) +
                       " above the next child's keys";
            if (c == n)
                *hi = chi;
        }
        return "";
    }
};

// Opens the table (which plays back a journal left behind) and checks its
// index file: "" when it is sound and every tag holds exactly one entry,
// with the record's key, for each record for which has_keys says so (the
// record is current when it is asked), else what is wrong.
inline std::string check_table(const std::string& cdb, const std::string& mdx,
                               const std::function<bool(DbfData*)>& has_keys) {
    DbfData* d = dbf_open(cdb.c_str());
    if (!d)
        return "cannot open " + cdb;
    DbfIndex* ix = dbf_index_open(d, mdx.c_str());
    if (!ix) {
        dbf_close(d);
        return "cannot open " + mdx;
    }
    std::vector<std::vector<TreeEntry>> entries;
    MdxChecker checker(read_bytes(mdx));
    std::string e = checker.check(&entries);
    int ntags = dbf_index_tag_count(ix);
    if (e.empty() && (int)entries.size() != ntags)
        e = "tag count";
    for (int i = 0; e.empty() && i < ntags; i++) {
        DbfTag* t = dbf_index_tag(ix, i);
        std::vector<std::pair<std::string, int32_t>> want, got;
        for (const TreeEntry& en : entries[(size_t)i])
            got.emplace_back(en.key, en.rec);
        int32_t n = dbf_reccount(d);
        unsigned char key[256];
        for (int32_t r = 1; r <= n; r++) {
            if (dbf_go(d, r) != 0) {
                e = "cannot read record " + std::to_string(r);
                break;
            }
            if (!has_keys(d))
                continue;
            int len = dbf_tag_key(t, key);
            want.emplace_back(std::string((const char*)key, (size_t)(len > 0 ? len : 0)), r);
        }
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        if (e.empty() && want != got)
            e = std::string("tag ") + dbf_tag_name(t) + ": " + std::to_string(got.size()) +
                " entries, the records give " + std::to_string(want.size()) +
                (want.size() == got.size() ? " (different keys)" : "");
    }
    dbf_close(d);
    return e;
}

} // namespace mdxcheck
