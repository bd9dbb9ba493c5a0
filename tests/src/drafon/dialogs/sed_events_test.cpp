// Tests of the event menu: GUI entries checked by their routines, picks
// adding stubs, repeated updates, and the tag-event dialog's requests
// (define, choose, OK with the trigger limit, delete, rename) with the list
// handed back in order.
#include "tests/src/drafon/dialogs/fake_editor.h"

#include <cstdlib>
#include <set>

namespace {

using Names = std::vector<std::string>;

// Works on one object, pump with the id #7. The tests script the editor's answer to a query with
// set(), drop the calls made so far with clear(), raise an editor event by its number, and then
// check the exact calls that followed.
class SedEvents : public SedFixture {
protected:
    SedHandle open(const GuiEventInfo* gui, const TagEventInfo* tags) {
        SedHandle h = sed_anim_open(0, "pump", "Pump 1", "#7", "text", gui, tags);
        EXPECT_NE(h, 0u);
        return h;
    }
    // The tag events handed back, as "name:trigger count".
    static Names tag_list(SedHandle h) {
        // The text read hands over three results, each released in its own way. The triggers of an
        // event form a NULL-terminated array, which is counted here.
        char** names = nullptr;
        TagEventInfo* tags = nullptr;
        char* text = sed_anim_get_text(h, &names, &tags);
        Names out;
        for (TagEventInfo* t = tags; t; t = t->next) {
            int n = 0;
            while (t->triggers[n])
                n++;
            out.push_back(std::string(t->sub_name) + ":" + std::to_string(n));
        }
        free(text);
        sed_free_strings(names);
        scr_free_tag_events(tags);
        return out;
    }
    // Returns 0 when no item has the name. That cannot be mistaken for an item, since item ids are
    // never zero; in the dialog's answer 0 stands for a new event.
    static uint32_t id_of(SedHandle h, const char* name) {
        for (SedEventItem* i = anim(h)->tag_events()->first(); i; i = i->next)
            if (strcmp(i->name(), name) == 0)
                return i->id();
        return 0;
    }
    // Builds a string array as the link carries it, closed by a null: one name "a" becomes two
    // elements, "a" and null.
    static QJsonArray strings(const Names& n) {
        QJsonArray a;
        for (const std::string& s : n)
            a.append(QString::fromStdString(s));
        a.append(QJsonValue());
        return a;
    }
    static Names triggers(int n, const char* prefix = "N") {
        Names out;
        for (int i = 0; i < n; i++)
            out.push_back(prefix + std::to_string(i));
        return out;
    }
};

// Each entry is put in front of the ones before, so the names are given backwards: the finished
// list runs from BeginPointedAt to MouseMove. The caller frees it.
GuiEventInfo* mouse_events() {
    GuiEventInfo* g = nullptr;
    for (const char* n : {"MouseMove", "MouseUp", "MouseDown", "EndPointedAt", "Click", "BeginPointedAt"})
        g = gui_event(n, "(Button As Integer)", 1, g);
    return g;
}

TEST_F(SedEvents, EntriesAreCheckedExactlyForExistingRoutines) {
    GuiEventInfo* gui = mouse_events();
    // The routines exist before the session opens.
    sed_set_connector([this](std::string* err) -> Link* {
        // Check marks are worked out while the session opens, so the routines have to be in the
        // editor before the client gets its end of the socket pair. This connector replaces the
        // fixture's: the fake editor takes sv[1], the link sv[0].
        int sv[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
        editors.push_back(std::make_unique<FakeEditor>(sv[1], true));
        // A routine's name joins the first name given to the open, the object id and the event:
        // pump, #7, Click.
        editors.back()->add_routine("pump_#7_Click");
        editors.back()->add_routine("pump_#7_MouseUp");
        return link_open_fd(sv[0], err);
    });
    SedHandle h = open(gui, nullptr);
    std::set<std::string> checked;
    for (auto& [id, entry] : last().menu())
        if (entry.second)
            checked.insert(entry.first);
    EXPECT_EQ(checked, (std::set<std::string>{"Click", "MouseUp"}));
    EXPECT_EQ(last().menu().size(), 6u);
    char** names = nullptr;
    char* text = sed_anim_get_text(h, &names, nullptr);
    std::set<std::string> out;
    for (char** p = names; *p; p++)
        out.insert(*p);
    EXPECT_EQ(out, checked);
    free(text);
    sed_free_strings(names);
    scr_free_gui_events(gui);
}

TEST_F(SedEvents, PickAddsAMissingStubAndRepeatedUpdatesAddNothing) {
    GuiEventInfo* gui = gui_event("Click", "(Button As Integer)", 1, nullptr);
    SedHandle h = open(gui, nullptr);
    FakeEditor& ed = last();
    int menu = ed.menu().begin()->first;
    ed.set("GetCurSelMenu", {1, menu});
    ed.clear();
    sed_dispatch_event(21, h);
    // The stub is added after a search finds no routine, and a second search follows the add. The
    // stub's text puts the event's parameter list behind the routine name and has an empty body.
    EXPECT_EQ(ed.methods(), (Names{"GetCurSelMenu", "SearchRoutine", "AddStubRoutine", "SearchRoutine"}));
    EXPECT_EQ(ed.last("AddStubRoutine"),
              (QJsonArray{"\nsub pump_#7_Click(Button As Integer)\n\nend sub\n"}));
    // Picked again: the routine is there, nothing is added.
    ed.clear();
    sed_dispatch_event(21, h);
    EXPECT_EQ(ed.methods(), (Names{"GetCurSelMenu", "SearchRoutine"}));
    // An entry of no item: nothing.
    ed.set("GetCurSelMenu", {2, menu});
    ed.clear();
    sed_dispatch_event(21, h);
    EXPECT_EQ(ed.methods(), Names{"GetCurSelMenu"});

    // The lower-case click differs from the entry Click in case alone and counts as present, so
    // just Change is added. The same update again sends nothing and still returns 1.
    GuiEventInfo* more = gui_event("click", "()", 1, gui_event("Change", "()", 2, nullptr));
    ed.clear();
    EXPECT_EQ(sed_anim_update_events(h, more), 1);
    EXPECT_EQ(ed.methods(), (Names{"EnableEventMenu", "AddEventMenuItem"}));
    ed.clear();
    EXPECT_EQ(sed_anim_update_events(h, more), 1);
    EXPECT_TRUE(ed.methods().empty());
    scr_free_gui_events(gui);
    scr_free_gui_events(more);
}

struct AcceptCase {
    const char* name;
    std::vector<int> existing; // trigger counts of the events the object has
    int changed;               // index of the event changed, -1 for a new one
    int count;                 // triggers given in the dialog
    const char* prefix;        // their names' prefix ("bad" is refused)
    const char* status;        // the status key set, or NULL
    bool box;                  // the trigger-limit box is shown
};

TEST_F(SedEvents, AcceptCountsTriggersAndChecksThem) {
    // The trigger total over the object's tag events decides: 49 (48 + 1) passes, 50 (48 + 2) is
    // refused. For a changed event the old count does not add to the new one: 10 to 12 beside 30
    // makes 42, not 52, while 10 to 20 beside 30 makes 50 and is refused.
    const AcceptCase cases[] = {
        {"48 + 1 new", {16, 16, 16}, -1, 1, "N", "tsTgEvCreated", false},
        {"48 + 2 new", {16, 16, 16}, -1, 2, "N", nullptr, true},
        {"10 -> 12 beside 30", {10, 30}, 0, 12, "N", "tsTgEvModDone", false},
        {"10 -> 20 beside 30", {10, 30}, 0, 20, "N", nullptr, true},
        {"new, refused trigger", {1}, -1, 2, "bad", nullptr, false},
        {"changed, refused trigger", {3}, 0, 2, "bad", nullptr, false},
        {"new without triggers", {1}, -1, 0, "N", nullptr, false},
    };
    for (const AcceptCase& c : cases) {
        SCOPED_TRACE(c.name);
        TagEventInfo* tags = nullptr;
        // Built from the last event to the first, so E0 heads the list and the index in a case
        // matches the position in tag_list.
        for (size_t i = c.existing.size(); i-- > 0;)
            tags = tag_event(("E" + std::to_string(i)).c_str(), c.existing[i], tags);
        SedHandle h = open(nullptr, tags);
        FakeEditor& ed = last();
        Names before = tag_list(h);
        uint32_t id = c.changed < 0 ? 0 : id_of(h, ("E" + std::to_string(c.changed)).c_str());
        // The answer holds the trigger count, the name, the triggers and the event's id, 0 for a
        // new event. For a changed one the name is ignored: the check below still finds E0.
        ed.set("GetTagDefDlgInfo", {c.count, c.changed < 0 ? "New" : "ignored",
                                    strings(triggers(c.count, c.prefix)), static_cast<qint64>(id)});
        ed.clear();
        sed_dispatch_event(23, h);
        // Copied before tag_list reads the text, which sends a call to the editor itself.
        Names calls = ed.methods();
        if (c.status) {
            EXPECT_EQ(ed.last("SetStatusMsg")[0].toString().toStdString(), text(c.status));
            // Ending the dialog is the last call of an accepted definition. After a refusal the
            // dialog is not ended and no status is set.
            EXPECT_EQ(calls.back(), "EndTagDefineDlg");
        } else {
            EXPECT_EQ(std::count(calls.begin(), calls.end(), "EndTagDefineDlg"), 0);
            EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetStatusMsg"), 0);
        }
        if (c.box) {
            EXPECT_EQ(ed.last("ValidateBox"), (QJsonArray{0, QString::fromStdString(text("tsErrorT")),
                                                          QString::fromStdString(text("tsTgEvNumTrig"))}));
        }
        Names after = tag_list(h);
        if (!c.status) {
            EXPECT_EQ(after, before); // nothing changed
        } else if (c.changed < 0) {
            Names want = before;
            want.push_back("New:" + std::to_string(c.count)); // the newest last
            EXPECT_EQ(after, want);
            EXPECT_TRUE(ed.has_routine("pump_#7_New"));
        } else {
            EXPECT_EQ(after[c.changed], "E" + std::to_string(c.changed) + ":" + std::to_string(c.count));
        }
        sed_close_session(h);
        scr_free_tag_events(tags);
    }
}

// Without a trigger check nothing vouches for a trigger, so even N0, accepted in the test above,
// is refused: the dialog is not ended and no event is kept.
TEST_F(SedEvents, WithoutTriggerCheckEveryDefinitionIsRefused) {
    sed_set_trigger_check(nullptr);
    SedHandle h = open(nullptr, nullptr);
    FakeEditor& ed = last();
    ed.set("GetTagDefDlgInfo", {1, "New", strings({"N0"}), 0});
    ed.clear();
    sed_dispatch_event(23, h);
    EXPECT_EQ(ed.methods(), (Names{"GetTagDefDlgInfo", "AddEventMenuItem"}));
    EXPECT_TRUE(tag_list(h).empty());
}

TEST_F(SedEvents, DefineChooseRemoveAndRename) {
    TagEventInfo* tags = tag_event("Alarm", 2, tag_event("Level", 1, nullptr));
    SedHandle h = open(nullptr, tags);
    FakeEditor& ed = last();
    EXPECT_EQ(tag_list(h), (Names{"Alarm:2", "Level:1"}));
    uint32_t alarm = id_of(h, "Alarm"), level = id_of(h, "Level");

    // Define: the dialog gets ids and names in list order, then the chosen one.
    ed.set("GetComboItemId", {static_cast<qint64>(alarm)});
    ed.clear();
    sed_dispatch_event(18, h);
    EXPECT_EQ(ed.methods(), (Names{"PopTagDefineDlg", "GetComboItemId", "AddListItem"}));
    // The dialog's order is the reverse of the one handed back: Level, which came last in the list
    // given to the open, leads here. The item chosen in the dialog also becomes the current one.
    EXPECT_EQ(ed.last("PopTagDefineDlg"),
              (QJsonArray{QJsonArray{static_cast<qint64>(level), static_cast<qint64>(alarm)},
                          strings({"Level", "Alarm"})}));
    EXPECT_EQ(ed.last("AddListItem"), QJsonArray{QJsonValue(strings({"TAlarm0", "TAlarm1"}))});
    EXPECT_EQ(anim(h)->tag_events()->current()->id(), alarm);

    // Choose an id that names nothing.
    ed.set("GetComboItemId", {12345});
    ed.clear();
    sed_dispatch_event(22, h);
    EXPECT_EQ(ed.methods(), Names{"GetComboItemId"});

    // Rename Level to Flow with new triggers.
    ed.set("RenameEvent", {static_cast<qint64>(level), "Flow", strings({"F0", "F1"}), 2});
    ed.clear();
    sed_dispatch_event(25, h);
    // The error status is set before the editor is asked, and the done status replaces it at the
    // very end. A rename that stops on the way therefore leaves the error showing, as the refused
    // one below does.
    EXPECT_EQ(ed.methods(), (Names{"SetStatusMsg", "RenameEvent", "SearchRoutine", "RenameRoutine",
                                   "EndTagDefineDlg", "SetStatusMsg"}));
    QJsonArray rr = ed.last("RenameRoutine");
    EXPECT_EQ(rr[2].toString(), "Level");
    EXPECT_EQ(rr[3].toString(), "Flow");
    EXPECT_EQ(ed.last("SetStatusMsg")[0].toString().toStdString(), text("tsTgEvRenModDone"));
    // The renamed item keeps its place in the list and its id, which the removal of Flow below
    // relies on.
    EXPECT_EQ(tag_list(h), (Names{"Alarm:2", "Flow:2"}));

    // A rename with a refused trigger keeps everything and the error status.
    ed.set("RenameEvent", {static_cast<qint64>(alarm), "Other", strings({"bad"}), 1});
    ed.clear();
    sed_dispatch_event(25, h);
    EXPECT_EQ(ed.methods(), (Names{"SetStatusMsg", "RenameEvent"}));
    EXPECT_EQ(ed.last("SetStatusMsg")[0].toString().toStdString(), text("tsTgEvRenErr"));
    EXPECT_EQ(tag_list(h), (Names{"Alarm:2", "Flow:2"}));

    // Remove Alarm; its routine was deleted by hand: the item goes all the same.
    ed.remove_routine("pump_#7_Alarm");
    ed.set("GetComboItemId", {static_cast<qint64>(alarm)});
    ed.clear();
    sed_dispatch_event(24, h);
    EXPECT_EQ(ed.methods(), (Names{"GetComboItemId", "SearchRoutine", "SetStatusMsg", "EndTagDefineDlg"}));
    EXPECT_EQ(tag_list(h), (Names{"Flow:2"}));
    // Remove Flow, whose routine exists.
    ed.set("GetComboItemId", {static_cast<qint64>(level)});
    ed.clear();
    sed_dispatch_event(24, h);
    EXPECT_EQ(ed.methods(),
              (Names{"GetComboItemId", "SearchRoutine", "DeleteTagRtnText", "SetStatusMsg", "EndTagDefineDlg"}));
    EXPECT_TRUE(tag_list(h).empty());
    scr_free_tag_events(tags);
}

TEST_F(SedEvents, ItemIdsAreUniqueAcrossSessionsAndNeverZero) {
    TagEventInfo* tags = tag_event("A", 1, tag_event("B", 1, nullptr));
    SedHandle a = open(nullptr, tags);
    SedHandle b = open(nullptr, tags);
    std::set<uint32_t> ids;
    for (SedHandle h : {a, b})
        for (SedEventItem* i = anim(h)->tag_events()->first(); i; i = i->next) {
            EXPECT_NE(i->id(), 0u);
            ids.insert(i->id());
        }
    EXPECT_EQ(ids.size(), 4u);
    // A session's dialog does not find another session's events.
    last().set("GetComboItemId", {static_cast<qint64>(id_of(a, "A"))});
    last().clear();
    sed_dispatch_event(22, b);
    EXPECT_EQ(last().methods(), Names{"GetComboItemId"});
    scr_free_tag_events(tags);
}

// Passing an open handle swaps the object inside the session: same handle, same editor, no second
// connection. The event lists are replaced and not merged, so A is gone.
TEST_F(SedEvents, ReopenKeepsTheSessionAndRebuildsTheLists) {
    TagEventInfo* tags = tag_event("A", 1, nullptr);
    SedHandle h = open(nullptr, tags);
    FakeEditor* ed = &last();
    TagEventInfo* other = tag_event("X", 2, tag_event("Y", 1, nullptr));
    EXPECT_EQ(sed_anim_open(h, "tank", "Tank", "#9", "other", nullptr, other), h);
    EXPECT_EQ(editors.size(), 1u);
    EXPECT_EQ(&last(), ed);
    EXPECT_EQ(ed->last("OpenScvEditor"), (QJsonArray{1, "other"}));
    EXPECT_EQ(ed->last("SetEditorTitle"), (QJsonArray{"Script of tank - Tank"}));
    EXPECT_EQ(tag_list(h), (Names{"X:2", "Y:1"}));
    EXPECT_TRUE(ed->has_routine("tank_#9_X"));
    scr_free_tag_events(tags);
    scr_free_tag_events(other);
}

} // namespace
