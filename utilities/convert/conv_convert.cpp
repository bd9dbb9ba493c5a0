// conv_convert: the rows of the old animation tables of each drawing become
// animation objects in the drawing.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "anim/sp.h"
#include "anim/spctr.h"
#include "anim/tgrep.h"
#include "base/fmt.h"
#include "base/host.h"
#include "base/msg.h"
#include "base/os.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_key.h"
#include "cfgdb/tagdb.h"
#include "graphics/drw.h"
#include "graphics/drwfile.h"
#include "graphics/drwname.h"
#include "graphics/gobj.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "platform/os/osl.h"
#include "script/scr_drawing.h"
#include "utilities/convert/conv.h"

namespace {

// The tables searched for object animations, in this order.
const char* const kObjectTables[] = {"sym", "bar", "pnt", "leg", "txt", "inp", "sel", "chart"};
// The drawing-level tables, in this order.
const char* const kDrawingTables[] = {"fkey", "prs", "beep"};

// Text colour sub-code of GOM_SET (a 4-byte value).
constexpr int16_t CONV_SET_TEXT_COLOUR = 1025;

std::string upper(const char* s) {
    std::string r = s ? s : "";
    for (char& c : r)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

std::string lower(const char* s) {
    std::string r = s ? s : "";
    for (char& c : r)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// The old table's field of that column, or null.
FieldDesc* column(const TableDesc* t, const char* name) {
    for (FieldDesc* f = t ? t->fields : nullptr; f; f = f->next)
        if (f->name && std::strcmp(f->name, name) == 0)
            return f;
    return nullptr;
}

// The value of a column of the current row, trailing blanks removed ("" when
// the table has no such column).
std::string value(const TableDesc* t, const char* name) {
    FieldDesc* f = column(t, name);
    std::string v = f && f->value ? f->value : "";
    while (!v.empty() && v.back() == ' ')
        v.pop_back();
    return v;
}

bool has_key(const TableDesc* t, const char* name) {
    for (KeyFieldDesc* k = t ? t->keys : nullptr; k; k = k->next)
        if (k->name && std::strcmp(k->name, name) == 0)
            return true;
    return false;
}

// Positions t on its first row keyed by domain, DISPLAY and (when given)
// CHARTID; the key ends before SYMBOLID.  True when a row was found and read.
bool first_row(TableDesc* t, const char* domain, const char* display, const char* chart_id) {
    cdb_clear_key_stops(t);
    cdb_set_domain_value(t, domain);
    if (cdb_set_key_value(t, "DISPLAY", display) != 0)
        return false;
    if (chart_id && cdb_set_key_value(t, "CHARTID", chart_id) != 0)
        return false;
    if (has_key(t, "SYMBOLID"))
        cdb_set_key_stop(t, "SYMBOLID");
    cdb_set_seq(t, 0);
    return cdb_seek(t, 1) == 0 && cdb_read_record(t) == 0;
}

bool next_row(TableDesc* t) {
    return cdb_next(t) == 0;
}

// The rows of a table are read inside a lock, so no other program changes
// them under the walk.
struct RowLock {
    TableDesc* t;
    bool locked;
    explicit RowLock(TableDesc* table) : t(table), locked(cdb_lock(table) == 0) {}
    ~RowLock() {
        cdb_clear_key_stops(t);
        if (locked)
            cdb_unlock(t);
    }
};

// The first TEXT object under a COMPOSITE (attached objects and members).
ObjRecord* first_text_under(ObjRecord* comp) {
    ObjRecord* member = nullptr;
    ObjRecord* attached = nullptr;
    while (ObjRecord* o = gobj_walk_next(comp, &member, &attached))
        if (gobj_type(o) == GT_TEXT)
            return o;
    return nullptr;
}

// The top-level object with that identifier, or null.
ObjRecord* top_level(DrawingRecord* d, const std::string& id) {
    if (id.empty())
        return nullptr;
    for (ObjRecord* o = d->objects; o; o = o->next)
        if (std::strncmp(o->id, id.c_str(), sizeof o->id) == 0)
            return o;
    return nullptr;
}

void set_text_colour(DrawingRecord* d, ObjRecord* obj, uint32_t colour) {
    GobjQuery q = {CONV_SET_TEXT_COLOUR, 4, &colour};
    gobj_send(d, obj, GOM_SET, &q);
}

uint32_t number(const std::string& text) {
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
}

// The colour rules of an old row on the object.
void apply_colours(DrawingRecord* d, ObjRecord* obj, const TableDesc* old, int kind) {
    if (kind == GT_TINPUT || kind == GT_MESSAGE) {
        if (value(old, "FGCLRTAG").empty())
            set_text_colour(d, obj, number(value(old, "FGCLRVAL")));
        if (value(old, "BGCLRTAG").empty()) {
            obj->fill.colour = number(value(old, "BGCLRVAL"));
            if (kind == GT_TINPUT)
                obj->fill.background = obj->fill.colour;
        } else if (obj->fill.pattern == 0 && d->objects) {
            obj->fill.colour = d->objects->fill.colour;
            obj->fill.background = d->objects->fill.colour;
        }
        obj->fill.pattern = 1;
        obj->flags |= GOBJ_F_SOLID_FILL;
    } else if (kind == GT_CHART) {
        const std::string c = value(old, "COLOR");
        if (!c.empty()) {
            obj->fill.colour = number(c);
            obj->fill.background = obj->fill.colour;
            obj->fill.pattern = 1;
            obj->flags |= GOBJ_F_SOLID_FILL;
        }
    }
}

// Prints a failure line as a shown message.
void show_error(const char* text) {
    host_show_message(text, "Error");
}

// A catalogue text formatted with one path, then the cause of the last load.
void report_load_failure(int rc, const char* path) {
    const char* key = rc == DRW_E_OLD ? "G_OLD_INCOMP" : rc == DRW_E_VERSION ? "QV_OLD_INCOMP" : "READ_ERR";
    const char* format = msg_lookup(key);
    char text[1024];
    if (!fmt_format_ok(format, "s"))
        format = "%s cannot be read.\n";
    fmt_snprintf(text, sizeof text, format, path);
    DrwLoadCause cause = drw_load_cause();
    if (cause.key && *cause.key) {
        const char* cf = msg_lookup(cause.key);
        char why[1024];
        if (fmt_format_ok(cf, "s"))
            fmt_snprintf(why, sizeof why, cf, cause.file ? cause.file : path);
        else
            std::snprintf(why, sizeof why, "%s", cf);
        std::size_t n = std::strlen(text);
        std::snprintf(text + n, sizeof text - n, "%s%s", why,
                      why[0] && why[std::strlen(why) - 1] == '\n' ? "" : "\n");
    }
    show_error(text);
}

void report_path_failure(const char* what, const char* path) {
    char text[1024];
    std::snprintf(text, sizeof text, "%s: %s\n", path, what);
    show_error(text);
}

// A save that failed, with the system's cause when it gave one.
// Saves the drawing over path with its script companions as one set
// change (written under temporary names beside them, then put in place
// together); a script library is saved by the script layer as it is.
// 0, or -1 with errno: every file as before.
int save_drawing(DrawingRecord* d, const char* path) {
    if ((d->flags & DRW_F_LIBRARY) != 0)
        return drw_save(d, path);
    const std::string temp = std::string(path) + "t";
    drw_set_temp_names(1);
    const int rc = drw_save(d, temp.c_str());
    drw_set_temp_names(0);
    if (rc != 0) {
        const int e = errno;
        std::remove(temp.c_str());
        errno = e;
        return -1;
    }
    return drw_commit_script_file(d, temp.c_str(), path);
}

void report_save_failure(const char* path, int error) {
    char what[256];
    std::snprintf(what, sizeof what, "the drawing cannot be saved (%s); the file is left as it was",
                  std::strerror(error ? error : EIO));
    report_path_failure(what, path);
}

// A drawing a conversion saved before: its file is left as it is, and what
// the tables hold of it is written again (a run cut off after the save
// may not have written it): its display number, its chart and pen rows
// and, when the run removed the old cross-reference rows of the whole
// application, its objects' rows.  name: the display-number name.  Frees
// the drawing.  0, or -1 (run->failed).
int keep_converted(ConvRun* run, DrawingRecord* d, const char* path, const char* name) {
    std::printf("%s: converted before, left as it is\n", path);
    int failed = 0;
    if (anim_display_id_put(name, static_cast<uint32_t>(d->stamp), 1) != 0) {
        report_path_failure("the display number cannot be written", path);
        failed = 1;
    }
    if (anim_spctr_fix_drawing(d) != 0) {
        report_path_failure("the chart and pen rows cannot be rewritten", path);
        failed = 1;
    }
    if (!run->opt.has_spec && d->objects) {
        TableDesc* xref = tagdb_table(TAGDB_XREF);
        const bool bracket = xref && xref->open && cdb_begin_write(xref) == 0;
        int xref_failed = 0;
        if (!bracket ||
            anim_xref_objects(d->objects, 1, ANIM_XREF_MEMBERS | ANIM_XREF_SIBLINGS) != 0) {
            xref_failed = 1;
            if (bracket)
                cdb_cancel_write(xref);
        } else if (cdb_end_write(xref) != 0) {
            xref_failed = 1;
        }
        if (xref_failed)
            report_path_failure("its cross-reference rows cannot be written", path);
        failed |= xref_failed;
    }
    tgrep_free_drawing(d);
    if (failed) {
        run->failed.emplace_back(path);
        return -1;
    }
    run->skipped++;
    return 0;
}

// A drawing record owning its name and domain in one block (freed by
// tgrep_free_drawing).
DrawingRecord* new_drawing(const char* name, const char* domain) {
    DrawingRecord* d = drw_new(nullptr);
    const size_t nl = std::strlen(name) + 1, dl = std::strlen(domain) + 1;
    char* block = d ? static_cast<char*>(std::malloc(nl + dl)) : nullptr;
    if (!block) {
        drw_free(d);
        return nullptr;
    }
    std::memcpy(block, name, nl);
    std::memcpy(block + nl, domain, dl);
    d->name = block;
    d->domain = block + nl;
    return d;
}

// The animations of one object table for the drawing.  True when any row
// was found; *failed counts what could not be added.
bool convert_table(ConvRun* run, DrawingRecord* d, TableDesc* old, TableDesc* graph,
                   const char* display, int* failed) {
    RowLock lock(old);
    if (!lock.locked) {
        ++*failed;
        return false;
    }
    bool found = false;
    for (bool ok = first_row(old, run->domain, display, nullptr); ok; ok = next_row(old)) {
        found = true;
        const std::string id = value(old, "SYMBOLID");
        ObjRecord* obj = top_level(d, id);
        if (!obj) {
            if (run->opt.verbose)
                std::printf("!! Orphaned %s animation for object %s!!\n", old->name, id.c_str());
            continue;
        }
        const int kind = tgrep_anim_type(graph->id);
        if (gobj_type(obj) == GT_COMPOSITE && (kind == GT_TINPUT || kind == GT_MESSAGE))
            if (ObjRecord* text = first_text_under(obj))
                obj = text;
        anim_save_keys(old);
        ObjRecord* made = nullptr;
        if (conv_add_animation(run, d, obj, old, graph, "", &made) < 0)
            ++*failed;
        else if (made && kind == GT_CHART)
            *failed += conv_add_chart_pens(run, d, made, obj->id, display);
        anim_restore_keys(old);
    }
    return found;
}

} // namespace

// ---- Domains ---------------------------------------------------------------------

int conv_convert_domain(ConvRun* run, const char* pattern) {
    std::string spec = pattern ? pattern : "";
    if (spec.empty() || spec[0] != '*') {
        const size_t dot = spec.find('.');
        if (dot != std::string::npos)
            spec.erase(dot);
        spec += ".g";
    }
    // The domain names first: the conversion moves other tables' cursors.
    std::vector<std::string> domains;
    TableDesc* dom = tagdb_table(TAGDB_DOMAIN);
    if (!dom || tagdb_first_domain(dom) != 0)
        return -1;
    int rc = 0;
    do {
        char name[CONV_DOMAIN_SIZE] = {};
        if (tagdb_get_domain_attr(DOM_ATTR_NAME, name, sizeof name) == 0)
            domains.emplace_back(name);
    } while ((rc = tagdb_next_domain(dom)) == 0);
    if (rc != -3)
        return -1;
    int failed = 0;
    const std::string lpattern = lower(spec.c_str());
    for (std::string& domain : domains) {
        while (!domain.empty() && domain.back() == ' ')
            domain.pop_back();
        if (run->opt.verbose)
            std::printf("Processing %s domain\n", domain.c_str());
        if (!drw_plain_name(domain.c_str())) {
            report_path_failure("the domain name is not a plain directory name", domain.c_str());
            run->failures++;
            continue;
        }
        std::snprintf(run->domain, sizeof run->domain, "%s", domain.c_str());
        std::snprintf(anim_xref_domain, sizeof anim_xref_domain, "%s", domain.c_str());
        std::string dir = std::string(run->opt.app) + "/" + lower(domain.c_str()) + "/drw";
        char real[1024];
        if (osl_resolve_case(dir.c_str(), real, sizeof real, 0) != 0)
            continue; // a domain without drawings
        OslEntry* list = nullptr;
        int count = 0;
        if (osl_list_dir(real, lpattern.c_str(), &list, &count) != 0) {
            report_path_failure("the directory cannot be read", real);
            run->failures++;
            continue;
        }
        for (int i = 0; i < count; ++i) {
            if (list[i].is_dir)
                continue;
            const std::string path = std::string(real) + "/" + list[i].name;
            if (conv_convert_drawing(run, path.c_str(), upper(list[i].name).c_str()) != 0)
                ++failed;
        }
        osl_list_free(list);
    }
    return failed;
}

// ---- One drawing -----------------------------------------------------------------

int conv_convert_drawing(ConvRun* run, const char* path, const char* name) {
    DrawingRecord* d = new_drawing(name, run->domain);
    if (!d) {
        std::printf("Cannot create display\n");
        run->failed.emplace_back(path);
        return -1;
    }
    // One line a drawing, also without -V: a long run shows where it is.
    std::printf("Converting %s\n", path);
    std::fflush(stdout);
    int rc = tgrep_load_drawing(d, run->domain, path);
    if (rc != 0) {
        report_load_failure(rc, path);
        tgrep_free_drawing(d);
        run->failed.emplace_back(path);
        return -1;
    }
    std::string xname = name;
    if (xname.find('.') == std::string::npos)
        xname += ".G";
    anim_set_drawing_name(xname.c_str());
    if (conv_mark_converted(run, run->domain, name, d->stamp))
        return keep_converted(run, d, path, xname.c_str());
    std::string base = xname.substr(0, xname.find('.'));
    if (base.size() > static_cast<size_t>(CONV_BASE_MAX))
        base.resize(CONV_BASE_MAX);

    // The drawing's cross-reference rows are one change with its file:
    // kept when the drawing is saved, undone when it is not.
    TableDesc* xref = tagdb_table(TAGDB_XREF);
    const bool bracket = xref && xref->open && cdb_begin_write(xref) == 0;
    int failed = bracket ? 0 : 1;
    if (!bracket)
        report_path_failure("the cross-reference table cannot be written", path);
    // The cross-references of the objects already in the drawing: the run
    // removed those of its own animation kinds for the whole application.
    if (!run->opt.has_spec && d->objects &&
        anim_xref_objects(d->objects, 1, ANIM_XREF_MEMBERS | ANIM_XREF_SIBLINGS) != 0)
        ++failed;

    bool had_rows = false;
    for (const char* tn : kObjectTables) {
        TableDesc* old = anim_find_ct(run->rtg, tn);
        TableDesc* graph = anim_find_ct(run->graph, tn);
        if (!old || !graph || !column(old, "SYMBOLID") || !old->open)
            continue;
        if (convert_table(run, d, old, graph, base.c_str(), &failed))
            had_rows = true;
    }
    if (had_rows)
        for (const char* tn : kDrawingTables)
            failed += conv_add_drawing_animations(run, tn, d, base.c_str());

    d->version = 0x308;
    int64_t now = os_time(nullptr);
    // The new stamp tells the converted file from the one before.
    const int32_t old_stamp = d->stamp;
    d->stamp = os_time_to_i32(now);
    if (d->stamp == old_stamp)
        d->stamp = old_stamp + 1;
    ScrPassContext ctx = {d};
    if (scr_compile_drawing_scripts(&ctx, 0) != SCR_PASS_DONE) {
        report_path_failure("its scripts cannot be compiled", path);
        ++failed;
    }
    if (d->objects)
        d->objects->flags |= GOBJ_F_SCRIPTED;
    conv_remove_orphan_charts(d, name, run->domain);

    bool saved = false;
    errno = 0;
    if (failed == 0 && conv_mark_add(run, run->domain, name, d->stamp) != 0) {
        char what[256];
        std::snprintf(what, sizeof what,
                      "the record of conversions %s cannot be written (%s); the drawing is "
                      "left as it was",
                      CONV_MARK_FILE, std::strerror(errno ? errno : EIO));
        report_path_failure(what, path);
        ++failed;
    } else if (failed == 0 && save_drawing(d, path) != 0) {
        report_save_failure(path, errno);
        ++failed;
    } else if (failed == 0) {
        saved = true;
        // The display number follows the file written.
        if (anim_display_id_put(xname.c_str(), static_cast<uint32_t>(d->stamp), 1) != 0) {
            report_path_failure("the display number cannot be written", path);
            ++failed;
        }
        if (anim_spctr_fix_drawing(d) != 0) {
            report_path_failure("the chart and pen rows cannot be rewritten", path);
            ++failed;
        }
    }
    if (bracket && !saved)
        cdb_cancel_write(xref);
    else if (bracket && cdb_end_write(xref) != 0) {
        report_path_failure("the cross-reference rows cannot be written", path);
        ++failed;
    }
    if (run->opt.verbose)
        std::printf("\n");
    tgrep_free_drawing(d);
    if (failed) {
        run->failed.emplace_back(path);
        return -1;
    }
    run->converted++;
    return 0;
}

// ---- Animations ------------------------------------------------------------------

int conv_add_animation(ConvRun* run, DrawingRecord* d, ObjRecord* obj, TableDesc* old,
                       TableDesc* graph, const char* id, ObjRecord** made) {
    if (made)
        *made = nullptr;
    if (run->opt.verbose)
        std::printf("    Adding %s animation to object %s\n", old->name, obj->id);
    const int kind = tgrep_anim_type(graph->id);
    if (kind < 0)
        return 1;
    int result = 0;
    ObjRecord* anim = gobj_create_attached(d, obj, kind);
    if (!anim) {
        result = -1;
    } else {
        if (id && *id)
            std::snprintf(anim->id, sizeof anim->id, "%s", id);
        conv_copy_animation_fields(old, graph);
        graph->current_object = anim;
        graph->current_drawing = d;
        if (anim_record_to_object(graph, anim) != 0)
            result = -1;
        // Linked first, so the cross-reference finds its owner.
        anim->next = obj->first_attached;
        anim->prev = nullptr;
        if (obj->first_attached)
            obj->first_attached->prev = anim;
        obj->first_attached = anim;
        obj->attached_count++;
        obj->flags |= GOBJ_F_DYNAMIC | GOBJ_F_SCRIPTED;
        if (anim_xref_record(graph, 1) != 0)
            result = -1;
        graph->current_object = nullptr;
        graph->current_drawing = nullptr;
        if (made)
            *made = anim;
    }
    apply_colours(d, obj, old, kind);
    return result;
}

int conv_add_chart_pens(ConvRun* run, DrawingRecord* d, ObjRecord* chart, const char* chart_id,
                        const char* display) {
    TableDesc* old = anim_find_ct(run->rtg, "pen");
    TableDesc* graph = anim_find_ct(run->graph, "pen");
    if (!old || !graph || !old->open || !column(old, "SYMBOLID"))
        return 0;
    RowLock lock(old);
    if (!lock.locked)
        return 1;
    int failed = 0;
    for (bool ok = first_row(old, run->domain, display, chart_id); ok; ok = next_row(old)) {
        const std::string id = value(old, "SYMBOLID");
        if (conv_add_animation(run, d, chart, old, graph, id.c_str(), nullptr) < 0)
            ++failed;
    }
    return failed;
}

int conv_add_drawing_animations(ConvRun* run, const char* table, DrawingRecord* d,
                                const char* display) {
    TableDesc* old = anim_find_ct(run->rtg, table);
    TableDesc* graph = anim_find_ct(run->graph, table);
    ObjRecord* root = d->objects;
    if (!old || !graph || !old->open || !root)
        return 0;
    RowLock lock(old);
    if (!lock.locked)
        return 1;
    const bool with_id = column(old, "SYMBOLID") != nullptr;
    int failed = 0;
    for (bool ok = first_row(old, run->domain, display, nullptr); ok; ok = next_row(old)) {
        const std::string id = with_id ? value(old, "SYMBOLID") : std::string();
        if (conv_add_animation(run, d, root, old, graph, id.c_str(), nullptr) < 0)
            ++failed;
    }
    return failed;
}

// ---- Orphaned chart objects ------------------------------------------------------

namespace {

std::string ctobj_table(ObjRecord* o) {
    auto* data = static_cast<CtObjData*>(gobj_data(o));
    if (!data || !data->value || data->value_length <= 0)
        return "";
    const char* v = reinterpret_cast<const char*>(data->value);
    return std::string(v, strnlen(v, static_cast<size_t>(data->value_length)));
}

// Unlinks obj from its parent's attached list or its COMPOSITE's members.
void unlink_from_parent(ObjRecord* obj) {
    ObjRecord* p = obj->parent;
    if (!p)
        return;
    for (ObjRecord* a = p->first_attached; a; a = a->next)
        if (a == obj) {
            gobj_unlink(&p->first_attached, obj);
            p->attached_count--;
            return;
        }
    if (gobj_type(p) == GT_COMPOSITE) {
        auto* cd = static_cast<CompositeData*>(gobj_data(p));
        gobj_unlink(&cd->first, obj);
        cd->count--;
    }
}

} // namespace

int conv_remove_orphan_charts(DrawingRecord* d, const char* file, const char* domain) {
    int removed = 0;
    for (ObjRecord* top = d ? d->objects : nullptr; top; top = top->next) {
        // The walk restarts after each removal: its cursors would point
        // into the destroyed subtree.
        for (bool again = true; again;) {
            again = false;
            ObjRecord* member = nullptr;
            ObjRecord* attached = nullptr;
            while (ObjRecord* o = gobj_walk_next(top, &member, &attached)) {
                if (gobj_type(o) != GT_CTOBJ)
                    continue;
                const std::string table = ctobj_table(o);
                if (sp_find_ct_in_all(table.c_str()))
                    continue;
                char text[512];
                char caption[512];
                const char* format = msg_lookup("SPFINDCT");
                if (!fmt_format_ok(format, "s"))
                    format = "No AC file describes the table %s.";
                fmt_snprintf(text, sizeof text - 1, format, table.c_str());
                std::strncat(text, "\n", sizeof text - std::strlen(text) - 1);
                std::snprintf(caption, sizeof caption, "%s(%s) - %s", file, domain,
                              msg_lookup("SPW_NOCTIMPORT"));
                host_show_message(text, caption);
                unlink_from_parent(o);
                gobj_destroy(d, o);
                ++removed;
                again = true;
                break;
            }
        }
    }
    return removed;
}
