// Code blobs and inspection: size, copy, scripts, variables by scope,
// procedures with their lines, name lookup, class names and entry checks.
#include "tests/outside/kvbasic/kvb_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Compiles script text through the fixture and checks what the engine reports about the resulting
// code, either from the raw blob or from a script made of it. Enumerations fill fixed-size byte
// records; vars and procs run them from first to end and decode the records with read_var and
// read_proc. The scope number in a procedure's record is what vars needs to list that procedure's
// locals. Other tests look up names, damage the blob and check entry points. Blobs are released
// with kvb_free, scripts with kvb_destroy_script.
struct Var {
    std::string name;
    int type;
    bool array;
    bool param;
    // The number to pass to kvb_object_class_name for a variable of type KVB_OBJECT.
    int cref;
};

// The fields are 16-bit little-endian: type word at 0, class reference at 2, parameter mark at 4,
// then the NUL-terminated name at 12. The low four bits of the type word are the type and
// KVB_TYPE_ARRAY is a separate bit, so an array of strings still reads as KVB_STRING.
Var read_var(const uint8_t* r) {
    int word = r[0] | (r[1] << 8);
    return {std::string((const char*)r + 12), word & 0x0F, (word & KVB_TYPE_ARRAY) != 0,
            (r[4] | (r[5] << 8)) != 0, r[2] | (r[3] << 8)};
}

struct Proc {
    std::string name;
    int first;
    int last;
    int32_t scope;
};

// The line numbers at 87 and 89 and the scope at 91 lie on odd offsets, so they are put together
// from single bytes. The casts to uint32_t keep the shift by 24 from running into the sign bit of
// an int.
Proc read_proc(const uint8_t* r) {
    int32_t scope = (int32_t)((uint32_t)r[91] | ((uint32_t)r[92] << 8) | ((uint32_t)r[93] << 16) |
                              ((uint32_t)r[94] << 24));
    return {std::string((const char*)r), r[87] | (r[88] << 8), r[89] | (r[90] << 8), scope};
}

std::vector<Var> vars(kvb_script* s, int32_t scope) {
    std::vector<Var> out;
    uint8_t rec[KVB_VARREC_SIZE];
    kvb_enum* en = kvb_first_variable(s, scope, rec);
    // A null enumeration means there are no records, and then there is nothing to end. Otherwise
    // the first call has already filled rec, which is why the loop stores a record before it asks
    // for the next.
    if (!en)
        return out;
    do
        out.push_back(read_var(rec));
    while (kvb_next_variable(en, rec));
    kvb_end_enumeration(en);
    return out;
}

// The two overloads let procs take either a script or a blob pointer. The blob form gets its
// length from kvb_size.
kvb_enum* first_proc(kvb_script* s, uint8_t* rec) {
    return kvb_first_procedure(s, rec);
}
kvb_enum* first_proc(const void* b, uint8_t* rec) {
    return kvb_first_procedure(b, kvb_size(b), rec);
}

template <class H> std::vector<Proc> procs(H h) {
    std::vector<Proc> out;
    uint8_t rec[KVB_PROCREC_SIZE];
    kvb_enum* en = first_proc(h, rec);
    if (!en)
        return out;
    do
        out.push_back(read_proc(rec));
    while (kvb_next_procedure(en, rec));
    kvb_end_enumeration(en);
    return out;
}

// A drawing script as the compile pipeline hands it over: 9 prologue lines
// (one tag) then the user's text.
const char* const k_script = "Option Explicit\n"                                              // 1
                             "Private drawing as DrawingObject\n"                             // 2
                             "Private this as GraphicObject\n"                                // 3
                             "Public TAG1 as RTDBObject\n"                                    // 4
                             "Sub p_o_PRIVATESPECIALSTARTUPxxxxxxxxxx\n"                      // 5
                             "   Set drawing = KavrelInitGrDrawingXXXXXXXXXXXXXXXXXXXXXXXX\n" // 6
                             "   Set this = drawing.c(\"Box\")\n"                             // 7
                             "   Set TAG1 = KavrelInitializeRTDBObjectVariableXXXXXXXXX\n"    // 8
                             "End Sub\n"                                                      // 9
                             "Global total As Long, names$(5)\n"                              // 10
                             "Dim count%\n"                                                   // 11
                             "Const LIMIT = 3\n"                                              // 12
                             "Sub p_o_Click(Button As Integer, X As Long, Y As Long)\n"       // 13
                             "    Dim g As GraphicObject, s() As String\n"                    // 14
                             "    count = count + Button\n"                                   // 15
                             "End Sub\n"                                                      // 16
                             "Private Function Half(ByVal v As Double) As Double\n"           // 17
                             "    Half = v / 2\n"                                             // 18
                             "End Function\n";                                                // 19

TEST(KvbBlob, RoundTripGivesWhatWasDeclared) {
    KvbFixture fx;
    ASSERT_EQ(fx.compile(k_script).result, KVB_OK);
    void* blob = fx.take_blob();
    // Request 0 on a blob returns its size in bytes. The header alone takes 36, so a blob with
    // content must be larger.
    intptr_t size = kvb_control((const void*)blob, 0, 0, nullptr);
    ASSERT_GT(size, 36);
    // callers keep their own copy and free the engine's buffer
    void* copy = std::malloc((size_t)size);
    std::memcpy(copy, blob, (size_t)size);
    // The engine's buffer is gone before the script is created, so the script can depend only on
    // the copy.
    kvb_free(blob);

    // Starting at -1 makes the later check for 0 prove that the call wrote the error number.
    int32_t err = -1;
    char text[256];
    kvb_script* s = kvb_create_script(fx.engine, copy, (size_t)size, &err, text, 255);
    ASSERT_NE(s, nullptr) << text;
    EXPECT_EQ(err, 0);

    std::vector<Var> g = vars(s, KVB_SCOPE_GLOBAL);
    // TAG1 is declared Public, the other two Global. The constant LIMIT appears neither in this
    // list nor in the private one.
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0].name, "TAG1");
    EXPECT_EQ(g[0].type, KVB_OBJECT);
    EXPECT_EQ(g[1].name, "total");
    EXPECT_EQ(g[1].type, KVB_LONG);
    // names$(5) is listed without its suffix: the $ becomes KVB_STRING and the dimension sets the
    // array mark.
    EXPECT_EQ(g[2].name, "names");
    EXPECT_EQ(g[2].type, KVB_STRING);
    EXPECT_TRUE(g[2].array);

    std::vector<Var> p = vars(s, KVB_SCOPE_PRIVATE);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].name, "drawing");
    EXPECT_EQ(p[1].name, "this");
    EXPECT_EQ(p[2].name, "count");
    EXPECT_EQ(p[2].type, KVB_INTEGER);

    // class references name the classes
    uint8_t rec[KVB_VARREC_SIZE] = {};
    // The class name is returned at offset 12, the same place as a variable's name. References 0
    // and 99 belong to no class here and give 0.
    ASSERT_EQ(kvb_object_class_name(s, (uint16_t)g[0].cref, rec), 1);
    EXPECT_STREQ((const char*)rec + 12, "RTDBObject");
    ASSERT_EQ(kvb_object_class_name(s, (uint16_t)p[0].cref, rec), 1);
    EXPECT_STREQ((const char*)rec + 12, "DrawingObject");
    EXPECT_EQ(kvb_object_class_name(s, 0, rec), 0);
    EXPECT_EQ(kvb_object_class_name(s, 99, rec), 0);

    std::vector<Proc> pr = procs(s);
    // Procedures come in source order, and their lines count from 1 over the whole text including
    // the prologue. p_o_Click thus spans 13 to 16, from its Sub line to its End Sub line.
    ASSERT_EQ(pr.size(), 3u);
    EXPECT_EQ(pr[0].name, "p_o_PRIVATESPECIALSTARTUPxxxxxxxxxx");
    EXPECT_EQ(pr[0].first, 5);
    EXPECT_EQ(pr[0].last, 9);
    EXPECT_EQ(pr[1].name, "p_o_Click");
    EXPECT_EQ(pr[1].first, 13);
    EXPECT_EQ(pr[1].last, 16);
    EXPECT_EQ(pr[2].name, "Half");
    EXPECT_EQ(pr[2].first, 17);
    EXPECT_EQ(pr[2].last, 19);
    // the same from the blob itself
    std::vector<Proc> pb = procs((const void*)copy);
    ASSERT_EQ(pb.size(), 3u);
    EXPECT_EQ(pb[1].first, 13);

    EXPECT_TRUE(vars(s, pr[0].scope).empty());
    std::vector<Var> l = vars(s, pr[1].scope);
    // Parameters come first, then locals in order of declaration: Button, X, Y, g, s. Only the
    // first three carry the parameter mark.
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(l[0].name, "Button");
    EXPECT_TRUE(l[0].param);
    EXPECT_EQ(l[0].type, KVB_INTEGER);
    EXPECT_EQ(l[2].type, KVB_LONG);
    EXPECT_EQ(l[3].name, "g");
    EXPECT_FALSE(l[3].param);
    EXPECT_EQ(l[3].type, KVB_OBJECT);
    EXPECT_EQ(l[4].name, "s");
    EXPECT_TRUE(l[4].array);
    EXPECT_EQ(l[4].type, KVB_STRING);
    std::vector<Var> h = vars(s, pr[2].scope);
    // Half lists only its parameter v; the function's own name, although assigned to, is not a
    // local.
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].type, KVB_DOUBLE);
    // Neither number is the scope of a procedure in this script, so no enumeration is opened and
    // none has to be ended.
    EXPECT_EQ(kvb_first_variable(s, 0x100 + 3, rec), nullptr);
    EXPECT_EQ(kvb_first_variable(s, 7, rec), nullptr);

    // The script is destroyed before the memory it was created from. The copy came from malloc and
    // so goes back through free, not kvb_free.
    kvb_destroy_script(s);
    std::free(copy);
}

// Assembles a little-endian value byte by byte, so neither alignment nor the host's byte order
// matters. The casts come before the shifts so that a top byte of 0x80 or more stays unsigned.
uint32_t le32(const unsigned char* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

TEST(KvbBlob, HeaderCarriesItsOwnMagicVersionSizeAndTheText) {
    KvbFixture fx;
    ASSERT_EQ(fx.compile(k_script).result, KVB_OK);
    void* blob = fx.take_blob();
    const unsigned char* b = (const unsigned char*)blob;
    EXPECT_EQ(std::memcmp(b, "QVKB", 4), 0);
    EXPECT_EQ(b[4] | (b[5] << 8), 0x5131); // layout version of this engine
    EXPECT_EQ(b[6] | (b[7] << 8), 36);     // header size
    EXPECT_EQ(le32(b + 8), kvb_size(blob));
    // the compiled text is kept whole, NUL-terminated, behind the tables
    uint32_t off = le32(b + 16), len = le32(b + 20);
    // The tables start right behind the 36-byte header and end where the text begins. With the
    // text and its NUL the blob is full: 36 + table bytes + len + 1 equals the total size.
    EXPECT_EQ(le32(b + 24), 36u);
    EXPECT_EQ(le32(b + 24) + le32(b + 28), off);
    ASSERT_EQ(len, std::strlen(k_script));
    EXPECT_EQ(std::memcmp(b + off, k_script, len), 0);
    EXPECT_EQ(b[off + len], 0);
    EXPECT_EQ(off + len + 1, kvb_size(blob));
    kvb_free(blob);
}

TEST(KvbBlob, FindVariableSkipsPrologueTagVariablesAndLocals) {
    KvbFixture fx;
    ASSERT_EQ(fx.compile(k_script).result, KVB_OK);
    kvb_script* s = fx.take_script();
    ASSERT_NE(s, nullptr);
    uint8_t rec[KVB_VARREC_SIZE];
    // Lookup by name is narrower than enumeration: TAG1 is listed among the globals, yet it is not
    // found here.
    EXPECT_EQ(kvb_find_variable(s, "TAG1", rec), 0);  // the prologue's tag variable
    EXPECT_EQ(kvb_find_variable(s, "g", rec), 0);     // a local
    EXPECT_EQ(kvb_find_variable(s, "TOTAL", rec), 1); // a global, without case
    EXPECT_EQ(read_var(rec).type, KVB_LONG);
    EXPECT_EQ(kvb_find_variable(s, "count", rec), 1);
    // The reverse also holds: a constant is found by name although the variable lists leave it
    // out.
    EXPECT_EQ(kvb_find_variable(s, "limit", rec), 1); // a constant
    // The record is optional; with null the call only tells whether the name exists. Procedures
    // count as names too.
    EXPECT_EQ(kvb_find_variable(s, "half", nullptr), 1);
    EXPECT_EQ(kvb_find_variable(s, "nothing_here", rec), 0);
    kvb_destroy_script(s);

    // a tag with dimensions is declared of class RTDBObjectArray; an object
    // variable of another class is an ordinary global
    ASSERT_EQ(fx.compile("Option Explicit\nPublic ARR1 as RTDBObjectArray\n"
                         "Public Lamp as GraphicObject\nSub p_o_PRIVATESPECIALSTARTUPxxxxxxxxxx\n"
                         "   Set ARR1 = KavrelInitializeRTDBObjectArrayVariableXXXXXXXXX\n"
                         "End Sub\n")
                  .result,
              KVB_OK);
    s = fx.take_script();
    ASSERT_NE(s, nullptr);
    // The declared class decides: a prologue variable of class RTDBObjectArray is skipped, while
    // Lamp, declared beside it as GraphicObject, is found.
    EXPECT_EQ(kvb_find_variable(s, "arr1", rec), 0);
    EXPECT_EQ(kvb_find_variable(s, "Lamp", rec), 1);
    EXPECT_EQ(read_var(rec).type, KVB_OBJECT);
    EXPECT_EQ(kvb_find_variable(s, "p_o_PRIVATESPECIALSTARTUPxxxxxxxxxx", rec), 1);
    kvb_destroy_script(s);

    // a module variable that hides a tag variable of the prologue is found
    ASSERT_EQ(fx.compile("Option Explicit\nPublic COUNTER as RTDBObject\n"
                         "Sub p_o_PRIVATESPECIALSTARTUPxxxxxxxxxx\n"
                         "   Set COUNTER = KavrelInitializeRTDBObjectVariableXXXXXXXXX\n"
                         "End Sub\nDim Counter As Integer\n")
                  .result,
              KVB_OK);
    s = fx.take_script();
    ASSERT_NE(s, nullptr);
    // The two names differ only in case. Lookup passes over the tag variable and returns the
    // Integer, although both still exist, one in the global list and one in the private list.
    EXPECT_EQ(kvb_find_variable(s, "COUNTER", rec), 1);
    EXPECT_EQ(read_var(rec).type, KVB_INTEGER);
    EXPECT_EQ(vars(s, KVB_SCOPE_GLOBAL).size(), 1u);
    EXPECT_EQ(vars(s, KVB_SCOPE_PRIVATE).size(), 1u);
    kvb_destroy_script(s);
}

TEST(KvbBlob, DamagedOrForeignCodeIsRefused) {
    KvbFixture fx;
    ASSERT_EQ(fx.compile(k_script).result, KVB_OK);
    void* blob = fx.take_blob();
    size_t size = (size_t)kvb_control((const void*)blob, 0, 0, nullptr);
    std::string good((const char*)blob, size);
    kvb_free(blob);
    // Error 1 stands for a wrong magic or layout version, error 2 for content or size that does
    // not hold together. Offset 40 is four bytes into the tables, and size - 10 is the F of the
    // last "End Function", which becomes z.
    struct Case {
        const char* what;
        size_t at;
        int value; // byte to write, -1 to shorten the size field, -2 to hold less
        int32_t error;
    } cases[] = {
        {"magic", 0, 'X', 1},
        {"layout version", 4, 0x01, 1},
        {"text byte (hash)", size - 10, 'z', 2},
        {"table byte", 40, 0xFF, 2},
        {"total size", 8, -1, 2},
        {"caller holds less than the header says", 0, -2, 2},
    };
    for (const Case& c : cases) {
        // Every case starts from the intact bytes, so one change cannot hide another.
        std::string b = good;
        if (c.value >= 0)
            b[c.at] = (char)c.value;
        else if (c.value == -1)
            b[c.at] = (char)(b[c.at] - 1);
        int32_t err = 0;
        char text[64];
        // Case -2 leaves the bytes as they are and only passes a length one short of the size in
        // the header.
        size_t held = c.value == -2 ? size - 1 : size;
        kvb_script* s = kvb_create_script(fx.engine, b.data(), held, &err, text, sizeof text);
        EXPECT_EQ(s, nullptr) << c.what;
        EXPECT_EQ(err, c.error) << c.what;
        EXPECT_GT(std::strlen(text), 0u) << c.what;
        // When the case passes, s is null, so this also requires that destroying a null script
        // does nothing harmful.
        kvb_destroy_script(s);
        if (c.error == 1) {
            // This call is given no length, so it can judge only by the bytes. A foreign magic or
            // version yields size 0.
            EXPECT_EQ(kvb_control((const void*)b.data(), 0, 0, nullptr), 0) << c.what;
        }
        kvb_entry e{};
        std::strcpy(e.name, "Half");
        // Both kinds of error give the same code 12, even though Half exists in the intact blob.
        EXPECT_EQ(kvb_check_entry_point(b.data(), held, &e), 12) << c.what;
    }
}

TEST(KvbBlob, EntryPointChecks) {
    KvbFixture fx;
    ASSERT_EQ(fx.compile(k_script).result, KVB_OK);
    const void* blob = fx.take_blob();
    uint8_t types[3 * KVB_ARGREC_SIZE] = {};
    // Argument records lie KVB_ARGREC_SIZE bytes apart with the type in the first byte. The array
    // is reused for every case, so all three types are written each time.
    auto set_types = [&](int a, int b, int c) {
        types[0] = (uint8_t)a;
        types[KVB_ARGREC_SIZE] = (uint8_t)b;
        types[2 * KVB_ARGREC_SIZE] = (uint8_t)c;
    };
    // Expected codes: 0 fits, 2 no such name, 9 a variable or constant, 10 wrong argument type, 11
    // wrong argument count, 13 wrong result type. The count is judged before the types, since two
    // arguments with a wrong first type give 11 and not 10. A function called with result type 0
    // gives 13, so callers must state the type it returns.
    struct Case {
        const char* name;
        int count;
        int t1, t2, t3;
        int result_type;
        int expected;
    } cases[] = {
        {"p_o_Click", 3, KVB_INTEGER, KVB_LONG, KVB_LONG, 0, 0},
        {"P_O_CLICK", 3, KVB_INTEGER, KVB_LONG, KVB_LONG, 0, 0},
        {"p_o_Click", 3, KVB_LONG, KVB_LONG, KVB_LONG, 0, 10},
        {"p_o_Click", 2, KVB_LONG, KVB_LONG, 0, 0, 11},
        {"p_o_PRIVATESPECIALSTARTUPxxxxxxxxxx", 0, 0, 0, 0, 0, 0},
        {"p_o_MouseMove", 2, KVB_LONG, KVB_LONG, 0, 0, 2},
        {"total", 0, 0, 0, 0, 0, 9},
        {"LIMIT", 0, 0, 0, 0, 0, 9},
        {"Half", 1, KVB_DOUBLE, 0, 0, 0, 13},
        {"Half", 1, KVB_DOUBLE, 0, 0, KVB_DOUBLE, 0},
        {"Half", 1, KVB_DOUBLE, 0, 0, KVB_LONG, 13},
    };
    for (const Case& c : cases) {
        kvb_entry e{};
        std::strcpy(e.name, c.name);
        e.arg_count = (uint16_t)c.count;
        set_types(c.t1, c.t2, c.t3);
        e.arg_types = types;
        e.result_type = (uint16_t)c.result_type;
        EXPECT_EQ(kvb_check_entry_point(blob, kvb_size(blob), &e), c.expected)
            << c.name << " " << c.count;
    }
    kvb_free(const_cast<void*>(blob));
}

TEST(KvbBlob, LongProcedureNamesAreFoundByTheirFirst80Characters) {
    // a generated event sub whose drawing and object names make it longer
    // than an entry block holds
    const std::string name = "plant_overview_with_a_long_drawing_name_Compressor_Station_12_"
                             "PRIVATESPECIALSTARTUPxxxxxxxxxx";
    // The name has 93 characters, 62 for the drawing and object part and 31 for the rest, so 13 of
    // them are cut off.
    ASSERT_GT(name.size(), 80u);
    KvbFixture fx;
    const std::string local(80, 'v'); // a name of the longest length a record holds
    std::string text = "Sub " + name + "\n Dim " + local + "\nEnd Sub\nSub Other()\nEnd Sub\n";
    ASSERT_EQ(fx.compile(text.c_str()).result, KVB_OK);
    void* blob = fx.take_blob();
    kvb_entry e{};
    // Exactly 80 characters are copied with no terminator from the name; the block was zeroed
    // beforehand.
    std::memcpy(e.name, name.data(), 80);
    EXPECT_EQ(kvb_check_entry_point(blob, kvb_size(blob), &e), 0);
    EXPECT_EQ(e.check, 0);
    std::vector<Proc> pr = procs((const void*)blob);
    ASSERT_EQ(pr.size(), 2u);
    EXPECT_EQ(pr[0].name, name.substr(0, 80)); // the record holds the same 80
    // Changing the 80th character, the last one compared, must make the lookup fail. This shows
    // that the match covers all 80 and not a shorter beginning.
    e.name[79] = 'X';
    EXPECT_EQ(kvb_check_entry_point(blob, kvb_size(blob), &e), 2);
    int32_t err;
    // Error text is optional: a null buffer with length 0 is accepted.
    kvb_script* s = kvb_create_script(fx.engine, blob, kvb_size(blob), &err, nullptr, 0);
    ASSERT_NE(s, nullptr);
    std::vector<Var> l = vars(s, pr[0].scope);
    ASSERT_EQ(l.size(), 1u);
    // A local of exactly 80 characters comes back uncut.
    EXPECT_EQ(l[0].name, local);
    kvb_destroy_script(s);
    kvb_free(blob);
}

TEST(KvbBlob, VariantAndOptionalParameters) {
    KvbFixture fx;
    ASSERT_EQ(fx.compile("Sub A(x, Optional y As Integer)\nEnd Sub\n"
                         "Sub B(ParamArray r())\nEnd Sub\n")
                  .result,
              KVB_OK);
    const void* blob = fx.take_blob();
    uint8_t types[2 * KVB_ARGREC_SIZE] = {};
    // The parameter x has no declared type and is therefore a Variant, which accepts the string
    // given here.
    types[0] = KVB_STRING;
    types[KVB_ARGREC_SIZE] = KVB_INTEGER;
    kvb_entry e{};
    std::strcpy(e.name, "A");
    e.arg_types = types;
    // The second parameter is optional, so one or two arguments fit A. None gives 11 because x is
    // still required.
    for (int n : {1, 2}) {
        e.arg_count = (uint16_t)n;
        EXPECT_EQ(kvb_check_entry_point(blob, kvb_size(blob), &e), 0) << n;
    }
    e.arg_count = 0;
    EXPECT_EQ(kvb_check_entry_point(blob, kvb_size(blob), &e), 11);
    std::strcpy(e.name, "B");
    // A ParamArray takes any number of arguments, including none, and here a string and an integer
    // together.
    for (int n : {0, 2}) {
        e.arg_count = (uint16_t)n;
        EXPECT_EQ(kvb_check_entry_point(blob, kvb_size(blob), &e), 0) << n;
    }
    kvb_free(const_cast<void*>(blob));
}

TEST(KvbBlob, ImplicitVariablesAreLocals) {
    KvbFixture fx;
    // Without Option Explicit the three names are declared by their first use. DefInt I-N makes i
    // an Integer, the $ suffix makes s a String, and v lies outside the I-N range and has no
    // suffix, so it stays a Variant.
    ASSERT_EQ(fx.compile("DefInt I-N\nSub Main()\n i = 1: s$ = \"x\": v = 2\nEnd Sub\n").result,
              KVB_OK);
    kvb_script* s = fx.take_script();
    ASSERT_NE(s, nullptr);
    std::vector<Proc> pr = procs(s);
    ASSERT_EQ(pr.size(), 1u);
    std::vector<Var> l = vars(s, pr[0].scope);
    // The locals are listed in order of first use: i, s, v. The suffix of s$ is not part of the
    // listed name.
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].type, KVB_INTEGER);
    EXPECT_EQ(l[1].name, "s");
    EXPECT_EQ(l[1].type, KVB_STRING);
    EXPECT_EQ(l[2].type, KVB_VARIANT);
    kvb_destroy_script(s);
}

} // namespace
