// kvb_model: the script object model of the display programs, for the tools
// and tests of the engine that compile generated scripts without the script
// support layer (which registers the same definitions itself).
//
// kvb_model_register (engine) builds and registers the model under the name
// "Quarvane Ostrel Graphics Extensions"; 0 on success, else the failing
// engine result (-1 when a definition or the table could not be made).
#pragma once

#include "outside/kvbasic/kvb.h"

// Fills the set in strict sequence: property and method calls carry no class argument, so they
// join the class begun by the latest kvb_define_class, and moving one past the next class changes
// its owner. Constants and global routines go to a separate list and may stand between classes.
// Apart from KVB_NO_ID, no id is used twice, across classes, members and routines alike, so a new
// entry needs an unused number.
inline void kvb_model_define(kvb_defset* s) {
    static const char* const objtypes[] = {
        "QV_DRAWING",   "QV_BOX",    "QV_ELLIPSE",    "QV_POLYGON",  "QV_TEXT",
        "QV_COMPOSITE", "QV_LEGEND", "QV_LINE",       "QV_PARABOLA", "QV_PAINT",
        "QV_BAR",       "QV_SYMBOL", "QV_INPUT_TEXT", "QV_BUTTON",   "QV_OUTPUT_TEXT",
        "QV_CHART",     "QV_LEGEND", "QV_PEN",        "QV_SCRIVANE"};
    // Paired with objtypes by position, not in numeric order: index 7 gives QV_LINE 17 and index 9
    // gives QV_PAINT 6. Both arrays hold 19 entries, matching the literal loop bound, so an
    // insertion must change all three. QV_LEGEND stands at indexes 6 and 16, with 27 both times.
    static const int objvals[] = {0, 1, 2, 3, 4, 5, 27, 17, 18, 6, 7, 8, 9, 10, 11, 12, 27, 13, 25};
    for (int i = 0; i < 19; i++)
        kvb_define_constant(s, objtypes[i], KVB_INTEGER, nullptr, objvals[i]);
    static const char* const colours[] = {"RED",  "ORANGE",  "YELLOW", "GREEN", "CYAN",
                                          "BLUE", "MAGENTA", "PURPLE", "BLACK", "GRAY",
                                          "GREY", "SILVER",  "WHITE"};
    // Matched to colours by index, again with the count repeated in the loop. GRAY and GREY are
    // two spellings of one value, 60.
    static const int colvals[] = {0, 2, 4, 8, 12, 16, 20, 40, 48, 60, 60, 62, 63};
    for (int i = 0; i < 13; i++)
        kvb_define_constant(s, colours[i], KVB_INTEGER, nullptr, colvals[i]);
    const int str1[] = {KVB_STRING};
    // The routines that use this list allow at most one argument, so the first code describes it
    // and the trailing 0 is not an argument type.
    const int int1[] = {KVB_INTEGER, 0};
    const int var1[] = {KVB_VARIANT};
    const int rot[] = {KVB_LONG, KVB_LONG, KVB_LONG};
    const int int5[] = {KVB_INTEGER, KVB_INTEGER, KVB_INTEGER, KVB_INTEGER, KVB_INTEGER};
    const char* go = "GraphicObject";
    kvb_define_class(s, go, 2, 0);
    // The first number is the set id and the second the get id. KVB_NO_ID in the set place makes
    // the property read-only, while left below has 8 for writing and 9 for reading.
    kvb_define_property(s, 0, "name", KVB_NO_ID, 3, KVB_STRING, nullptr);
    kvb_define_property(s, 0, "parent", KVB_NO_ID, 4, KVB_OBJECT, go);
    kvb_define_indexed_property(s, 0, "child", 6, KVB_OBJECT, go, 1, 1, str1);
    kvb_define_property(s, 0, "p", KVB_NO_ID, 5, KVB_OBJECT, go);
    kvb_define_indexed_property(s, 0, "c", 7, KVB_OBJECT, go, 1, 1, str1);
    kvb_define_property(s, 0, "left", 8, 9, KVB_LONG, nullptr);
    kvb_define_property(s, 0, "bottom", 10, 11, KVB_LONG, nullptr);
    kvb_define_property(s, 0, "width", 12, 13, KVB_LONG, nullptr);
    kvb_define_property(s, 0, "height", 14, 15, KVB_LONG, nullptr);
    // Ids do not rise with definition order: text takes 26 and 27, yet linecolor further down
    // takes 16 and 17. The last line of a class therefore does not show the next free id.
    kvb_define_property(s, 0, "text", 26, 27, KVB_VARIANT, nullptr);
    kvb_define_property(s, 0, "font", 28, 29, KVB_STRING, nullptr);
    kvb_define_property(s, 0, "bold", 30, 31, KVB_INTEGER, nullptr);
    kvb_define_property(s, 0, "italic", 32, 33, KVB_INTEGER, nullptr);
    kvb_define_property(s, 0, "underline", 34, 35, KVB_INTEGER, nullptr);
    kvb_define_property(s, 0, "linecolor", 16, 17, KVB_INTEGER, nullptr);
    kvb_define_property(s, 0, "fillcolor", 18, 19, KVB_INTEGER, nullptr);
    kvb_define_property(s, 0, "backcolor", 20, 21, KVB_INTEGER, nullptr);
    kvb_define_property(s, 0, "textcolor", 22, 23, KVB_INTEGER, nullptr);
    // After the id come the fewest and most arguments; 3 and 3 make all three Longs of rot
    // required.
    kvb_define_method(s, 0, "rotate", 24, 3, 3, rot);
    kvb_define_method(s, 0, "reset", 25, 0, 0, nullptr);
    kvb_define_property(s, 0, "type", KVB_NO_ID, 36, KVB_INTEGER, nullptr);
    const int int1a[] = {KVB_INTEGER};
    kvb_define_indexed_property(s, 0, "hasanimation", 37, KVB_BOOLEAN, nullptr, 1, 1, int1a);
    kvb_define_property(s, 0, "backgroundupdate", 38, 39, KVB_INTEGER, nullptr);
    kvb_define_property(s, 0, "actionvalue", 40, 41, KVB_VARIANT, nullptr);
    static const char* const tagtypes[] = {"QV_UNDEFINED", "QV_DIGITAL", "QV_ANALOG",
                                           "QV_FLOAT",     "QV_MESSAGE", "QV_LONGANA"};
    // The values start one below the index, so QV_UNDEFINED is -1, QV_DIGITAL is 0 and QV_LONGANA
    // is 4.
    for (int i = 0; i < 6; i++)
        kvb_define_constant(s, tagtypes[i], KVB_INTEGER, nullptr, i - 1);
    kvb_define_class(s, "RTDBObject", 44, 0);
    // As the default member, this is what an RTDBObject stands for when a script names no member.
    kvb_define_property(s, KVB_FLAG_DEFAULT, "value", 45, 46, KVB_VARIANT, nullptr);
    kvb_define_property(s, 0, "type", KVB_NO_ID, 47, KVB_INTEGER, nullptr);
    kvb_define_property(s, 0, "changed", KVB_NO_ID, 48, KVB_INTEGER, nullptr);
    kvb_define_property(s, 0, "active", KVB_NO_ID, 49, KVB_INTEGER, nullptr);
    kvb_define_method(s, 0, "force", 50, 1, 1, var1);
    kvb_define_class(s, "RTDBObjectValue", KVB_NO_ID, 0);
    kvb_define_indexed_property(s, KVB_FLAG_DEFAULT, "item", 51, KVB_OBJECT, "RTDBObject", 1, 1,
                                str1);
    // Publishes an object under the same name as its class. Its default item takes one string and
    // yields an RTDBObject, whose own default is value, so the two defaults can chain.
    kvb_define_constant(s, "RTDBObjectValue", KVB_OBJECT, "RTDBObjectValue", 1);
    kvb_define_class(s, "RTDBObjectArray", KVB_NO_ID, 0);
    kvb_define_property(s, 0, "type", KVB_NO_ID, 53, KVB_INTEGER, nullptr);
    // Accepts one to five subscripts. The type list covers the maximum, so int5 has five codes
    // even though a call with two subscripts uses only the first two.
    kvb_define_indexed_property(s, KVB_FLAG_DEFAULT, "item", 54, KVB_OBJECT, "RTDBObject", 1, 5,
                                int5);
    // Takes no arguments, hence the null type list, and returns an object of a class named by
    // string. That string has to match a class defined in this set.
    kvb_define_function(s, 0, "KavrelInitializeRTDBObjectVariableXXXXXXXXX", 52, KVB_OBJECT,
                        "RTDBObject", 0, 0, nullptr);
    kvb_define_function(s, 0, "KavrelInitializeRTDBObjectArrayVariableXXXXXXXXX", 55, KVB_OBJECT,
                        "RTDBObjectArray", 0, 0, nullptr);
    kvb_define_class(s, "DrawingObject", 58, 0);
    // Repeats member names of GraphicObject under separate ids: backcolor is 61 and 62 here but 20
    // and 21 there, and child is 59 instead of 6. The id alone thus tells which class a request
    // concerns.
    kvb_define_property(s, 0, "backcolor", 61, 62, KVB_INTEGER, nullptr);
    kvb_define_indexed_property(s, 0, "child", 59, KVB_OBJECT, go, 1, 1, str1);
    kvb_define_indexed_property(s, 0, "c", 60, KVB_OBJECT, go, 1, 1, str1);
    kvb_define_function(s, 0, "KavrelInitGrDrawingXXXXXXXXXXXXXXXXXXXXXXXX", 63, KVB_OBJECT,
                        "DrawingObject", 0, 0, nullptr);
    kvb_define_class(s, "WindowObject", 66, 0);
    kvb_define_property(s, 0, "title", 67, 68, KVB_VARIANT, nullptr);
    kvb_define_function(s, 0, "KavrelInitGrWindowXXXXXXXXXXXXXXXXXXXXXXXXXXX", 69, KVB_OBJECT,
                        "WindowObject", 0, 0, nullptr);
    // From here on the entries are global again, although WindowObject is still the current class.
    kvb_define_function(s, 0, "QVErrorOffset", 71, KVB_INTEGER, nullptr, 0, 0, nullptr);
    kvb_define_function(s, 0, "Erl", 81, KVB_INTEGER, nullptr, 0, 0, nullptr);
    kvb_define_sub(s, 0, "LockRTDB", 72, 0, 0, nullptr);
    kvb_define_sub(s, 0, "UnlockRTDB", 73, 0, 0, nullptr);
    kvb_define_sub(s, 0, "Critical", 74, 0, 0, nullptr);
    kvb_define_sub(s, 0, "EndCritical", 75, 0, 0, nullptr);
    kvb_define_sub(s, 0, "RedrawOff", 76, 0, 0, nullptr);
    kvb_define_sub(s, 0, "RedrawOn", 77, 0, 0, nullptr);
    kvb_define_sub(s, 0, "qv_wait_time", 78, 1, 1, int1);
    kvb_define_sub(s, 0, "qv_max_threads", 79, 1, 1, int1);
    kvb_define_function(s, 0, "qv_shutting_down", 80, KVB_INTEGER, nullptr, 0, 0, nullptr);
    kvb_define_sub(s, 0, "VBTrace", 82, 0, 0, nullptr);
    // The three button values are separate bits, so a combination stays unambiguous: left with
    // middle is 1 + 4 = 5.
    kvb_define_constant(s, "LEFT_BUTTON", KVB_INTEGER, nullptr, 1);
    kvb_define_constant(s, "RIGHT_BUTTON", KVB_INTEGER, nullptr, 2);
    kvb_define_constant(s, "MIDDLE_BUTTON", KVB_INTEGER, nullptr, 4);
}

// With the default null dispatch the names and types are registered for compiling, but no callback
// is supplied to carry out the members.
inline int kvb_model_register(kvb_engine* engine, kvb_dispatch_fn dispatch = nullptr) {
    kvb_defset* s = kvb_new_definition_set();
    if (!s)
        return -1;
    kvb_model_define(s);
    void* table = nullptr;
    uint32_t size = 0;
    // kvb_model_define returns nothing, so a failed definition can show only through the set,
    // which records it in its bad flag. A zero result here means there is no table to register.
    if (!kvb_build_definition_table(s, &table, &size))
        return -1;
    // The result is kept in r so that the table can be released on success and failure alike
    // before returning. Engine codes pass through unchanged, while -1 marks failures before this
    // call.
    int r = kvb_register_extension(engine, "Quarvane Ostrel Graphics Extensions", table, dispatch);
    kvb_free(table);
    return r;
}
