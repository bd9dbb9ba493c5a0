// scr_path: object path expressions in script source, and wildcard matching.
//
// Script source names graphic objects of its drawing by path expressions: a
// leading backslash starts at the drawing's root, a name selects a member of
// a composite (or a top-level object from the root), two points go to the
// parent, and a path without a leading backslash starts at the graphic
// object that carries the script.  Before a script is compiled every path
// outside strings and comments is replaced by an access expression on the
// script's drawing object (drawing.c("Box1").c("Text1")).
//
// Grammar (bytes; names compared as gobj_find_member_by_name does):
//   path          = absolute | relative
//   absolute      = "\" name [ "\" relative ]
//   relative      = step [ "\" relative ]
//   step          = ".." | name
//   name          = letter { letter | digit | "_" }, at most 16 characters
//                   (a longer run ends the name after 16)
#pragma once

#include <cstdint>

#include "base/ustring.h"

struct DrawingRecord;
struct ObjRecord;

enum {
    SCR_PATH_NAME_MAX = 16,  // characters of a name in a path
    SCR_PATH_LOOK_BACK = 15, // characters a found start moves back over
};

class ObjectPath : public uObject {
public:
    // Start 0, line 1, nothing resolved; text is copied.
    ObjectPath(DrawingRecord* drawing, ObjRecord* relative_start, const uString& text);
    ~ObjectPath() override = default;

    // Clears the resolved object and finds the next path from the start
    // position outside strings, comments (', REM after white space) and
    // block comments; the start then marks the path's first character
    // (moved back over at most 15 letters, digits and underscores before a
    // backslash or "..", then forward past those that are not letters).
    // Returns the line on which the path begins, or 0 at the end of the text.
    int find_next();
    // Parses the path at the start and resolves it: 1, or 0 for a syntax
    // failure (nothing resolved).  A path naming the root resolves to null
    // with 1.  The cursor is left one past the path.
    int resolve();
    // The same parse from the start (also the body of resolve): 1 or 0.
    int parse();
    // With a resolved object: the characters from the start up to the
    // cursor are replaced by its access expression, the start moves behind
    // it, 1.  Without: 0.
    int replace_with_access();

    ObjRecord* resolved() const { return resolved_; }
    int start_pos() const { return start_; }
    int last_pos() const { return cursor_ - 1; }
    int line() const { return line_; }
    const uString& text() const { return text_; }

private:
    int parse_name(uString& name);
    ObjRecord* root() const;

    int start_ = 0;  // where the current path starts (scan position between searches)
    int cursor_ = 0; // parse position; after a parse one past the path
    int line_ = 1;   // current line number
    uString text_;   // the source, rewritten by replace_with_access
    ObjRecord* resolved_ = nullptr; // the object the path names, or null
    DrawingRecord* drawing_;        // the script's drawing
    ObjRecord* relative_start_;     // the graphic object that carries the script
};

// "drawing" followed by .c("<name>") for each object from the top-level one
// down to obj; empty for null.
uString scr_object_access_expr(const ObjRecord* obj);

// 0 when text matches pattern ("*" any run, "?" any character, [set] with
// "^" negation, ranges and "\" escapes, "\" a literal next character), else
// 1 or -1 (1 when the pattern is left or its character is greater).
int scr_wildcard_match(const char* pattern, const char* text);
// The same with a to z folded to upper case on both sides.
int scr_wildcard_match_nocase(const char* pattern, const char* text);
