// conv_fields: the conversion field table and the field-id mapping of an
// opened old table.
#include <cstdio>
#include <cstring>

#include "cfgdb/ac_desc.h"
#include "utilities/convert/conv.h"

namespace {

// The irregular rows first, then the numbered groups.  Only the first of
// two rows with one name is ever found.
constexpr ConvField kIrregular[] = {
    {"FILENAME", 6, 1380}, {"TAG", 6, 1352},       {"VALTAG", 6, 1352},
    {"SYMBOLID", 5, 1400}, {"LLXTAG", 6, 1358},    {"LLYTAG", 6, 1359},
    {"LEVTAG", 6, 1352},   {"MIN", 6, 1510},       {"MID", 6, 1511},
    {"MAX", 6, 1512},      {"DIRVAL", 19, 1382},   {"SPLIT", 11, 1650},
    {"BLNKVAL", 11, 1522}, {"FGCLRTAG", 6, 1517},  {"BGCLRTAG", 6, 1518},
    {"FGCLRVAL", 18, 1519}, {"BGCLRVAL", 18, 1520}, {"VAL", 6, 1515},
    {"INPUT", 6, 1516},    {"ACT", 10, 1527},      {"FKEY", 10, 1528},
    {"STATE", 10, 1529},   {"URXTAG", 6, 1513},    {"URYTAG", 6, 1514},
    {"SECCLASS", 32, 2021}, {"SECLOG", 6, 2022},   {"BLNKTAG", 6, 1521},
    {"CLRTAG", 6, 1526},   {"OUTPUT", 7, 1525},    {"SCROLL", 6, 1600},
    {"XDIV", 6, 1601},     {"YDIV", 6, 1602},      {"ENDTIME", 6, 1615},
    {"STTIME", 6, 1616},   {"ZOOM", 6, 1603},      {"MODE", 6, 1605},
    {"GRIDON", 6, 1611},   {"GRIDX", 6, 1613},     {"GRIDY", 6, 1614},
    {"PAN", 6, 1604},      {"VALCURS", 6, 1606},   {"RATE", 6, 1608},
    {"DIRECT", 19, 1607},  {"COLOR", 18, 1610},    {"GRIDCLR", 18, 1612},
    {"OUTTAG", 6, 1632},   {"DATABASE", 6, 1633},  {"DBTABLE", 6, 1634},
    {"DBCOLUMN", 6, 1635}, {"PENLSTY", 11, 1711},  {"MSTYLE", 11, 1700},
    {"INTPSTYL", 11, 1724}, {"CONNSTYL", 7, 1726}, {"MINTAG", 6, 1637},
    {"MAXTAG", 6, 1638},   {"NAMTAG", 6, 1660},    {"ENABTAG", 6, 1661},
    {"WINNAM", 6, 1662},   {"DEFDISP", 6, 1663},   {"SIZEBORD", 7, 1664},
    {"MAXBUT", 7, 1665},   {"TITLE", 7, 1666},     {"SYSMENU", 7, 1667},
    {"CLIP", 7, 1668},     {"DIVS", 6, 1680},      {"DIVTAG", 6, 1681},
    {"TICS", 6, 1682},     {"TICTAG", 6, 1683},    {"FORMAT", 6, 1684},
    {"CNTFLG", 11, 1686},  {"NUMSTYLE", 11, 1690}, {"LGINKEY", 10, 1528},
    {"ALT", 7, 1532},      {"CTRL", 7, 1533},      {"SHIFT", 7, 1529},
    {"LGOUTKEY", 10, 2087}, {"ALT", 7, 2088},      {"CTRL", 7, 2089},
    {"SHIFT", 7, 2090},    {"CONFIRM", 7, 2093},   {"LGINTRG", 6, 2091},
    {"LGOUTTRG", 6, 2092}, {"LGOUTTIM", 6, 2094},
};
constexpr int kIrregularCount = sizeof kIrregular / sizeof kIrregular[0];

// The numbered groups n = 0..15, in this order.
struct ConvGroup {
    const char* prefix; // name before the number
    const char* suffix; // name after the number
    int32_t base;       // field id of n = 0
};
constexpr ConvGroup kGroups[] = {
    {"LIM", "VAL", 1896}, {"FGCLR", "", 1800}, {"BGCLR", "", 1832},
    {"BLINK", "", 1864},  {"NAME", "", 1928},  {"COLOR", "", 1800},
};
constexpr int kGroupCount = sizeof kGroups / sizeof kGroups[0];
constexpr int kGroupSize = 16;

static_assert(kIrregularCount + kGroupCount * kGroupSize == CONV_FIELD_COUNT);

struct ConvTable {
    ConvField rows[CONV_FIELD_COUNT];
    ConvTable() {
        int k = 0;
        for (const ConvField& f : kIrregular)
            rows[k++] = f;
        for (const ConvGroup& g : kGroups)
            for (int n = 0; n < kGroupSize; ++n) {
                ConvField& f = rows[k++];
                std::memset(f.name, 0, sizeof f.name);
                std::snprintf(f.name, sizeof f.name, "%s%d%s", g.prefix, n, g.suffix);
                f.control = 6;
                f.id = g.base + n;
            }
    }
};

const ConvTable& table() {
    static const ConvTable t;
    return t;
}

bool starts_with(const char* s, const char* prefix) {
    return s && std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

} // namespace

const ConvField* conv_field_table(void) {
    return table().rows;
}

const ConvField* conv_find_field(const char* name) {
    if (!name)
        return nullptr;
    for (const ConvField& f : table().rows)
        if (std::strcmp(f.name, name) == 0)
            return &f;
    return nullptr;
}

int conv_map_field_ids(TableDesc* table) {
    if (!table)
        return 0;
    bool chart = starts_with(table->name, "chart");
    int changed = 0;
    for (FieldDesc* fd = table->fields; fd; fd = fd->next) {
        const ConvField* row = conv_find_field(fd->name);
        bool clrtag = chart && starts_with(fd->name, "CLRTAG");
        if (!row && !clrtag)
            continue;
        if (row)
            fd->control = row->control;
        fd->id = clrtag ? CONV_CHART_CLRTAG_ID : row->id;
        ++changed;
    }
    return changed;
}
