// ndisp: open, check, set and delete rows of the display-number table.
#include "anim/ndisp.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "base/mem.h"
#include "base/msg.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/ac_parse.h"
#include "cfgdb/cdb.h"
#include "cfgdb/cdb_key.h"

namespace {

constexpr const char* kAcFile = "ndisp.ac";
constexpr const char* kKey = "DISPLAY";

TaskDesc* g_task = nullptr;     // the task of ndisp.ac while loaded
TableDesc* g_table = nullptr;   // reference: its first CT, while open
FieldDesc* g_display = nullptr; // reference: the DISPLAY field
FieldDesc* g_dispid = nullptr;  // reference: the DISPID field

// Copies text into a field's value buffer (width + 1 bytes).
void set_value(FieldDesc* f, const char* text) {
    size_t n = strnlen(text, (size_t)f->width);
    memcpy(f->value, text, n);
    f->value[n] = '\0';
}

// The stored form of a drawing name into out (size bytes): upper-cased,
// ".G" appended when with_ext is set and the name holds no point.  false
// for an empty name or one that does not fit the DISPLAY key.
bool stored_name(const char* drawing, bool with_ext, char* out, size_t size) {
    if (!drawing || !*drawing)
        return false;
    KeyFieldDesc* k = cdb_find_key_field(g_table, kKey);
    size_t room = k ? (size_t)k->width : 0;
    int n = snprintf(out, size, "%s%s", drawing, with_ext && !strchr(drawing, '.') ? ".G" : "");
    if (n < 0 || (size_t)n >= size || (size_t)n > room)
        return false;
    msg_strupr(out);
    return true;
}

// Sets the domain and DISPLAY key values (stops cleared) and starts a write.
// false when a value does not fit or the table cannot be locked.
bool begin(const char* domain, const char* name) {
    const char* d = domain ? domain : "";
    cdb_clear_key_stops(g_table);
    if (strlen(d) > (size_t)g_table->domain->width)
        return false;
    if (cdb_set_domain_value(g_table, d) != 0 || cdb_set_key_value(g_table, kKey, name) != 0)
        return false;
    return cdb_begin_write(g_table) == 0;
}

// Ends the write: kept when ok, else every change of the bracket undone.
// Returns 0 or -1.
int finish(bool ok) {
    int r = ok ? cdb_end_write(g_table) : cdb_cancel_write(g_table);
    cdb_clear_key_stops(g_table);
    return ok && r == 0 ? 0 : -1;
}

} // namespace

int anim_ndisp_open(const char* root, const char* app_dir, int create) {
    if (g_task)
        return 0;
    g_task = static_cast<TaskDesc*>(ac_calloc(sizeof(TaskDesc)));
    if (!g_task)
        return -1;
    if (ac_load_file(root, kAcFile, g_task) != 0) {
        anim_ndisp_close();
        return -1;
    }
    TableDesc* t = g_task->tables;
    if (!t || !t->name || strcasecmp(t->name, "ndisp") != 0 || !t->domain ||
        !cdb_find_key_field(t, kKey) || cdb_open(t, app_dir, create) != 0) {
        anim_ndisp_close();
        return -1;
    }
    g_table = t;
    g_display = cdb_find_field(t, "DISPLAY");
    g_dispid = cdb_find_field(t, "DISPID");
    if (!g_display || !g_dispid || !g_display->value || !g_dispid->value) {
        anim_ndisp_close();
        return -1;
    }
    return 0;
}

int anim_ndisp_close() {
    g_display = nullptr;
    g_dispid = nullptr;
    if (g_table)
        cdb_close(g_table);
    g_table = nullptr;
    if (g_task) {
        ac_free_task(g_task);
        gobj_mem_free(g_task);
    }
    g_task = nullptr;
    return 0;
}

TableDesc* anim_ndisp_table() {
    return g_table;
}

int anim_ndisp_put(const char* domain, const char* drawing, uint32_t display_number, int write) {
    if (!g_table)
        return -1;
    char name[512];
    if (!stored_name(drawing, true, name, sizeof name))
        return -1;
    char number[16];
    snprintf(number, sizeof number, "%lu", (unsigned long)display_number);
    if (!begin(domain, name))
        return -1;
    int found = cdb_seek(g_table, 1);
    bool ok;
    if (found == 18) {
        ok = display_number != ANIM_NDISP_NONE && write;
        if (ok) {
            set_value(g_display, name);
            set_value(g_dispid, number);
            ok = cdb_append(g_table) == 0;
        }
    } else if (found != 0) {
        ok = false;
    } else if (display_number == ANIM_NDISP_NONE) {
        ok = true;
    } else if (cdb_read_record(g_table) != 0) {
        ok = false;
    } else if (write) {
        set_value(g_dispid, number);
        ok = cdb_write_fields(g_table) == 0;
    } else {
        ok = strcmp(g_dispid->value, number) == 0;
    }
    return finish(ok);
}

int anim_ndisp_delete(const char* domain, const char* drawing) {
    if (!g_table)
        return -1;
    char name[512];
    if (!stored_name(drawing, false, name, sizeof name))
        return -1;
    if (!begin(domain, name))
        return -1;
    bool ok = cdb_seek(g_table, 1) == 0 && cdb_delete(g_table) == 0;
    return finish(ok);
}
