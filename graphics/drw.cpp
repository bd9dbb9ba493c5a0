// drw: drawing records: creation, closing and freeing.
#include "graphics/drw.h"

#include <cstring>

#include "base/host.h"
#include "base/mem.h"
#include "graphics/bmp.h"
#include "graphics/gdraw.h"
#include "graphics/gobj_class.h"
#include "graphics/gobj_data.h"
#include "graphics/gr_lists.h"
#include "graphics/gupcall.h"

// Builds an empty drawing record, replaces the strings it owns, and takes it apart again. Closing
// empties a record but keeps it, which lets a load refill the same one; freeing closes first and
// then releases the record. Fields not set at creation, such as the object list and the path,
// count on the allocator handing out zeroed memory.
DrawingRecord* drw_new(DrawingRecord* parent) {
    auto* d = static_cast<DrawingRecord*>(gobj_mem_alloc(sizeof(DrawingRecord)));
    if (!d)
        return nullptr;
    if (parent) {
        int32_t w = 640, h = 480;
        gdraw_screen_size(parent, &w, &h);
        d->design_width = w;
        d->design_height = h;
    }
    d->parent = parent;
    d->header_word = 1;
    d->version = 0x308;
    d->last_object_number = 1000;
    return d;
}

void drw_free_lists(DrawingRecord* drawing) {
    if (!drawing)
        return;
    gr_lists_free(drawing);
    // The focus points at an entry of the focus ring, so it must not outlive the lists.
    drawing->current_focus = nullptr;
    gobj_mem_free(drawing->path);
    drawing->path = nullptr;
}

void drw_close(DrawingRecord* drawing) {
    if (!drawing)
        return;
    // The host, script and runtime calls come before any freeing, while objects and display lists
    // are still in place.
    host_drawing_closing(drawing);
    if (drawing->flags & DRW_F_LIBRARY) {
        gup_script().close_library(drawing);
        return;
    }
    if (gobj_run_mode)
        gup_script().drawing_closing(drawing);
    if (drawing->surface)
        gr_free_background(drawing);
    gup_runtime().close_drawing(drawing);
    drw_free_lists(drawing);
    gobj_mem_free(drawing->info);
    drawing->info = nullptr;
    while (drawing->objects) {
        // Unlinking the head moves the list on, so the loop ends when the last object is gone.
        ObjRecord* o = gobj_unlink(&drawing->objects, drawing->objects);
        gobj_destroy(drawing, o);
    }
    drawing->object_count = 0;
}

void drw_free(DrawingRecord* drawing) {
    if (!drawing)
        return;
    drw_close(drawing);
    gobj_redraw_batch_free(drawing);
    gobj_mem_free(drawing);
}

int drw_set_path(DrawingRecord* drawing, const char* path) {
    gobj_mem_free(drawing->path);
    drawing->path = nullptr;
    if (!path)
        return 0;
    size_t n = std::strlen(path);
    auto* p = static_cast<char*>(gobj_mem_alloc(n + 1));
    if (!p)
        return -1;
    // Copies no terminator: the extra byte must already be zero from the allocation.
    std::memcpy(p, path, n);
    drawing->path = p;
    return 0;
}

int drw_set_info_name(DrawingRecord* drawing, const char* name) {
    gobj_mem_free(drawing->info);
    drawing->info = nullptr;
    if (!name || !name[0])
        return 0;
    auto* v = static_cast<ViewRecord*>(gobj_mem_alloc(sizeof(ViewRecord)));
    if (!v)
        return -1;
    // A 20-character name keeps 16 characters and no terminating zero, so readers must bound their
    // access to 16 bytes.
    std::memcpy(v->name, name, strnlen(name, sizeof v->name));
    drawing->info = v;
    return 0;
}

ObjRecord* drw_root(const DrawingRecord* drawing) {
    return drawing ? drawing->objects : nullptr;
}

int drw_minor(const DrawingRecord* drawing) {
    // Version 0x308 gives 8; 0x204 gives 4, which makes the record reader expect the older object
    // header.
    return drawing ? (drawing->version & 0xFF) : GOBJ_MINOR_CURRENT;
}
