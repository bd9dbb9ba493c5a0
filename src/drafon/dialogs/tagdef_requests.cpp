// The tag-definition server's requests: the tag's attributes, the domains
// and types it may take, and its configuration rows.
#include "src/drafon/dialogs/tagdef.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "anim/sp.h"
#include "base/msg.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb_err.h"
#include "cfgdb/tagdb.h"
#include "cfgdb/tge.h"
#include "src/drafon/shell/ed_tagedit.h"

namespace {

constexpr int kArrayMax = 1024; // elements of a one-record array taken from the peer

// ---- Values on the link ---------------------------------------------------------

int kind_of(const QJsonValue& v) {
    return v.isObject() ? v.toObject().value("vt").toInt(-1) : -1;
}
QJsonValue make_i2(int n) {
    return QJsonObject{{"vt", TAGDEF_VT_I2}, {"v", n}};
}
QJsonValue make_text(const std::string& text) {
    return QJsonObject{{"vt", TAGDEF_VT_BSTR}, {"v", QString::fromLocal8Bit(text.c_str())}};
}
QJsonValue make_array(const QJsonArray& a) {
    return QJsonObject{{"vt", TAGDEF_VT_ARRAY}, {"v", a}};
}
// An error text for the peer, cut to its limit.
QJsonValue make_error(const char* text) {
    std::string t = text ? text : "";
    if (t.size() > TAGDEF_ERROR_MAX)
        t.resize(TAGDEF_ERROR_MAX);
    return make_text(t);
}
// A text from the peer in the editor's code page, cut to max characters.
std::string peer_text(const QJsonValue& v, size_t max) {
    std::string t = v.toString().toLocal8Bit().toStdString();
    if (t.size() > max)
        t.resize(max);
    return t;
}
// The array of a string-array value (elements that are no strings read as
// missing).
QJsonArray array_of(const QJsonValue& v) {
    return v.toObject().value("v").toArray();
}
bool element_present(const QJsonArray& a, int j) {
    return j >= 0 && j < a.size() && a[j].isString();
}

// ---- The sink's names ---------------------------------------------------------------

// The tag key: the name as typed for a placeholder, else the record's name.
const char* tag_key(const TagDefSink* s) {
    return sp_has_placeholder(s->name) ? s->name : s->tag->name;
}
const char* tag_dims(const TagDefSink* s) {
    return s->tag->dimen;
}

// The dialogs that never count as rows of the tag.
bool excluded_dialog(const char* d) {
    for (const char* x : {"ID_ALINFO", "ID_ALGROUP", "ID_SCALE", "ID_LOGOVR"})
        if (strcasecmp(d, x) == 0)
            return true;
    return false;
}

// The records of a dialog for an element.
struct Found {
    bool has = false;          // the element has a record of the dialog
    TaskDesc* task = nullptr;  // the task declaring the dialog
    TableDesc* ct = nullptr;   // its CT
    SpRecord* first = nullptr; // first record of the element's chain, or null
};

Found find_records(TagDefSink* s, const std::string& dialog, const char* element) {
    Found f;
    if (dialog.empty())
        return f;
    f.task = sp_find_task_by_dialog(dialog.c_str());
    f.ct = f.task ? sp_find_ct_by_dialog(f.task, dialog.c_str()) : nullptr;
    if (!f.task || !f.ct)
        return f;
    f.has = sp_tag_has_record(dialog.c_str(), tag_key(s), element, s->obj) != 0;
    if (!f.has)
        return f;
    f.first = sp_load_tag_records(tag_key(s), element, f.task, s->obj);
    // The main CT's records load with the task; another CT's element loads
    // on its own.
    if ((!f.first || f.first->table != f.ct) && !sp_has_placeholder(tag_key(s)))
        f.first = sp_load_element_records(f.ct, tag_key(s), element);
    if (f.first && f.first->table != f.ct)
        f.first = nullptr;
    return f;
}

int live_count(const SpRecord* r) {
    int n = 0;
    for (; r; r = r->next)
        if (!(r->flags & SP_DELETED))
            ++n;
    return n;
}

// ---- Reading and writing records ------------------------------------------------------

// The texts of a record, values that are no key first, then the key values.
QJsonArray read_record(SpRecord* rec) {
    QJsonArray plain, keys;
    SpValue* cur = nullptr;
    const char* column = nullptr;
    const char* field = nullptr;
    while (sp_next_value(rec, &cur, &column, &field) == 0) {
        if (field) {
            const char* text = sp_get_value(rec, field);
            QJsonValue v = QString::fromLocal8Bit(text ? text : "");
            (sp_is_key_value(rec, field) ? keys : plain).append(v);
        }
        if (!cur) // the walk starts again from a null cursor
            break;
    }
    for (const QJsonValue& k : keys)
        plain.append(k);
    return plain;
}

// Sets the values of rec from the elements the peer sent (column j counts
// the values with a field name; skip_rowid passes over ROWID without
// counting it).  at(j) gives element j or undefined.
template <class At> void set_values(SpRecord* rec, At at, bool skip_rowid) {
    SpValue* cur = nullptr;
    const char* column = nullptr;
    const char* field = nullptr;
    int j = 0;
    while (sp_next_value(rec, &cur, &column, &field) == 0) {
        if (field && !(skip_rowid && column && strcasecmp(column, "ROWID") == 0)) {
            QJsonValue v = at(j++);
            if (v.isString())
                sp_set_value(rec, field, peer_text(v, 255).c_str());
        }
        if (!cur)
            break;
    }
}

// Validates rec; the error text or "".
std::string validate(SpRecord* rec) {
    char msg[TAGDEF_ERROR_MAX + 1] = "";
    if (sp_validate_record(rec, msg, sizeof msg, nullptr, 0, 1) == 0)
        return "";
    return *msg ? msg : "Errors in writing records";
}

// Writing a record: set, validate (its text to the peer), commit.
QJsonValue write_record(TagDefSink* s, SpRecord* rec, const QJsonValue& value) {
    const QJsonArray a = array_of(value);
    set_values(
        rec, [&](int j) { return j < kArrayMax && j < a.size() ? a[j] : QJsonValue(); }, false);
    std::string err = validate(rec);
    if (!err.empty())
        return make_error(err.c_str());
    sp_commit_record(rec, (s->flags & TAGDEF_ADDED) ? SP_APPLY_ALL : 0);
    return value;
}

// The record of a dialog for the element text, a new one in the dialog's
// CT when the element has none loaded; null when the element has no record
// of the dialog.
SpRecord* element_record(TagDefSink* s, const std::string& dialog, bool by_key) {
    Found f = find_records(s, dialog, s->element);
    if (!f.has)
        return nullptr;
    SpRecord* rec = by_key ? sp_find_record_by_value(f.ct, s->record_key) : f.first;
    return rec ? rec : sp_new_record(f.ct, tag_key(s), s->element, SP_NEW);
}

// ---- Requests ------------------------------------------------------------------------------

QJsonValue names_array(const std::vector<std::string>& names) {
    QJsonArray a;
    for (const std::string& n : names)
        a.append(QString::fromLocal8Bit(n.c_str()));
    return make_array(a);
}

// The CTs of the dialogs for which the tag element has records (request 2).
std::vector<std::string> record_cts(TagDefSink* s) {
    std::vector<std::string> out;
    char** names = sp_list_dialog_names();
    for (char** n = names; n && *n; ++n) {
        if (excluded_dialog(*n))
            continue;
        if (!sp_tag_has_record(*n, tag_key(s), tag_dims(s), s->obj))
            continue;
        TaskDesc* task = sp_find_task_by_dialog(*n);
        TableDesc* ct = task ? sp_find_ct_by_dialog(task, *n) : nullptr;
        if (ct && ct->name)
            out.push_back(ct->name);
    }
    sp_free_dialog_names(names);
    return out;
}

// Request 10: column j of record i at v[j][i].
QJsonValue read_all(TagDefSink* s, const std::string& dialog) {
    Found f = find_records(s, dialog, tag_dims(s));
    std::vector<QJsonArray> cols;
    for (SpRecord* r = f.first; r; r = r->next) {
        if (r->flags & SP_DELETED)
            continue;
        SpValue* cur = nullptr;
        const char* column = nullptr;
        const char* field = nullptr;
        size_t j = 0;
        const size_t i = cols.empty() ? 0 : (size_t)cols[0].size();
        while (sp_next_value(r, &cur, &column, &field) == 0) {
            if (field) {
                if (j >= cols.size())
                    cols.resize(j + 1);
                while ((size_t)cols[j].size() < i)
                    cols[j].append(QJsonValue());
                const char* text = sp_get_value(r, field);
                cols[j].append(QString::fromLocal8Bit(text ? text : ""));
                ++j;
            }
            if (!cur)
                break;
        }
    }
    QJsonArray a;
    for (const QJsonArray& c : cols)
        a.append(c);
    return make_array(a);
}

// Request 11: the attributes in the request's order.
const uint32_t kAttrs[9] = {TAG_ATTR_DOMAIN,  TAG_ATTR_TYPE,    TAG_ATTR_DESCR,
                            TAG_ATTR_DEFAULT, TAG_ATTR_DIMEN,   TAG_ATTR_MSGLEN,
                            TAG_ATTR_PERWHEN, TAG_ATTR_CHGBITS, TAG_ATTR_NAME};
const uint32_t kBits[9] = {TAG_CHG_DOMAIN,  TAG_CHG_TYPE,    TAG_CHG_DESCR,
                           TAG_CHG_DEFAULT, TAG_CHG_DIMEN,   TAG_CHG_MSGLEN,
                           TAG_CHG_PERWHEN, TAG_CHG_CHGBITS, TAG_CHG_NAME};

std::string attr_text(const TagRecord* rec, uint32_t selector) {
    char buf[128] = "";
    tagdb_get_record_attr(rec, selector, buf, sizeof buf);
    return buf;
}

QJsonValue read_tag(TagDefSink* s) {
    QJsonArray a;
    for (int k = 0; k < 8; ++k)
        a.append(QString::fromLocal8Bit(attr_text(s->tag, kAttrs[k]).c_str()));
    return make_array(a);
}

std::string formatted(const char* key, const char* a1, const char* a2) {
    char buf[TAGDEF_ERROR_MAX + 1] = "";
    sp_format(buf, sizeof buf, key, a1, a2);
    return buf;
}

// Request 15.
QJsonValue write_tag(TagDefSink* s, const QJsonValue& value) {
    const QJsonArray a = array_of(value);
    TagRecord* nr = tagdb_new_tag_record();
    if (!nr) {
        cdb_error_box(msg_lookup("nomem"));
        return value;
    }
    tagdb_copy_tag_record(nr, s->tag);
    uint32_t mask = 0;
    for (int k = 0; k < 9; ++k) {
        if (!element_present(a, k))
            continue;
        const QString given = a[k].toString();
        const std::string text = peer_text(a[k], 127);
        const std::string now = attr_text(s->tag, kAttrs[k]);
        const bool differs =
            k == 8 ? given.localeAwareCompare(QString::fromLocal8Bit(now.c_str())) != 0
                   : text != now;
        if (differs) {
            tagdb_set_record_attr(nr, kAttrs[k], text.c_str());
            mask |= kBits[k];
        }
    }
    const bool placeholder = sp_has_placeholder(tag_key(s)) != 0;
    std::string err;
    if ((mask & TAG_CHG_DIMEN) && !placeholder && tge_check_dims(s->tag->dimen, nr->dimen) == -1)
        err = formatted("SPE_INVTAG", nr->dimen, s->name);
    else if ((mask & TAG_CHG_MSGLEN) && tge_check_msglen(nr->msglen) == -1)
        err = formatted("TLENINV", nullptr, nullptr);
    if (!err.empty()) {
        tagdb_free_record(nr);
        return make_error(err.c_str());
    }
    if (!placeholder) {
        const uint32_t old_flags = s->flags;
        bool added = false;
        if ((s->flags & TAGDEF_NEW) && tagdb_find_tag(nullptr, nr->name) != 1) {
            if (tagdb_add_tag(nullptr, nr->name, nr->type, nr->descr, nr->def, nr->domain,
                              nr->dimen, nr->msglen, nr->chgbits, nr->perwhen, nr->flags,
                              nr->task) == 0) {
                s->flags = (s->flags & ~TAGDEF_NEW) | TAGDEF_ADDED;
                added = true;
            }
        }
        // A tag just added holds every attribute already: its change
        // carries no bits.  When the change fails, a tag added here goes
        // again and the flags are as they were.
        if (ed_tag_change(s->request, nr, added ? 0 : mask) != 0) {
            if (added)
                tagdb_delete_tag(nullptr, nr->name);
            tagdb_free_record(nr);
            s->flags = old_flags;
            return make_error(formatted("TAGCHGFAIL", s->name, nullptr).c_str());
        }
    }
    tagdb_copy_tag_record(s->tag, nr);
    tagdb_free_record(nr);
    return value;
}

// Request 17: every row is set and validated in a detached element first;
// the old records are replaced only when all pass.
QJsonValue write_all(TagDefSink* s, const QJsonValue& value, const std::string& dialog) {
    Found f = find_records(s, dialog, tag_dims(s));
    if (!f.task || !f.ct)
        return value;
    const QJsonArray cols = array_of(value);
    int rows = 0;
    for (int j = 0; j < cols.size() && j < kArrayMax; ++j)
        rows = std::max(rows, (int)std::min<qsizetype>(cols[j].toArray().size(), TAGDEF_ROWS_MAX));
    auto at = [&](int i) {
        return [&cols, i](int j) {
            return j < cols.size() && j < kArrayMax ? cols[j].toArray().at(i) : QJsonValue();
        };
    };
    // Dry run in the element emptied for the time being.
    if (!sp_new_record_array(f.ct, tag_key(s)))
        return value;
    SpRecord** heads = static_cast<SpRecord**>(f.ct->elem_records);
    int e = f.first ? f.first->element : std::max(0, sp_element_index(f.ct, tag_dims(s)));
    if (e >= sp_element_count(f.ct))
        return value;
    SpRecord* saved = heads[e];
    heads[e] = nullptr;
    std::string err;
    for (int i = 0; i < rows && err.empty(); ++i) {
        SpRecord* r = sp_new_record(f.ct, tag_key(s), tag_dims(s), SP_NEW);
        if (!r) {
            err = "Errors in writing records";
            break;
        }
        set_values(r, at(i), true);
        err = validate(r);
    }
    for (SpRecord* r = heads[e]; r;) {
        SpRecord* next = r->next;
        sp_free_record(r);
        r = next;
    }
    heads[e] = saved;
    if (!err.empty())
        return make_error(err.c_str());
    // All rows pass: the old records go, the new ones take their place.
    for (SpRecord* r = heads[e]; r;) {
        SpRecord* next = r->next;
        sp_delete_record(r);
        r = next;
    }
    for (int i = 0; i < rows; ++i) {
        SpRecord* r = sp_new_record(f.ct, tag_key(s), tag_dims(s), SP_NEW);
        if (!r)
            return make_error("Errors in writing records");
        set_values(r, at(i), true);
        err = validate(r);
        if (!err.empty())
            return make_error(err.c_str());
    }
    return value;
}

// Request 18: the alarm-group record named by the name text.
QJsonValue write_group(TagDefSink* s, const QJsonValue& value, const std::string& name) {
    Found f = find_records(s, "ID_ALGROUP", tag_dims(s));
    if (!f.task || !f.ct)
        return value;
    SpRecord* rec = f.has ? sp_find_record_by_value(f.ct, name.c_str())
                          : sp_new_record(f.ct, tag_key(s), tag_dims(s), SP_NEW);
    if (!rec)
        return make_error("Errors in writing records");
    return write_record(s, rec, value);
}

} // namespace

QJsonValue tagdef_request(TagDefSink* s, int code, const QJsonValue& value, const QString& name) {
    if (!s || !s->tag || code < 0 || code >= TAGDEF_CODE_COUNT)
        return value;
    const int vt = kind_of(value);
    const bool is_i2 = vt == TAGDEF_VT_I2, is_text = vt == TAGDEF_VT_BSTR,
               is_array = vt == TAGDEF_VT_ARRAY && value.toObject().value("v").isArray();
    // Dialog names are looked up among the loaded descriptions only.
    const std::string dialog = name.toLocal8Bit().left(255).toStdString();
    switch (code) {
    case 0: {
        Found f = find_records(s, dialog, tag_dims(s));
        if (f.first)
            f.first->flags |= SP_DELETED;
        return value;
    }
    case 1:
        return names_array(s->domains);
    case 2:
        return names_array(record_cts(s));
    case 3:
        return names_array(s->types);
    case 4:
        return is_i2 ? make_i2((int)s->types.size()) : value;
    case 5:
        return is_i2 ? make_i2((int)s->domains.size()) : value;
    case 6:
        return is_i2 ? make_i2((int)record_cts(s).size()) : value;
    case 7:
        return is_i2 ? make_i2(live_count(find_records(s, dialog, tag_dims(s)).first)) : value;
    case 8: {
        Found f = find_records(s, dialog, tag_dims(s));
        QJsonObject o = value.isObject() ? value.toObject() : QJsonObject{{"vt", TAGDEF_VT_I2}};
        o["v"] = f.first && !(f.first->flags & SP_DELETED) ? -1 : 0;
        return o;
    }
    case 9:
    case 12: {
        if (!is_array)
            return value;
        SpRecord* rec = element_record(s, dialog, code == 12);
        return rec ? make_array(read_record(rec)) : value;
    }
    case 10:
        return is_array ? read_all(s, dialog) : value;
    case 11:
        return is_array ? read_tag(s) : value;
    case 13:
    case 14: {
        if (!is_text)
            return value;
        char* dest = code == 13 ? s->element : s->record_key;
        std::string t = peer_text(value.toObject().value("v"), TAGDEF_TEXT_MAX);
        std::snprintf(dest, TAGDEF_TEXT_MAX + 1, "%s", t.c_str());
        return value;
    }
    case 15:
        return is_array ? write_tag(s, value) : value;
    case 16: {
        if (!is_array)
            return value;
        Found f = find_records(s, dialog, s->element);
        if (!f.ct)
            return value;
        SpRecord* rec = f.first ? f.first : sp_new_record(f.ct, tag_key(s), s->element, SP_NEW);
        return rec ? write_record(s, rec, value) : make_error("Errors in writing records");
    }
    case 17:
        return is_array ? write_all(s, value, dialog) : value;
    case 18:
        return is_array ? write_group(s, value, dialog) : value;
    }
    return value;
}
