// dlg_attr: the attribute dialogs of the graphics editor (line, fill, screen
// colour, text, object name) and the options of Align, Space, and Size.
//
// Everything runs on the user-interface thread.
#pragma once

struct EditorContext;

// What the Align, Space, and Size dialog (1101) fills; every field 0 when
// nothing of its group was chosen.
struct AlignSpec {
    int horizontal; // 1490 left edges, 1498 centres, 1491 right edges, or 0
    int vertical;   // 1492 top edges, 1499 centres, 1493 bottom edges, or 0
    int across;     // 1: space evenly across (1496 checked), else 0
    int down;       // 1: space evenly down (1497 checked), else 0
    int width;      // 1494 as wide as the widest, 1500 as narrow as the narrowest, or 0
    int height;     // 1495 as tall as the tallest, 1501 as short as the shortest, or 0
};

// Runs the Align, Space, and Size dialog.  spec is cleared first and filled
// from the boxes on OK.  Results: 1200 OK, 1201 Cancel, 0 the dialog could
// not be created.
int dlg_align_dialog(EditorContext* ctx, AlignSpec* spec);
