// tge_check: validation of a proposed change and the rewriting rule of one
// reference.
#include "cfgdb/tge.h"

#include "base/tagname.h"
#include "cfgdb/tgefile.h"

#include <cstdio>
#include <cstring>

namespace {

// A "Canceled" box with the text of key formatted with one text.
int canceled(const char* key, const char* arg) {
    char text[256];
    if (arg != nullptr)
        tge_format(text, sizeof text, tge_msg(key), "s", arg);
    else
        tge_format(text, sizeof text, tge_msg(key), "");
    tge_canceled_box(text);
    return -1;
}

bool has_flag(const TagRecord* tag, char flag) {
    return std::strchr(tag->flags, flag) != nullptr;
}

// Checks the new name of one member of the structure (walked under the
// current name).  0, or -1 after the message.
int check_member_name(const TagRecord* new_tag, const TagRecord* member) {
    char name[TGE_NAME_BUF];
    // The empty subscript list makes the result the new base name plus the old member part. The
    // call fails if a name does not parse or if the text has TGE_NAME_BUF or more characters.
    if (tge_rename_reference(new_tag, member->name, "", 1, name, sizeof name) != 0) {
        // Show the name as far as it goes: built without the size limit, cut to 32.
        char longer[128];
        std::memset(name, 0, sizeof name);
        // Success here after the failure above means the text is at least TGE_NAME_BUF long, so
        // the copy reads only characters that were written, and the zeroed last byte ends it.
        if (tge_rename_reference(new_tag, member->name, "", 1, longer, sizeof longer) == 0)
            std::memcpy(name, longer, TGE_NAME_BUF - 1);
        else
            std::snprintf(name, sizeof name, "%.*s", TGE_NAME_BUF - 1, new_tag->name);
        return canceled("e_badtagsiz", name);
    }
    int found = tagdb_find_tag(nullptr, name);
    // Zero means the name is free, a positive result that it is taken, a negative one that the
    // lookup failed.
    if (found != 0)
        return canceled(found > 0 ? "ren2exist" : "TGE_ERR", name);
    return 0;
}

} // namespace

// Checks only the parts whose bits are set in the mask and stops at the first refusal. The new tag
// and the mask must already be stored in the change.
int tge_check_type_domain(TagChange* change) {
    if (change == nullptr)
        return -1;
    const TagRecord* t = &change->new_tag;
    uint32_t m = change->mask;
    if ((m & TAG_CHG_TYPE) && tge_find_name(change->types, t->type) == nullptr)
        return canceled("e_invtype", nullptr);
    if ((m & TAG_CHG_DOMAIN) && tge_find_name(change->domains, t->domain) == nullptr)
        return canceled("e_invdom", nullptr);
    if ((m & TAG_CHG_DIMEN) &&
        tge_check_dim_change(change->min_sizes, change->dim_count, t->dimen) != 0)
        return -1;
    if ((m & TAG_CHG_MSGLEN) && tge_check_msglen(t->msglen) != 0)
        return -1;
    // Only -1 is a refusal: for a structure whose members all passed, tge_check_name returns -3.
    if ((m & TAG_CHG_NAME) && tge_check_name(t, change) == -1)
        return -1;
    return 0;
}

int tge_check_dims(const char* required, const char* dims) {
    uint16_t q[TGE_MAX_DIMS];
    uint16_t n[TGE_MAX_DIMS];
    int qc = tagname_parse_dim_list(required ? required : "", q, TGE_MAX_DIMS);
    int nc = tagname_parse_dim_list(dims ? dims : "", n, TGE_MAX_DIMS);
    // Tested before the general negative test, so a number out of range gets the size message
    // instead of the syntax one.
    if (qc == TAGNAME_ERR_RANGE || nc == TAGNAME_ERR_RANGE)
        return canceled("e_baddimsiz", nullptr);
    if (qc < 0 || nc < 0)
        return canceled("e_baddimsyn", nullptr);
    long elements = 0;
    if (tagdb_dim_count(n, nc, &elements) != 0)
        return canceled("e_baddimsiz", nullptr);
    if (qc != nc)
        return canceled("dimchange", nullptr);
    // A dimension may grow or stay but not shrink: required 9 and 4 against new 9 and 3 fails at i
    // = 1, and the box shows 1 and 4.
    for (int i = 0; i < nc; i++) {
        if (n[i] < q[i]) {
            char text[256];
            tge_format(text, sizeof text, tge_msg("dimsize"), "dd", i, (int)q[i]);
            tge_canceled_box(text);
            return -1;
        }
    }
    return 0;
}

int tge_check_dim_change(const uint16_t* min_sizes, int count, const char* dims) {
    if (min_sizes == nullptr || count < 0 || count > TGE_MAX_DIMS)
        return -1;
    uint16_t highest[TGE_MAX_DIMS];
    // Turns sizes into highest subscripts: 10 becomes 9. A size of 0 stays 0, since 0 - 1 cast to
    // uint16_t would demand 65535.
    for (int i = 0; i < count; i++)
        highest[i] = (uint16_t)(min_sizes[i] > 0 ? min_sizes[i] - 1 : 0);
    char required[64];
    if (tagdb_format_dims(highest, count, required, sizeof required) != 0)
        return canceled("e_baddimsiz", nullptr);
    return tge_check_dims(required, dims);
}

int tge_check_msglen(const char* text) {
    if (text == nullptr)
        return 0;
    long value = 0;
    for (const char* p = text; *p != '\0'; p++) {
        if (*p < '0' || *p > '9')
            return canceled("TLENINV", nullptr);
        // Once past 65536 the value stops growing, so a long digit string cannot overflow it:
        // 999999 stops at 99999 and is refused below, while 65536 passes. An empty text counts as
        // 0.
        if (value < 65537)
            value = value * 10 + (*p - '0');
    }
    if (value >= 65537)
        return canceled("TLENTOOLONG", nullptr);
    return 0;
}

// Returns 0 for a free name, -3 for a structure whose member walk also ran to its end, and -1 on
// refusal.
int tge_check_name(const TagRecord* new_tag, TagChange* change) {
    if (new_tag == nullptr || change == nullptr)
        return -1;
    TagNameRec rec;
    tagname_clear(&rec);
    if (tagname_parse(&rec, new_tag->name) != 0 || rec.subscripts[0] != '\0' ||
        rec.member[0] != '\0')
        return canceled("e_badtagchr", new_tag->name);
    char applied[TGE_NAME_BUF];
    // The result is not used: the call proves that the rewriting rule works for the tag itself and
    // that the outcome fits a name buffer.
    if (tge_rename_reference(new_tag, change->current.name, "", 0, applied, sizeof applied) != 0)
        return canceled("e_badtagchr", change->current.name);
    int found = tagdb_find_tag(nullptr, new_tag->name);
    if (found != 0)
        return canceled(found > 0 ? "ren2exist" : "TGE_ERR", new_tag->name);
    if (!has_flag(new_tag, 'S'))
        return 0;
    TagRecord member;
    std::memset(&member, 0, sizeof member);
    int rc = tagdb_first_member(change->current.name, &member);
    while (rc == 0) {
        if (check_member_name(new_tag, &member) != 0)
            return -1;
        rc = tagdb_next_member(change->current.name, &member);
    }
    // The walk ends normally with -3; after another code some members may not have been checked.
    if (rc != -3)
        return canceled("TGE_ERR", new_tag->name);
    return -3;
}

// Builds the new text of a reference. With flag M the old reference is kept, with member set the
// new base name takes over the old member part, and otherwise the new name is used without a
// member.
int tge_rename_reference(const TagRecord* new_tag, const char* old_ref, const char* subscripts,
                         int member, char* buf, size_t size) {
    if (new_tag == nullptr || old_ref == nullptr || buf == nullptr || size == 0)
        return -1;
    TagNameRec result;
    TagNameRec old;
    tagname_clear(&result);
    tagname_clear(&old);
    if (has_flag(new_tag, 'M')) {
        // The changed tag is a member itself: the reference stays as it is.
        if (tagname_parse(&result, new_tag->name) != 0 || tagname_parse(&old, old_ref) != 0)
            return -1;
        result = old;
    } else if (member) {
        if (tagname_parse(&old, old_ref) != 0 ||
            tagname_parse_no_member(&result, new_tag->name) != 0 ||
            tagname_set_member(&result, old.member) != 0)
            return -1;
    } else if (tagname_parse_no_member(&result, new_tag->name) != 0) {
        return -1;
    }
    // In all three cases the subscripts come from the argument, not from the parsed name; null
    // counts as an empty list.
    if (tagname_set_dims(&result, subscripts ? subscripts : "") != 0)
        return -1;
    char text[2 * TAGNAME_TEXT_MAX + 8];
    std::memset(text, 0, sizeof text);
    int len = tagname_format(&result, 0xFFFF, text, sizeof text - 1);
    // The terminator needs room: a buffer of 33 takes 32 characters and refuses 33. The buffer is
    // written only after this test, so on -1 it keeps its old contents.
    if (len < 0 || (size_t)len > size - 1 || (size_t)len >= sizeof text)
        return -1;
    std::memcpy(buf, text, (size_t)len + 1);
    return 0;
}
