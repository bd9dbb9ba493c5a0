// gdraw_int: what the gdraw source files share (not an interface).
#pragma once

#include "graphics/gr_disp.h"
#include "platform/gdi/gdi.h"

struct DrawingRecord;
struct DcRecord;

// The drawing's DcRecord, or null.
DcRecord* gdraw_record(DrawingRecord* drawing);
// Sets the record's isotropic mapping on its DC again: window extent,
// viewport extent, viewport origin, window origin (in that order).
void gdraw_apply_mapping(DcRecord* rec);
// Gives the DC a 1:1 mapping with zero origins (logical units are pixels).
void gdraw_one_to_one(GdiDc* dc);
// The mapping saved by gdraw_path_begin: window extent, viewport extent,
// window origin, viewport origin (in that order).
void gdraw_path_mapping(GdiPoint out[4]);

// Holds the DC of a record for a scope (gr_dc_acquire / gr_dc_release).
class GdrawDcHold {
public:
    explicit GdrawDcHold(DcRecord* rec) : rec_(rec) { gr_dc_acquire(rec_); }
    ~GdrawDcHold() { gr_dc_release(rec_); }
    GdrawDcHold(const GdrawDcHold&) = delete;
    GdrawDcHold& operator=(const GdrawDcHold&) = delete;
    // The DC, null when none could be had.
    GdiDc* dc() const { return rec_->dc; }

private:
    DcRecord* rec_;
};
