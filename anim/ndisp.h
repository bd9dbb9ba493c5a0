// ndisp: the display id table of an application (table "ndisp" of
// "ndisp.ac"): one row per domain and drawing with its display number.
#pragma once

#include <cstdint>

// Opens the table (installation root, application directory, create flag).
// 0 when open; -1 otherwise, with everything released.
int anim_ndisp_open(const char* root, const char* app_dir, int create);

// Closes the table and frees its task; 0.
int anim_ndisp_close();

// Checks (write 0) or sets or adds (write 1) the display number of a
// drawing in a domain; 0xFFFFFFFF stands for no number.  0, or -1 when the
// table is not open, the row is missing or differs, or a write fails.
int anim_ndisp_put(const char* domain, const char* drawing, uint32_t display_number, int write);

// Deletes the drawing's row of the domain.  0, or -1.
int anim_ndisp_delete(const char* domain, const char* drawing);
