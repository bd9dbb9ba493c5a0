// ed_compose: Combine, Connect and Separate.
//
// A COMPOSITE groups its members into one object.  Combine (4133), Connect
// (4134) and the plain composite of command 4132 build a new composite of
// the selected objects, at the top level or inside the composite whose
// members are being selected; Separate (4135) dissolves one back into its
// members.  With undo on they record kinds 6, 7 and 8.
//
// Everything runs on the user-interface thread.
#pragma once

#include <cstdint>

struct EditorContext;

enum {
    ED_COMBINE_MAX = 5440, // most objects combined in one command with undo on
    ED_COMP_CONNECTED = 1, // kind flags of message 8 / 1282
    ED_COMP_PLAIN = 2,
    ED_COMP_COMBINED = 16,
};

// One row of Connect's end-point table.
struct EdEndPoints {
    int32_t start_x, start_y; // start point
    int32_t end_x, end_y;     // end point
};

// Command 4132, Edit/Connect (4134) and Edit/Combine (4133), event 51:
// ed_make_composite with kind 1, 0 and 2.
int ed_cmd_compose(EditorContext* ctx, int event);
int ed_cmd_connect(EditorContext* ctx, int event);
int ed_cmd_combine(EditorContext* ctx, int event);

// Builds a composite of the selection (at least two objects), kind 0
// Connect, 1 plain, 2 Combine: the template-variable check; with undo on
// COMBERR beyond ED_COMBINE_MAX objects; the composite and (with undo on)
// its part table are made before anything is recorded, and a failure of
// either leaves the drawing unchanged and nothing recorded.  Connect orders
// and turns the parts so that each starts where the previous one ends,
// from the selection's left-bottom corner.  The composite stands where the
// parts were (top level, or the outer composite's chain first) and becomes
// the selection.  1 for event 52, else 0.
int ed_make_composite(EditorContext* ctx, int event, int kind);

// Among entries[0..count-1]: the lowest index whose start point is nearest
// to (px, py); an end point strictly nearer wins (again the lowest index).
// *index receives the entry; 1 when an end point won, 0 for a start point.
int ed_nearest_endpoint(const int32_t* point, const EdEndPoints* entries, int count, int* index);

// dx * dx + dy * dy (32-bit arithmetic).
int32_t ed_distance2(const int32_t* a, const int32_t* b);

// Edit/Separate (4135): event 51 from the menu (undo kind 8 recorded), 22
// from the undo of a Combine or Connect (nothing recorded); exactly one
// selected COMPOSITE with members.  Clashing member names ask SEPARATEM
// first and are made unique.  1 when the composite was separated, else 0.
int ed_cmd_separate(EditorContext* ctx, int event);

// For tests: the next allocation of a part table fails.
void ed_compose_fail_table(int on);
