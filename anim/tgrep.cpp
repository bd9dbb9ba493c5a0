// tgrep: tag replacement inside drawings (see tgrep.h).
#include "anim/tgrep.h"

#include "anim/sp.h"

#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "anim/anim.h"
#include "anim/spctr.h"
#include "base/host.h"
#include "base/msg.h"
#include "cfgdb/tagdb.h"
#include "cfgdb/tge.h"
#include "cfgdb/tgefile.h"
#include "graphics/attr.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/drwname.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gupcall.h"
#include "graphics/tvo.h"

namespace {

enum {
    TGREP_PATH_MAX = 511, // longest drawing path
    TGREP_TEXT_MAX = 48,  // longest field text
    F_SCRIPT = 2298,      // the script source field of a scripted object
    F_SCRIPT_ALT = 2299,  // its second id
};

// Set before the catalogue is loaded, so the load is tried once per process whatever its outcome.
bool g_catalogue_loaded = false;
// Shared by every message here. A prepared text stays until the next prepare call, so a caller
// that suppressed the log can still fetch it with tgrep_last_message.
char g_message[1024] = "";

// Formats the catalogue text of key into the message buffer: each "%s"
// takes the next argument ("" past the last), "%%" is a percent sign, any
// other conversion is copied as written.
const char* prepare(const char* key, std::initializer_list<const char*> args) {
    const char* format = tgrep_msg(key);
    auto arg = args.begin();
    size_t n = 0;
    // The bound keeps one byte for the terminator, so a long text is cut at 1023 characters. A
    // lone "%" at the end is harmless: p[1] is then the terminator and the sign is copied as it
    // stands.
    for (const char* p = format; *p && n + 1 < sizeof g_message; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            // A format with more "%s" than arguments gets empty text for the rest: "No %s in %s"
            // with the single argument "A" gives "No A in ". A null argument also counts as empty.
            const char* a = arg != args.end() ? *arg++ : "";
            for (a = a ? a : ""; *a && n + 1 < sizeof g_message; ++a)
                g_message[n++] = *a;
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            g_message[n++] = '%';
            ++p;
        } else {
            g_message[n++] = *p;
        }
    }
    g_message[n] = 0;
    return g_message;
}

// Logs whatever prepare formatted last, so it has to follow its prepare call with no other prepare
// in between.
void log_prepared(void) {
    host_tagedit_log(g_message);
}

// Copies text lower-cased.
std::string lower(const char* text) {
    std::string s = text ? text : "";
    for (char& c : s)
        c = (char)std::tolower((unsigned char)c);
    return s;
}

// Field text of an animation (row: the tag index of a scripted object).
std::string get_text(ObjRecord* anim, int field_id, int row) {
    // The zeroed buffer makes a field the object does not answer read as empty text.
    char buf[512] = {};
    GobjAttrReq req = {(int16_t)field_id, (int16_t)row, buf};
    // A limit row's field lies in its slot of the row list.
    gobj_get_indexed_attr(anim, &req);
    buf[sizeof buf - 1] = 0;
    return buf;
}

// Stores a field text; false when the object refuses it.
bool set_text(ObjRecord* anim, int field_id, int row, const char* text) {
    char buf[512] = {};
    // The request carries a writable buffer, so the text is copied first and cut at 511
    // characters.
    std::snprintf(buf, sizeof buf, "%s", text);
    GobjAttrReq req = {(int16_t)field_id, (int16_t)row, buf};
    return gobj_set_indexed_attr(anim, &req) != 0;
}

// 1 when the field's name part still names the record's tag (equal, or
// followed by "." for a member reference) and the subscripts are equal.
bool still_holds(const std::string& text, const TgeRecord* r) {
    // The text is split at the first "[": "TANK.CV[2]" gives the name "TANK.CV" and the subscript
    // "[2]". Without a bracket the whole text is the name and the subscript is empty, which
    // matches only a record with an empty dimen.
    size_t bracket = text.find('[');
    std::string name = text.substr(0, bracket);
    std::string dims = bracket == std::string::npos ? "" : text.substr(bracket);
    size_t len = std::strlen(r->xref.name);
    if (name.size() < len || strncasecmp(name.c_str(), r->xref.name, len) != 0)
        return false;
    // Keeps a longer tag from passing as this one: for the tag "TANK", "TANK" and "TANK.CV" hold,
    // but "TANK2" does not.
    if (name.size() > len && name[len] != '.')
        return false;
    return strcasecmp(dims.c_str(), r->xref.dimen) == 0;
}

// Whether the field already refers to the new name of a rename (an earlier
// run of the same rename was cut off after it saved this drawing): then
// there is nothing left to do, and a retry goes through.
bool already_renamed(const std::string& text, const TgeRecord* r, const TgeHeader* change) {
    if (!(change->mask & TAG_CHG_NAME))
        return false;
    // Works on a copy of the record with only the tag name exchanged, so the same comparison,
    // subscripts included, serves the old and the new name.
    TgeRecord renamed = *r;
    std::snprintf(renamed.xref.name, sizeof renamed.xref.name, "%s", change->new_tag.name);
    return still_holds(text, &renamed);
}

// The first object of the list (members searched) with the identifier.
ObjRecord* find_object(ObjRecord* list, const char* id) {
    return id && id[0] ? gobj_find_by_id(list, id, 1) : nullptr;
}

// The entry number of a variable of the TVO (2006), -1 when absent.
int tvo_index_of(ObjRecord* tvo, const char* name) {
    char buf[64] = {};
    std::snprintf(buf, sizeof buf, "%s", name);
    // The row goes in as -1 and is read back after the message, so a request that leaves it
    // untouched reads as absent.
    GobjAttrReq q = {2006, -1, buf};
    gobj_send(nullptr, tvo, GOM_GET_ATTR, &q);
    return q.row;
}

// Puts the value of the TVR's variable in place of its template text in
// the script source of its owner.
void script_value_in_place(ObjRecord* tvr) {
    if (!tvr->parent)
        return;
    char templ[64] = {};
    GobjAttrReq t = {1993, 0, templ};
    gobj_send(nullptr, tvr, GOM_GET_ATTR, &t);
    const char* open = std::strchr(templ, '{');
    // The closing brace is searched from the opening one on, so a "}" earlier in the text is
    // ignored. Text without a complete pair names no variable and the script stays as it is.
    const char* close = open ? std::strchr(open, '}') : nullptr;
    if (!close)
        return;
    std::string name(open + 1, (size_t)(close - open - 1));
    // The variable values are held by the TVO of the outermost object, which is reached through
    // the parent links. The owner must therefore have its parent set, also when it is a clone made
    // for a check.
    ObjRecord* tvo = tvo_of_outermost(tvr->parent);
    if (!tvo)
        return;
    int index = tvo_index_of(tvo, name.c_str());
    if (index < 0)
        return;
    char value[128] = {};
    GobjAttrReq v = {2005, (int16_t)index, value};
    gobj_send(nullptr, tvo, GOM_GET_ATTR, &v);
    gup_script().replace_in_source(tvr->parent, templ, value);
}

// Unlinks an attached object from its owner and destroys it.
void remove_attached(ObjRecord* owner, ObjRecord* obj) {
    gobj_unlink(&owner->first_attached, obj);
    // The count is kept by hand beside the list, so each unlink in this code lowers it too, and
    // never below zero.
    if (owner->attached_count > 0)
        owner->attached_count--;
    // The object is detached completely before it is destroyed, so it no longer refers to an owner
    // that has already let it go.
    obj->parent = nullptr;
    gobj_destroy(nullptr, obj);
}

// Removes the TVRs that stand for the field.  The number removed.
int remove_field_tvrs(ObjRecord* anim, int field_id) {
    // Both ids stand for the same script source, and its TVRs are looked up under the first.
    if (field_id == F_SCRIPT_ALT)
        field_id = F_SCRIPT;
    int removed = 0;
    // The search starts again after each removal because the TVR just found no longer exists. The
    // loop ends only because every pass takes one away.
    while (ObjRecord* tvr = tgrep_find_tvr(anim, field_id)) {
        // Must come before the removal, since the template text is read from the TVR itself.
        // Otherwise the source would keep a placeholder that nothing resolves.
        if (field_id == F_SCRIPT)
            script_value_in_place(tvr);
        remove_attached(anim, tvr);
        ++removed;
    }
    return removed;
}

// The subtree test of tgrep_has_tvr.
bool holds_tvr(ObjRecord* obj) {
    // Looks below obj only: obj being a TVR itself does not count. Attached objects are searched
    // to any depth, and members only where the object is a COMPOSITE.
    for (ObjRecord* a = obj->first_attached; a; a = a->next)
        if (gobj_type(a) == GT_TVR || holds_tvr(a))
            return true;
    if (gobj_type(obj) == GT_COMPOSITE)
        for (ObjRecord* m = gobj_group_first(obj, nullptr); m; m = m->next)
            if (gobj_type(m) == GT_TVR || holds_tvr(m))
                return true;
    return false;
}

} // namespace

const char* tgrep_msg(const char* key) {
    if (!g_catalogue_loaded) {
        g_catalogue_loaded = true;
        msg_load_catalog("pictotags");
    }
    return msg_lookup(key);
}

const char* tgrep_last_message(void) {
    return g_message;
}

// Maps the table id of a cross-reference record to the graphic type that carries the field. Two
// ids share GT_SINPUT, and -1 marks a table that has no animation here.
int tgrep_anim_type(int ct_id) {
    switch (ct_id) {
    case 1113: return GT_PAINT;
    case 1114: return GT_BAR;
    case 1115: return GT_SYMBOL;
    case 1116:
    case 1121: return GT_SINPUT;
    case 1117: return GT_TINPUT;
    case 1118: return GT_MESSAGE;
    case 1120: return GT_PEN;
    case 1124: return GT_ANTLEG;
    case 1126: return GT_CHART;
    case 1147: return GT_TSO;
    case 1305: return GT_RTGBEEP;
    case 1306: return GT_RTGPRINT;
    default: return -1;
    }
}

// Returns the first attached object of the type, narrowed by id when one is given; a null or empty
// id accepts any. Members of a COMPOSITE are not searched, only the object's own attachments.
ObjRecord* tgrep_find_anim(ObjRecord* obj, int type, const char* id) {
    if (!obj)
        return nullptr;
    // PENs hang under the CHART, not under the object, so the first CHART is found and then
    // searched. The negated type makes that second call skip this branch and look at the CHART's
    // own list; without it the call would look for a CHART inside the CHART.
    if (type == GT_PEN) {
        ObjRecord* chart = tgrep_find_anim(obj, GT_CHART, nullptr);
        return chart ? tgrep_find_anim(chart, -GT_PEN, id) : nullptr;
    }
    const int want = type < 0 ? -type : type;
    for (ObjRecord* a = obj->first_attached; a; a = a->next)
        if (gobj_type(a) == want && (!id || !id[0] || std::strncmp(a->id, id, sizeof a->id) == 0))
            return a;
    return nullptr;
}

int tgrep_load_drawing(DrawingRecord* drawing, const char* domain, const char* path) {
    drawing->page_count = 1;
    drawing->version = 0x308;
    // A script library's load gives the drawing copies of its names: the
    // caller's own (freed with the drawing by its caller) are kept.
    char* name = drawing->name;
    char* dom = drawing->domain;
    int rc = drw_load(drawing, domain, path, -1);
    // The loader has replaced the names, so its copies are freed and the caller's pointers put
    // back. The domain is compared on its own because it may still be the caller's pointer, which
    // must not be freed here.
    if (name != nullptr && drawing->name != name) {
        std::free(drawing->name);
        if (drawing->domain != dom)
            std::free(drawing->domain);
        drawing->name = name;
        drawing->domain = dom;
    }
    return rc;
}

DrawingRecord* tgrep_open_drawing(const char* app, const char* domain, const char* name) {
    // Both names become parts of the path, so they are checked before it is built.
    if (!app || !domain || !name || !drw_plain_name(domain) || !drw_plain_name(name)) {
        prepare("e_nogfile", {domain ? domain : "", name ? name : ""});
        log_prepared();
        return nullptr;
    }
    // Directory and file names are lower-case while the record keeps the spelling given: app
    // "/app", domain "AREA1" and name "Tank.g" give "/app/area1/drw/tank.g".
    const std::string path = std::string(app) + "/" + lower(domain) + "/drw/" + lower(name);
    const size_t nl = std::strlen(name) + 1, dl = std::strlen(domain) + 1;
    DrawingRecord* d = path.size() <= TGREP_PATH_MAX ? drw_new(nullptr) : nullptr;
    // One allocation holds name, domain and path, each with its terminator. For "Tank.g" and
    // "AREA1" the domain starts at offset 7 and the path at 13. tgrep_close_drawing finds the path
    // by stepping over the first two strings, so this layout must not change alone.
    char* block = d ? static_cast<char*>(std::malloc(nl + dl + path.size() + 1)) : nullptr;
    if (!block) {
        drw_free(d);
        prepare("e_nogfile", {domain, name});
        log_prepared();
        return nullptr;
    }
    std::memcpy(block, name, nl);
    std::memcpy(block + nl, domain, dl);
    std::memcpy(block + nl + dl, path.c_str(), path.size() + 1);
    d->name = block;
    d->domain = block + nl;
    if (tgrep_load_drawing(d, d->domain, block + nl + dl) != 0) {
        tgrep_free_drawing(d);
        prepare("e_nogfile", {domain, name});
        log_prepared();
        return nullptr;
    }
    return d;
}

// Takes only drawings laid out by tgrep_open_drawing. The name is the start of the shared block
// and the domain points inside it, so both are cleared before drw_free and the block is freed
// once, afterwards.
void tgrep_free_drawing(DrawingRecord* drawing) {
    if (!drawing)
        return;
    char* block = drawing->name;
    drawing->name = nullptr;
    drawing->domain = nullptr;
    drw_free(drawing);
    std::free(block);
}

// Frees the drawing and clears the caller's pointer whether or not the save works, so after -1
// there is nothing left to retry with. A null or already closed drawing gives 0.
int tgrep_close_drawing(DrawingRecord** drawing, int save) {
    if (!drawing || !*drawing)
        return 0;
    DrawingRecord* d = *drawing;
    int result = 0;
    if (save) {
        // The path of the name block (drw_load keeps its own copy too).
        const char* path = d->name + std::strlen(d->name) + 1;
        path += std::strlen(path) + 1;
        const std::string p = path;
        // The drawing and its script companions go in place as one set
        // (written under the temporary names first, as the editor saves).
        const std::string temp = p + "t";
        // The temporary naming is a global switch, so it is turned off again right after the save,
        // before its result is acted on.
        drw_set_temp_names(1);
        bool saved = drw_save(d, temp.c_str()) == 0;
        drw_set_temp_names(0);
        if (saved && drw_commit_script_file(d, temp.c_str(), p.c_str()) != 0)
            saved = false;
        else if (!saved)
            std::remove(temp.c_str());
        if (!saved) {
            prepare("e_svgfile", {p.c_str()});
            log_prepared();
            // The chart rows are derived from the saved file, so they are rewritten only once it
            // is in place. If that fails, the new file stays and -1 is returned; a repeated rename
            // then finds the new name in the fields and accepts it.
            result = -1;
        } else if (anim_spctr_fix_drawing(d) != 0) {
            prepare("e_spctrfix", {p.c_str()});
            log_prepared();
            result = -1;
        }
    }
    tgrep_free_drawing(d);
    *drawing = nullptr;
    return result;
}

// Checks one cross-reference record against the drawing and, for a rename, rewrites the field.
// Gives 0 when done, -1 when the record does not fit or the store fails, and -2 when the rename
// worked but TVRs on the field were removed. For -1 and -2 a message is prepared but not logged;
// that is left to tgrep_update_drawing.
int tgrep_update_in_list(DrawingRecord* drawing, ObjRecord* list, const TgeRecord* r,
                         const TgeHeader* change, int flags) {
    (void)drawing;
    const XrefRecord& x = r->xref;
    ObjRecord* obj = find_object(list, x.recid);
    if (!obj) {
        prepare("e_nogrobj", {x.recid, x.domain, x.tblnam});
        return -1;
    }
    const int type = tgrep_anim_type(r->ct_id);
    // Must be caught before the search, because tgrep_find_anim reads a negative type as its
    // positive value and would look for an unrelated type.
    if (type < 0) {
        prepare("e_unkanim", {x.ctname});
        return -1;
    }
    // Only PENs, and SINPUTs on the ROOT, are told apart by the record's sub-identifier. For the
    // other types the first animation of that type is taken.
    const bool by_sub = type == GT_PEN || (type == GT_SINPUT && gobj_type(obj) == GT_ROOT);
    ObjRecord* anim = tgrep_find_anim(obj, type, by_sub ? x.subrid : nullptr);
    if (!anim) {
        prepare("e_noanim", {x.ctname, x.recid, x.domain, x.tblnam});
        return -1;
    }
    const bool check = (flags & TGREP_CHECK) != 0;
    ObjRecord* work = anim;
    if (check) {
        // A check runs the complete rename on a clone, so it meets the same refusals as the real
        // run while the drawing stays unchanged.
        work = gobj_clone(nullptr, anim);
        if (!work) {
            prepare("e_nomem", {});
            return -1;
        }
        // The clone needs the parent link to reach the variables of the outermost object, but it
        // is not entered in the parent's list. Its sibling links are cleared so that it does not
        // lead into that list.
        work->parent = anim->parent;
        work->next = work->prev = nullptr;
    }
    // A scripted object holds several tags, and the sub-identifier is the index: "3" selects row
    // 3. Other types use row 0.
    const int row = type == GT_TSO ? std::atoi(x.subrid) : 0;
    int result = 0;
    const std::string text = get_text(work, r->field_id, row);
    // A field changed since the cross-reference was written is refused rather than overwritten.
    // When the change is no rename, this test is all that is done.
    if (!still_holds(text, r)) {
        if (!already_renamed(text, r, change)) {
            prepare("e_xrefdiff", {x.name, x.dimen, x.ctname, x.recid});
            result = -1;
        }
    } else if (change->mask & TAG_CHG_NAME) {
        // The name goes in without its subscript, which is passed separately from the record:
        // "TANK.CV[2]" is handed over as "TANK.CV" and "[2]".
        const size_t bracket = text.find('[');
        const std::string name = text.substr(0, bracket);
        char built[TGREP_TEXT_MAX + 1];
        if (tge_rename_reference(&change->new_tag, name.c_str(), x.dimen, r->member, built,
                                 sizeof built) != 0) {
            prepare("e_updref", {x.ctname, x.recid, x.tblnam, x.domain});
            result = -1;
        } else if (!set_text(work, r->field_id, row, built)) {
            // Stored before the TVRs go: a refused store keeps them.
            prepare("e_updref", {x.ctname, x.recid, x.tblnam, x.domain});
            result = -1;
        } else if (remove_field_tvrs(work, r->field_id) > 0) {
            // The field now holds a fixed reference, so the template that used to fill it is gone.
            // The result -2 reports that loss although the new name is stored.
            prepare("e_hastvr", {x.ctname, x.recid, x.tblnam, x.domain});
            result = -2;
            if (!check) {
                // The variables nothing uses any more leave the object.
                ObjRecord* owner = anim->parent;
                if (owner && gobj_is_dynamic(owner) && owner->parent)
                    owner = owner->parent;
                tgrep_purge_template_vars(nullptr, owner);
            }
        }
    }
    if (check) {
        // The clone was never in the parent's list, so clearing the link is enough to detach it.
        work->parent = nullptr;
        gobj_destroy(nullptr, work);
    } else if (result != -1 && (change->mask & TAG_CHG_NAME)) {
        obj->flags |= TGREP_MARK_CHANGED;
    }
    return result;
}

int tgrep_update_drawing(DrawingRecord* drawing, const TgeRecord* record,
                         const TgeHeader* change, int flags) {
    if (!drawing || !record || !change)
        return -1;
    int r = tgrep_update_in_list(drawing, drawing->objects, record, change, flags);
    // The two flags silence differently: TGREP_NO_LOG suppresses every message, TGREP_NO_TVR_LOG
    // only the one about removed TVRs. The text stays available through tgrep_last_message.
    if (r != 0 && !(flags & TGREP_NO_LOG) && !(r == -2 && (flags & TGREP_NO_TVR_LOG)))
        log_prepared();
    // Only -1 is a failure to the caller; -2 ends as 0, because the rename itself was carried out.
    if (r == -1)
        return -1;
    // The first object of the list carries the mark for the whole drawing, in addition to the mark
    // on the object that was changed.
    if (!(flags & TGREP_CHECK) && (change->mask & TAG_CHG_NAME) && drawing->objects)
        drawing->objects->flags |= TGREP_MARK_CHANGED;
    return 0;
}

int tgrep_has_tvr(ObjRecord* obj) {
    return obj && holds_tvr(obj) ? -5 : 0;
}

// Gives the longest template text the TVR may hold, which tgrep_tvr_rename checks before it
// stores. The limit depends on owner and field: field 1930 allows 15 characters on a SYMBOL, field
// 1510 allows 8 on a PEN, and field 1680 allows 8 on an ANTLEG but 48 on a PEN. A TVR without
// owner gets 48.
int tgrep_tvr_text_size(ObjRecord* tvr) {
    ObjRecord* owner = tvr ? tvr->parent : nullptr;
    if (!owner)
        return 48;
    char buf[64] = {};
    GobjAttrReq req = {1990, 0, buf};
    gobj_send(nullptr, tvr, GOM_GET_ATTR, &req);
    const int field = std::atoi(buf);
    switch (gobj_type(owner)) {
    case GT_SYMBOL:
        return field >= 1928 && field <= 1935 ? 15 : 48;
    case GT_PEN:
        return field == 1510 || field == 1512 ? 8 : 48;
    case GT_ANTLEG:
        return field == 1510 || field == 1512 || field == 1680 || field == 1682 ? 8 : 48;
    default:
        return 48;
    }
}

// ---------------------------------------------------------------------------
// Template variables

namespace {

enum {
    MARK_TEMPLATE = 0x10,  // the object holds template references
    MARK_HAS_TVO = 0x100,  // the object carries a TVO
};

ObjRecord* outermost(ObjRecord* obj) {
    while (obj && obj->parent)
        obj = obj->parent;
    return obj;
}

// Every object under obj (obj first; attached objects and COMPOSITE
// members, depth first).
void collect(ObjRecord* obj, std::vector<ObjRecord*>& out) {
    // An object is listed before everything below it. Callers walk the finished list, so they can
    // change or destroy objects without disturbing the traversal.
    out.push_back(obj);
    for (ObjRecord* a = obj->first_attached; a; a = a->next)
        collect(a, out);
    if (gobj_type(obj) == GT_COMPOSITE)
        for (ObjRecord* m = gobj_group_first(obj, nullptr); m; m = m->next)
            collect(m, out);
}

std::string attr_text(ObjRecord* o, int id) {
    char buf[128] = {};
    GobjAttrReq req = {(int16_t)id, 0, buf};
    gobj_send(nullptr, o, GOM_GET_ATTR, &req);
    buf[sizeof buf - 1] = 0;
    return buf;
}

void set_attr_text(ObjRecord* o, int id, const std::string& text) {
    char buf[128] = {};
    // Text beyond 127 characters is cut here, so a caller with a tighter limit has to test the
    // length itself.
    std::snprintf(buf, sizeof buf, "%s", text.c_str());
    GobjAttrReq req = {(int16_t)id, 0, buf};
    gobj_send(nullptr, o, GOM_SET_ATTR, &req);
}

// The first scripted object among the siblings of obj (its own list).
ObjRecord* sibling_tso(ObjRecord* obj) {
    // The object may stand anywhere in its list, so the search first goes back to the head; obj
    // itself is among the candidates.
    ObjRecord* first = obj;
    while (first && first->prev)
        first = first->prev;
    for (ObjRecord* o = first; o; o = o->next)
        if (gobj_type(o) == GT_TSO)
            return o;
    return nullptr;
}

// The names in braces of a template text.
std::vector<std::string> brace_names(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = text.find('{', at)) != std::string::npos) {
        // "{a}-{b}" gives "a" and "b". A brace that is never closed ends the scan, keeping the
        // names found before it, and "{}" gives an empty name.
        size_t end = text.find('}', at);
        if (end == std::string::npos)
            break;
        out.push_back(text.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    return out;
}

} // namespace

// Visits the TVRs under obj whose template contains the name in braces. Test mode returns 1 at the
// first one and 0 if there is none, resolve mode recomputes the resolved text, and rename mode
// exchanges the name. The new name may be null except in rename mode.
int tgrep_tvr_rename(EditorContext* context, ObjRecord* obj, const char* name,
                     const char* new_name, int mode) {
    const int m = mode & TGREP_TVR_MODE_MASK;
    if (!obj || !name || (m == TGREP_TVR_RENAME && !new_name))
        return -1;
    const std::string ref = std::string("{") + name + "}";
    std::vector<ObjRecord*> all;
    collect(obj, all);
    for (ObjRecord* tvr : all) {
        if (gobj_type(tvr) != GT_TVR)
            continue;
        // What a TVR carries decides whether it takes part: one whose first attached object is not
        // a CTOBJ is passed over, and the two mode flags narrow the rest to those with or without
        // a CTOBJ.
        ObjRecord* carried = tvr->first_attached;
        if (carried && gobj_type(carried) != GT_CTOBJ)
            continue;
        if ((mode & TGREP_TVR_CTOBJ_ONLY) && !carried)
            continue;
        if ((mode & TGREP_TVR_PLAIN_ONLY) && carried)
            continue;
        std::string templ = attr_text(tvr, 1993);
        size_t at = templ.find(ref);
        if (at == std::string::npos)
            continue;
        if (m == TGREP_TVR_TEST)
            return 1;
        if (m == TGREP_TVR_RESOLVE) {
            char out[128] = {};
            if (host_template_scan(context, tvr, templ.c_str(), out) < 0)
                return -1;
            set_attr_text(tvr, 1994, out);
            continue;
        }
        if (m != TGREP_TVR_RENAME)
            continue;
        const std::string to = std::string("{") + new_name + "}";
        std::string renamed = templ;
        renamed.replace(at, ref.size(), to);
        // Tested before this TVR is touched. With a limit of 8, renaming "{LO}" to "LOWLIM" fits,
        // as "{LOWLIM}" has 8 characters, while "LOWLIM2" makes 9 and stops the rename with a
        // notice.
        if ((int)renamed.size() > tgrep_tvr_text_size(tvr)) {
            const std::string notice = templ.substr(0, at) + new_name;
            host_template_name_too_long(notice.c_str());
            return -1;
        }
        set_attr_text(tvr, 1993, renamed);
        std::string resolved = attr_text(tvr, 1994);
        // The resolved text can still contain the placeholder itself; it must follow the rename,
        // or it would keep a name the template no longer uses.
        if (size_t r = resolved.find(ref); r != std::string::npos) {
            resolved.replace(r, ref.size(), to);
            set_attr_text(tvr, 1994, resolved);
        }
        // The rows of the placeholder kept in the CTOBJ objects under the
        // TVR; an item the new name does not fit stops the rename.
        if (sp_rename_in_ctobjs(tvr, name, new_name) != 0)
            return -1;
        // A script holds the placeholder in its source as well, so that text is changed along with
        // the template.
        if (std::atoi(attr_text(tvr, 1990).c_str()) == F_SCRIPT && tvr->parent)
            if (ObjRecord* tso = sibling_tso(tvr->parent))
                gup_script().replace_in_source(tso, ref.c_str(), to.c_str());
    }
    return 0;
}

// Removes a TVR and then the variables that only it used. The template is read first, because the
// names in it are needed after the TVR has left the drawing.
void tgrep_delete_tvr(EditorContext* context, ObjRecord* tvr) {
    if (!tvr)
        return;
    ObjRecord* owner = tvr->parent;
    const std::string templ = attr_text(tvr, 1993);
    if (owner) {
        gobj_unlink(&owner->first_attached, tvr);
        if (owner->attached_count > 0)
            owner->attached_count--;
    }
    // Detached before the names are tested, so that the TVR's own template does not count as a
    // remaining use and keep its variables alive.
    tvr->parent = nullptr;
    ObjRecord* outer = outermost(owner);
    for (const std::string& name : brace_names(templ)) {
        // A name another TVR still refers to keeps its variable; without an outermost object there
        // is nothing to clean up.
        if (!outer || tgrep_tvr_rename(context, outer, name.c_str(), nullptr, TGREP_TVR_TEST) > 0)
            continue;
        if (ObjRecord* tvo = tvo_find_attached(outer)) {
            char buf[64] = {};
            std::snprintf(buf, sizeof buf, "%s", name.c_str());
            GobjAttrReq req = {2011, 0, buf};
            gobj_send(nullptr, tvo, GOM_SET_ATTR, &req);
        }
        tgrep_purge_template_vars(context, owner);
    }
    gobj_destroy(nullptr, tvr);
}

// Works on the whole tree around obj, whichever object is passed: clears the template mark where
// no TVR is left below, and destroys the TVOs that no longer serve.
void tgrep_purge_template_vars(EditorContext* context, ObjRecord* obj) {
    ObjRecord* outer = outermost(obj);
    if (!outer)
        return;
    ObjRecord* top_tvo = tvo_find_attached(outer);
    TvoEntry* ring = top_tvo ? tvo_data(top_tvo)->ring : nullptr;
    std::vector<ObjRecord*> all;
    collect(outer, all);
    std::vector<ObjRecord*> drop;
    for (ObjRecord* o : all) {
        if (gobj_type(o) != GT_TVO) {
            if (!holds_tvr(o))
                o->flags &= ~(uint32_t)MARK_TEMPLATE;
            continue;
        }
        TvoData* t = tvo_data(o);
        const bool merged = (t->flags & TVO_F_MERGED) != 0;
        const bool owns = ring && tvo_count_owned(ring, t->key) > 0;
        const bool has = t->ring && tvo_count(t->ring) > 0;
        // A merged TVO stays while the top ring has entries under its key, a plain one while its
        // own ring has entries. Without a top ring every TVO goes. For example, a merged TVO with
        // an empty ring of its own but two entries under its key is kept, and a plain one with an
        // empty ring is dropped.
        if (ring && (owns || !merged) && (has || merged))
            continue;
        drop.push_back(o);
    }
    for (ObjRecord* tvo : drop) {
        TvoData* t = tvo_data(tvo);
        // Worked out now because the TVO's data cannot be read once it has been destroyed below.
        const bool empty_plain = !(t->flags & TVO_F_MERGED) && !(t->ring && tvo_count(t->ring) > 0);
        ObjRecord* owner = tvo->parent;
        if (owner) {
            gobj_unlink(&owner->first_attached, tvo);
            if (owner->attached_count > 0)
                owner->attached_count--;
            if (owner->attached_count == 0)
                owner->flags &= ~(uint32_t)MARK_HAS_TVO;
        }
        tvo->parent = nullptr;
        gobj_destroy(nullptr, tvo);
        if (empty_plain) {
            ring = nullptr;
            host_template_menu_state(context);
        }
    }
    if (!holds_tvr(outer))
        outer->flags &= ~(uint32_t)MARK_TEMPLATE;
    host_template_menu_state(context);
}
