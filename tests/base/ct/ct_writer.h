// ct_writer: a test-side writer of CT binary files.
//
// The library's CT module adds no tables, so tests that need CT files (the
// CT reader itself, the tag-name lookup, the tag references of objects) make
// them here.  Both layouts are written: version 0x200 (6-byte header, 22-byte
// table headers, 16-bit counts) and versions 0x201..0x300 (8-byte header,
// 28-byte table headers).  Tables lie in the file as the configuration
// compiler lays them out: table headers behind the header, then each
// table's prefix and records in table order.  Header-only so that test
// programs of any directory can include it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One table to write.
struct CtWriterTable {
    uint16_t id = 0;                  // table id
    std::string name;                 // table name, at most 10 bytes kept
    std::string prefix;               // prefix bytes
    uint32_t record_length = 0;       // bytes per record
    std::vector<std::string> records; // each padded with zeros or cut to record_length
    bool no_data = false;             // write data offset 0 and no data
    uint32_t claimed_count = 0;       // with no_data: the record count stored anyway
};

inline void ct_writer_put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = (uint8_t)v;
    out[at + 1] = (uint8_t)(v >> 8);
}

inline void ct_writer_put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out[at + i] = (uint8_t)(v >> (8 * i));
}

// The bytes of a CT file of the given version holding the tables.
inline std::vector<uint8_t> ct_writer_build(uint16_t version,
                                            const std::vector<CtWriterTable>& tables) {
    const bool old = version == 0x200;
    const size_t hs = old ? 6 : 8;
    const size_t es = old ? 22 : 28;
    std::vector<uint8_t> out(hs + es * tables.size(), 0);
    ct_writer_put16(out, 0, 0x5443);
    ct_writer_put16(out, 2, version);
    if (old)
        ct_writer_put16(out, 4, (uint32_t)tables.size());
    else
        ct_writer_put32(out, 4, (uint32_t)tables.size());
    for (size_t i = 0; i < tables.size(); i++) {
        const CtWriterTable& t = tables[i];
        size_t h = hs + es * i;
        uint32_t offset = t.no_data ? 0 : (uint32_t)out.size();
        uint32_t count = t.no_data ? t.claimed_count : (uint32_t)t.records.size();
        ct_writer_put16(out, h, t.id);
        for (size_t k = 0; k < 10 && k < t.name.size(); k++)
            out[h + 2 + k] = (uint8_t)t.name[k];
        ct_writer_put32(out, h + 12, offset);
        if (old) {
            ct_writer_put16(out, h + 16, (uint32_t)t.prefix.size());
            ct_writer_put16(out, h + 18, t.record_length);
            ct_writer_put16(out, h + 20, count);
        } else {
            ct_writer_put32(out, h + 16, (uint32_t)t.prefix.size());
            ct_writer_put32(out, h + 20, t.record_length);
            ct_writer_put32(out, h + 24, count);
        }
        if (t.no_data)
            continue;
        out.insert(out.end(), t.prefix.begin(), t.prefix.end());
        for (const std::string& r : t.records) {
            std::string rec = r;
            rec.resize(t.record_length, '\0');
            out.insert(out.end(), rec.begin(), rec.end());
        }
    }
    return out;
}

// Writes bytes to path.  true on success.
inline bool ct_writer_save(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

// Writes a CT file of the given version holding the tables.  true on success.
inline bool ct_writer_write(const std::string& path, uint16_t version,
                            const std::vector<CtWriterTable>& tables) {
    return ct_writer_save(path, ct_writer_build(version, tables));
}

// A 170-byte record of ct/object.ct: the key (domain:name.member) at 0, the
// type name (8 characters) at 50, the declared dimension text at 140 and the
// TagId (little-endian) at 166.
inline std::string ct_writer_object_record(const std::string& key, const std::string& dims,
                                           uint32_t tag_id, const std::string& type = "") {
    std::string r(170, '\0');
    r.replace(0, key.size() < 32 ? key.size() : 32, key.substr(0, 32));
    r.replace(50, type.size() < 8 ? type.size() : 8, type.substr(0, 8));
    r.replace(140, dims.size() < 26 ? dims.size() : 26, dims.substr(0, 26));
    for (int i = 0; i < 4; i++)
        r[166 + i] = (char)(uint8_t)(tag_id >> (8 * i));
    return r;
}

// An object table of 170-byte records.
inline CtWriterTable ct_writer_object_table(uint16_t id, const std::string& name,
                                            const std::vector<std::string>& records) {
    CtWriterTable t;
    t.id = id;
    t.name = name;
    t.record_length = 170;
    t.records = records;
    return t;
}
