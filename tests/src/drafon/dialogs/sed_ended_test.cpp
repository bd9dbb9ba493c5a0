// Tests of a session whose script editor ends by itself or hands over no
// text: the session ends, the user is told once whether edits were lost,
// and a save stores nothing and keeps the text modified.
#include "tests/src/drafon/dialogs/fake_editor.h"

#include "base/fmt.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// What the callbacks saw.
struct Seen {
    int saves = 0;    // save callback calls
    int closes = 0;   // close callback calls
    std::string text; // the text the last save got
};

int anim_save(SedHandle, void* data, char* text, char** names, TagEventInfo* tags) {
    auto* s = static_cast<Seen*>(data);
    s->saves++;
    s->text = text ? text : "(null)";
    free(text);
    sed_free_strings(names);
    scr_free_tag_events(tags);
    return 1;
}

int lib_save(SedHandle, void* data, char* text, char* file) {
    auto* s = static_cast<Seen*>(data);
    s->saves++;
    s->text = text ? text : "(null)";
    free(text);
    free(file);
    return 1;
}

// Vetoes every close: a session whose script editor has gone ends anyway.
int on_close(SedHandle, void* data) {
    static_cast<Seen*>(data)->closes++;
    return 1;
}

class SedEnded : public SedFixture {
protected:
    void SetUp() override {
        SedFixture::SetUp();
        msg_load_catalog("drafon");
    }
    SedHandle open(bool library) {
        SedHandle h = library ? sed_lib_open("USER:mylib.tss", "stored")
                              : sed_anim_open(0, "pump", "Pump 1", "#7", "stored", nullptr, nullptr);
        EXPECT_NE(h, 0u);
        if (library)
            sed_lib_set_callbacks(h, lib_save, &seen);
        else
            sed_anim_set_save_callback(h, anim_save, &seen);
        sed_set_close_callback(h, on_close, &seen);
        return h;
    }
    static bool gone(SedHandle h) { return sed_registry()->table().get(h) == nullptr; }
    // The end's box for the session known as label.
    static std::string end_text(const char* key, const char* label) {
        char t[1024];
        fmt_snprintf(t, sizeof t, msg_lookup(key), label);
        return t;
    }
    static size_t boxes_with(const std::string& text) {
        size_t n = 0;
        for (const std::string& q : host_boxes())
            n += q.find(text) != std::string::npos;
        return n;
    }
    Seen seen;
};

TEST_F(SedEnded, AnEditorThatEndsEndsItsSessionAndSaysOnceWhetherEditsWereLost) {
    struct {
        const char* name;
        bool library;
        std::vector<bool> reports; // the modify flags the script editor reported
        const char* key;           // the box the user gets
    } cases[] = {
        {"object script with edits", false, {true}, "TS_SEDENDLOST"},
        {"object script saved before the end", false, {true, false}, "TS_SEDEND"},
        {"object script never edited", false, {}, "TS_SEDEND"},
        {"library with edits", true, {true}, "TS_SEDENDLOST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seen = Seen();
        testhost_reset();
        SedHandle h = open(c.library);
        for (bool m : c.reports)
            last().notify_modified(m);
        last().hang_up();
        ASSERT_TRUE(link_test_spin([&] { return gone(h); }, 5000)) << "the dead session stays";
        EXPECT_EQ(seen.closes, 1);
        const char* label = c.library ? "USER:mylib.tss" : "pump - Pump 1";
        for (int i = 0; i < 5; i++)
            QCoreApplication::processEvents();
        EXPECT_EQ(boxes_with(end_text(c.key, label)), 1u);
        EXPECT_EQ(boxes_with("has ended"), 1u) << "told more than once";
        EXPECT_EQ(sed_check_alive(h), -1);
    }
}

// A command that finds its session's script editor gone ends the session at
// once (before the event loop would): the next open starts a new one.
TEST_F(SedEnded, CheckAliveEndsADeadSessionAtOnceAndTellsOnce) {
    SedHandle h = open(false);
    EXPECT_EQ(sed_check_alive(h), 1);
    sed_enter_modal(); // the end waits in the queue meanwhile
    last().hang_up();
    SedClient* s = sed_registry()->table().get(h);
    ASSERT_TRUE(link_test_spin([&] { return !s->alive(); }, 5000));
    EXPECT_EQ(sed_check_alive(h), 0);
    EXPECT_TRUE(gone(h));
    EXPECT_EQ(seen.closes, 1);
    sed_leave_modal();
    for (int i = 0; i < 5; i++)
        QCoreApplication::processEvents();
    EXPECT_EQ(boxes_with("has ended"), 1u);
    SedHandle again = open(false);
    EXPECT_EQ(editors.size(), 2u);
    EXPECT_EQ(sed_check_alive(again), 1);
}

// Save (event 13) whose text read fails stores nothing: the save callback is
// not called (the stored script stays), the status says not saved, the
// script editor shows the cause when it still runs, and its text is not
// confirmed as saved.
TEST_F(SedEnded, AFailedTextReadStoresNothing) {
    struct {
        const char* name;
        bool library;
        QJsonArray answer; // GetScvEdtrTxt's result (empty: the editor hangs up first)
        const char* cause; // in the box shown in the script editor, "" for none
    } cases[] = {
        {"object: a number for the text", false, QJsonArray{42}, "not well-formed"},
        {"object: no outputs", false, QJsonArray{}, "not well-formed"},
        {"library: a number for the text", true, QJsonArray{42}, "not well-formed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seen = Seen();
        SedHandle h = open(c.library);
        FakeEditor& ed = last();
        ed.set("GetScvEdtrTxt", c.answer);
        ed.clear();
        sed_dispatch_event(13, h);
        EXPECT_EQ(seen.saves, 0) << "stored: " << seen.text;
        std::vector<std::string> m = ed.methods();
        EXPECT_EQ(std::count(m.begin(), m.end(), "ConfirmSaved"), 0);
        QString status = QString::fromStdString(text(c.library ? "tsLibNSaved" : "tsAnimNSaved"));
        EXPECT_EQ(ed.last("SetStatusMsg"), QJsonArray{status});
        QJsonArray box = ed.last("ValidateBox");
        ASSERT_EQ(box.size(), 3);
        EXPECT_TRUE(box[2].toString().contains(c.cause)) << box[2].toString().toStdString();
        sed_close_session(h);
    }
}

// The script editor ends while the text is asked for: nothing is stored, and
// the end tells the user the edits are lost.
TEST_F(SedEnded, TheEndDuringASaveStoresNothingAndSaysTheEditsAreLost) {
    SedHandle h = open(false);
    FakeEditor& ed = last();
    ed.notify_modified(true);
    link_test_spin([&] { return sed_registry()->table().get(h)->reported_modified(); }, 5000);
    ed.hang_up();
    sed_dispatch_event(13, h); // the save that was asked for as it ended
    EXPECT_EQ(seen.saves, 0);
    ASSERT_TRUE(link_test_spin([&] { return gone(h); }, 5000));
    EXPECT_EQ(boxes_with(end_text("TS_SEDENDLOST", "pump - Pump 1")), 1u);
}

} // namespace
