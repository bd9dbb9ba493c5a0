// dlg_table: the services that keep the drawing windows' titles in step
// with the drawings they show.
//
// Everything runs on the user-interface thread.
#pragma once

#include <cstddef>

struct DrawingRecord;

// Formats the title of an open drawing into text (size bytes, always
// terminated, cut when longer) and sets it as the drawing window's title
// (nothing is set without a window).  The name is upper-cased; a drawing
// gives "%s - %s:%s" with (G_NAME, domain, name); a Bundlet "%s - %s:%s
// [%s]" with (GP_NAME, domain, name, READONLY) when it is opened read-only,
// else "%s - %s:%s" with GP_NAME; a view record in actual size (view flag
// 0x40) appends " in Window " and its window name.  "" for a null
// drawing or a size of 0.
void dlg_format_drawing_title(DrawingRecord* drawing, char* text, size_t size);
