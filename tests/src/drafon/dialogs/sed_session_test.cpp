// Tests of the sessions: the calls each moment makes, validation boxes,
// export and Save As names, object properties, closing (with the veto after
// a failed save), and the delivery of events (in order, held while modal,
// dropped with their session).
#include "tests/src/drafon/dialogs/fake_editor.h"

#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

using Names = std::vector<std::string>;

// What the callbacks saw.
struct Seen {
    int saves = 0;            // save callback calls
    int closes = 0;           // close callback calls
    int save_result = 1;      // what the save callback answers
    int close_result = 0;     // what the close callback answers
    std::string file;         // library save: the file name ("-" for NULL)
    Names calls_at_close;     // the script editor's calls when close was asked
    // open_lib and open_anim point this at the newest fake editor. While it is null, on_close
    // counts the call but records no methods.
    FakeEditor* editor = nullptr;
};

// The callback owns both strings and frees them, so a test can read the name only from the copy
// kept in Seen.
int lib_save(SedHandle, void* data, char* text, char* file) {
    auto* s = static_cast<Seen*>(data);
    s->saves++;
    // Must run before free(file) below. The "-" keeps a NULL file apart from an empty name.
    s->file = file ? file : "-";
    free(text);
    free(file);
    return s->save_result;
}

// Text, names and tags all arrive as the callback's property, and each is released with its own
// matching function. Their contents are not checked, only that a save was asked for.
int anim_save(SedHandle, void* data, char* text, char** names, TagEventInfo* tags) {
    auto* s = static_cast<Seen*>(data);
    s->saves++;
    free(text);
    sed_free_strings(names);
    scr_free_tag_events(tags);
    return s->save_result;
}

// The answer decides the close: 0 lets the session go, 1 keeps it open.
int on_close(SedHandle, void* data) {
    auto* s = static_cast<Seen*>(data);
    s->closes++;
    if (s->editor)
        s->calls_at_close = s->editor->methods();
    return s->close_result;
}

// A validate callback that compiles what sed_anim_get_text hands over.
int validate_object(SedHandle h, void*, char**) {
    // The returned text is thrown away. Asking for it is the point, because it makes the session
    // send the SearchRoutine, CheckMenuItems, GetScvEdtrTxt and isMenuChecked calls that the
    // "object validate" case expects.
    char** names = nullptr;
    TagEventInfo* tags = nullptr;
    free(sed_anim_get_text(h, &names, &tags));
    sed_free_strings(names);
    scr_free_tag_events(tags);
    return 0;
}

// A validate callback of a library that compiles its text.
int validate_library(SedHandle h, void*, char**) {
    // A library has no event names or tags to collect, so this causes just one editor call,
    // GetScvEdtrTxt.
    free(sed_lib_get_text(h));
    return 0;
}

// Opens sessions whose save and close callbacks all write into the one Seen member. A test with
// several sessions therefore sees their saves and closes added together.
class SedSession : public SedFixture {
protected:
    SedHandle open_lib(const char* name = "USER:mylib.tss") {
        SedHandle h = sed_lib_open(name, "text");
        EXPECT_NE(h, 0u);
        sed_lib_set_callbacks(h, lib_save, &seen);
        sed_set_close_callback(h, on_close, &seen);
        // last() is the editor of the session opened most recently, so it has to be read before
        // another session is opened.
        seen.editor = &last();
        return h;
    }
    // Handle 0 asks for a new session. Passing an existing handle to sed_anim_open loads new
    // contents into that session instead, as the "object re-opened" case does.
    SedHandle open_anim(const GuiEventInfo* gui = nullptr, const TagEventInfo* tags = nullptr) {
        SedHandle h = sed_anim_open(0, "pump", "Pump 1", "#7", "text", gui, tags);
        EXPECT_NE(h, 0u);
        sed_anim_set_save_callback(h, anim_save, &seen);
        sed_set_close_callback(h, on_close, &seen);
        seen.editor = &last();
        return h;
    }
    // The callbacks hold its address. Resetting it with seen = Seen() assigns in place, so that
    // address stays valid.
    Seen seen;
};

// ---- Call sequences ---------------------------------------------------------------------

struct SequenceCase {
    const char* name;
    bool library;                                    // a library session, else an object script
    // Runs after the session is open, so it cannot influence the calls made while opening.
    std::function<void(FakeEditor&)> before;          // scripted answers, set before the moment
    // Null means that the opening itself is the moment, and then the recorded calls are compared
    // from the first one.
    std::function<void(SedHandle)> moment;            // what happens (after opening)
    Names want;                                       // the script editor's calls for the moment
};

// Each case gets a fresh session and compares the complete list of method names, so an extra,
// missing or reordered call fails it. Arguments are checked in the tests further down.
TEST_F(SedSession, CallSequences) {
    auto none = [](FakeEditor&) {};
    // Builds a moment that delivers one event code. The code is captured by value because the
    // inner lambda outlives the call that made it.
    auto event = [](int code) { return [code](SedHandle h) { sed_dispatch_event(code, h); }; };
    // One GUI event and one tag event, lent to every object session of the table. sed_anim_open
    // does not take them over, so they are freed once, after the loop.
    GuiEventInfo* gui = gui_event("Click", "(Button As Integer)", 1, nullptr);
    TagEventInfo* tags = tag_event("Alarm", 2, nullptr);
    const Names refresh = {"SearchRoutine", "CheckMenuItems", "SearchRoutine"};
    std::vector<SequenceCase> cases = {
        {"library opens", true, none, nullptr,
         {"link.hello", "OpenScvEditor", "SetEditorTitle", "SetStatusMsg"}},
        {"object opens", false, none, nullptr,
         {"link.hello", "OpenScvEditor", "SetEditorTitle", "EnableEventMenu", "AddEventMenuItem",
          "SearchRoutine", "CheckMenuItems", "AddEventMenuItem", "EnableEventMenu",
          "SearchRoutine", "AddStubRoutine", "SearchRoutine"}},
        {"object re-opened", false, none,
         [&](SedHandle h) { sed_anim_open(h, "pump", "Pump 2", "#8", "new", gui, tags); },
         {"OpenScvEditor", "SetEditorTitle", "EnableEventMenu", "AddEventMenuItem",
          "SearchRoutine", "CheckMenuItems", "AddEventMenuItem", "EnableEventMenu",
          "SearchRoutine", "AddStubRoutine", "SearchRoutine"}},
        {"object save", false, none, event(13),
         {"SearchRoutine", "CheckMenuItems", "SearchRoutine", "GetScvEdtrTxt", "isMenuChecked",
          "DisableDialog", "ConfirmSaved", "SetStatusMsg", "EnableDialog"}},
        {"object save fails", false, [&](FakeEditor&) { seen.save_result = 0; }, event(13),
         {"SearchRoutine", "CheckMenuItems", "SearchRoutine", "GetScvEdtrTxt", "isMenuChecked",
          "DisableDialog", "SetStatusMsg", "EnableDialog"}},
        {"object export", false, none, event(11), {"WriteFile"}},
        {"object validate", false, none,
         [&](SedHandle h) {
             // Installing the callback sends nothing to the editor, so the expected list holds the
             // calls of event 10 alone.
             sed_set_validate_callback(h, validate_object, nullptr);
             sed_dispatch_event(10, h);
         },
         {"SearchRoutine", "CheckMenuItems", "SearchRoutine", "GetScvEdtrTxt", "isMenuChecked",
          "SetStatusMsg"}},
        {"object delete", false, none, event(17), {}},
        {"object close", false, none, event(0), {}},
        {"library save", true, none, event(13), {"GetScvEdtrTxt", "ConfirmSaved", "SetStatusMsg"}},
        {"library save as", true, [](FakeEditor& e) { e.set("ScvLibSaveAs", {"new.tss"}); },
         event(15), {"ScvLibSaveAs", "GetScvEdtrTxt", "ConfirmSaved", "SetStatusMsg"}},
        {"library save as cancelled", true, none, event(15), {"ScvLibSaveAs"}},
        {"library export", true, none, event(11), {"WriteFile"}},
        {"library validate without callback", true, none, event(10), {"ValidateBox"}},
        {"library validate", true, none,
         [&](SedHandle h) {
             // With a callback the same event 10 fetches the text and sets a status, where the
             // case above, without one, gets a ValidateBox.
             sed_set_validate_callback(h, validate_library, nullptr);
             sed_dispatch_event(10, h);
         },
         {"GetScvEdtrTxt", "SetStatusMsg"}},
        {"library ignores tag codes and 14, 16", true, none,
         [](SedHandle h) {
             // Code 17 deletes in an object session but must do nothing here. As the expected list
             // is empty, a call caused by any of these codes fails the case.
             for (int c : {14, 16, 17, 18, 19, 21, 22, 23, 24, 25, 99})
                 sed_dispatch_event(c, h);
         },
         {}},
        {"object ignores 14, 15 and unknown codes", false, none,
         [](SedHandle h) {
             // Code 15 is Save As in a library session, and an object script has no counterpart to
             // it.
             for (int c : {14, 15, 16, 99})
                 sed_dispatch_event(c, h);
         },
         {}},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before opening, which fills in seen.editor. It also stops the save_result of
        // 0 from "object save fails" from reaching the next cases.
        seen = Seen();
        SedHandle h = c.library ? open_lib() : open_anim(gui, tags);
        FakeEditor& ed = last();
        c.before(ed);
        if (!c.moment) {
            EXPECT_EQ(ed.methods(), c.want);
        } else {
            // Drops the recorded calls of the opening but keeps the scripted answers. Without the
            // "new.tss" answer, "library save as" would run like the cancelled case.
            ed.clear();
            c.moment(h);
            EXPECT_EQ(ed.methods(), c.want);
        }
        // The "object close" case has already ended its session here, so this call must also
        // accept a handle that no longer names one.
        sed_close_session(h);
    }
    scr_free_gui_events(gui);
    scr_free_tag_events(tags);
}

TEST_F(SedSession, OpeningArgumentsAndTitles) {
    SedHandle l = open_lib("USER:mylib.tss");
    FakeEditor& le = last();
    // The first argument tells the kinds apart: 0 for a library, 1 for an object script.
    EXPECT_EQ(le.last("OpenScvEditor"), (QJsonArray{0, "text"}));
    EXPECT_EQ(le.last("SetEditorTitle"), (QJsonArray{"Script library USER:mylib.tss"}));
    EXPECT_EQ(le.last("SetStatusMsg")[0].toString().toStdString(), text("MsgLabelLib"));
    SedHandle a = open_anim();
    FakeEditor& ae = last();
    EXPECT_EQ(ae.last("OpenScvEditor"), (QJsonArray{1, "text"}));
    EXPECT_EQ(ae.last("SetEditorTitle"), (QJsonArray{"Script of pump - Pump 1"}));
    // A null first name keeps the old one, so "pump" stays in the title while "Pump 1" becomes
    // "Valve".
    EXPECT_EQ(sed_anim_set_title(a, nullptr, "Valve"), 1);
    EXPECT_EQ(ae.last("SetEditorTitle"), (QJsonArray{"Script of pump - Valve"}));
    // sed_anim_get_names hands out allocated copies, which the caller frees.
    char *d = nullptr, *o = nullptr, *i = nullptr;
    EXPECT_EQ(sed_anim_get_names(a, &d, &o, &i), 1);
    EXPECT_STREQ(d, "pump");
    EXPECT_STREQ(o, "Valve");
    EXPECT_STREQ(i, "#7");
    free(d);
    free(o);
    free(i);
    // The library was opened before the object script, so this also shows that a rename reaches
    // the session's own editor and not the newest one.
    EXPECT_EQ(sed_lib_set_name(l, "SYS:other.tss"), 1);
    EXPECT_EQ(le.last("SetEditorTitle"), (QJsonArray{"Script library SYS:other.tss"}));
}

// ---- Validation ----------------------------------------------------------------------------

struct ValidateCase {
    const char* name;
    bool callback;      // a validate callback is installed
    // 0 means valid. Any other value becomes the first argument of ValidateBox, and a positive one
    // is also the line named when there is no error text.
    int result;         // what it answers
    const char* error;  // the error text it gives (NULL: none)
    const char* method; // the call made
    QJsonArray want;    // its arguments
};

// The table row itself is the callback data. The error text is a heap copy because the session
// takes it over; nothing here frees it.
int validate_cb(SedHandle, void* data, char** error) {
    auto* c = static_cast<const ValidateCase*>(data);
    *error = c->error ? strdup(c->error) : nullptr;
    return c->result;
}

// All cases share one session and their order matters: "valid" runs first so that the failures
// after it find its status still showing.
TEST_F(SedSession, ValidateBoxes) {
    const QString valid = QString::fromStdString(text("tsScriptValid"));
    const QString unknown = QString::fromStdString(text("tsUnknownError"));
    std::vector<ValidateCase> cases = {
        {"valid", true, 0, nullptr, "SetStatusMsg", {valid}},
        {"tab becomes a blank, newline stays", true, 7, "bad\tthing\nhere\x01", "ValidateBox",
         {7, QString::fromStdString(text("tsValidateT")), "bad thing\nhere "}},
        {"no text, no line", true, -1, nullptr, "ValidateBox",
         {-1, QString::fromStdString(text("tsValidateError")), unknown}},
        {"no text, a line", true, 12, nullptr, "ValidateBox",
         {12, QString::fromStdString(text("tsValidateError")), "Error on line 12."}},
        {"no callback", false, 0, nullptr, "ValidateBox",
         {0, QString::fromStdString(text("tsInternalErrorT")),
          QString::fromStdString(text("tsInternalValidate"))}},
    };
    SedHandle h = open_anim();
    FakeEditor& ed = last();
    for (const ValidateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the callback of the case before, and null uninstalls it. The cast is needed
        // because callback data is a plain void pointer; validate_cb reads it as const again.
        sed_set_validate_callback(h, c.callback ? validate_cb : nullptr, const_cast<ValidateCase*>(&c));
        ed.clear();
        sed_dispatch_event(10, h);
        // A failed validation first takes back the status of a valid one
        // before it ("valid" runs first).
        bool failed = c.callback && c.result != 0;
        Names want = failed ? Names{"SetStatusMsg", c.method} : Names{c.method};
        EXPECT_EQ(ed.methods(), want);
        if (failed) {
            EXPECT_NE(ed.last("SetStatusMsg"), QJsonArray{valid}) << "the status still reads valid";
        }
        EXPECT_EQ(ed.last(c.method), c.want);
    }
}

// ---- Export, Save As, properties --------------------------------------------------------------

TEST_F(SedSession, ExportSuggestsTheFileNameWithoutDomainAndExtension) {
    // The name loses everything up to its first colon and everything from its last dot: "D:x:y.z"
    // becomes "x:y", and "a.b.c" becomes "a.b".
    const std::pair<const char*, const char*> cases[] = {
        {"USER:mylib.tss", "mylib"}, {"a.b.c", "a.b"}, {"plain", "plain"}, {"D:x:y.z", "x:y"}};
    for (auto [name, want] : cases) {
        SCOPED_TRACE(name);
        SedHandle h = open_lib(name);
        sed_dispatch_event(11, h);
        EXPECT_EQ(last().last("WriteFile"), (QJsonArray{want}));
        sed_close_session(h);
    }
    // An object script has no file name, so the object's name is suggested unchanged.
    SedHandle a = open_anim();
    sed_dispatch_event(11, a);
    EXPECT_EQ(last().last("WriteFile"), (QJsonArray{"Pump 1"}));
}

// Three outcomes are told apart: a cancelled dialog shows no status, a refused name shows "not
// saved" without reaching the callback, and a plain name reaches the callback, whose answer picks
// the status.
TEST_F(SedSession, SaveAsStoresOnlyAPlainName) {
    // The dialog's start directory is built from this root and the library's domain in lower case,
    // which gives /srv/app/user/drw for USER.
    setenv("QVAPP", "/srv/app", 1);
    struct Case {
        QJsonValue chosen;  // what ScvLibSaveAs returns
        int save_result;    // what the save callback answers
        int saves;          // save callback calls
        const char* file;   // the name it got
        const char* status; // the status key shown, or null for none
    };
    // The refused names carry a save_result of 1, so one that slipped through to the callback
    // would show up in both the count and the status.
    const Case cases[] = {
        {QJsonValue(), 1, 0, "", nullptr},        {"x.tss", 1, 1, "x.tss", "tsLibSaved"},
        {"x.tss", 0, 1, "x.tss", "tsLibNSaved"},  {"../x.tss", 1, 0, "", "tsLibNSaved"},
        {"dir/x.tss", 1, 0, "", "tsLibNSaved"},   {"..", 1, 0, "", "tsLibNSaved"},
        {".", 1, 0, "", "tsLibNSaved"},           {"", 1, 0, "", "tsLibNSaved"},
    };
    SedHandle h = open_lib("USER:mylib.tss");
    FakeEditor& ed = last();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.toString().toStdString() + " saved " +
                     std::to_string(c.save_result));
        // One session serves all cases and its callback keeps writing to the same Seen, so the
        // results are reset each time.
        seen.saves = 0;
        seen.file.clear();
        seen.save_result = c.save_result;
        ed.set("ScvLibSaveAs", {c.chosen});
        ed.clear();
        sed_dispatch_event(15, h);
        EXPECT_EQ(ed.last("ScvLibSaveAs"), (QJsonArray{"/srv/app/user/drw"}));
        EXPECT_EQ(seen.saves, c.saves);
        if (c.saves) {
            EXPECT_EQ(seen.file, c.file);
        }
        Names calls = ed.methods();
        bool status = std::find(calls.begin(), calls.end(), "SetStatusMsg") != calls.end();
        EXPECT_EQ(status, c.status != nullptr);
        // Without a status call there is no first argument to read, so the text is looked at only
        // when one is expected.
        if (c.status) {
            EXPECT_EQ(ed.last("SetStatusMsg")[0].toString().toStdString(), text(c.status));
        }
    }
    unsetenv("QVAPP");
}

char** no_props(SedHandle, void*, const char*) {
    return nullptr;
}

// Answers a null-terminated list whose third, zeroed slot is the terminator; the array and its
// strings pass to the caller. The selection is echoed as the first line so that the test can see
// it arrive.
char** two_props(SedHandle, void*, const char* sel) {
    char** l = static_cast<char**>(calloc(3, sizeof(char*)));
    l[0] = strdup(sel ? sel : "obj");
    l[1] = strdup("Color = 3");
    return l;
}

TEST_F(SedSession, ObjectProperties) {
    SedHandle h = open_anim();
    FakeEditor& ed = last();
    sed_anim_set_properties_callback(h, no_props, nullptr);
    ed.clear();
    sed_dispatch_event(19, h);
    EXPECT_EQ(ed.methods(), (Names{"GetSelectText", "ValidateBox"}));
    // No selection was scripted, so the box names the object itself.
    EXPECT_EQ(ed.last("ValidateBox"),
              (QJsonArray{0, QString::fromStdString(text("tsErrorT")), "Pump 1 has no properties."}));
    sed_anim_set_properties_callback(h, two_props, nullptr);
    ed.set("GetSelectText", {"Tank"});
    sed_dispatch_event(19, h);
    // The selected "Tank" replaces the object's name in the title, and each property line is ended
    // with a newline, the last one too.
    EXPECT_EQ(ed.last("ShowObjProperty"), (QJsonArray{"Properties of pump - Tank", "Tank\nColor = 3\n"}));
}

// ---- Closing --------------------------------------------------------------------------------

TEST_F(SedSession, CloseAfterAFailedSaveIsVetoedUntilAsked) {
    // Both kinds of session must keep the veto, though each shows its own "not saved" status.
    for (bool library : {false, true}) {
        SCOPED_TRACE(library ? "library" : "object");
        seen = Seen();
        SedHandle h = library ? open_lib() : open_anim();
        FakeEditor& ed = last();
        seen.save_result = 0;
        // notify sends the event over the link as the script editor would, so the close arrives
        // right behind the save, before anyone could have seen that it failed.
        ed.notify(13);
        ed.notify(0);
        ASSERT_TRUE(spin_until([&] { return seen.saves == 1; }));
        EXPECT_EQ(seen.closes, 0);
        // The table answers null for a closed session, so a non-null entry shows that this one is
        // still open.
        EXPECT_NE(sed_registry()->table().get(h), nullptr);
        EXPECT_EQ(ed.last("SetStatusMsg")[0].toString().toStdString(),
                  text(library ? "tsLibNSaved" : "tsAnimNSaved"));
        // The next close asks again.
        seen.close_result = 1;
        ed.notify(0);
        ASSERT_TRUE(spin_until([&] { return seen.closes == 1; }));
        EXPECT_NE(sed_registry()->table().get(h), nullptr); // vetoed by the callback
        // With the callback agreeing, the third close goes through and the session leaves the
        // table.
        seen.close_result = 0;
        ed.notify(0);
        ASSERT_TRUE(spin_until([&] { return seen.closes == 2; }));
        EXPECT_EQ(sed_registry()->table().get(h), nullptr);
    }
}

TEST_F(SedSession, GoodSaveConfirmsBeforeTheCloseCallback) {
    SedHandle h = open_anim();
    FakeEditor& ed = last();
    ed.clear();
    ed.notify(13);
    ed.notify(0);
    // Events are handled in order, so once the close callback has run, the save sent before it is
    // finished.
    ASSERT_TRUE(spin_until([&] { return seen.closes == 1; }));
    // Uses the snapshot taken inside the close callback. The editor's full list could not show
    // whether ConfirmSaved came before the close was asked.
    Names at = seen.calls_at_close;
    auto confirm = std::find(at.begin(), at.end(), "ConfirmSaved");
    EXPECT_NE(confirm, at.end());
    EXPECT_EQ(ed.last("SetStatusMsg")[0].toString().toStdString(), text("tsAnimSaved"));
    EXPECT_EQ(sed_registry()->table().get(h), nullptr);
}

void on_delete(SedHandle, void* data) {
    ++*static_cast<int*>(data);
}

TEST_F(SedSession, DeleteCallsBackThenCloses) {
    SedHandle h = open_anim();
    int deleted = 0;
    sed_anim_set_delete_callback(h, on_delete, &deleted);
    sed_dispatch_event(17, h);
    EXPECT_EQ(deleted, 1);
    // Deleting does not ask the close callback, so that callback cannot veto it.
    EXPECT_EQ(seen.closes, 0);
    EXPECT_EQ(sed_registry()->table().get(h), nullptr);
}

// ---- Delivery ---------------------------------------------------------------------------------

TEST_F(SedSession, EventsWhileModalComeAfterItInOrder) {
    SedHandle h = open_lib();
    FakeEditor& ed = last();
    ed.clear();
    // Holds events back until the matching sed_leave_modal, so the two calls must stay paired.
    sed_enter_modal();
    ed.notify(11);
    ed.notify(10);
    ed.notify(11);
    // Waiting for three queued events proves that they have arrived. The empty call list below
    // then means that they are held, not still under way.
    ASSERT_TRUE(link_test_spin([&] { return sed_registry()->queued() == 3; }));
    EXPECT_TRUE(ed.methods().empty());
    sed_leave_modal();
    ASSERT_TRUE(spin_until([&] { return ed.methods().size() == 3; }));
    // Without a validate callback, code 10 shows a ValidateBox. Placed between two exports, it
    // makes a changed order visible.
    EXPECT_EQ(ed.methods(), (Names{"WriteFile", "ValidateBox", "WriteFile"}));
    (void)h;
}

TEST_F(SedSession, ClosedSessionsEventsNeverReachItsSuccessor) {
    SedHandle h = open_lib();
    FakeEditor& first = last();
    sed_enter_modal();
    first.notify(10);
    ASSERT_TRUE(link_test_spin([&] { return sed_registry()->queued() == 1; }));
    sed_close_session(h);
    // Closing has to empty the queue of the session's events at once, while the modal state still
    // lasts.
    EXPECT_EQ(sed_registry()->queued(), 0u);
    SedHandle again = open_lib();
    // The new session must get the same handle value, or the test would prove nothing: a left-over
    // event carrying that value would now find the second library.
    ASSERT_EQ(again, h);
    FakeEditor& second = last();
    second.clear();
    sed_leave_modal();
    // A marker event. Had the old code 10 survived, its ValidateBox would stand in the list before
    // this WriteFile.
    second.notify(11);
    ASSERT_TRUE(spin_until([&] { return !second.methods().empty(); }));
    EXPECT_EQ(second.methods(), Names{"WriteFile"});
}

TEST_F(SedSession, OnlyEventNotificationsOfTheOwnChannelCount) {
    SedHandle a = open_lib("U:a");
    FakeEditor& ea = last();
    SedHandle b = open_lib("U:b");
    FakeEditor& eb = last();
    ea.clear();
    eb.clear();
    // Both sessions are open and would answer code 11 alike, so the channel it came in on must
    // decide which one exports.
    ea.notify(11);
    ASSERT_TRUE(spin_until([&] { return !ea.methods().empty(); }));
    EXPECT_EQ(ea.methods(), Names{"WriteFile"});
    EXPECT_TRUE(eb.methods().empty());
    (void)a;
    (void)b;
}

} // namespace
