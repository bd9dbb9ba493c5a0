// Fuzz target for the tag-name parser: any text must parse without reading or
// writing out of bounds, keep every part terminated within its field, and a
// text that parses must format back to a text that parses to the same parts.
// The input is also read as subscript and dimension texts (split at the
// first "|") to exercise the element offsets.
#include "base/tagname.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include "tests/support/testhost.h"

static void check_terminated(const TagNameRec& r) {
    if (strnlen(r.domain, sizeof r.domain) >= sizeof r.domain ||
        strnlen(r.name, sizeof r.name) >= sizeof r.name ||
        strnlen(r.subscripts, sizeof r.subscripts) >= sizeof r.subscripts ||
        strnlen(r.member, sizeof r.member) >= sizeof r.member)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the host's call log starts empty for every input
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str(); // stop at an embedded NUL, as a C caller would
    TagNameRec r;
    tagname_clear(&r);
    int rc = tagname_parse(&r, text.c_str());
    check_terminated(r);
    if (rc == 0) {
        char buf[TAGNAME_TEXT_MAX + 2] = {};
        int len = tagname_format(&r, TAGNAME_MASK_ALL, buf, sizeof buf - 1);
        if (len < 0 || len > TAGNAME_TEXT_MAX || (size_t)len != strlen(buf))
            abort();
        TagNameRec back;
        tagname_clear(&back);
        if (tagname_parse(&back, buf) != 0 || memcmp(&back, &r, sizeof r) != 0)
            abort();
        char small[5];
        tagname_format(&r, TAGNAME_MASK_KEY, small, sizeof small);
    }
    tagname_clear(&r);
    tagname_parse_no_member(&r, text.c_str());
    check_terminated(r);
    tagname_classify(text.c_str());

    size_t bar = text.find('|');
    std::string subs = text.substr(0, bar);
    std::string dims = bar == std::string::npos ? std::string() : text.substr(bar + 1);
    uint16_t values[4];
    tagname_parse_subscripts(subs.c_str(), values, 4);
    int n = tagname_parse_dim_list(dims.c_str(), values, 4);
    if (n > 0)
        tagname_element_count(n < 4 ? n : 4, values);
    tagname_dim_list_count(dims.c_str());
    uint16_t offset;
    tagname_subscript_offset(subs.c_str(), dims.c_str(), &offset);
    tagname_clear(&r);
    if (tagname_set_dims(&r, subs.c_str()) == 0) {
        TagId id;
        tagname_element_id(&r, tagid_make(1, 100), dims.c_str(), &id);
        tagname_base_id(&r, id, dims.c_str(), &id);
    }
    return 0;
}
