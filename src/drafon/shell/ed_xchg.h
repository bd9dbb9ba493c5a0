// ed_xchg: File/Export and File/Import, the interchange files of drawings,
// Bundlets and script libraries.
//
// Export writes chosen files of a domain's drw directory to their text
// interchange form next to them (".g" -> ".gx", ".gp" -> ".gpx", a library
// ".tss" -> ".tsx") through the interchange writer (gx_export) and the
// script export (scr_export_library).  Content options are the writer's
// flags: GX_GRAPHICS, GX_ANIMATION, GX_ALL_CONFIG (exactly one).
//
// Everything runs on the user-interface thread inside the dispatch.
#pragma once

#include <cstdint>

struct EditorContext;
struct DlgRecord;
struct FileRequest;

enum {
    ED_EXPORT_FLAGS = 0x6040, // FR_TYPES | FR_MULTI | FR_EXPORT_ALL
    ED_EXPORT_HELP = 1138,    // help context of the export chooser
};

// ---- Export ------------------------------------------------------------------------

// File/Export (4109, event 51 only): the drawing chooser over the current
// domain (pattern "*.g", title the text of "Export", flags
// ED_EXPORT_FLAGS, extra callback ed_export_files), bracketed by
// ed_save_domain / ed_restore_domain.  0.
int ed_cmd_export(EditorContext* ctx, int event);

// The export chooser's extra callback.
//   set-up (1107): the check box 1208 goes; 2135-2137 checked from the
//     request's content bits.  0.
//   1385 (file type changed; request->pattern is the new one): for "*.tss"
//     2137 checked, 2135 and 2136 unchecked, all three disabled and the
//     content bits := GX_ALL_CONFIG; for another pattern the three enabled.
//     0.
//   1200 OK: no selected line -> NOFILE (the chooser stays: 0).  Else the
//     content bits are read from 2135-2137 and each selected line (lower
//     case) exported with the progress box 1134 (title EXPORTING, "Drawing
//     %d of %d", the path): a library through scr_export_library (its own
//     messages), a drawing or Bundlet loaded into a scratch record and
//     written by gx_export.  Load -5 G_OLD_INCOMP, -6 QV_OLD_INCOMP (path,
//     caption ERROR); another load failure or a failed write EXPORTERROR
//     (empty caption); the next line goes on either way.  A line that is no
//     plain file name is never joined to the directory (skipped).  The
//     chooser then ends with 1: 0.
//   1202 / F1: help context ED_EXPORT_HELP.  0.
//   anything else: 1 (not handled).
int ed_export_files(DlgRecord* dlg, int event, FileRequest* request);
