// tgrep: tag replacement inside drawings (see tgrep.h).
#include "anim/tgrep.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "anim/anim.h"
#include "anim/anim_hooks.h"
#include "anim/spctr.h"
#include "base/host.h"
#include "base/msg.h"
#include "cfgdb/tagdb.h"
#include "cfgdb/tge.h"
#include "cfgdb/tgefile.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/drwname.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/tvo.h"

namespace {

enum {
    TGREP_PATH_MAX = 511, // longest drawing path
    TGREP_TEXT_MAX = 48,  // longest field text
    F_SCRIPT = 2298,      // the script source field of a scripted object
    F_SCRIPT_ALT = 2299,  // its second id
};

bool g_catalogue_loaded = false;
char g_message[1024] = "";

// Formats the catalogue text of key into the message buffer: each "%s"
// takes the next argument ("" past the last), "%%" is a percent sign, any
// other conversion is copied as written.
const char* prepare(const char* key, std::initializer_list<const char*> args) {
    const char* format = tgrep_msg(key);
    auto arg = args.begin();
    size_t n = 0;
    for (const char* p = format; *p && n + 1 < sizeof g_message; ++p) {
        if (p[0] == '%' && p[1] == 's') {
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
    char buf[512] = {};
    GobjAttrReq req = {(int16_t)field_id, (int16_t)row, buf};
    gobj_send(nullptr, anim, GOM_GET_ATTR, &req);
    buf[sizeof buf - 1] = 0;
    return buf;
}

// Stores a field text; false when the object refuses it.
bool set_text(ObjRecord* anim, int field_id, int row, const char* text) {
    char buf[512] = {};
    std::snprintf(buf, sizeof buf, "%s", text);
    GobjAttrReq req = {(int16_t)field_id, (int16_t)row, buf};
    return gobj_send(nullptr, anim, GOM_SET_ATTR, &req) != 0;
}

// 1 when the field's name part still names the record's tag (equal, or
// followed by "." for a member reference) and the subscripts are equal.
bool still_holds(const std::string& text, const TgeRecord* r) {
    size_t bracket = text.find('[');
    std::string name = text.substr(0, bracket);
    std::string dims = bracket == std::string::npos ? "" : text.substr(bracket);
    size_t len = std::strlen(r->xref.name);
    if (name.size() < len || strncasecmp(name.c_str(), r->xref.name, len) != 0)
        return false;
    if (name.size() > len && name[len] != '.')
        return false;
    return strcasecmp(dims.c_str(), r->xref.dimen) == 0;
}

// The first object of the list (members searched) with the identifier.
ObjRecord* find_object(ObjRecord* list, const char* id) {
    return id && id[0] ? gobj_find_by_id(list, id, 1) : nullptr;
}

// Puts the value of the TVR's variable in place of its template text in
// the script source of its owner.
void script_value_in_place(ObjRecord* tvr) {
    if (!anim_script_hooks.replace_in_source || !tvr->parent)
        return;
    char templ[64] = {};
    GobjAttrReq t = {1993, 0, templ};
    gobj_send(nullptr, tvr, GOM_GET_ATTR, &t);
    const char* open = std::strchr(templ, '{');
    const char* close = open ? std::strchr(open, '}') : nullptr;
    if (!close)
        return;
    std::string name(open + 1, (size_t)(close - open - 1));
    ObjRecord* tvo = tvo_of_outermost(tvr->parent);
    if (!tvo)
        return;
    char idx[64] = {};
    std::snprintf(idx, sizeof idx, "%s", name.c_str());
    GobjAttrReq q = {2006, 0, idx};
    gobj_send(nullptr, tvo, GOM_GET_ATTR, &q);
    int index = std::atoi(idx);
    if (idx[0] == 0 || index < 0)
        return;
    char value[512] = {};
    GobjAttrReq v = {2004, (int16_t)index, value};
    gobj_send(nullptr, tvo, GOM_GET_ATTR, &v);
    anim_script_hooks.replace_in_source(tvr->parent, templ, value);
}

// Unlinks an attached object from its owner and destroys it.
void remove_attached(ObjRecord* owner, ObjRecord* obj) {
    gobj_unlink(&owner->first_attached, obj);
    if (owner->attached_count > 0)
        owner->attached_count--;
    obj->parent = nullptr;
    gobj_destroy(nullptr, obj);
}

// Removes the TVRs that stand for the field.  The number removed.
int remove_field_tvrs(ObjRecord* anim, int field_id) {
    if (field_id == F_SCRIPT_ALT)
        field_id = F_SCRIPT;
    int removed = 0;
    while (ObjRecord* tvr = tgrep_find_tvr(anim, field_id)) {
        if (field_id == F_SCRIPT)
            script_value_in_place(tvr);
        remove_attached(anim, tvr);
        ++removed;
    }
    return removed;
}

// The subtree test of tgrep_has_tvr.
bool holds_tvr(ObjRecord* obj) {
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

ObjRecord* tgrep_find_anim(ObjRecord* obj, int type, const char* id) {
    if (!obj)
        return nullptr;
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
    return drw_load(drawing, domain, path, -1);
}

DrawingRecord* tgrep_open_drawing(const char* app, const char* domain, const char* name) {
    if (!app || !domain || !name || !drw_plain_name(domain) || !drw_plain_name(name)) {
        prepare("e_nogfile", {domain ? domain : "", name ? name : ""});
        log_prepared();
        return nullptr;
    }
    const std::string path = std::string(app) + "/" + lower(domain) + "/drw/" + lower(name);
    const size_t nl = std::strlen(name) + 1, dl = std::strlen(domain) + 1;
    DrawingRecord* d = path.size() <= TGREP_PATH_MAX ? drw_new(nullptr) : nullptr;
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

void tgrep_free_drawing(DrawingRecord* drawing) {
    if (!drawing)
        return;
    char* block = drawing->name;
    drawing->name = nullptr;
    drawing->domain = nullptr;
    drw_free(drawing);
    std::free(block);
}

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
        if (drw_save(d, p.c_str()) != 0) {
            prepare("e_svgfile", {p.c_str()});
            log_prepared();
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
    if (type < 0) {
        prepare("e_unkanim", {x.ctname});
        return -1;
    }
    const bool by_sub = type == GT_PEN || (type == GT_SINPUT && gobj_type(obj) == GT_ROOT);
    ObjRecord* anim = tgrep_find_anim(obj, type, by_sub ? x.subrid : nullptr);
    if (!anim) {
        prepare("e_noanim", {x.ctname, x.recid, x.domain, x.tblnam});
        return -1;
    }
    const bool check = (flags & TGREP_CHECK) != 0;
    ObjRecord* work = anim;
    if (check) {
        work = gobj_clone(nullptr, anim);
        if (!work) {
            prepare("e_nomem", {});
            return -1;
        }
        work->parent = anim->parent;
        work->next = work->prev = nullptr;
    }
    const int row = type == GT_TSO ? std::atoi(x.subrid) : 0;
    int result = 0;
    const std::string text = get_text(work, r->field_id, row);
    if (!still_holds(text, r)) {
        prepare("e_xrefdiff", {x.name, x.dimen, x.ctname, x.recid});
        result = -1;
    } else if (change->mask & TAG_CHG_NAME) {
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
            prepare("e_hastvr", {x.ctname, x.recid, x.tblnam, x.domain});
            result = -2;
        }
    }
    if (check) {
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
    if (r != 0 && !(flags & TGREP_NO_LOG) && !(r == -2 && (flags & TGREP_NO_TVR_LOG)))
        log_prepared();
    if (r == -1)
        return -1;
    if (!(flags & TGREP_CHECK) && (change->mask & TAG_CHG_NAME) && drawing->objects)
        drawing->objects->flags |= TGREP_MARK_CHANGED;
    return 0;
}

int tgrep_has_tvr(ObjRecord* obj) {
    return obj && holds_tvr(obj) ? -5 : 0;
}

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
