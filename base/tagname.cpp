// tagname: parsing, formatting and resolving tag names (see tagname.h).
#include "base/tagname.h"

#include <cstring>

#include "base/ct.h"
#include "base/mem.h"
#include "platform/os/osl_bytes.h"

namespace {

// Turns tag name text of the form "domain:name[1][2].member" into a record of four text parts and
// back, and converts between an array's base id and the ids of its elements. Parsing scans the
// text once and passes each segment to the same checked part writers that the single setters use.
// Formatting joins the chosen parts again, and that text is also the key for looking a tag up in
// the compiled list. Resolving reads the base id and dimension text from the record found, then
// adds the offset worked out from the subscripts. Calls that take a record, apart from clearing
// and freeing, return an error unless its magic is set.
const char kDomainExtra[] = "@$_"; // extra characters of domains and members
// The point is accepted here only for names set directly: tagname_set_name stores "a.b" whole,
// while tagname_parse splits the same text into name "a" and member "b".
const char kNameExtra[] = "@$_.";  // extra characters of names

bool is_letter(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

bool valid(const TagNameRec* rec) {
    return rec != nullptr && rec->magic == TAGNAME_MAGIC;
}

// Checks and copies len characters of text into a part of max characters.
int set_part(char* dest, size_t max, const char* text, size_t len, const char* extra) {
    // The text is checked in a terminated local copy, because the source may be a segment in the
    // middle of a longer text. The part is written only after all checks pass, so a failed call
    // leaves its old value. The part needs room for max + 1 characters. An empty text is accepted
    // and empties the part.
    if (len > max)
        return TAGNAME_ERR_LONG;
    char tmp[TAGNAME_TEXT_MAX + 1];
    if (len >= sizeof tmp)
        return TAGNAME_ERR_LONG;
    memcpy(tmp, text, len);
    tmp[len] = '\0';
    if (!tagname_check_chars(tmp, extra))
        return TAGNAME_ERR_CHAR;
    memcpy(dest, tmp, len + 1);
    return TAGNAME_OK;
}

// The three text parts, each with its size and characters.
int set_domain(TagNameRec* rec, const char* text, size_t len) {
    return set_part(rec->domain, TAGNAME_DOMAIN_MAX, text, len, kDomainExtra);
}
int set_name(TagNameRec* rec, const char* text, size_t len) {
    return set_part(rec->name, TAGNAME_NAME_MAX, text, len, kNameExtra);
}
int set_member(TagNameRec* rec, const char* text, size_t len) {
    return set_part(rec->member, TAGNAME_MEMBER_MAX, text, len, kDomainExtra);
}

// The checks of every call taking a record and a text.
int check_text_call(const TagNameRec* rec, const char* text) {
    if (!valid(rec))
        return TAGNAME_ERR_RECORD;
    if (text == nullptr)
        return TAGNAME_ERR_NULL;
    return TAGNAME_OK;
}

int set_subscripts(TagNameRec* rec, const char* text, size_t len) {
    char tmp[TAGNAME_TEXT_MAX + 1];
    if (len >= sizeof tmp)
        return TAGNAME_ERR_DIMSIZ;
    memcpy(tmp, text, len);
    tmp[len] = '\0';
    // Called without a value array, the parser only checks the text. A syntax error is reported
    // before the length limit is looked at; a range error or a too long text both come back as
    // TAGNAME_ERR_DIMSIZ.
    int n = tagname_parse_subscripts(tmp, nullptr, 0);
    if (n == TAGNAME_ERR_DIMSYN)
        return TAGNAME_ERR_DIMSYN;
    if (n < 0 || len > TAGNAME_SUBS_MAX)
        return TAGNAME_ERR_DIMSIZ;
    memcpy(rec->subscripts, tmp, len + 1);
    return TAGNAME_OK;
}

// Reads the digits ending at text[*end - 1] after skipping non-digits
// backwards; *end moves to the first digit.  false when no digit is left.
// Values above 65535 are held at 65536 (too large for any use here).
bool digits_from_end(const char* text, size_t* end, uint32_t* value) {
    // Brackets and commas alike count as separators, so the same routine reads "[2][1]" and "3,4"
    // from the right. The caller keeps *end between calls, and each call yields the next number to
    // the left.
    size_t i = *end;
    while (i > 0 && !is_digit(text[i - 1]))
        i--;
    if (i == 0)
        return false;
    size_t stop = i;
    while (i > 0 && is_digit(text[i - 1]))
        i--;
    uint32_t v = 0;
    for (size_t k = i; k < stop; k++) {
        // Holding the value inside the loop keeps a long run of digits from wrapping round to a
        // small number that would look valid.
        v = v * 10 + (uint32_t)(text[k] - '0');
        if (v > 65535)
            v = 65536;
    }
    *value = v;
    *end = i;
    return true;
}

// Stores value at index n of values while capacity lasts.
void store(uint16_t* values, int capacity, int n, uint32_t value) {
    // The caller's count goes on rising past capacity, so a returned count above capacity tells
    // that values were dropped.
    if (values != nullptr && n < capacity)
        values[n] = (uint16_t)value;
}

void fill_rest(uint16_t* values, int capacity, int n) {
    for (int i = n; values != nullptr && i < capacity; i++)
        values[i] = 0;
}

// Adds (or subtracts) offset to the index half of id.
int apply_offset(TagId id, int64_t offset, TagId* out) {
    // The sum is signed and 64 bits wide, so subtracting an offset larger than the index gives a
    // negative number that is refused. In 16 bits it would wrap to the id of another tag. The
    // table half is kept as it is.
    int64_t index = (int64_t)tagid_index(id) + offset;
    if (index < 0 || index > TAGNAME_INDEX_MAX) {
        *out = TAGID_INVALID;
        return TAGNAME_ERR_RANGE;
    }
    *out = tagid_make(tagid_table(id), (uint16_t)index);
    return TAGNAME_OK;
}

} // namespace

// ---- Records ------------------------------------------------------------------

TagNameRec* tagname_new(void) {
    TagNameRec* rec = (TagNameRec*)gobj_mem_alloc(sizeof(TagNameRec));
    if (rec != nullptr)
        rec->magic = TAGNAME_MAGIC;
    return rec;
}

void tagname_free(TagNameRec* rec) {
    if (!valid(rec))
        return;
    rec->magic = 0;
    gobj_mem_free(rec);
}

void tagname_clear(TagNameRec* rec) {
    // The magic is not checked here, so this call can also prepare a record that did not come from
    // tagname_new. Setters and parsing refuse a record until its magic is set.
    if (rec == nullptr)
        return;
    memset(rec, 0, sizeof *rec);
    rec->magic = TAGNAME_MAGIC;
}

// ---- Setters ------------------------------------------------------------------

int tagname_set_domain(TagNameRec* rec, const char* text) {
    int rc = check_text_call(rec, text);
    return rc != TAGNAME_OK ? rc : set_domain(rec, text, strlen(text));
}

int tagname_set_name(TagNameRec* rec, const char* text) {
    int rc = check_text_call(rec, text);
    return rc != TAGNAME_OK ? rc : set_name(rec, text, strlen(text));
}

int tagname_set_member(TagNameRec* rec, const char* text) {
    int rc = check_text_call(rec, text);
    return rc != TAGNAME_OK ? rc : set_member(rec, text, strlen(text));
}

int tagname_set_dims(TagNameRec* rec, const char* text) {
    int rc = check_text_call(rec, text);
    return rc != TAGNAME_OK ? rc : set_subscripts(rec, text, strlen(text));
}

// ---- Parsing ------------------------------------------------------------------

namespace {

// The state of one scan of tagname_parse.
struct Scan {
    const char* text; // the text parsed
    // Each separator closes the segment from seg up to its own position and moves seg on; the text
    // after the last separator is handled by last_segment.
    size_t seg;       // start of the current segment
    bool domain;      // a domain was set
    bool subs;        // a "[" started the subscripts
    bool subs_set;    // the subscripts were set
    bool member;      // a "." started the member
};

int on_colon(TagNameRec* rec, Scan* s, size_t i) {
    // A domain can come only once and first, and may not be empty: ":tag", "a:b:c" and "tag[1]:x"
    // are all syntax errors.
    if (s->domain || s->subs || s->member || i == s->seg)
        return TAGNAME_ERR_SYNTAX;
    int rc = set_domain(rec, s->text + s->seg, i - s->seg);
    s->domain = true;
    s->seg = i + 1;
    return rc;
}

int on_bracket(TagNameRec* rec, Scan* s, size_t i) {
    // A bracket after the member also passes here, as in "a[1].b[2]"; it is then refused by the
    // character check of the member.
    if (s->subs)
        return TAGNAME_OK; // later brackets belong to the subscripts
    if (s->member)
        return TAGNAME_ERR_SYNTAX;
    int rc = set_name(rec, s->text + s->seg, i - s->seg);
    s->subs = true;
    s->seg = i; // the subscripts keep their brackets
    return rc;
}

int on_point(TagNameRec* rec, Scan* s, size_t i, size_t len) {
    // A second point or a point at the end of the text is an error, so a member that was started
    // is never empty.
    if (s->member || i + 1 == len)
        return TAGNAME_ERR_SYNTAX;
    int rc;
    if (s->subs) {
        rc = set_subscripts(rec, s->text + s->seg, i - s->seg);
        s->subs_set = true;
    } else {
        rc = set_name(rec, s->text + s->seg, i - s->seg);
    }
    s->member = true;
    s->seg = i + 1;
    return rc;
}

int last_segment(TagNameRec* rec, Scan* s, size_t len) {
    const char* p = s->text + s->seg;
    size_t n = len - s->seg;
    if (!s->subs && !s->member)
        return set_name(rec, p, n);
    if (s->member)
        return set_member(rec, p, n);
    if (!s->subs_set)
        return set_subscripts(rec, p, n);
    return TAGNAME_ERR_SYNTAX;
}

} // namespace

// For "dom:tag[1][2].mem" the colon stores "dom", the first bracket stores "tag", the point stores
// "[1][2]" and the end of the text stores "mem". The record must already be valid. On a failure
// after the clearing, it keeps the parts stored so far, so its content is usable only after
// TAGNAME_OK.
int tagname_parse(TagNameRec* rec, const char* text) {
    int rc = check_text_call(rec, text);
    if (rc != TAGNAME_OK)
        return rc;
    size_t len = strlen(text);
    if (len > TAGNAME_TEXT_MAX)
        return TAGNAME_ERR_LONG;
    // This wipes the whole record, so text must not point into one of its own parts.
    tagname_clear(rec);
    Scan s = {text, 0, false, false, false, false};
    for (size_t i = 0; i < len; i++) {
        rc = TAGNAME_OK;
        if (text[i] == ':')
            rc = on_colon(rec, &s, i);
        else if (text[i] == '[')
            rc = on_bracket(rec, &s, i);
        else if (text[i] == '.')
            rc = on_point(rec, &s, i, len);
        if (rc != TAGNAME_OK)
            return rc;
    }
    rc = last_segment(rec, &s, len);
    if (rc != TAGNAME_OK)
        return rc;
    // The part writers accept empty text, so inputs such as "", "dom:" and "[1]" get this far and
    // are refused here.
    if (rec->name[0] == '\0')
        return TAGNAME_ERR_SYNTAX;
    // With a null buffer the formatter only measures. Each part can be within its own limit while
    // the joined key is still too long.
    if (tagname_format(rec, TAGNAME_MASK_KEY, nullptr, 0) > TAGNAME_KEY_MAX)
        return TAGNAME_ERR_LONG;
    return TAGNAME_OK;
}

int tagname_parse_no_member(TagNameRec* rec, const char* text) {
    int rc = tagname_parse(rec, text);
    if (rc != TAGNAME_OK)
        return rc;
    // Only the member is dropped: after TAGNAME_ERR_MEMBER the record still holds the domain, name
    // and subscripts, so a caller can go on with those.
    if (rec->member[0] != '\0') {
        rec->member[0] = '\0';
        return TAGNAME_ERR_MEMBER;
    }
    return TAGNAME_OK;
}

// ---- Formatting ---------------------------------------------------------------

namespace {

// Appends text as far as room remains; counts its full length.
void put_part(char* buf, size_t size, size_t* pos, size_t* total, const char* text) {
    size_t n = strlen(text);
    // Writing stops when the buffer is full but total still grows by the whole length, which lets
    // the caller see that the text was cut.
    for (size_t i = 0; i < n && buf != nullptr && *pos < size; i++)
        buf[(*pos)++] = text[i];
    *total += n;
}

} // namespace

// No terminator is written and the result does not count one, so the caller has to provide it, for
// example with a zeroed buffer and a size one smaller. A result above size means the text was cut.
int tagname_format(const TagNameRec* rec, int mask, char* buf, size_t size) {
    if (!valid(rec))
        return TAGNAME_ERR_RECORD;
    if (buf == nullptr)
        size = 0;
    size_t pos = 0;
    size_t total = 0;
    if ((mask & TAGNAME_PART_DOMAIN) && rec->domain[0] != '\0') {
        put_part(buf, size, &pos, &total, rec->domain);
        // Asking for the domain alone gives a result one higher than the characters written: "dom"
        // writes 3 and returns 4. That result must not be used as the index of the end of the
        // text.
        if (mask == TAGNAME_PART_DOMAIN)
            total++; // counted, not written
        else
            put_part(buf, size, &pos, &total, ":");
    }
    if (mask & TAGNAME_PART_NAME)
        put_part(buf, size, &pos, &total, rec->name);
    if (mask & TAGNAME_PART_SUBSCRIPTS)
        put_part(buf, size, &pos, &total, rec->subscripts);
    if ((mask & TAGNAME_PART_MEMBER) && rec->member[0] != '\0') {
        put_part(buf, size, &pos, &total, ".");
        put_part(buf, size, &pos, &total, rec->member);
    }
    return (int)total;
}

// ---- Subscript and dimension texts -------------------------------------------

int tagname_parse_subscripts(const char* text, uint16_t* values, int capacity) {
    // Returns the number of subscripts, 0 for an empty text. On an error some values may already
    // be stored and the rest are not zeroed, so the array counts only when the result is not
    // negative.
    if (text == nullptr)
        return TAGNAME_ERR_DIMSYN;
    int n = 0;
    uint32_t product = 1;
    const char* p = text;
    while (*p != '\0') {
        if (*p != '[')
            return TAGNAME_ERR_DIMSYN;
        p++;
        if (!is_digit(*p))
            return TAGNAME_ERR_DIMSYN; // empty, nested or non-digit
        uint32_t v = 0;
        while (is_digit(*p)) {
            v = v * 10 + (uint32_t)(*p++ - '0');
            if (v > 65533)
                return TAGNAME_ERR_RANGE;
        }
        if (*p != ']')
            return TAGNAME_ERR_DIMSYN; // non-digit, nested or unclosed
        p++;
        // A subscript v needs a size of at least v + 1, so the product is the smallest array that
        // could hold this element: "[2][3]" needs 3 * 4 = 12. The real sizes are not known here;
        // tagname_subscript_offset compares against them later.
        product *= v + 1;
        if (product > TAGNAME_INDEX_MAX)
            return TAGNAME_ERR_RANGE;
        store(values, capacity, n++, v);
    }
    fill_rest(values, capacity, n);
    return n;
}

int tagname_parse_dim_list(const char* text, uint16_t* values, int capacity) {
    if (text == nullptr)
        return TAGNAME_ERR_DIMSYN;
    int n = 0;
    uint32_t product = 1;
    const char* p = text;
    while (*p != '\0') {
        if (!is_digit(*p))
            return TAGNAME_ERR_DIMSYN; // empty size or non-digit
        uint32_t v = 0;
        while (is_digit(*p)) {
            v = v * 10 + (uint32_t)(*p++ - '0');
            if (v > TAGNAME_INDEX_MAX)
                return TAGNAME_ERR_RANGE;
        }
        // Sizes are multiplied as given: "3,4" makes 12 and returns 2. A size of 0 passes here and
        // holds the product at 0; tagname_element_count is the one that refuses it.
        product *= v;
        if (product > TAGNAME_INDEX_MAX)
            return TAGNAME_ERR_RANGE;
        store(values, capacity, n++, v);
        if (*p == ',') {
            p++;
            if (*p == '\0')
                return TAGNAME_ERR_DIMSYN; // trailing comma
        } else if (*p != '\0') {
            return TAGNAME_ERR_DIMSYN;
        }
    }
    fill_rest(values, capacity, n);
    return n;
}

int tagname_element_count(int count, const uint16_t* sizes) {
    if (count > 0 && sizes == nullptr)
        return TAGNAME_ERR_DIMSIZ;
    // Starting at 1 makes a tag without dimensions count as one element, so tagname_dim_list_count
    // returns 1 for an empty text.
    uint32_t product = 1;
    for (int i = 0; i < count; i++) {
        if (sizes[i] == 0xFFFF)
            return TAGNAME_ERR_DIMSIZ;
        product *= sizes[i];
        if (product > TAGNAME_INDEX_MAX)
            return TAGNAME_ERR_DIMSIZ;
    }
    return product == 0 ? TAGNAME_ERR_DIMSIZ : (int)product;
}

int tagname_dim_list_count(const char* text) {
    uint16_t sizes[5];
    int n = tagname_parse_dim_list(text, sizes, 5);
    if (n < 0)
        return n;
    // The parser counts past the five slots without storing, so this check must come before sizes
    // is read with n as its length.
    if (n > 5)
        return TAGNAME_ERR_DIMSIZ;
    return tagname_element_count(n, sizes);
}

int tagname_subscript_offset(const char* subscripts, const char* dims, uint16_t* offset) {
    if (subscripts == nullptr || dims == nullptr || offset == nullptr)
        return TAGNAME_ERR_NULL;
    *offset = 0;
    // Subscripts and dimensions must both be there or both be missing: an array named without
    // subscripts gives TAGNAME_ERR_COUNT.
    if (subscripts[0] == '\0')
        return dims[0] == '\0' ? TAGNAME_OK : TAGNAME_ERR_COUNT;
    size_t se = strlen(subscripts);
    size_t de = strlen(dims);
    uint32_t total = 0;
    uint32_t scale = 1; // product of the sizes to the right, held below 65536
    // Pairs are taken from the right, so the last subscript varies fastest. For "[2][1]" with
    // "3,4" the first round adds 1 * 1 and sets scale to 4, the second adds 2 * 4, and the offset
    // is 9.
    for (;;) {
        uint32_t s = 0;
        uint32_t d = 0;
        bool have_s = digits_from_end(subscripts, &se, &s);
        bool have_d = digits_from_end(dims, &de, &d);
        if (!have_s && !have_d)
            break;
        // One text ran out of numbers before the other, so the count of subscripts differs from
        // the count of dimensions.
        if (have_s != have_d)
            return TAGNAME_ERR_COUNT;
        if (d > TAGNAME_INDEX_MAX || s >= d)
            return TAGNAME_ERR_RANGE;
        total += s * scale;
        if (total > TAGNAME_INDEX_MAX)
            return TAGNAME_ERR_RANGE;
        // With scale held at 65536 and s at most 65535, s * scale plus the running total still
        // fits 32 bits. A subscript of 0 adds nothing however large scale has become.
        scale *= d;
        if (scale > 65535)
            scale = 65536;
    }
    *offset = (uint16_t)total;
    return TAGNAME_OK;
}

static int offset_id(const TagNameRec* rec, TagId id, const char* dims, TagId* out, int sign) {
    // *out is made invalid before the other checks, so a caller that ignores the result code does
    // not go on with an old id.
    if (out == nullptr)
        return TAGNAME_ERR_NULL;
    *out = TAGID_INVALID;
    if (!valid(rec))
        return TAGNAME_ERR_RECORD;
    if (dims == nullptr)
        return TAGNAME_ERR_NULL;
    uint16_t off;
    int rc = tagname_subscript_offset(rec->subscripts, dims, &off);
    if (rc != TAGNAME_OK)
        return rc;
    // The same offset is added to go from base to element and subtracted to go back, so both
    // directions share the checks of subscripts against dims.
    return apply_offset(id, sign * (int64_t)off, out);
}

int tagname_element_id(const TagNameRec* rec, TagId base, const char* dims, TagId* out) {
    return offset_id(rec, base, dims, out, 1);
}

int tagname_base_id(const TagNameRec* rec, TagId element, const char* dims, TagId* out) {
    return offset_id(rec, element, dims, out, -1);
}

int tagname_element_offset(TagId base, int count, const uint16_t* sizes, const uint16_t* subscripts,
                           TagId* out) {
    if (out == nullptr)
        return TAGNAME_ERR_NULL;
    *out = TAGID_INVALID;
    if (count > 0 && (sizes == nullptr || subscripts == nullptr))
        return TAGNAME_ERR_NULL;
    uint32_t total = 0;
    // The order is the reverse of tagname_subscript_offset: here the first subscript varies
    // fastest. Sizes 3, 4 with subscripts 2, 1 give 2 * 1 + 1 * 3 = 5, where the text form gives
    // 9. The two calls are not interchangeable for arrays of more than one dimension.
    uint32_t scale = 1; // product of the sizes to the left, held below 65536
    for (int i = 0; i < count; i++) {
        if (sizes[i] == 0xFFFF || subscripts[i] >= sizes[i])
            return TAGNAME_ERR_RANGE;
        total += subscripts[i] * scale;
        if (total > TAGNAME_INDEX_MAX)
            return TAGNAME_ERR_RANGE;
        scale *= sizes[i];
        if (scale > 65535)
            scale = 65536;
    }
    return apply_offset(base, total, out);
}

// ---- The compiled tag list -----------------------------------------------------

int tagname_find_in_ct(const TagNameRec* rec, CtFile* ct, void* record) {
    if (!valid(rec))
        return TAGNAME_ERR_RECORD;
    if (ct == nullptr || record == nullptr)
        return TAGNAME_ERR_NULL;
    // The formatter writes no terminator, so the zeroed array and the size reduced by one make
    // sure that the key ends in a zero even when it is cut.
    char key[CT_OBJECT_KEY_SIZE + 2] = {};
    tagname_format(rec, TAGNAME_MASK_KEY, key, sizeof key - 1);
    return ct_find_key(ct, key, record) == 0 ? 0 : -1;
}

int tagname_resolve_ct(const TagNameRec* rec, CtFile* ct, TagId* out) {
    if (out == nullptr)
        return TAGNAME_ERR_NULL;
    *out = TAGID_INVALID;
    uint8_t r[CT_OBJECT_RECORD_SIZE];
    int rc = tagname_find_in_ct(rec, ct, r);
    if (rc != 0)
        return rc;
    char dims[CT_OBJECT_DIMS_SIZE + 1];
    // The dimension text is copied out to get a terminator of its own, since a text filling the
    // whole field would otherwise run on into the bytes after it.
    memcpy(dims, r + CT_OBJECT_DIMS_OFFSET, CT_OBJECT_DIMS_SIZE);
    dims[CT_OBJECT_DIMS_SIZE] = '\0';
    const uint8_t* b = r + CT_OBJECT_ID_OFFSET;
    TagId base = (TagId)osl_get_u32(b);
    return tagname_element_id(rec, base, dims, out);
}

// ---- Characters and value texts --------------------------------------------------

int tagname_is_name_char(int c, const char* extra) {
    if (is_letter(c) || is_digit(c))
        return 1;
    // strchr also finds the terminator of extra, so without the test for '\0' a zero character
    // would count as a name character.
    return (c != '\0' && extra != nullptr && strchr(extra, c) != nullptr) ? 1 : 0;
}

int tagname_check_chars(const char* text, const char* extra) {
    if (text == nullptr)
        return 0;
    // A leading digit is refused for domains, names and members alike, while an empty text passes;
    // callers that need some text must test for it themselves.
    if (is_digit((unsigned char)text[0]))
        return 0;
    for (const char* p = text; *p != '\0'; p++)
        if (!tagname_is_name_char((unsigned char)*p, extra))
            return 0;
    return 1;
}

int tagname_starts_name(const char* text) {
    if (text == nullptr)
        return -1;
    // The result is 0 for yes and -1 for no, so it cannot be used directly as a condition.
    int c = (unsigned char)text[0];
    return (is_letter(c) || c == '@' || c == '$' || c == '_') ? 0 : -1;
}

int tagname_classify(const char* text) {
    if (text == nullptr)
        return -1;
    if (tagname_starts_name(text) == 0)
        return 1;
    // Only the first character decides: "-abc" gives 2 just as "-5" does, and "+5" gives -1. The
    // rest of the text still has to be checked by whoever reads the value.
    int c = (unsigned char)text[0];
    if (c == '\'')
        return 3;
    if (is_digit(c) || c == '.' || c == '-')
        return 2;
    return -1;
}
