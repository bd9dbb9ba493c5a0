// tagref: resolving tag references against ct/object.ct, and the TagRef
// accessors.
#include "graphics/tagref.h"

#include <cstring>

#include "base/ct.h"
#include "base/host.h"
#include "graphics/drwname.h"
#include "platform/os/osl_bytes.h"

namespace {

// The application directory below which ct/object.ct is opened.
// PRIVATE STAND-IN: the run-time task record of the display system (whose
// first field points to this text) is not available yet; until it is, the
// directory is the library's application directory.
const char* app_dir() {
    return drw_app_dir.c_str();
}

// PRIVATE STAND-IN: the run-time host's screen table (count and entries,
// each with a tag reference) is not available yet; in the programs of this
// system it is always empty.
int screen_count() {
    return 0;
}
TagRef* screen_ref(int) {
    return nullptr;
}

TagId record_id(const uint8_t* rec) {
    const uint8_t* b = rec + CT_OBJECT_ID_OFFSET;
    return (TagId)osl_get_u32(b);
}

// The declared dimension text of a record, terminated.
void record_dims(const uint8_t* rec, char* dims) {
    memcpy(dims, rec + CT_OBJECT_DIMS_OFFSET, CT_OBJECT_DIMS_SIZE);
    dims[CT_OBJECT_DIMS_SIZE] = '\0';
}

// Parses ref into name; 0 or the parser's code.
int parse(TagNameRec* name, const char* ref) {
    tagname_clear(name);
    return tagname_parse(name, ref);
}

// The common part of tagref_resolve and tagref_resolve_in with an open
// table.  *out and *dims_count are written only on success.
int resolve(TagNameRec& name, const char* ref, TagId* out, int* dims_count, char* dims_out,
            CtFile* ct) {
    uint8_t rec[CT_OBJECT_RECORD_SIZE];
    int rc = tagname_find_in_ct(&name, ct, rec);
    if (rc != 0)
        return rc;
    char dims[TAGREF_DIMS_SIZE];
    record_dims(rec, dims);
    if (dims_out)
        memcpy(dims_out, dims, sizeof dims);
    int count = tagname_parse_dim_list(dims, nullptr, 0);
    if (count < 0)
        return count;
    if (count > 0 && !strchr(ref, '[')) {
        // The reference names the array: take its first element.
        char subs[TAGNAME_SUBS_MAX + 4] = "";
        for (int i = 0; i < count && strlen(subs) + 3 < sizeof subs; i++)
            strcat(subs, "[0]");
        if ((rc = tagname_set_dims(&name, subs)) != 0)
            return rc;
    }
    TagId id = TAGID_INVALID;
    rc = tagname_element_id(&name, record_id(rec), dims, &id);
    if (rc != 0)
        return rc;
    *out = id;
    *dims_count = count;
    return 0;
}

} // namespace

// ---- TagRef --------------------------------------------------------------------

TagId tagref_id(const TagRef* ref) {
    const uint8_t* b = ref->bytes;
    return (TagId)osl_get_u32(b);
}

void tagref_set_id(TagRef* ref, TagId id) {
    for (int i = 0; i < 4; i++)
        ref->bytes[i] = (uint8_t)(id >> (8 * i));
}

void tagref_get_text(const TagRef* ref, char* buf) {
    memcpy(buf, ref->bytes + TAGREF_TEXT_OFFSET, TAGREF_TEXT_SIZE - 1);
    buf[TAGREF_TEXT_SIZE - 1] = '\0';
}

void tagref_set_text(TagRef* ref, const char* text) {
    char* field = reinterpret_cast<char*>(ref->bytes + TAGREF_TEXT_OFFSET);
    memset(field, 0, TAGREF_TEXT_SIZE);
    size_t n = text ? strlen(text) : 0;
    if (n > TAGREF_TEXT_SIZE - 1)
        n = TAGREF_TEXT_SIZE - 1;
    if (n)
        memcpy(field, text, n);
    int kind = tagname_classify(field);
    ref->bytes[TAGREF_KIND_OFFSET] = (uint8_t)(kind > 0 ? kind : 0);
}

uint8_t tagref_kind(const TagRef* ref) {
    return ref->bytes[TAGREF_KIND_OFFSET];
}

int tagref_connected(TagId id) {
    return tagid_table(id) != 0xFFFF && id != 0 ? 1 : 0;
}

// ---- Resolving --------------------------------------------------------------------

int tagref_lookup(const char* ref, char* type_name, TagId* out, QvkTagInfo* info) {
    if (!ref || !*ref || !out)
        return -1;
    TagNameRec name;
    if (parse(&name, ref) != 0)
        return -1;
    CtFile ct = {};
    if (ct_open_object(&ct, app_dir()) != 0)
        return -1;
    uint8_t rec[CT_OBJECT_RECORD_SIZE];
    int result = -1;
    if (tagname_find_in_ct(&name, &ct, rec) == 0) {
        char dims[TAGREF_DIMS_SIZE];
        record_dims(rec, dims);
        *out = record_id(rec);
        result = tagname_element_id(&name, record_id(rec), dims, out) == 0 ? 0 : -1;
        if (result == 0 && info && qvk_tag_info(*out, info) != 0)
            result = -1;
        if (result == 0 && type_name)
            memcpy(type_name, rec + CT_OBJECT_TYPE_OFFSET, TAGREF_TYPE_NAME_SIZE);
    }
    ct_close(&ct);
    return result;
}

int tagref_resolve(const char* ref, TagId* out, int* dims_count, char* dims) {
    if (out)
        *out = 0xFFFFFFFFu;
    if (!ref || !out || !dims_count)
        return TAGNAME_ERR_NULL;
    if (!*ref)
        return -1;
    TagNameRec name;
    int rc = parse(&name, ref);
    if (rc != 0)
        return rc;
    CtFile ct = {};
    if (ct_open_object(&ct, app_dir()) != 0)
        return -1;
    rc = resolve(name, ref, out, dims_count, dims, &ct);
    ct_close(&ct);
    return rc;
}

int tagref_resolve_in(const char* ref, TagId* out, int* dims_count, char* dims, CtFile* objects) {
    if (!ref || !out || !dims_count || !dims || !objects)
        return TAGNAME_ERR_NULL;
    if (!*ref)
        return -1;
    TagNameRec name;
    int rc = parse(&name, ref);
    return rc != 0 ? rc : resolve(name, ref, out, dims_count, dims, objects);
}

int tagref_find_record(const char* ref, void* record) {
    if (!ref || !record)
        return -1;
    memset(record, 0, CT_OBJECT_RECORD_SIZE);
    TagNameRec name;
    int rc = parse(&name, ref);
    if (rc != 0)
        return rc;
    CtFile ct = {};
    if (ct_open_object(&ct, app_dir()) != 0)
        return -1;
    rc = tagname_find_in_ct(&name, &ct, record) == 0 ? 0 : -1;
    ct_close(&ct);
    return rc;
}

int tagref_bind_screens(void) {
    CtFile ct = {};
    int rc = ct_open_object(&ct, app_dir());
    if (rc != 0)
        return rc;
    for (int i = 0; i < screen_count(); i++)
        host_tagref_bind(screen_ref(i), &ct);
    return ct_close(&ct);
}
