// gobj: graphic objects and the object tree.
//
// Every element of a drawing (the ROOT background, a box, a text, a group, an
// animation bound to a tag) is one ObjRecord: a common header followed, in the
// same heap block, by the class data of its class.  What an object does is
// done by its class procedure (graphics/gobj_class.h); this module owns the
// record, the three kinds of lists that make the tree (the top-level list of a
// drawing, the members of a COMPOSITE, the attached list of an object), the
// operations that create, copy, free, find, order and walk objects, the
// geometry changes that move, resize and rotate an object and repaint what
// changed, and the rectangle arithmetic all graphics code uses.
//
// The header fields from id to name are the stored object header of drawing
// files (100 bytes, written field by field by the drawing-file module); the
// fields after name are in-memory links and never stored.
#pragma once

#include <cstdint>

struct DrawingRecord;
struct ClassEntry;
struct ObjRecord;

// Class procedure: (drawing, object, message, argument) -> class-specific
// result; see graphics/gobj_class.h for the messages.
typedef int (*ClassProc)(DrawingRecord* drawing, ObjRecord* obj, int16_t msg, void* arg);

// A point in logical drawing units.
struct GobjPoint {
    int32_t x; // x, growing to the right
    int32_t y; // y, growing upwards
};

// Rectangle in logical drawing units, y growing upwards; edges belong to it.
struct ObjRect {
    int32_t x1; // first corner x
    int32_t y1; // first corner y
    int32_t x2; // second corner x
    int32_t y2; // second corner y
};

// Fill attributes of an object (four stored 32-bit words).
struct FillRecord {
    uint32_t pattern;    // fill pattern; 0 no fill
    uint32_t reserved;   // kept and stored as it is
    uint32_t colour;     // colour value (index, or 0xRRGGBB in RGB mode)
    uint32_t background; // background colour value
};

// Line attributes of an object (four stored 32-bit words).
struct LineRecord {
    int32_t style;    // line style; 0 no outline
    int32_t reserved; // kept and stored as it is
    int32_t colour;   // colour value
    int32_t width;    // line width in logical units
};

// Transform matrix of an object (graphics/gobj_matrix.h).
struct GobjMatrix;

// Object flags (ObjRecord::flags).  One table for the whole project.
enum GobjFlags : uint32_t {
    GOBJ_F_BLINK_SLOW = 0x1,    // blinks with the slow blink phase
    GOBJ_F_BLINK_FAST = 0x2,    // blinks with the fast blink phase
    GOBJ_F_SOLID_FILL = 0x4,    // a MESSAGE, TINPUT or CHART animation is attached: fill solid
    GOBJ_F_NOT_DRAWN = 0x8,     // drawn by an attached CHART or SYMBOL animation, not itself
    GOBJ_F_TEMPLATE = 0x10,     // a template-variable list (TVO) is attached
    GOBJ_F_DRAWN = 0x40,        // drawn in the current paint pass (set by COMPOSITE)
    GOBJ_F_SCRIPT_ERROR = 0x80, // ROOT: a scripted object of the drawing failed to compile
    // Dynamic objects (animations, scripted objects, template references) are
    // attached, so the attached list is stored with the object.  Set by the
    // code that attaches them, also as a change mark on the object whose
    // script or template reference changed and on its ancestors (with 0x800);
    // cleared when the attached list becomes empty.
    GOBJ_F_DYNAMIC = 0x100,
    GOBJ_F_HIDDEN = 0x200,    // hidden by the blink off phase; not painted
    GOBJ_F_OFFSCREEN = 0x400, // refresh off-screen: repaints go through a memory bitmap
    // ROOT: the drawing holds scripted objects (carried into the file header).
    // Any other object: a scripted object is attached to it or its script or
    // template reference changed (set together with 0x100 on it and its
    // ancestors).
    GOBJ_F_SCRIPTED = 0x800,
    GOBJ_F_UNRESOLVED = 0x2000, // ROOT: template variables are not resolved
    GOBJ_F_ROT_CENTRE = 0x8000, // the rotation centre is kept (editor's 90 degree turns)
    GOBJ_F_CTOBJ = 0x10000,     // a CTOBJ object is attached
    // Any of these: the drawing file stores the attached count and the attached
    // objects with the object.
    GOBJ_F_STORE_ATTACHED = 0x10110,
};

// One graphic object.  One zero-filled block holds this header followed by
// the class data (gobj_data); the block's size is sizeof(ObjRecord) plus the
// class entry's in-memory class-data size.
struct ObjRecord {
    char id[16];             // identifier, "#" and a decimal number in editor objects; may be empty
    ObjRect rect;            // bounding rectangle
    FillRecord fill;         // fill attributes
    LineRecord line;         // line attributes
    int32_t origin_x;        // origin x (carried through files unchanged)
    int32_t origin_y;        // origin y
    int32_t rotation;        // rotation angle, 16.16 fixed-point degrees (carried unchanged)
    int16_t layer;           // drawing layer; lists are kept in ascending layer order
    uint16_t spare;          // the two stored bytes between layer and flags (0 in new objects)
    uint32_t flags;          // object flags (GobjFlags)
    char name[16];           // name, unique among siblings, at most 15 characters
    ClassProc proc;          // class procedure, copied from the class entry at creation
    int32_t rot_cx;          // rotation centre x (valid while GOBJ_F_ROT_CENTRE is set)
    int32_t rot_cy;          // rotation centre y
    GobjMatrix* transform;   // transform matrix (gobj_matrix), null meaning the identity
    const ClassEntry* cls;   // the object's class
    int32_t attached_count;  // number of objects in the attached list
    ObjRecord* first_attached; // head of the attached list
    ObjRecord* parent;         // owning COMPOSITE or owner of an attached object; null on top
    ObjRecord* next;           // next sibling
    ObjRecord* prev;           // previous sibling
};

// Growable point list of polygon-like shapes and of the editor's reshaping.
struct PointBuf {
    GobjPoint* points; // array of capacity points (gobj_mem_alloc), or null
    GobjPoint cursor;  // current pointer position
    int16_t count;     // points in use
    int16_t capacity;  // points allocated
    int16_t tracking;  // tracking state (2 while a new point is tracked)
    int16_t grabbed;   // grabbed handle number, 0 when none
    int16_t moved;     // index of the point being moved
    int16_t handles;   // number of handles
    int32_t angle1;    // first arc angle, 16.16 degrees
    int32_t angle2;    // second arc angle, 16.16 degrees
};

// Class type ids this module tests.
enum GobjType : int16_t {
    GT_ROOT = 0,
    GT_BOX = 1,
    GT_ELLIPSE = 2,
    GT_POLYGON = 3,
    GT_TEXT = 4,
    GT_COMPOSITE = 5,
    GT_PAINT = 6,
    GT_BAR = 7,
    GT_SYMBOL = 8,
    GT_TINPUT = 9,
    GT_SINPUT = 10,
    GT_MESSAGE = 11,
    GT_CHART = 12,
    GT_PEN = 13,
    GT_RTGSCREEN = 14,
    GT_RTGPRINT = 15,
    GT_RTGBEEP = 16,
    GT_LINE = 17,
    GT_PARABOLA = 18,
    GT_LEGEND = 20,
    GT_ANTLEG = 21,
    GT_TVO = 22,
    GT_TVR = 23,
    GT_CTOBJ = 24,
    GT_TSO = 25,
    GT_DUMMY = 26,
    GT_SECURE = 27,
};

// The display system's run-mode switch: non-zero only in the run-time display
// program (never set by the programs of this system).  0 at start.
extern int gobj_run_mode;

// ---------------------------------------------------------------------------
// Objects

// The class data of an object (the bytes behind the header), or null for null.
void* gobj_data(ObjRecord* obj);
// The class type id of an object; -1 for null or an object without class.
int gobj_type(const ObjRecord* obj);

// Creates an object of a class by name (an unknown name gives DUMMY): one
// zero-filled block, class and procedure bound, message 1 sent.
//   drawing: the drawing the object is made for, or null.
// Returns the object, linked nowhere; null when there is no class entry or
// procedure, memory runs out, or the class refuses creation (the block is
// freed).
ObjRecord* gobj_create(DrawingRecord* drawing, const char* class_name);

// Creates an object of the class with that type id, ready to be attached to
// owner: owner's rect, fill, line and id copied, parent set to owner, not
// linked.  Null when the type is unknown or creation fails.
ObjRecord* gobj_create_attached(DrawingRecord* drawing, ObjRecord* owner, int type);

// Deep copy of an object: header, class data (message 64), transform,
// attached objects in order (each with the copy as parent); COMPOSITE members
// get the copy as parent; a TSO copy gets message 1027.  The copy's parent is
// null; it still carries the source's sibling links (the caller links it).
// Returns the copy, or null when any part cannot be copied (nothing of a
// partial copy survives).
ObjRecord* gobj_clone(DrawingRecord* drawing, ObjRecord* obj);

// Frees an object: its attached objects (recursively), then message 2, its
// transform and its block.  The caller has unlinked it.  Null is ignored.
void gobj_destroy(DrawingRecord* drawing, ObjRecord* obj);

// Destroys the attached objects of obj (recursively); its attached count
// becomes 0.  Null is ignored.
void gobj_destroy_attached(DrawingRecord* drawing, ObjRecord* obj);

// Removes obj from the list whose head is *head (the head moves when needed);
// returns obj.  The object's sibling links are cleared.
ObjRecord* gobj_unlink(ObjRecord** head, ObjRecord* obj);

// Appends obj at the end of the list *head.
void gobj_append(ObjRecord** head, ObjRecord* obj);

// Inserts obj into the list *head in ascending layer order.  Among equal
// layers: after_first set puts it right after the first object of its layer
// met in the walk; clear puts it after the last one.
void gobj_insert_by_layer(ObjRecord** head, ObjRecord* obj, int after_first);

// Moves a top-level object to a layer: unlinked, layer set, inserted with
// after_first set.
void gobj_set_layer(DrawingRecord* drawing, ObjRecord* obj, int16_t layer);

// The first object of the sibling chain from first whose id equals id in the
// first 16 characters; with descend, COMPOSITE members are searched before
// the next sibling.  Null when absent.
ObjRecord* gobj_find_by_id(ObjRecord* first, const char* id, int16_t descend);

// The object named name on obj's level: the members of its parent, or for a
// top-level object the top-level objects after the ROOT.  Null when absent.
ObjRecord* gobj_find_sibling_by_name(DrawingRecord* drawing, ObjRecord* obj, const char* name);

// For the ROOT: the top-level object (after the ROOT) named name; for a
// COMPOSITE: its member named name; null otherwise or when absent.
ObjRecord* gobj_find_member_by_name(ObjRecord* obj, const char* name);

// First member of a COMPOSITE (message 7, sub-code 0x500); *count receives
// the member count when count is not null.  Null for any other class.
ObjRecord* gobj_group_first(ObjRecord* obj, int16_t* count);

// 1 for the dynamic (animation) classes: types 6 to 16, 19, 21 to 25.
int gobj_is_dynamic(const ObjRecord* obj);

// Sends msg with arg to every top-level object of the drawing, ROOT first.
void gobj_broadcast(DrawingRecord* drawing, int16_t msg, void* arg);

// Depth-first walk of the COMPOSITE members below root; *cursor starts null.
// Returns the next member, null at the end (root is never returned).
ObjRecord* gobj_walk_members_next(ObjRecord* root, ObjRecord** cursor);

// Depth-first walk of the attached objects below start, within root;
// *cursor starts null.  Returns the next attached object, null at the end.
ObjRecord* gobj_walk_attached_next(ObjRecord* root, ObjRecord* start, ObjRecord** cursor);

// Every object below root: root's attached objects, then each member in walk
// order followed by its attached objects.  Both cursors start null.
ObjRecord* gobj_walk_next(ObjRecord* root, ObjRecord** member_cursor, ObjRecord** attached_cursor);

// ---------------------------------------------------------------------------
// Geometry changes: the class is sent its message, the outermost object's
// bounds are recomputed (message 9) and, while the drawing is painted and not
// in direct mode, the old and new areas are repainted.

// Moves obj so that its rect's first corner is at (x, y); nothing when it is
// there already.
void gobj_move(DrawingRecord* drawing, ObjRecord* obj, int32_t x, int32_t y);
// Resizes obj about its rect's first corner to width x height; nothing when
// the size is unchanged.
void gobj_resize(DrawingRecord* drawing, ObjRecord* obj, int32_t width, int32_t height);
// Rotates obj by angle whole degrees about (cx, cy) when gobj_can_rotate
// allows it.  Called with the drawing lock held; the levels the calling
// thread holds are released around the refusal box and taken again after it
// (gr_lock_release_all, gr_lock_retake).
void gobj_rotate(DrawingRecord* drawing, ObjRecord* obj, int32_t cx, int32_t cy, int32_t angle);
// Drops obj's rotation (message 19).
void gobj_unrotate(DrawingRecord* drawing, ObjRecord* obj);
// 1 when obj may be rotated (types 1, 2, 3, 5, 17, 18 whose attached objects
// are all of types 6, 10, 22, 25; COMPOSITE members likewise); else shows the
// refusal box for (obj, top) and returns 0.
int gobj_can_rotate(ObjRecord* obj, ObjRecord* top);
// Shows the rotation refusal box unless an earlier one was answered Yes.
void gobj_rotation_refused(ObjRecord* obj, ObjRecord* top);
// Forgets the kept answer of the refusal box (for tests).
void gobj_rotation_reset(void);
// Sets flag 0x400 on obj (and all COMPOSITE members) when its rect overlaps
// the ROOT's, else clears it.  Nothing when the drawing has no objects.
void gobj_update_refresh_flag(DrawingRecord* drawing, ObjRecord* obj);

// Turns direct colour values of every object (COMPOSITE members included,
// TEXT colours too) into indices of a table of at most 128 entries (72
// standard + 56); a value that does not fit maps to the nearest colour of the
// table.  The ROOT gets the table (message 8, sub-code 0); bit 0 of the
// drawing's version is set.  Returns the number of values that had to be
// mapped to a nearest colour; -1 when the drawing has no objects or memory
// runs out.
int gobj_compact_colours(DrawingRecord* drawing);

// The 72 standard colours (0xRRGGBB), index 48 black, 63 white.
extern const uint32_t gobj_standard_colours[72];

// ---------------------------------------------------------------------------
// Rectangles and scaling

// 1 when inner lies inside outer.
int gobj_rect_has_rect(const ObjRect* outer, const ObjRect* inner);
// 1 when p lies inside r.
int gobj_rect_has_point(const ObjRect* r, const GobjPoint* p);
// r grows to the union of r and o.
void gobj_rect_union(ObjRect* r, const ObjRect* o);
// r becomes the intersection; 1 when it is not empty.
int gobj_rect_intersect(ObjRect* r, const ObjRect* o);
// 1 when r and o intersect, touching included.
int gobj_rect_overlap(const ObjRect* r, const ObjRect* o);
// Swaps so that x1 <= x2 and y1 <= y2.
void gobj_rect_normalise(ObjRect* r);
// 16.16 factor new / old; new << 16 when old is 0.
int32_t gobj_scale_factor(int32_t old_extent, int32_t new_extent);
// origin + (((v - origin) * factor + 0x8000) >> 16).
int32_t gobj_scale_coord(int32_t v, int32_t origin, int32_t factor);

// Makes room for n more points: nothing when count + n is below the capacity,
// else the capacity grows by max(n, 8).  0, or 1 when memory runs out (the
// buffer unchanged).
int gobj_points_reserve(PointBuf* buf, int n);
