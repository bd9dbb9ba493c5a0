// ed_test: the animation test mode (Animation/Test 4212, Cycle Test 4230).
//
// Entering puts every object of the current drawing into a test state: each
// object's state is saved by value, and one first test cycle runs; each
// Enter (or Cycle Test) runs one more cycle, in which every animation record
// attached to an object gets message 17 with the test record (phase, then
// cycle letter).  While the test runs the other drawing windows are hidden
// and their Windows-menu entries grayed, every menu item but Cycle Test is
// gray, and the drawing window hands mouse events and keys other than Enter
// to the display system.  Leaving restores every object by value, frees
// what the test allocated and shows everything again.
//
// Objects are saved through the object model: the class data is copied as
// gobj_clone copies it (owned texts and point arrays duplicated), so an
// animation that reallocates a buffer during the test leaves the saved copy
// intact; the restore puts the saved class data back and frees the one the
// test left.  A COMPOSITE (whose class data is its member chain) and the
// ROOT keep their header only.
//
// Everything runs on the user-interface thread.
#pragma once

#include <cstdint>

struct DrawingRecord;
struct EditorContext;
struct ObjRecord;

// The record handed with message 17: the phase, then the cycle letter.
struct TestState {
    int16_t phase; // 0 entering, 1 in a cycle, 2 leaving
    char letter;   // '@' on entering, then 'A' to 'Z' and 'A' again
};

// The module's test record.
const TestState* ed_test_state(void);

// Animation/Test and Cycle Test; nothing (0) without a current drawing with
// a window and objects.
//   51  enter: the selection emptied (no-selection menu state); outside a
//       Bundlet the unresolved template variables checked; every object's
//       state saved (a failed copy: GRO_NOMEM shown, the copies made freed,
//       nothing else changed, 0); drawing flag 0x80, the test menu state,
//       4212 checked, phase 0 and letter '@', the test-mode flag, the
//       frame's Close grayed; the
//       symbol library loaded once per test; the other drawings hidden with
//       their Windows-menu entries gray; every object gets its step 51; the
//       cursor of 4212; then one cycle.  1.
//   105 with flag 0x80: phase 1, the next letter, every object's step.  1
//       (0 without the flag).
//   52  with flag 0x80: the symbol drawing closed, the display lists freed,
//       flag and test-mode flag cleared, 4212 unchecked, the menus back,
//       phase 2, the other drawings shown and their entries enabled, the
//       frame's Close enabled, every
//       object restored, the drawing repainted and shown, Select started.
//       2 (0 without the flag).
//   any other: every object's step with it.  1.
int ed_cmd_test_mode(EditorContext* ctx, int event);

// One object's step: 51 first saves its state; every attached record gets
// message 17 with the test record (for 105 the phase set to 1 first), and
// for 105, unless obj is the ROOT and while the phase is still non-zero,
// message 4; 52 then restores the saved state (after the records' last
// step, which may write into their owner).
void ed_test_object_state(EditorContext* ctx, DrawingRecord* drawing, int event, ObjRecord* obj);

// Saves obj's header and class data by value.  0, or -1 when memory runs
// out (nothing kept for it).  A second save replaces the first.
int ed_test_save_state(DrawingRecord* drawing, ObjRecord* obj);

// Puts obj's saved state back (its links and attached records stay): the
// header fields, and the saved class data in place of the present one,
// which is freed through the class (message 2 to the discarded copy); a
// TEXT's font is registered again.  Nothing without a saved state.
void ed_test_restore_state(DrawingRecord* drawing, ObjRecord* obj);

// Drops every saved state without restoring it.
void ed_test_discard_states(DrawingRecord* drawing);

// A drawing closed while its test runs: the test ends without restoring
// or drawing anything (the symbol drawing and the saved states freed, the
// menus, the other drawings and the frame's Close back).  Nothing for a
// drawing not under test.
void ed_test_drawing_closed(EditorContext* ctx, DrawingRecord* drawing);

// Loads the current domain's symbol library "<domain>/drw/symbols.g" (lower
// case, under the application directory) into a new symbol drawing; the
// load's result (0 loaded).
int ed_test_load_symbols(EditorContext* ctx);

// The symbol drawing of the running test, or null.
DrawingRecord* ed_test_symbols(void);

// host_test_box (base/host.h) is defined here: the value test box of an
// input record in test mode.  Attributes 1528, 1529, 1527 and 1352 are read
// as text (message 96, at most 79 characters); the first three, when the
// record's table field has a key list, show the name of the entry with that
// number (the number when there is none); a 1529 value beginning with 'N'
// is shown empty; TestBoxMsg is formatted with 1529, 1528, 1527, 1352 and
// shown captioned TestBoxTitle (OK, warning icon).

// For tests: the last event the handler got (0 after ed_test_reset), and
// the n-th next save (1 the next) fails as out of memory (0 off).
int ed_test_last_event(void);
void ed_test_fail_save_at(int n);
void ed_test_reset(void);
