// Tests of the client core: the method table against the link's, handles
// (growth, slot reuse, unknown and wrong-kind handles), the code-page
// conversion of texts, and sessions whose script editor is missing, silent
// or gone.
#include "tests/src/drafon/dialogs/fake_editor.h"

#include <cstdlib>
#include <cstring>

namespace {

// The link's table and the client's are compared position by position, so a method added, renamed
// or moved in one of them alone fails here. SED_CONFIRM_SAVED doubles as the index of its own
// entry.
TEST(SedMethods, TableMatchesTheLinkAndEndsWithConfirmSaved) {
    size_t n = 0;
    const LinkMethod* link = link_scrivane_methods(&n);
    // Asserted, not expected, because n also bounds the reads of t below, and t comes without a
    // length of its own.
    ASSERT_EQ(n, 31u);
    const SedMethodEntry* t = sed_method_table();
    for (size_t i = 0; i < n; i++) {
        EXPECT_STREQ(t[i].name, link[i].name) << i;
        EXPECT_EQ(t[i].dispid, -1);
    }
    EXPECT_STREQ(t[SED_CONFIRM_SAVED].name, "ConfirmSaved");
}

// A handle is the table's base plus the slot index: with base 1000 the 33rd client sits in slot 32
// and gets 1032. Growing to 64 slots must leave the handles given out before it valid.
TEST(SedHandles, ThirtyThirdSessionGrowsTheTableAndKeepsOldHandles) {
    SedHandleTable t(1000);
    std::vector<SedHandle> h;
    // Made-up addresses, distinct and non-null, so that a mixed-up slot shows as a wrong pointer.
    // The table may store and return them but must not dereference them.
    auto fake = [](int i) { return reinterpret_cast<SedClient*>(static_cast<uintptr_t>(0x100 + i * 8)); };
    for (int i = 0; i < 33; i++)
        h.push_back(t.add(fake(i)));
    EXPECT_EQ(t.capacity(), 64);
    EXPECT_EQ(h[32], 1000u + 32);
    for (int i = 0; i < 33; i++)
        EXPECT_EQ(t.get(h[i]), fake(i)) << i;
    EXPECT_EQ(t.get(0), nullptr);
    // 999 is just below the base and 1064 is the first handle past the 64 slots; both must be
    // turned away without reading a slot.
    EXPECT_EQ(t.get(999), nullptr);
    EXPECT_EQ(t.get(1000 + 64), nullptr);
    EXPECT_EQ(t.remove(1000 + 64), 0);
}

// The five handles are 77 to 81. Removing 79 frees slot 2, and the next add returns 79 for a
// different client, so a handle kept after its removal can come to name another session.
TEST(SedHandles, RemovedSlotIsReusedWithItsHandle) {
    SedHandleTable t(77);
    auto* a = reinterpret_cast<SedClient*>(uintptr_t(0x10));
    auto* b = reinterpret_cast<SedClient*>(uintptr_t(0x20));
    std::vector<SedHandle> h;
    for (int i = 0; i < 5; i++)
        h.push_back(t.add(a));
    EXPECT_EQ(t.remove(h[2]), 1);
    EXPECT_EQ(t.remove(h[2]), 0);
    EXPECT_EQ(t.add(b), h[2]);
    EXPECT_EQ(t.get(h[2]), b);
    EXPECT_EQ(t.add(b), 77u + 5); // slots below the hint are not rescanned
}

class SedFacade : public SedFixture {};

TEST_F(SedFacade, FiveSessionsClosingSlotTwoReusesItsHandle) {
    std::vector<SedHandle> h;
    for (int i = 0; i < 5; i++) {
        h.push_back(sed_lib_open("USER:l.tss", "text"));
        ASSERT_NE(h.back(), 0u);
    }
    ASSERT_EQ(sed_close_session(h[2]), 1);
    EXPECT_EQ(sed_close_session(h[2]), 0);
    SedHandle again = sed_lib_open("USER:m.tss", "text");
    EXPECT_EQ(again, h[2]);
    // The name shows that the reused handle reaches the new session. The caller owns the returned
    // string.
    char* name = sed_lib_get_name(again);
    EXPECT_STREQ(name, "USER:m.tss");
    free(name);
}

TEST_F(SedFacade, UnknownAndWrongKindHandlesMakeNoCall) {
    SedHandle lib = sed_lib_open("USER:l.tss", "text");
    FakeEditor& lib_ed = last();
    SedHandle obj = sed_anim_open(0, "pump", "Pump 1", "#7", "text", nullptr, nullptr);
    FakeEditor& obj_ed = last();
    ASSERT_NE(lib, 0u);
    ASSERT_NE(obj, 0u);
    // Opening a session sends calls of its own; they are dropped here so that the empty lists
    // checked at the end cover just the refused calls.
    lib_ed.clear();
    obj_ed.clear();
    SedHandleTable& t = sed_registry()->table();
    const SedHandle unknown[] = {0, t.base() - 1, t.base() + t.capacity()};
    for (SedHandle h : unknown) {
        int answer = 42;
        // An unknown handle answers 4 here, unlike a known session with a dead channel, which
        // answers 0.
        EXPECT_EQ(sed_message_box(h, "c", "t"), 4);
        EXPECT_EQ(sed_is_modified(h, &answer), 0);
        EXPECT_EQ(answer, 42); // left alone
        EXPECT_EQ(sed_set_validate_callback(h, nullptr, nullptr), 0);
        EXPECT_EQ(sed_set_close_callback(h, nullptr, nullptr), 0);
        EXPECT_EQ(sed_close_session(h), 0);
        EXPECT_EQ(sed_raise(h), 0);
        EXPECT_EQ(sed_lib_get_text(h), nullptr);
        EXPECT_EQ(sed_lib_set_name(h, "X:y"), 0);
        EXPECT_EQ(sed_lib_get_name(h), nullptr);
        EXPECT_EQ(sed_lib_set_callbacks(h, nullptr, nullptr), 0);
        // Handle 0 asks sed_anim_open for a new session, so it is replaced by another unknown
        // handle.
        EXPECT_EQ(sed_anim_open(h ? h : t.base() - 1, "d", "o", "#1", "t", nullptr, nullptr), 0u);
        EXPECT_EQ(sed_anim_update_events(h, nullptr), 0);
        EXPECT_EQ(sed_anim_get_text(h, nullptr, nullptr), nullptr);
        EXPECT_EQ(sed_anim_set_title(h, "d", "o"), 0);
        EXPECT_EQ(sed_anim_get_names(h, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(sed_anim_set_delete_callback(h, nullptr, nullptr), 0);
        EXPECT_EQ(sed_anim_set_save_callback(h, nullptr, nullptr), 0);
        EXPECT_EQ(sed_anim_set_properties_callback(h, nullptr, nullptr), 0);
        sed_dispatch_event(10, h);
    }
    // The other kind.
    EXPECT_EQ(sed_lib_get_text(obj), nullptr);
    EXPECT_EQ(sed_lib_set_name(obj, "X:y"), 0);
    EXPECT_EQ(sed_lib_get_name(obj), nullptr);
    EXPECT_EQ(sed_lib_set_callbacks(obj, nullptr, nullptr), 0);
    EXPECT_EQ(sed_anim_open(lib, "d", "o", "#1", "t", nullptr, nullptr), 0u);
    EXPECT_EQ(sed_anim_set_save_callback(lib, nullptr, nullptr), 0);
    EXPECT_EQ(sed_anim_set_delete_callback(lib, nullptr, nullptr), 0);
    EXPECT_EQ(sed_anim_set_properties_callback(lib, nullptr, nullptr), 0);
    EXPECT_EQ(sed_anim_get_text(lib, nullptr, nullptr), nullptr);
    EXPECT_EQ(sed_anim_get_names(lib, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(lib_ed.methods().empty());
    EXPECT_TRUE(obj_ed.methods().empty());
}

TEST_F(SedFacade, CursorsWalkOneKindOnly) {
    SedHandle a1 = sed_anim_open(0, "d", "o", "#1", "t", nullptr, nullptr);
    SedHandle a2 = sed_anim_open(0, "d", "p", "#2", "t", nullptr, nullptr);
    EXPECT_EQ(sed_lib_first(), 0u);
    SedHandle l1 = sed_lib_open("U:a", "t");
    EXPECT_EQ(sed_anim_first(), a1);
    EXPECT_EQ(sed_anim_next(), a2);
    EXPECT_EQ(sed_anim_next(), 0u);
    EXPECT_EQ(sed_lib_first(), l1);
    EXPECT_EQ(sed_lib_next(), 0u);
}

// The editor's 3 comes back as 1, in the return value and in answer alike. The second read starts
// with answer at 1, so the 0 afterwards shows that the variable is written even when the editor
// leaves the flag untouched.
TEST_F(SedFacade, ModifiedFlagIsStoredAndReturned) {
    SedHandle h = sed_lib_open("U:a", "t");
    last().set("IsEditorDirty", {3});
    int answer = -5;
    EXPECT_EQ(sed_is_modified(h, &answer), 1);
    EXPECT_EQ(answer, 1);
    last().set("IsEditorDirty", {QJsonValue()}); // untouched: the preset 0
    EXPECT_EQ(sed_is_modified(h, &answer), 0);
    EXPECT_EQ(answer, 0);
}

// Two ways to fail: no connection at all, and a connection whose greeting is not answered. In the
// second the client must send nothing beyond link.hello, and neither leaves a session for the
// cursors to find.
TEST_F(SedFacade, NoServerOrNoGreetingRegistersNothing) {
    start_server = false;
    EXPECT_EQ(sed_lib_open("U:a", "t"), 0u);
    EXPECT_EQ(sed_anim_open(0, "d", "o", "#1", "t", nullptr, nullptr), 0u);
    start_server = true;
    greet = false;
    EXPECT_EQ(sed_lib_open("U:a", "t"), 0u);
    EXPECT_EQ(last().methods(), std::vector<std::string>{"link.hello"});
    EXPECT_EQ(sed_lib_first(), 0u);
    EXPECT_EQ(sed_anim_first(), 0u);
}

// Calls on a session whose channel is dead answer at once with their
// presets; a text read gives NULL, never an empty text.
TEST_F(SedFacade, DeadChannelAnswersAtOnceWithPresets) {
    SedHandle h = sed_lib_open("U:a", "t");
    ASSERT_NE(h, 0u);
    last().set("IsEditorDirty", {1});
    sed_enter_modal(); // the end of the session waits meanwhile
    last().hang_up();
    // s stays valid through the wait because the modal state holds back the end of the session,
    // which would otherwise drop it from the table.
    SedClient* s = sed_registry()->table().get(h);
    ASSERT_TRUE(link_test_spin([&] { return !link_is_open(s->link()); }, 5000));
    // Before the end is handed over from the event loop:
    int answer = 9;
    EXPECT_EQ(sed_is_modified(h, &answer), 0);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(sed_lib_get_text(h), nullptr);
    EXPECT_NE(std::string(sed_last_error()).find("ended"), std::string::npos) << sed_last_error();
    EXPECT_EQ(sed_message_box(h, "c", "t"), 0);
    EXPECT_EQ(sed_close_session(h), 1);
    sed_leave_modal();
}

TEST_F(SedFacade, CatalogueTextsComeFromMimicraft) {
    EXPECT_EQ(text("tsErrorT"), "Error");
    EXPECT_EQ(text("tsLibT"), "Script library %s");
}

TEST(SedCodePage, Windows1252RoundTripsAndUnknownCharactersBecomeQuestionMarks) {
    msg_reset_codepage();
    // The literal is split after \xDF because a hex escape takes in every hex digit that follows,
    // and the e would become part of it. Byte 0x80 is the euro sign in Windows-1252, three bytes
    // in UTF-8.
    const char cp[] = "Gr\xFC\xDF" "e \x80";
    char* u = msg_cp_to_utf8(cp);
    EXPECT_STREQ(u, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC");
    char* back = msg_utf8_to_cp(u);
    EXPECT_STREQ(back, cp);
    // One character of three UTF-8 bytes gives one question mark, not three; the cut-off sequence
    // below gives one as well.
    char* cn = msg_utf8_to_cp("a\xE4\xB8\xAD" "b");
    EXPECT_STREQ(cn, "a?b");
    char* bad = msg_utf8_to_cp("\xC3");
    EXPECT_STREQ(bad, "?");
    char* undefined = msg_cp_to_utf8("\x81");
    EXPECT_STREQ(undefined, "?");
    free(u);
    free(back);
    free(cn);
    free(bad);
    free(undefined);
    EXPECT_EQ(msg_cp_to_utf8(nullptr), nullptr);
}

TEST(SedCodePage, DoubleBytePageGoesThroughIconv) {
    setenv("QVCODEPAGE", "936", 1);
    // The page is kept between calls, so it is reset for the variable to take effect, and reset
    // once more at the end so that later tests do not run in code page 936.
    msg_reset_codepage();
    ASSERT_EQ(msg_init_codepage(), 0);
    char* u = msg_cp_to_utf8("\xD6\xD0"); // U+4E2D in code page 936
    EXPECT_STREQ(u, "\xE4\xB8\xAD");
    char* back = msg_utf8_to_cp(u);
    EXPECT_STREQ(back, "\xD6\xD0");
    char* none = msg_utf8_to_cp("\xE2\x82\xAC\xF0\x9F\x98\x80"); // the emoji has no GBK form
    ASSERT_NE(none, nullptr);
    // Just the last byte is checked: the emoji must end as a question mark, while the form the
    // euro sign takes is left open.
    EXPECT_EQ(std::string(none).back(), '?');
    free(u);
    free(back);
    free(none);
    unsetenv("QVCODEPAGE");
    msg_reset_codepage();
}

TEST(SedArguments, StringsAndArrays) {
    QJsonValue v = sed_to_bstr("Gr\xFC\xDF" "e");
    EXPECT_EQ(v.toString(), QString::fromUtf8("Grüße"));
    EXPECT_TRUE(sed_to_bstr(nullptr).isNull());
    EXPECT_EQ(sed_from_bstr(QJsonValue()), nullptr);
    EXPECT_EQ(sed_from_bstr(QJsonValue(5)), nullptr);
    const char* names[] = {"a", "b"};
    QJsonArray a = sed_bstr_array(names, 2);
    // Two names make three elements: the string array is closed by a null, which the link's
    // parameter check accepts.
    ASSERT_EQ(a.size(), 3);
    EXPECT_TRUE(a[2].isNull());
    EXPECT_EQ(link_check_params("AddListItem", QJsonArray{QJsonValue(a)}, nullptr), 0);
    const int32_t ids[] = {4, 5};
    EXPECT_EQ(link_check_params("PopTagDefineDlg", {sed_long_array(ids, 2), a}, nullptr), 0);
    int n = -1;
    char** back = sed_from_bstr_array(QJsonArray{"x", QJsonValue(), "y"}, &n);
    // The null ends the list at one name, so the y after it is dropped; the result is itself
    // NULL-terminated.
    EXPECT_EQ(n, 1);
    EXPECT_STREQ(back[0], "x");
    EXPECT_EQ(back[1], nullptr);
    sed_free_strings(back);
}

} // namespace
