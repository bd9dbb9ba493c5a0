// Fuzz target for the table kit's journal reader: a small table (data file
// and index) is copied fresh for every input and the input becomes its hot
// journal "t.cdb.jnl", played back by dbf_open.  The first byte chooses the
// form: odd, the rest is the journal's bytes as they are; even, the rest is
// a list of records (u8 kind, u16 length, the payload) that the target
// frames with a sound header and checksums, so the reader's handling of
// the records themselves is reached.  The table is then walked by record
// and by tag.  Nothing may crash, hang or leak.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_scratch.h"
#include "platform/dbf/dbf.h"
#include "tests/support/testhost.h"

namespace fs = std::filesystem;

namespace {

void quiet(int, const char*, const char*, const char*) {}

void put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; i++)
        v.push_back((uint8_t)(x >> (8 * i)));
}

uint32_t crc(uint32_t c, const uint8_t* p, size_t n) {
    return (uint32_t)crc32(c, p, (uInt)n);
}

// The journal with a sound header (salt 7) and each record's checksum.
std::vector<uint8_t> framed(const uint8_t* data, size_t size) {
    std::vector<uint8_t> j = {'Q', 'V', 'D', 'B', 'J', 'N', 'L', 0x1A};
    put32(j, 1);
    put32(j, 7);
    put32(j, 512);
    put32(j, crc(0, j.data(), 20));
    size_t at = 0;
    while (at + 3 <= size) {
        uint32_t kind = data[at];
        size_t n = (size_t)(data[at + 1] | data[at + 2] << 8);
        at += 3;
        if (n > size - at)
            n = size - at;
        std::vector<uint8_t> rec;
        put32(rec, kind);
        put32(rec, (uint32_t)n);
        rec.insert(rec.end(), data + at, data + at + n);
        uint8_t salt[4] = {7, 0, 0, 0};
        uint32_t c = crc(crc(0, salt, 4), rec.data(), rec.size());
        put32(rec, c);
        j.insert(j.end(), rec.begin(), rec.end());
        at += n;
    }
    return j;
}

// Makes the template table once: 20 records of one field, one tag.
const fs::path& template_dir() {
    static const fs::path dir = [] {
        fs::path t = fs::path(fuzz_scratch_dir()) / "template";
        fs::create_directories(t);
        DbfFieldDef f[] = {{"NAME", 'C', 10, 0}};
        DbfData* d = dbf_create((t / "t.cdb").c_str(), f, 1);
        if (!d)
            std::abort();
        DbfTagDef tag = {"NAME", "NAME", nullptr, 0, 0};
        DbfIndex* ix = dbf_index_create(d, (t / "t.mdx").c_str(), &tag, 1);
        if (!ix)
            std::abort();
        for (int i = 0; i < 20; i++) {
            char v[16];
            snprintf(v, sizeof v, "row%02d", 19 - i);
            dbf_append_blank(d);
            dbf_field_assign(d, 1, v);
        }
        dbf_close(d);
        return t;
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the host's call log starts empty for every input
    static const fs::path work = [] {
        dbf_kit_init();
        dbf_kit_set_hooks(quiet, quiet);
        template_dir();
        fs::path w = fs::path(fuzz_scratch_dir()) / "work";
        fs::create_directories(w);
        return w;
    }();
    if (size < 1)
        return 0;
    for (const auto& e : fs::directory_iterator(work))
        fs::remove_all(e.path());
    fs::copy_file(template_dir() / "t.cdb", work / "t.cdb");
    fs::copy_file(template_dir() / "t.mdx", work / "t.mdx");
    std::vector<uint8_t> j =
        data[0] & 1 ? std::vector<uint8_t>(data + 1, data + size) : framed(data + 1, size - 1);
    fuzz_save((work / "t.cdb.jnl").string(), j.data(), j.size());

    DbfData* d = dbf_open((work / "t.cdb").c_str());
    if (!d)
        return 0;
    for (int r = dbf_top(d), i = 0; r == 0 && i < 100; r = dbf_skip(d, 1), i++)
        dbf_field_text(d, 1);
    DbfIndex* ix = dbf_index_open(d, (work / "t.mdx").c_str());
    if (ix) {
        dbf_tag_select(d, dbf_tag_default(d));
        for (int r = dbf_top(d), i = 0; r == 0 && i < 100; r = dbf_skip(d, 1), i++)
            dbf_field_text(d, 1);
        dbf_seek(d, "row1");
    }
    dbf_close(d);
    return 0;
}
