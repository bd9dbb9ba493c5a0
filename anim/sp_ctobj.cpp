// sp_ctobj: SP records of template placeholders, kept in CTOBJ objects
// attached to the TVR that carries the placeholder.
#include "anim/sp.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "anim/sp_int.h"
#include "base/fmt.h"
#include "base/host.h"
#include "base/mem.h"
#include "cfgdb/ac_desc.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"

namespace {

// Reads CTOBJ objects attached to a drawing container into SP records and writes edited records
// back as objects. The loading half collects the object tree, picks the objects whose CT name
// matches the table and fills one record from each. A record's owner text holds the id of its
// object and is the only link between the two, so saving uses it to choose between creating,
// updating and removing. All records handled here sit in element 0 of their table. Two further
// passes work on the objects alone: one drops objects whose relation finds no partner, the other
// renames a braced name inside item values.
constexpr uint32_t kAttachedStored = 0x10000; // the container's attached objects are stored

// Every object under obj (obj first; attached objects and COMPOSITE
// members, depth first).
void collect(ObjRecord* obj, std::vector<ObjRecord*>& out) {
    if (!obj)
        return;
    out.push_back(obj);
    for (ObjRecord* a = obj->first_attached; a; a = a->next)
        collect(a, out);
    if (gobj_type(obj) == GT_COMPOSITE)
        for (ObjRecord* m = gobj_group_first(obj, nullptr); m; m = m->next)
            collect(m, out);
}

// Gives null for a null object and for another object type, so callers can pass what they have and
// test only the result.
CtObjData* ctobj_data(ObjRecord* o) {
    return o && gobj_type(o) == GT_CTOBJ ? static_cast<CtObjData*>(gobj_data(o)) : nullptr;
}

// The CT name a CTOBJ object holds ("" without one).
std::string ctobj_ct_name(ObjRecord* o) {
    CtObjData* d = ctobj_data(o);
    if (!d || !d->value || d->value_length <= 0)
        return "";
    // The length bounds the scan because the stored value need not end in a zero byte. A
    // value_length of 6 over "AB" and zeros gives "AB".
    return std::string(reinterpret_cast<const char*>(d->value),
                       strnlen(reinterpret_cast<const char*>(d->value), (size_t)d->value_length));
}

// The CTOBJ objects of a CT under root.
std::vector<ObjRecord*> ctobjs_of(ObjRecord* root, const char* ct_name) {
    std::vector<ObjRecord*> all, out;
    collect(root, all);
    // The type test is needed besides the name: ctobj_ct_name gives "" for other object types too,
    // so an empty ct_name would otherwise match them.
    for (ObjRecord* o : all)
        if (gobj_type(o) == GT_CTOBJ && strcasecmp(ctobj_ct_name(o).c_str(), ct_name) == 0)
            out.push_back(o);
    return out;
}

std::string attr_text(ObjRecord* o, int id) {
    // The result of the send is not looked at. The zeroed buffer makes an attribute that writes
    // nothing read as "".
    char buf[512] = {};
    GobjAttrReq req = {(int16_t)id, 0, buf};
    gobj_send(nullptr, o, GOM_GET_ATTR, &req);
    buf[sizeof buf - 1] = 0;
    return buf;
}

int set_attr(ObjRecord* o, int id, const char* text) {
    char buf[512] = {};
    fmt_snprintf(buf, sizeof buf, "%s", text);
    GobjAttrReq req = {(int16_t)id, 0, buf};
    return gobj_send(nullptr, o, GOM_SET_ATTR, &req);
}

void box(const char* caption, const char* key) {
    char text[512];
    sp_format(text, sizeof text, key, nullptr, nullptr);
    sp_error_box(caption, text);
}

// The letter is stored in the item beside the column name. A field wins over a key and a key over
// a domain; 0 marks a value with none of them, which is not stored.
char kind_of(const SpValue* v) {
    return v->field ? 'F' : v->key ? 'S' : v->domain ? 'D' : 0;
}

// Unlinks obj from its parent's attached list, destroys it with what is
// attached to it and lowers the parent's count.
void drop_object(DrawingRecord* drawing, ObjRecord* obj) {
    // The parent is read and the object unlinked before the destroy, since obj cannot be read
    // afterwards. The list head goes in by address because obj may be the first in the list.
    ObjRecord* parent = obj->parent;
    if (parent) {
        gobj_unlink(&parent->first_attached, obj);
        if (parent->attached_count > 0)
            parent->attached_count--;
    }
    gobj_destroy(drawing, obj);
}

} // namespace

// ---------------------------------------------------------------------------
// Objects and items

CtObjItem* ctobj_find_item(CtObjData* data, const char* column) {
    if (!data || !column)
        return nullptr;
    for (CtObjItem* it = data->items; it; it = it->next)
        if (strcasecmp(it->column, column) == 0)
            return it;
    return nullptr;
}

// Searches the attached lists depth first and compares ids with case. The container itself is not
// a candidate, and COMPOSITE members are not entered.
ObjRecord* sp_find_object_by_id(ObjRecord* container, const char* id) {
    if (!container || !id)
        return nullptr;
    for (ObjRecord* o = container->first_attached; o; o = o->next) {
        if (std::strcmp(o->id, id) == 0)
            return o;
        if (o->first_attached)
            if (ObjRecord* found = sp_find_object_by_id(o, id))
                return found;
    }
    return nullptr;
}

int sp_remove_ctobj(DrawingRecord* drawing, ObjRecord* obj, const char* id, ObjRecord* container) {
    // A given object wins; id and container matter only when obj is null.
    if (!obj)
        obj = sp_find_object_by_id(container, id);
    if (!obj)
        return -1;
    drop_object(drawing, obj);
    return 0;
}

// ---------------------------------------------------------------------------
// Records from objects

int sp_fill_from_ctobj(SpRecord* rec, ObjRecord* obj) {
    CtObjData* d = ctobj_data(obj);
    if (!rec || !d)
        return -1;
    for (CtObjItem* it = d->items; it; it = it->next) {
        SpValue* v = sp_find_value(rec, nullptr, it->column);
        // Items whose column the record lacks are passed over, and so are control values. A value
        // without an item keeps what it had.
        if (!v || (!v->field && !v->key && !v->domain))
            continue;
        int w = sp_value_width(v);
        sp_copy_cut(v->edit, it->value, w);
        // Both texts get the same content, so a freshly filled record shows no difference when
        // sp_commit_record compares them to set the dirty mark.
        sp_copy_cut(v->committed, it->value, w);
    }
    // sp_mark_records_deleted tests this flag: such a record is marked rather than freed, so that
    // saving can still remove its object.
    rec->flags |= SP_FROM_OBJ;
    return 0;
}

int sp_add_ctobj_record(TableDesc* table, ObjRecord* obj, const char* column) {
    CtObjData* d = ctobj_data(obj);
    if (!table || !d)
        return -1;
    // With a column, an object whose value is already shown by a record is not added twice. With
    // null there is no such check and each call adds a record.
    if (column) {
        CtObjItem* item = ctobj_find_item(d, column);
        if (!item)
            return -1;
        for (SpRecord* r = sp_element_first(table, 0); r; r = r->next) {
            SpValue* v = sp_find_value(r, nullptr, column);
            if (!v)
                return -1;
            if (std::strcmp(v->edit, item->value) == 0)
                return 0; // the object is represented already
        }
    }
    std::string tag = obj->parent ? attr_text(obj->parent, 1993) : "";
    SpRecord* rec = sp_new_record(table, tag.empty() ? nullptr : tag.c_str(), "", 0);
    if (!rec)
        return -1;
    sp_fill_from_ctobj(rec, obj);
    rec->owner = static_cast<char*>(gobj_mem_alloc(SP_OWNER_SIZE));
    // Without an owner the record would look new, and saving it would create a second object. It
    // is therefore deleted again.
    if (!rec->owner) {
        sp_delete_record(rec);
        return -1;
    }
    fmt_snprintf(rec->owner, SP_OWNER_SIZE, "%s", obj->id);
    return 0;
}

int sp_load_ctobj_records(TableDesc* table, ObjRecord* root, const char* column) {
    if (!table)
        return -1;
    // The flag is set only after each object went in, so a repeated call adds nothing and a failed
    // load does not count as done.
    if (table->elem_flags & SP_LOAD_CTOBJ)
        return 0;
    if (!sp_new_record_array(table, nullptr))
        return -1;
    for (ObjRecord* o : ctobjs_of(root, table->name))
        if (sp_add_ctobj_record(table, o, column) != 0)
            return -1;
    table->elem_flags |= SP_LOAD_CTOBJ;
    return 0;
}

SpRecord* sp_ctobj_records(TaskDesc* task, ObjRecord* root) {
    TableDesc* main = task && task->gtitle ? sp_find_ct(task, task->gtitle->first) : nullptr;
    if (!main) {
        box("", "SPE_INVCT");
        return nullptr;
    }
    // Loading happens only while element 0 is empty, so records already being edited are not
    // joined by a second set.
    if (!sp_element_first(main, 0) && sp_load_ctobj_records(main, root, nullptr) != 0) {
        box(main->title ? main->title : "", "SPE_LOADCTOBJ");
        return nullptr;
    }
    SpRecord* first = sp_element_first(main, 0);
    return first && !(first->flags & SP_DELETED) ? first : nullptr;
}

int sp_ctobj_has_record(TableDesc* table, ObjRecord* root) {
    if (!table)
        return 0;
    // Once loaded, the records decide, because a deletion may be marked there while the object
    // still exists. Before that the object tree is searched without loading anything.
    if (table->elem_flags & SP_LOAD_CTOBJ) {
        SpRecord* r = sp_element_first(table, 0);
        return r && !(r->flags & SP_DELETED) ? 1 : 0;
    }
    return sp_tree_has_ctobj(root, table->name);
}

// ---------------------------------------------------------------------------
// Objects from records

int sp_fill_ctobj_items(DrawingRecord* drawing, ObjRecord* obj, SpRecord* rec) {
    CtObjData* d = ctobj_data(obj);
    if (!d || !rec)
        return -1;
    for (SpValue* v = rec->values; v; v = v->next) {
        char kind = kind_of(v);
        const char* column = sp_value_column(v);
        if (!kind || !column)
            continue; // control values are not stored
        CtObjItem* item = nullptr;
        // Kind and column must both match, so a field and a key with the same column name keep
        // separate items.
        for (CtObjItem* it = d->items; it && !item; it = it->next)
            if (it->kind == kind && strcasecmp(it->column, column) == 0)
                item = it;
        if (!item) {
            item = ctobj_item_new(d, sp_value_width(v));
            if (!item) {
                // The partly filled object is destroyed here, not by the caller. After this
                // failure obj must not be used again.
                drop_object(drawing, obj);
                return -1;
            }
            item->kind = kind;
            fmt_snprintf(item->column, sizeof item->column, "%s", column);
        }
        // The item's own width limits the copy. An item made with width 8 takes 8 characters even
        // if the value is now 12 wide.
        sp_copy_cut(item->value, v->edit, item->width);
    }
    return 0;
}

ObjRecord* sp_create_ctobj(DrawingRecord* drawing, ObjRecord* container, SpRecord* rec) {
    TableDesc* t = rec ? rec->table : nullptr;
    const ClassEntry* cls = gobj_class_by_type(GT_CTOBJ);
    const char* ct = t && t->name ? t->name : "";
    if (!t || !container || !cls)
        return nullptr;
    ObjRecord* obj = gobj_create(drawing, cls->name);
    if (!obj) {
        box(ct, "NEWCTOBJERR");
        return nullptr;
    }
    // The id must exist before it is copied into rec->owner below.
    host_assign_object_ids(drawing, obj);
    obj->parent = container;
    obj->prev = nullptr;
    // The object is linked at the front before it is filled, because a failing fill calls
    // drop_object, which unlinks it through its parent and lowers the count.
    obj->next = container->first_attached;
    if (obj->next)
        obj->next->prev = obj;
    container->first_attached = obj;
    container->attached_count++;
    if (sp_fill_ctobj_items(drawing, obj, rec) != 0) {
        box(ct, "NEWCTOBJERR"); // the object is gone again
        return nullptr;
    }
    CtObjData* d = ctobj_data(obj);
    if (!d->value) {
        char length[16];
        // The length counts the closing zero: a CT name "VALVE" sends "6". The value is tested
        // again afterwards, since the name has nowhere to go without it.
        fmt_snprintf(length, sizeof length, "%d", (int)std::strlen(ct) + 1);
        set_attr(obj, 2200, length);
        if (!d->value) {
            drop_object(drawing, obj);
            box(ct, "NEWCTOBJERR");
            return nullptr;
        }
    }
    set_attr(obj, 2201, ct);
    if (!rec->owner) {
        rec->owner = static_cast<char*>(gobj_mem_alloc(SP_OWNER_SIZE));
        if (!rec->owner) {
            drop_object(drawing, obj);
            box(ct, "SPRECOBJNAM");
            return nullptr;
        }
        fmt_snprintf(rec->owner, SP_OWNER_SIZE, "%s", obj->id);
    }
    if (t->keys) {
        // The owner of rec is already set at this point, so two records related to each other do
        // not create objects in an endless recursion.
        SpRecord* related = sp_related_table_record(rec);
        if (related && !related->owner)
            sp_create_ctobj(drawing, container, related);
    }
    container->flags |= kAttachedStored;
    return obj;
}

int sp_update_ctobj(DrawingRecord* drawing, ObjRecord* container, SpRecord* rec) {
    TableDesc* t = rec ? rec->table : nullptr;
    const char* ct = t && t->name ? t->name : "";
    ObjRecord* obj = rec && rec->owner ? sp_find_object_by_id(container, rec->owner) : nullptr;
    // A record without an owner, an owner id not found under the container and a failing fill all
    // end in the same message and -1.
    if (!obj || sp_fill_ctobj_items(drawing, obj, rec) != 0) {
        box(ct, "UPDCTOBJERR");
        return -1;
    }
    set_attr(obj, 2201, ct);
    if (t->keys) {
        SpRecord* related = sp_related_table_record(rec);
        if (related && !related->owner)
            sp_create_ctobj(drawing, container, related);
    }
    return 0;
}

int sp_save_ctobj_records(TaskDesc* task, TableDesc* table, DrawingRecord* drawing,
                          ObjRecord* container) {
    (void)task;
    if (!table)
        return -1;
    int rc = 0;
    for (SpRecord* r = sp_element_first(table, 0); r; r = r->next) {
        // The owner is freed and cleared once the object is removed, so a second save does not
        // look for it again. The record itself stays in the list, still marked.
        if (r->flags & SP_DELETED) {
            if (r->owner) {
                sp_remove_ctobj(drawing, nullptr, r->owner, container);
                gobj_mem_free(r->owner);
                r->owner = nullptr;
            }
        } else if ((r->flags & SP_CHANGED) && (r->flags & SP_VALIDATED)) {
            // The owner decides: with one, its object is updated; without one, a new object is
            // made. A failure sets rc, but the remaining records are still saved.
            if (r->owner ? sp_update_ctobj(drawing, container, r) != 0
                         : !sp_create_ctobj(drawing, container, r))
                rc = -1;
        }
    }
    return rc;
}

int sp_purge_orphan_ctobjs(DrawingRecord* drawing, ObjRecord* container) {
    for (int i = 0; i < sp_task_count(); ++i)
        for (TableDesc* p = sp_task_at(i)->tables; p; p = p->next) {
            if (!(p->flags & TD_ID_20))
                continue;
            for (FieldDesc* f = p->fields; f; f = f->next) {
                if (!f->relations || !f->relations->ct_name || !f->relations->column)
                    continue;
                // Both lists are collected anew for each relation field, so objects dropped for an
                // earlier field are not visited again.
                std::vector<ObjRecord*> related = ctobjs_of(container, f->relations->ct_name);
                for (ObjRecord* o : ctobjs_of(container, p->name)) {
                    CtObjItem* item = ctobj_find_item(ctobj_data(o), f->name);
                    // An object without an item for the field has nothing to compare and stays.
                    if (!item)
                        continue;
                    bool named = false;
                    for (ObjRecord* q : related) {
                        CtObjItem* k = ctobj_find_item(ctobj_data(q), f->relations->column);
                        // Values are compared with case. An object holding "P1" stays if one
                        // related object holds "P1" and goes if they hold only "P2" and "P3"; with
                        // no related objects it goes as well.
                        named = named || (k && std::strcmp(k->value, item->value) == 0);
                    }
                    if (!named)
                        drop_object(drawing, o);
                }
            }
        }
    return 0;
}

int sp_rename_in_ctobjs(ObjRecord* root, const char* old_name, const char* new_name) {
    if (!root || !old_name || !new_name)
        return -1;
    // The braces belong to the search text, so renaming A changes "{A}" but leaves "{AB}" alone.
    const std::string from = std::string("{") + old_name + "}";
    const std::string to = std::string("{") + new_name + "}";
    int rc = 0;
    std::vector<ObjRecord*> all;
    collect(root, all);
    for (ObjRecord* o : all) {
        CtObjData* d = ctobj_data(o);
        for (CtObjItem* it = d ? d->items : nullptr; it; it = it->next) {
            std::string text = it->value;
            size_t at = text.find(from);
            if (at == std::string::npos)
                continue;
            text.replace(at, from.size(), to);
            // A cut result would name another text: the item stays.
            if ((int)text.size() > it->width) {
                // The work is done on a copy, so the item is untouched here. With width 8,
                // renaming A to PUMP turns "{A}.PV" into the 9 characters of "{PUMP}.PV", which is
                // refused; other items are still renamed.
                rc = -1;
                continue;
            }
            std::memcpy(it->value, text.c_str(), text.size() + 1);
        }
    }
    return rc;
}
