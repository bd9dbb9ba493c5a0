// ndisp: the display-number table of an application.
//
// Every drawing that takes part in run-time displays has a display number,
// kept per domain in the configuration table "ndisp" of the application
// directory.  The table is described by "ndisp.ac" of the installation
// root: its first CT must be named ndisp (any case), keyed by its domain
// column and DISPLAY (the drawing's name), with the field DISPID (the
// number as "%lu" of an unsigned 32-bit value).  Drawing names are stored
// upper-cased; anim_ndisp_put gives a name without a point the extension
// ".G" (a drawing named tank is stored as TANK.G).  The number 0xFFFFFFFF
// (ANIM_NDISP_NONE) stands for no number.
//
// The module keeps one table open at a time, from anim_ndisp_open to
// anim_ndisp_close, and belongs to the user-interface thread.  It shows no
// messages; callers judge the results.  A domain or name longer than its
// column is refused rather than cut (a cut name could be another
// drawing's).
#pragma once

#include <cstdint>

// The display number that stands for none.
constexpr uint32_t ANIM_NDISP_NONE = 0xFFFFFFFFu;

// Opens the table.
//   root:    the installation root (a directory list), whose "ac/ndisp.ac"
//            describes the table
//   app_dir: the application directory holding the table's files
//   create:  nonzero: missing files are created
// Returns 0 when the table is open (at once when it is open already); -1
// when the AC file cannot be loaded, its first CT is not ndisp, the table
// cannot be opened or lacks its domain, DISPLAY or DISPID: everything is
// released again and every later put or delete returns -1.
int anim_ndisp_open(const char* root, const char* app_dir, int create);

// Closes the table and frees its description.  Returns 0 (also when it was
// not open).
int anim_ndisp_close();

// The open table (for a change that holds it in its write bracket, such as
// an interchange import), or null while it is not open.
struct TableDesc* anim_ndisp_table();

// Checks or sets the number of a drawing.
//   domain:         the domain of the drawing
//   drawing:        the drawing's name ("main", "tank.g")
//   display_number: the number, or ANIM_NDISP_NONE
//   write:          nonzero: store the number; zero: only check it
// With write clear: 0 when the drawing has a row and, for a number other
// than ANIM_NDISP_NONE, the row holds that number; -1 when the row is
// missing or holds another number.  With write set: a number other than
// ANIM_NDISP_NONE is stored, in the drawing's row or in a new one, 0 or -1
// when the write fails (the table then holds what it held); with
// ANIM_NDISP_NONE the result is 0 when the row exists, -1 when not (no row
// is made).  -1 also when the table is not open, the name is empty, the
// domain or the stored name is longer than its column, or the table cannot
// be locked.
int anim_ndisp_put(const char* domain, const char* drawing, uint32_t display_number, int write);

// Deletes the row of a drawing; the name is upper-cased but gets no
// extension (deleting "main" does not find the row of MAIN.G).  Returns 0
// when the row was found and deleted; -1 when the table is not open, the
// row is missing, or the table cannot be locked or written (the row then
// stays).
int anim_ndisp_delete(const char* domain, const char* drawing);
