// gx_tags: the definition records of an interchange file.  The antdef lines
// the animation lines are read by; the tagdef and tagrec lines that bring
// the tags of the drawing's animations into the application (compared with
// the tag database, renamed where they conflict, written after the
// objects); the ctdef lines, the tag blocks with their ctrec lines and the
// CTOBJ lines, which fill SP records and save them.
#include "anim/gx.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "anim/anim_int.h"
#include "anim/sp.h"
#include "base/def.h"
#include "base/host.h"
#include "base/msg.h"
#include "base/tagname.h"
#include "cfgdb/ac_cat.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb.h"
#include "cfgdb/tagdb.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"

namespace {

// Highest number a free name may carry.
constexpr int kLastNumber = 9999;

// The container mark of a CTOBJ's owner: its attached objects are stored.
constexpr uint32_t kAttachedStored = 0x10000;

// State of the tag import under way (one import at a time).
struct TagState {
    std::vector<GxCtDef> ctdefs; // ctdef lines, newest first
    GxTagImport* set = nullptr;  // made by the tagdef line, else null
    int flags = 0;               // the import's flags (GxExportFlags)
    bool exhausted = false;      // a conflicting tag found no free name
    std::string exhausted_name;  // that tag's name
    bool written = false;        // gx_write_imported_tags has written the tags
};

TagState t;

// ---------------------------------------------------------------------------
// Messages

// The information box with the text of key and its arguments, captioned
// with the text of caption.
// A warning: the import goes on.
void show(const char* caption, const char* key, const char* a1 = nullptr,
          const char* a2 = nullptr) {
    char text[512];
    msg_load_catalog("anim");
    sp_format(text, sizeof text, key, a1, a2);
    gx_import_message(caption, text, 0);
}

// An error that fails the import (the first of an import is shown).
void show_imp(const char* key, const char* a1 = nullptr, const char* a2 = nullptr) {
    char text[512];
    msg_load_catalog("anim");
    sp_format(text, sizeof text, key, a1, a2);
    gx_import_message("SPIMPERR", text, 1);
}

// ---------------------------------------------------------------------------
// Small helpers

// Copies text into dest of size bytes, cut and terminated.
void copy_cut(char* dest, size_t size, const char* text) {
    size_t n = text ? strnlen(text, size - 1) : 0;
    std::memcpy(dest, text, n);
    dest[n] = '\0';
}

std::string trimmed(const char* text) {
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.pop_back();
    size_t b = 0;
    while (b < s.size() && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    return s.substr(b);
}

// Trims blanks at both ends of the field text read.
void trim(char* text) {
    std::string s = trimmed(text);
    std::memcpy(text, s.c_str(), s.size() + 1);
}

// The field of the table named by an identifier: a number or #define
// expression gives a field id; otherwise the field's column name.
FieldDesc* field_of(TableDesc* table, const char* text) {
    int32_t id;
    if (acp_parse_number(text, &id) == 0 || def_eval(text, &id) == 0)
        return anim_find_field(table, id);
    for (FieldDesc* f = table->fields; f; f = f->next)
        if (f->name && strcasecmp(f->name, text) == 0)
            return f;
    return nullptr;
}

FieldDesc* column_of(TableDesc* table, const char* name) {
    for (FieldDesc* f = table ? table->fields : nullptr; f; f = f->next)
        if (f->name && anim_is_stored(f) && strcasecmp(f->name, name) == 0)
            return f;
    return nullptr;
}

// The character after a value decides what follows: takes it.
int take_pushed() {
    int c = acp_pushed_char;
    acp_pushed_char = 0;
    return c;
}

// Ends a definition line after its last field: the line feed stays for the
// caller's next token, anything else is skipped.
void end_line(int c) {
    if (c == '\n')
        acp_pushed_char = c;
    else if (c != -1)
        acp_skip_line();
}

// 1 when a tag of that name is in the tag database; a lookup that fails
// counts as present (the name is not free).
bool tag_exists(const char* name) {
    return tagdb_find_tag(nullptr, name) != 0;
}

// 1 when a name is in the tag database or is the name another record of
// the import will be written under (the records from skip_from to
// skip_to, exclusive, do not count).
bool name_taken(const std::string& name, size_t skip_from = 0, size_t skip_to = 0) {
    if (tag_exists(name.c_str()))
        return true;
    if (!t.set)
        return false;
    for (size_t i = 0; i < t.set->tags.size(); ++i) {
        if (i >= skip_from && i < skip_to)
            continue;
        const GxImportedTag& r = t.set->tags[i];
        if (r.new_name[0] ? name == r.new_name : name == r.name)
            return true;
    }
    return false;
}

// The quoted values of a value list: groups split at ";", values at ",".
// The list ends at the first value not followed by either.  A value that
// a separator announces but that is no double-quoted string sets *bad
// (after the error); a list that ends at once is empty.
std::vector<std::vector<std::string>> read_value_groups(bool* bad) {
    std::vector<std::vector<std::string>> groups(1);
    for (bool first = true;; first = false) {
        if (acp_read_quoted() != 0) {
            if (!first) {
                show_imp("GXQUOTED");
                *bad = true;
            }
            break;
        }
        groups.back().push_back(acp_token_text);
        int c = take_pushed();
        if (c == ';')
            groups.emplace_back();
        else if (c != ',') {
            end_line(c);
            break;
        }
    }
    return groups;
}

// ---------------------------------------------------------------------------
// Imported tags

GxImportedTag* find_imported(const char* name) {
    if (!t.set || !name)
        return nullptr;
    for (GxImportedTag& r : t.set->tags)
        if (r.name == name)
            return &r;
    return nullptr;
}

const std::string* value_of(const GxTagImport* set, const GxImportedTag& rec,
                            const char* column) {
    for (size_t i = 0; i < set->columns.size() && i < rec.values.size(); ++i)
        if (set->columns[i] && strcasecmp(set->columns[i]->name, column) == 0)
            return &rec.values[i];
    return nullptr;
}

std::string file_value(const GxImportedTag& rec, const char* column) {
    const std::string* v = value_of(t.set, rec, column);
    return v ? *v : std::string();
}

// The database row's value of a column after tagdb_find_tag and
// cdb_read_record.
std::string row_value(const char* column) {
    FieldDesc* f = column_of(t.set->table, column);
    return f && f->value ? trimmed(f->value) : std::string();
}

// Comparison of a file's tag with the row the table stands on.  Reports
// (flag 4) name the tag as read.
struct Compared {
    bool conflict = false; // a new name is needed
    bool differs = false;  // the file's values replace the row's
};

Compared compare_row(const GxImportedTag& rec, bool report) {
    Compared c;
    const char* name = rec.name.c_str();
    const std::string fdim = file_value(rec, "TAGDIMEN"), ddim = row_value("TAGDIMEN");
    if (fdim != ddim) {
        bool conflict = fdim.empty() || ddim.empty();
        if (!conflict) {
            uint16_t fs[TAGDB_MAX_DIMS] = {}, ds[TAGDB_MAX_DIMS] = {};
            int fn = tagdb_parse_dims(fdim.c_str(), fs, TAGDB_MAX_DIMS);
            int dn = tagdb_parse_dims(ddim.c_str(), ds, TAGDB_MAX_DIMS);
            conflict = fn != dn || fn < 0;
            for (int i = 0; !conflict && i < fn; ++i)
                conflict = fs[i] > ds[i];
        }
        if (conflict) {
            if (report)
                host_import_note_dim(name, ddim.c_str(), fdim.c_str(), 0);
            c.conflict = true;
        }
    }
    if (value_of(t.set, rec, "TAGSIZE")) {
        const std::string fsize = file_value(rec, "TAGSIZE"), dsize = row_value("TAGSIZE");
        long fv = std::atol(fsize.c_str()), dv = std::atol(dsize.c_str());
        if (fv != dv) {
            if (fv > dv)
                c.differs = true;
            if (report)
                host_import_note_length(name, int32_t(fv), int32_t(dv));
        }
    }
    const std::string ftype = file_value(rec, "TAGTYPE"), dtype = row_value("TAGTYPE");
    if (strcasecmp(ftype.c_str(), dtype.c_str()) != 0) {
        if (report)
            host_import_note_type(name, dtype.c_str(), ftype.c_str());
        c.conflict = true;
    }
    const std::string fdom = file_value(rec, "TAGDOMAIN"), ddom = row_value("TAGDOMAIN");
    if (strcasecmp(fdom.c_str(), ddom.c_str()) != 0 &&
        !(tagdb_domain_is_under(fdom.c_str(), ddom.c_str()) == 0 &&
          tagdb_domain_is_under(fdom.c_str(), anim_xref_domain) == 0))
        c.conflict = true;
    return c;
}

// Domain and name of a tag name (the structure part), or "" when it does
// not parse.  member receives the member part (without dot) when given.
std::string structure_part(const char* name, std::string* member) {
    TagNameRec* rec = tagname_new();
    char part[TAGDB_NAME_SIZE] = {};
    char mem[TAGDB_NAME_SIZE] = {};
    bool ok = rec && tagname_parse(rec, name) == TAGNAME_OK &&
              tagname_format(rec, TAGNAME_PART_DOMAIN | TAGNAME_PART_NAME, part,
                             sizeof part - 1) > 0;
    if (ok && member) {
        char full[TAGDB_NAME_SIZE * 2] = {};
        tagname_format(rec, TAGNAME_PART_MEMBER, full, sizeof full - 1);
        copy_cut(mem, sizeof mem, full[0] == '.' ? full + 1 : full);
        *member = mem;
    }
    tagname_free(rec);
    return ok ? std::string(part) : std::string();
}

std::string numbered(const std::string& base, int n) {
    char num[16];
    std::snprintf(num, sizeof num, "%04d", n % 10000);
    return base + num;
}

// A free name for a conflicting tag: "" when every number up to 9999 is
// taken.
std::string free_name(const GxImportedTag& rec) {
    if (rec.flags & GX_TAG_MEMBER) {
        std::string member;
        std::string structure = structure_part(rec.name.c_str(), &member);
        int room = 28 - int(member.size() + 1);
        if (structure.empty() || member.empty() || room < 1)
            return std::string();
        structure.resize(std::min(structure.size(), size_t(room)));
        for (int n = 0; n <= kLastNumber; ++n) {
            std::string s = numbered(structure, n);
            std::string m = s + "." + member;
            if (!name_taken(s) && !name_taken(m))
                return m;
        }
        return std::string();
    }
    std::string base = rec.name.substr(0, 28);
    for (int n = 0; n <= kLastNumber; ++n) {
        std::string s = numbered(base, n);
        if (!name_taken(s))
            return s;
    }
    return std::string();
}

void set_new_name(GxImportedTag* rec, const std::string& name) {
    std::snprintf(rec->new_name, sizeof rec->new_name, "%s", name.c_str());
    rec->new_length = int(std::strlen(rec->new_name));
}

void note_exhausted(const GxImportedTag& rec) {
    if (!t.exhausted) {
        t.exhausted = true;
        t.exhausted_name = rec.name;
    }
}

// Records a tag read from a tagrec line.
void record_tag(std::vector<std::string> values) {
    GxTagImport* set = t.set;
    GxImportedTag rec;
    rec.values = std::move(values);
    rec.values.resize(set->columns.size());
    std::string ref;
    for (size_t i = 0; i < set->columns.size(); ++i)
        if (set->columns[i] && strcasecmp(set->columns[i]->name, "TAGNAME") == 0)
            ref = rec.values[i];
    char name[TAGDB_NAME_SIZE] = {};
    char dims[TAGDB_DIMS_SIZE] = {};
    if (ref.empty() || tagdb_split_tag_name(ref.c_str(), name, dims) != 0 || !name[0])
        return;
    rec.name = name;
    rec.name_length = int(rec.name.size());
    const std::string flags = file_value(rec, "TAGFLAGS");
    if (flags.find_first_of("Ss") != std::string::npos)
        rec.flags |= GX_TAG_STRUCTURE;
    else if (flags.find_first_of("Mm") != std::string::npos)
        rec.flags |= GX_TAG_MEMBER;
    if (find_imported(name))
        return; // the first line of a tag counts
    int found = tagdb_find_tag(set->table, name);
    if (found == 1 && cdb_read_record(set->table) == 0) {
        Compared c = compare_row(rec, (t.flags & GX_REPORT_DIFFERENT) != 0);
        if (c.conflict) {
            std::string fresh = free_name(rec);
            if (fresh.empty())
                note_exhausted(rec);
            else {
                set_new_name(&rec, fresh);
                host_import_note_detail(rec.new_name);
            }
        } else if (!c.differs) {
            rec.flags |= GX_TAG_UNCHANGED;
        }
    } else if (found != 0) {
        note_exhausted(rec); // the database cannot be read: nothing is written
    }
    set->tags.insert(set->tags.begin(), std::move(rec));
}

// Reads the member tag name built from a structure candidate and compares
// it: 1 compatible (exists), 0 does not exist, -1 incompatible or unreadable.
int check_member(const GxImportedTag& member, const std::string& name) {
    int found = tagdb_find_tag(t.set->table, name.c_str());
    if (found == 0)
        return 0;
    if (found != 1 || cdb_read_record(t.set->table) != 0)
        return -1;
    return compare_row(member, false).conflict ? -1 : 1;
}

// Tries candidates for one structure and its members (the records after
// it with flag 4).  0, or -1 when no number up to 9999 fits.
int settle_structure(size_t at) {
    std::vector<GxImportedTag>& tags = t.set->tags;
    GxImportedTag& s = tags[at];
    std::string candidate = s.new_name;
    size_t end = at + 1;
    while (end < tags.size() && (tags[end].flags & GX_TAG_PLACED))
        ++end;
    std::vector<std::string> parts(end);
    for (size_t i = at + 1; i < end; ++i) {
        std::string member;
        structure_part(tags[i].name.c_str(), &member);
        parts[i] = member;
        if (tags[i].new_name[0]) {
            std::string sp = structure_part(tags[i].new_name, nullptr);
            if (sp > candidate)
                candidate = sp;
        }
    }
    while (!candidate.empty()) {
        bool rejected = name_taken(candidate, at, end) || candidate.size() > 28;
        for (size_t i = at + 1; i < end && !rejected; ++i) {
            std::string m = candidate + "." + parts[i];
            if (m.size() > 32) {
                rejected = true;
                break;
            }
            int r = check_member(tags[i], m);
            if (r < 0)
                rejected = true;
            else if (r == 1)
                tags[i].flags |= GX_TAG_COMPATIBLE;
            else
                tags[i].flags &= ~uint32_t(GX_TAG_COMPATIBLE);
        }
        if (!rejected) {
            set_new_name(&s, candidate);
            s.flags &= ~uint32_t(GX_TAG_UNCHANGED);
            for (size_t i = at + 1; i < end; ++i) {
                set_new_name(&tags[i], candidate + "." + parts[i]);
                tags[i].flags &= ~uint32_t(GX_TAG_UNCHANGED);
            }
            return 0;
        }
        // The next number on the candidate's last four characters.
        if (candidate.size() < 4)
            return -1;
        std::string digits = candidate.substr(candidate.size() - 4);
        if (digits.find_first_not_of("0123456789") != std::string::npos)
            return -1;
        int n = std::atoi(digits.c_str()) + 1;
        if (n > kLastNumber)
            return -1;
        candidate = numbered(candidate.substr(0, candidate.size() - 4), n);
    }
    return 0;
}

// Writes one record's row.  0, -1.
int write_tag_row(TableDesc* table, GxImportedTag& rec) {
    const bool renamed = rec.new_name[0] != '\0';
    const char* target = renamed ? rec.new_name : rec.name.c_str();
    int found = renamed ? 0 : tagdb_find_tag(table, target);
    if (found < 0)
        return -1;
    bool append = found == 0;
    if (!append) {
        if (cdb_read_record(table) != 0)
            return -1;
    } else {
        if (t.flags & GX_REPORT_CREATED)
            host_import_note_tag(target);
        for (FieldDesc* f = table->fields; f; f = f->next)
            if (f->value && anim_is_stored(f))
                std::snprintf(f->value, size_t(f->width) + 1, "%s",
                              !renamed && f->def ? f->def : "");
    }
    for (size_t i = 0; i < t.set->columns.size() && i < rec.values.size(); ++i) {
        FieldDesc* f = t.set->columns[i];
        if (f && f->value)
            std::snprintf(f->value, size_t(f->width) + 1, "%s", rec.values[i].c_str());
    }
    if (FieldDesc* f = column_of(table, "TAGNAME"))
        std::snprintf(f->value, size_t(f->width) + 1, "%s", target);
    if (table->keys && table->keys->value)
        std::snprintf(table->keys->value, size_t(table->keys->width) + 1, "%s", target);
    if (append)
        return cdb_append(table);
    return cdb_write_record(table, CDB_W_FIELDS | CDB_W_KEYS);
}

// The CT of an identifier among the loaded tasks.
TableDesc* ct_by_id(int32_t id) {
    for (int i = 0; i < ac_title_count(); ++i)
        if (TableDesc* c = anim_find_ct_by_id(&ac_title_tasks()[i], id))
            return c;
    return anim_task ? anim_find_ct_by_id(anim_task, id) : nullptr;
}

GxCtDef* ctdef_of_id(int32_t id) {
    for (GxCtDef& d : t.ctdefs)
        if (d.table && d.table->id == id)
            return &d;
    return nullptr;
}

GxCtDef* ctdef_of_name(const char* name) {
    for (GxCtDef& d : t.ctdefs)
        if (d.table && d.table->name && strcasecmp(d.table->name, name) == 0)
            return &d;
    return nullptr;
}

// ---------------------------------------------------------------------------
// SP records

// The new name of an imported tag named exactly text, or null.
const char* renamed_exactly(const std::string& text) {
    GxImportedTag* r = find_imported(text.c_str());
    return r && r->new_name[0] ? r->new_name : nullptr;
}

// Stores one text into the value of the record named by column.  0, -1.
int store(SpRecord* rec, const char* column, const std::string& text) {
    SpValue* v = sp_find_value(rec, nullptr, column);
    if (!v) {
        show_imp("SPFINDSPF", column, rec->table->name);
        return -1;
    }
    if (sp_store_value(rec, v, text.c_str()) != 0) {
        show_imp("SPSETSPF", column, rec->table->name);
        return -1;
    }
    return 0;
}

// Applies the values of a ctrec or CTOBJ line to the SP record of their
// tag element.  Returns the record, or null (after its box where one is
// due).
SpRecord* apply_values(GxCtDef* def, const std::vector<std::string>& data,
                       const std::vector<std::string>& keys, const std::string& domain) {
    TableDesc* table = def->table;
    std::string tag, subs;
    bool placeholder = false;
    if (def->relation) {
        std::string rel;
        for (size_t i = 0; i < def->columns.size() && i < data.size(); ++i)
            if (def->columns[i] == def->relation)
                rel = data[i];
        if (sp_has_placeholder(rel.c_str())) {
            tag = rel;
            placeholder = true;
        } else {
            char name[TAGDB_NAME_SIZE] = {};
            char dims[TAGDB_DIMS_SIZE] = {};
            GxImportedTag* r = tagdb_split_tag_name(rel.c_str(), name, dims) == 0
                                   ? find_imported(name)
                                   : nullptr;
            if (!r) {
                show_imp("GXRELTAG", table->name, rel.c_str());
                return nullptr;
            }
            tag = r->new_name[0] ? r->new_name : r->name;
            subs = dims;
        }
    }
    // Making a further record of a table without tag takes the validation
    // off its first one (the editor's rule for a new row); the rows read
    // here are all valid, and a first one left unvalidated would not be
    // saved: its flag is put back.
    SpRecord* head = sp_element_first(table, 0);
    const uint32_t head_flags = head ? head->flags : 0;
    SpRecord* rec = sp_new_record(table, tag.empty() ? nullptr : tag.c_str(), subs.c_str(), 0);
    if (!rec) {
        show_imp("SPALLOCREC", table->name);
        return nullptr;
    }
    if (head && head != rec && sp_element_first(table, 0) == head)
        head->flags |= head_flags & SP_VALIDATED;
    for (size_t i = 0; i < def->columns.size() && i < data.size(); ++i) {
        FieldDesc* f = def->columns[i];
        if (!f)
            continue;
        std::string text = data[i];
        if (f == def->relation && !placeholder) {
            text = tag + subs;
        } else if (!text.empty() && anim_field_holds_tag(f, text.c_str())) {
            char name[TAGDB_NAME_SIZE] = {};
            char dims[TAGDB_DIMS_SIZE] = {};
            if (tagdb_split_tag_name(text.c_str(), name, dims) == 0)
                if (const char* n = renamed_exactly(name))
                    text = std::string(n) + dims;
        }
        if (store(rec, f->name, text) != 0)
            return nullptr;
    }
    for (size_t i = 0; i < def->keys.size() && i < keys.size(); ++i)
        if (store(rec, def->keys[i]->name, keys[i]) != 0)
            return nullptr;
    if (def->domain && store(rec, def->domain->name, domain) != 0)
        return nullptr;
    rec->flags |= SP_CHANGED | SP_VALIDATED;
    if (!placeholder)
        rec->flags |= SP_LOADED;
    return rec;
}

// Data values into the columns' texts (names replaced).
void to_column_texts(GxCtDef* def, std::vector<std::string>* data) {
    for (size_t i = 0; i < def->columns.size() && i < data->size(); ++i) {
        FieldDesc* f = def->columns[i];
        if (!f || f == def->relation) // the relation names the element: applied later
            continue;
        char text[ACP_TOKEN_SIZE];
        std::snprintf(text, sizeof text, "%s", (*data)[i].c_str());
        gx_substitute_new_tag_name(f, text);
        (*data)[i] = text;
        if (f->value)
            std::snprintf(f->value, size_t(f->width) + 1, "%s", text);
    }
}

// A ctrec line after its keyword.  0, -1.
int read_ctrec() {
    int32_t id;
    if (acp_get_int(&id) != 0 || acp_scan() != ACP_SEMI) {
        show_imp("GXCTRECID");
        acp_skip_line();
        return -1;
    }
    GxCtDef* def = ctdef_of_id(id);
    if (!def) {
        char num[16];
        std::snprintf(num, sizeof num, "%d", int(id));
        show_imp("SPNOCTDEF", num);
        acp_skip_line();
        return -1;
    }
    bool bad = false;
    auto groups = read_value_groups(&bad);
    if (bad)
        return -1;
    groups.resize(3);
    std::vector<std::string>& data = groups[0];
    const char* table = def->table->name;
    for (size_t i = 0; i < def->columns.size(); ++i)
        if (!def->columns[i]) {
            show_imp("GXCTDEFCOL", table, def->names[i].c_str());
            return -1;
        }
    if (data.size() < def->columns.size() || groups[1].size() < def->keys.size() ||
        groups[2].empty()) {
        show_imp("GXCTRECFEW", table);
        return -1;
    }
    if (!def->domain) {
        show_imp("GXNODOMAIN", table);
        return -1;
    }
    to_column_texts(def, &data);
    return apply_values(def, data, groups[1], groups[2][0]) ? 0 : -1;
}

// Skips the lines of a tag block through the first whose first token is
// TAGEND (the TAGBEGIN line is current).
void skip_block() {
    acp_skip_line();
    for (;;) {
        int tok = acp_token();
        if (tok == ACP_EOF)
            return;
        bool end = tok == GX_KW_TAGEND;
        acp_skip_line();
        if (end)
            return;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Definition lines

int gx_read_tagdef(int flags) {
    if (!(flags & (GX_ANIMATION | GX_ALL_CONFIG))) {
        acp_skip_line();
        return 0;
    }
    t.flags = flags;
    if (t.set) {
        acp_skip_line();
        return -1;
    }
    TableDesc* table = tagdb_table(TAGDB_OBJECT);
    if (!table || !table->open) {
        acp_skip_line();
        return -1;
    }
    t.set = new GxTagImport;
    t.set->table = table;
    for (;;) {
        if (acp_read_field() != 0)
            break;
        trim(acp_token_text);
        int c = take_pushed();
        if (acp_token_text[0])
            t.set->columns.push_back(column_of(table, acp_token_text));
        if (c != ',') {
            end_line(c);
            break;
        }
    }
    return 0;
}

int gx_read_tagrec(int flags) {
    if (!(flags & (GX_ANIMATION | GX_ALL_CONFIG)) || !t.set) {
        acp_skip_line();
        return 0;
    }
    t.flags = flags;
    std::vector<std::string> values;
    int c = ',';
    while (c == ',' && values.size() < t.set->columns.size()) {
        if (acp_read_quoted() != 0) {
            show_imp("GXQUOTED");
            return -1;
        }
        values.push_back(acp_token_text);
        c = take_pushed();
    }
    if (c == ',')
        acp_skip_line(); // more values than columns
    else if (c != 0)
        end_line(c);
    record_tag(std::move(values));
    return 0;
}

int gx_read_antdef(int flags) {
    if (!(flags & (GX_ANIMATION | GX_ALL_CONFIG))) {
        acp_skip_line();
        return 0;
    }
    int32_t id;
    if (acp_get_int(&id) != 0 || acp_scan() != ACP_SEMI) {
        acp_skip_line();
        return -1;
    }
    if (id == 1147) { // scripted objects carry no fields
        acp_skip_line();
        return 0;
    }
    TableDesc* table = anim_find_ct_by_id(anim_task, id);
    if (!table) {
        acp_skip_line();
        return -1;
    }
    std::vector<FieldDesc*> fields;
    for (;;) {
        if (acp_read_field() != 0)
            break;
        trim(acp_token_text);
        fields.push_back(acp_token_text[0] ? field_of(table, acp_token_text) : nullptr);
        int c = take_pushed();
        if (c != ',') {
            end_line(c);
            break;
        }
    }
    gx_add_antdef(table, fields);
    return 0;
}

int gx_read_ctdef(int flags) {
    if (!(flags & GX_ALL_CONFIG)) {
        acp_skip_line();
        return 0;
    }
    int32_t id;
    if (acp_get_int(&id) != 0 || acp_scan() != ACP_SEMI) {
        std::string token = acp_token_text;
        acp_skip_line();
        show("SPW_NOCTIMPORT", "SPFINDCT", token.c_str());
        return 0;
    }
    TableDesc* table = ct_by_id(id);
    if (!table) {
        char num[16];
        std::snprintf(num, sizeof num, "%d", int(id));
        acp_skip_line();
        show("SPIMPERR", "SPFINDCTID", num); // a warning: a ctrec using it fails
        return -1;
    }
    if (sp_open_ct(table) != 0 || gx_commit_join(table) != 0) {
        acp_skip_line();
        show("SPIMPERR", "SPOPENDB", table->name);
        return -1;
    }
    GxCtDef def;
    def.table = table;
    def.domain = table->domain;
    // Data columns up to the first semicolon.
    int c = 0;
    for (;;) {
        if (acp_read_field() != 0) {
            c = '\n';
            break;
        }
        trim(acp_token_text);
        c = take_pushed();
        FieldDesc* f = acp_token_text[0] ? column_of(table, acp_token_text) : nullptr;
        def.columns.push_back(f);
        def.names.push_back(acp_token_text);
        if (f && f->type == ct_ptag && !def.relation)
            def.relation = f;
        if (c != ',')
            break;
    }
    // Key fields; the domain key field's name ends them, else one more
    // field after the next semicolon is that name.
    if (c == ';') {
        for (;;) {
            if (acp_read_field() != 0) {
                c = '\n';
                break;
            }
            trim(acp_token_text);
            c = take_pushed();
            if (table->domain && strcasecmp(acp_token_text, table->domain->name) == 0)
                break;
            for (KeyFieldDesc* k = table->keys; k; k = k->next)
                if (acp_token_text[0] && strcasecmp(k->name, acp_token_text) == 0)
                    def.keys.push_back(k);
            if (c == ',')
                continue;
            if (c == ';')
                c = acp_read_field() == 0 ? take_pushed() : '\n';
            break;
        }
    }
    end_line(c);
    t.ctdefs.insert(t.ctdefs.begin(), def);
    return 0;
}

// ---------------------------------------------------------------------------
// Names

int gx_settle_member_names(void) {
    if (!t.set)
        return 0;
    std::vector<GxImportedTag>& tags = t.set->tags;
    // Each member right after its structure.
    for (size_t i = 0; i < tags.size(); ++i) {
        if (!(tags[i].flags & GX_TAG_MEMBER) || (tags[i].flags & GX_TAG_PLACED))
            continue;
        std::string structure = structure_part(tags[i].name.c_str(), nullptr);
        size_t s = 0;
        while (s < tags.size() &&
               !((tags[s].flags & GX_TAG_STRUCTURE) && tags[s].name == structure))
            ++s;
        if (s == tags.size()) {
            show_imp("SPWRITETAG", tags[i].name.c_str());
            return -1;
        }
        GxImportedTag m = std::move(tags[i]);
        m.flags |= GX_TAG_PLACED;
        tags.erase(tags.begin() + long(i));
        if (s > i)
            --s;
        tags.insert(tags.begin() + long(s) + 1, std::move(m));
        i = size_t(-1); // the list changed: look again from the start
    }
    if (t.exhausted) {
        show_imp("SPWRITETAG", t.exhausted_name.c_str());
        return -1;
    }
    for (size_t i = 0; i < tags.size(); ++i)
        if ((tags[i].flags & GX_TAG_STRUCTURE) && settle_structure(i) != 0) {
            show_imp("SPWRITETAG", tags[i].name.c_str());
            return -1;
        }
    return 0;
}

int gx_write_imported_tags(int flags) {
    if (!t.set || t.written)
        return 0;
    t.flags = flags;
    t.written = true;
    TableDesc* table = t.set->table;
    bool any = false;
    for (const GxImportedTag& r : t.set->tags)
        any = any || !(r.flags & (GX_TAG_COMPATIBLE | GX_TAG_UNCHANGED));
    if (!any)
        return 0;
    if (gx_commit_join(table) != 0 || cdb_begin_write(table) != 0) {
        show_imp("SPWRITETAG", t.set->tags.front().name.c_str());
        return -1;
    }
    for (GxImportedTag& r : t.set->tags) {
        if (r.flags & (GX_TAG_COMPATIBLE | GX_TAG_UNCHANGED))
            continue;
        if (write_tag_row(table, r) != 0) {
            cdb_cancel_write(table);
            tagdb_reset_cache(table);
            show_imp("SPWRITETAG", r.new_name[0] ? r.new_name : r.name.c_str());
            return -1;
        }
    }
    int rc = cdb_end_write(table);
    tagdb_reset_cache(table);
    if (rc != 0) {
        show_imp("SPWRITETAG", t.set->tags.front().name.c_str());
        return -1;
    }
    return 0;
}

int gx_substitute_new_tag_name(FieldDesc* field, char* text) {
    if (!t.set || !field || !text || !*text || !anim_field_holds_tag(field, text))
        return 0;
    const std::string in = text;
    auto is_name = [](char c) { return tagname_is_name_char((unsigned char)c, "_@$") != 0; };
    for (const GxImportedTag& r : t.set->tags) {
        // The name as a whole name of the text: not inside a longer one.
        size_t at = 0;
        for (;; ++at) {
            at = in.find(r.name, at);
            if (at == std::string::npos)
                break;
            size_t end = at + r.name.size();
            bool before = at == 0 || !is_name(in[at - 1]);
            bool after = end == in.size() || !is_name(in[end]);
            if (before && after)
                break;
        }
        if (at == std::string::npos)
            continue;
        if (!r.new_name[0])
            return 0;
        std::string out = in.substr(0, at) + r.new_name + in.substr(at + r.name.size());
        if (out.size() >= ACP_TOKEN_SIZE)
            return 0;
        std::memcpy(text, out.c_str(), out.size() + 1);
        gx_note_replaced_name(r.name.c_str());
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Tag blocks and CTOBJ lines

int gx_read_tag_block(const char* tag) {
    GxImportedTag* rec = find_imported(tag);
    acp_skip_line();
    int rc = 0;
    for (;;) {
        int tok = acp_token();
        if (tok != GX_KW_CTREC) {
            if (tok != ACP_EOF)
                acp_skip_line();
            break;
        }
        if (rc == 0 && read_ctrec() != 0)
            rc = -1;
        else if (rc != 0)
            acp_skip_line();
    }
    if (rc == 0 && !rec) {
        show_imp("SPWRITETAG", tag ? tag : "");
        rc = -1;
    }
    if (rc == 0) {
        const char* name = rec->new_name[0] ? rec->new_name : rec->name.c_str();
        if (sp_save_all(name, nullptr, nullptr) != 0) {
            show_imp("SPWRITETAG", name);
            rc = -1;
        }
    }
    sp_free_all_records();
    return rc;
}

int gx_read_tag_blocks(long p1, int p1_line) {
    if (!t.set)
        return 0;
    long back_pos = p1;
    if (acp_seek(back_pos, p1_line) != 0)
        return -1;
    acp_pushed_char = 0;
    acp_pushed_token = 0;
    std::string current;
    int decision = 0; // 0 open, 1 read the blocks of unchanged tags, -1 skip them
    for (;;) {
        int tok = acp_token();
        if (tok == ACP_EOF || tok == GX_KW_BEGIN)
            return 0;
        if (tok == GX_KW_TAGREC) {
            if (acp_read_quoted() == 0) {
                char name[TAGDB_NAME_SIZE] = {};
                char dims[TAGDB_DIMS_SIZE] = {};
                current = tagdb_split_tag_name(acp_token_text, name, dims) == 0
                              ? name
                              : acp_token_text;
            }
            acp_skip_line();
            continue;
        }
        if (tok != GX_KW_TAGBEGIN) {
            acp_skip_line();
            continue;
        }
        bool read = true;
        if (t.flags & GX_ASK_USAGE) {
            GxImportedTag* rec = find_imported(current.c_str());
            if (rec && (rec->flags & GX_TAG_UNCHANGED)) {
                if (decision == 0)
                    decision = host_import_confirm_tags() == 1200 ? 1 : -1;
                read = decision == 1;
            }
        }
        if (!read) {
            skip_block();
            continue;
        }
        if (gx_read_tag_block(current.c_str()) != 0)
            return -1;
    }
}

int gx_read_ctobj(DrawingRecord* drawing, ObjRecord* owner, ObjRecord* obj) {
    if (acp_read_quoted() != 0) {
        gobj_destroy(drawing, obj);
        show_imp("GXQUOTED");
        return -1;
    }
    GxCtDef* def = ctdef_of_name(acp_token_text);
    if (!def) {
        gobj_destroy(drawing, obj);
        return -2;
    }
    const std::string table_name = def->table->name;
    if (take_pushed() != ',' || acp_read_quoted() != 0) {
        gobj_destroy(drawing, obj);
        show_imp("GXQUOTED");
        return -1;
    }
    copy_cut(obj->id, sizeof obj->id, acp_token_text);
    bool bad = false;
    auto groups = take_pushed() == ',' ? read_value_groups(&bad)
                                       : std::vector<std::vector<std::string>>(1);
    if (bad) {
        gobj_destroy(drawing, obj);
        return -1;
    }
    // The rows name the file's tags: they are in the tag database first
    // (inside the import's change, so a later failure takes them back).
    if (gx_write_imported_tags(t.flags) != 0) {
        gobj_destroy(drawing, obj);
        return -1;
    }
    groups.resize(3);
    to_column_texts(def, &groups[0]);
    obj->parent = owner;
    SpRecord* rec = apply_values(def, groups[0], groups[1],
                                 groups[2].empty() ? std::string() : groups[2][0]);
    if (!rec) {
        sp_free_all_records();
        gobj_destroy(drawing, obj);
        return -1;
    }
    obj->parent = nullptr; // not in the owner's list yet
    char id[sizeof obj->id];
    std::snprintf(id, sizeof id, "%s", obj->id);
    if (sp_fill_ctobj_items(drawing, obj, rec) != 0) { // the object is gone
        sp_free_all_records();
        show_imp("SPUPDERR", id);
        return -1;
    }
    auto* data = static_cast<CtObjData*>(gobj_data(obj));
    if (data && !data->value) {
        char length[16];
        std::snprintf(length, sizeof length, "%d", int(table_name.size()) + 1);
        GobjAttrReq r{2200, 0, length};
        gobj_send(drawing, obj, GOM_SET_ATTR, &r);
        if (!data->value) {
            sp_free_all_records();
            gobj_destroy(drawing, obj);
            show_imp("SPMEMERR");
            return -1;
        }
    }
    char name[ACP_TOKEN_SIZE];
    std::snprintf(name, sizeof name, "%s", table_name.c_str());
    GobjAttrReq r{2201, 0, name};
    gobj_send(drawing, obj, GOM_SET_ATTR, &r);
    obj->parent = owner;
    owner->flags |= kAttachedStored;
    sp_free_all_records();
    return 0;
}

void gx_free_tag_import(void) {
    delete t.set;
    t = TagState{};
}
