// kvb_blob: the compiled code format of this engine and the record writers.
//
// A blob is little-endian, written field by field:
//   header, 36 bytes:
//     0  "QVKB"                     magic
//     4  u16 layout version         KVBI_LAYOUT (not the format of any other engine)
//     6  u16 header size            36
//     8  u32 total size in bytes
//     12 u32 FNV-1a hash of the compiled text
//     16 u32 text offset, 20 u32 text length (the text is followed by a NUL)
//     24 u32 tables offset, 28 u32 tables length
//     32 u32 FNV-1a hash of the tables
//   tables: u16 class count, class names; u32 count and the global variables;
//     u32 count and the module-private variables; u32 count and the other
//     module names (name, u16 type); u32 count and the procedures (name, u8
//     kind, u16 result type, u8 private, u32 first line, u32 last line, u16
//     least, u16 most, u32 variable count, variables).
//   a variable: name, u16 type, u8 array, u8 parameter, u16 class reference.
//   a name: u16 length and the bytes.
// An engine that reads another layout (its own compiled code, for instance)
// refuses this one, so hosts fall back to compiling the source.
#include "outside/kvbasic/kvb_int.h"

#include <cstring>

namespace {

const uint16_t KVBI_LAYOUT = 0x5131; // layout 1 of this engine
const uint32_t HEADER = 36;

uint32_t fnv1a(const char* s, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i++) {
        h ^= (unsigned char)s[i];
        h *= 16777619u;
    }
    return h;
}

// The tables are written twice over the same code: once by a Sizer that
// only counts their bytes, then by a Filler into a buffer of that size, so
// a blob is built in place without growing or copying.
class Sizer {
public:
    size_t n = 0;
    void u8(unsigned) { n += 1; }
    void u16(unsigned) { n += 2; }
    void u32(uint32_t) { n += 4; }
    void str(const std::string& s) { n += 2 + (s.size() > 0xFFFF ? 0xFFFF : s.size()); }
};

class Filler {
public:
    explicit Filler(unsigned char* p) : p_(p) {}
    void u8(unsigned v) { *p_++ = (unsigned char)(v & 0xFF); }
    void u16(unsigned v) {
        u8(v);
        u8(v >> 8);
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void str(const std::string& s) {
        size_t n = s.size() > 0xFFFF ? 0xFFFF : s.size();
        u16((unsigned)n);
        std::memcpy(p_, s.data(), n);
        p_ += n;
    }

private:
    unsigned char* p_;
};

void put32(unsigned char* at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        at[i] = (unsigned char)((v >> (8 * i)) & 0xFF);
}

class Reader {
public:
    Reader(const unsigned char* p, size_t n) : p_(p), n_(n) {}
    bool ok = true;
    unsigned u8() {
        if (i_ + 1 > n_) {
            ok = false;
            return 0;
        }
        return p_[i_++];
    }
    unsigned u16() {
        unsigned a = u8();
        return a | (u8() << 8);
    }
    uint32_t u32() {
        uint32_t a = u16();
        return a | ((uint32_t)u16() << 16);
    }
    std::string str() {
        unsigned n = u16();
        if (i_ + n > n_) {
            ok = false;
            return {};
        }
        std::string s((const char*)p_ + i_, n);
        i_ += n;
        return s;
    }
    size_t left() const { return n_ - i_; }

private:
    const unsigned char* p_;
    size_t n_;
    size_t i_ = 0;
};

uint32_t get32(const unsigned char* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

template <class W>
void put_var(W& w, const kvbi_var& v) {
    w.str(v.name);
    w.u16((unsigned)v.type);
    w.u8(v.array ? 1 : 0);
    w.u8(v.param ? 1 : 0);
    w.u16(v.cref);
}

bool get_var(Reader& r, kvbi_var* v, size_t classes) {
    v->name = r.str();
    v->type = (int)r.u16();
    v->array = r.u8() != 0;
    v->param = r.u8() != 0;
    v->cref = (uint16_t)r.u16();
    return r.ok && v->type <= 15 && v->cref <= classes && !v->name.empty();
}

// Every count is checked against what is left, so a damaged count cannot
// make the reader allocate without bound.
bool get_count(Reader& r, uint32_t* n, size_t least_each) {
    *n = r.u32();
    return r.ok && (uint64_t)*n * least_each <= r.left();
}

bool get_vars(Reader& r, std::vector<kvbi_var>* out, size_t classes) {
    uint32_t n;
    if (!get_count(r, &n, 8))
        return false;
    out->resize(n);
    for (uint32_t i = 0; i < n; i++)
        if (!get_var(r, &(*out)[i], classes))
            return false;
    return true;
}

template <class W>
void put_tables(W& w, const kvbi_module& m) {
    w.u16((unsigned)m.classes.size());
    for (const std::string& c : m.classes)
        w.str(c);
    w.u32((uint32_t)m.globals.size());
    for (const kvbi_var& v : m.globals)
        put_var(w, v);
    w.u32((uint32_t)m.privates.size());
    for (const kvbi_var& v : m.privates)
        put_var(w, v);
    w.u32((uint32_t)m.others.size());
    for (const kvbi_name& o : m.others) {
        w.str(o.name);
        w.u16((unsigned)o.type);
    }
    w.u32((uint32_t)m.procs.size());
    for (const kvbi_proc& p : m.procs) {
        w.str(p.name);
        w.u8((unsigned)p.kind);
        w.u16((unsigned)p.result);
        w.u8(p.is_private ? 1 : 0);
        w.u32(p.first);
        w.u32(p.last);
        w.u16((unsigned)p.least);
        w.u16((unsigned)p.most);
        w.u32((uint32_t)p.vars.size());
        for (const kvbi_var& v : p.vars)
            put_var(w, v);
    }
}

size_t tables_size(const kvbi_module& m) {
    Sizer s;
    put_tables(s, m);
    return s.n;
}

} // namespace

size_t kvbi_encoded_size(const kvbi_module& m, size_t text_len) {
    return HEADER + tables_size(m) + text_len + 1;
}

void kvbi_encode_to(const kvbi_module& m, const char* text, size_t text_len, void* out,
                    size_t size) {
    unsigned char* b = (unsigned char*)out;
    size_t tables_len = size - HEADER - text_len - 1;
    std::memset(b, 0, HEADER);
    std::memcpy(b, "QVKB", 4);
    b[4] = (unsigned char)(KVBI_LAYOUT & 0xFF);
    b[5] = (unsigned char)(KVBI_LAYOUT >> 8);
    b[6] = (unsigned char)HEADER;
    Filler w(b + HEADER);
    put_tables(w, m);
    size_t text_off = HEADER + tables_len;
    if (text_len)
        std::memcpy(b + text_off, text, text_len);
    b[text_off + text_len] = 0;
    put32(b + 8, (uint32_t)size);
    put32(b + 12, fnv1a(text, text_len));
    put32(b + 16, (uint32_t)text_off);
    put32(b + 20, (uint32_t)text_len);
    put32(b + 24, HEADER);
    put32(b + 28, (uint32_t)tables_len);
    put32(b + 32, fnv1a((const char*)b + HEADER, tables_len));
}

std::string kvbi_encode(const kvbi_module& m) {
    std::string b(kvbi_encoded_size(m, m.text.size()), '\0');
    kvbi_encode_to(m, m.text.data(), m.text.size(), &b[0], b.size());
    return b;
}

uint32_t kvbi_blob_size(const void* blob) {
    if (!blob)
        return 0;
    const unsigned char* p = (const unsigned char*)blob;
    if (std::memcmp(p, "QVKB", 4) != 0)
        return 0;
    if ((p[4] | (p[5] << 8)) != KVBI_LAYOUT || (p[6] | (p[7] << 8)) != HEADER)
        return 0;
    return get32(p + 8);
}

int kvbi_decode(const void* blob, size_t avail, kvbi_module* m) {
    *m = kvbi_module();
    if (!blob || avail < HEADER)
        return 1;
    uint32_t size = kvbi_blob_size(blob);
    if (size == 0)
        return 1;
    if (size > avail)
        return 2; // the header promises more than the caller holds
    const unsigned char* p = (const unsigned char*)blob;
    uint32_t text_off = get32(p + 16), text_len = get32(p + 20);
    uint32_t tab_off = get32(p + 24), tab_len = get32(p + 28);
    if (size < HEADER || tab_off != HEADER || (uint64_t)tab_off + tab_len != text_off ||
        (uint64_t)text_off + text_len + 1 != size || p[size - 1] != 0)
        return 2;
    const char* text = (const char*)p + text_off;
    if (fnv1a(text, text_len) != get32(p + 12) || std::memchr(text, 0, text_len) ||
        fnv1a((const char*)p + tab_off, tab_len) != get32(p + 32))
        return 2;
    Reader r(p + tab_off, tab_len);
    unsigned nc = r.u16();
    for (unsigned i = 0; i < nc && r.ok; i++)
        m->classes.push_back(r.str());
    if (!r.ok || !get_vars(r, &m->globals, nc) || !get_vars(r, &m->privates, nc))
        return 2;
    uint32_t n;
    if (!get_count(r, &n, 4))
        return 2;
    for (uint32_t i = 0; i < n; i++) {
        kvbi_name o;
        o.name = r.str();
        o.type = (int)r.u16();
        if (!r.ok)
            return 2;
        m->others.push_back(o);
    }
    if (!get_count(r, &n, 22))
        return 2;
    for (uint32_t i = 0; i < n; i++) {
        kvbi_proc pr;
        pr.name = r.str();
        pr.kind = (int)r.u8();
        pr.result = (int)r.u16();
        pr.is_private = r.u8() != 0;
        pr.first = r.u32();
        pr.last = r.u32();
        pr.least = (int)r.u16();
        pr.most = (int)r.u16();
        if (!r.ok || pr.name.empty() || (pr.kind != 1 && pr.kind != 2) || pr.last < pr.first ||
            !get_vars(r, &pr.vars, nc))
            return 2;
        m->procs.push_back(pr);
    }
    if (r.left() != 0)
        return 2;
    m->text.assign(text, text_len);
    return 0;
}

namespace {
void put16(uint8_t* p, unsigned v) {
    p[0] = (uint8_t)(v & 0xFF);
    p[1] = (uint8_t)((v >> 8) & 0xFF);
}
void put_name(uint8_t* p, const std::string& s) {
    size_t n = s.size() > 80 ? 80 : s.size();
    std::memcpy(p, s.data(), n);
    p[n] = 0;
}
} // namespace

void kvbi_fill_var(uint8_t* rec, const kvbi_var& v) {
    std::memset(rec, 0, KVB_VARREC_SIZE);
    put16(rec, (unsigned)(v.type & 0x0F) | (v.array ? KVB_TYPE_ARRAY : 0));
    put16(rec + 2, v.type == KVB_OBJECT ? v.cref : 0);
    put16(rec + 4, v.param ? 1 : 0);
    put_name(rec + 12, v.name);
}

void kvbi_fill_proc(uint8_t* rec, const kvbi_proc& p, int index) {
    std::memset(rec, 0, KVB_PROCREC_SIZE);
    put_name(rec, p.name);
    put16(rec + 81, (unsigned)p.kind);
    unsigned params = 0;
    for (const kvbi_var& v : p.vars)
        params += v.param ? 1 : 0;
    put16(rec + 83, params);
    put16(rec + 85, (unsigned)p.result);
    put16(rec + 87, p.first > 0xFFFF ? 0xFFFF : p.first);
    put16(rec + 89, p.last > 0xFFFF ? 0xFFFF : p.last);
    int32_t scope = 0x100 + index;
    for (int i = 0; i < 4; i++)
        rec[91 + i] = (uint8_t)((uint32_t)scope >> (8 * i));
    rec[95] = p.is_private ? 1 : 0;
}
