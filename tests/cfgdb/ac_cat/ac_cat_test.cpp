// Tests of the AC catalogue: map reading and writing, loading on demand,
// entering tasks, the title lists, the translation files and the start-up
// loading of titled tasks.
#include "base/key.h"
#include "cfgdb/ac_cat.h"
#include "cfgdb/ac_desc.h"
#include "cfgdb/ac_parse.h"
#include "tests/support/tempdir.h"
#include "tests/support/testhost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A temporary installation directory with ac/, msg/en/, install/ and DLL/EN
// (one installed language); QVROOT points at it and QVPATH is unset.
class AcCat : public ::testing::Test {
protected:
    // Must stay declared before dir, which is initialised from its path; members are initialised
    // in order of declaration.
    TestTempDir tmp{"qvaccat"};
    std::string dir = tmp.path();
    std::string saved_path;
    // Tells an unset variable from one set to an empty text, which saved_path alone could not.
    bool had_path = false;

    void SetUp() override {
        // Parents come before their children, because mkdir creates a single level.
        for (const char* d : {"/ac", "/msg", "/msg/en", "/install", "/DLL", "/DLL/EN"})
            mkdir((dir + d).c_str(), 0755);
        write("install/qvlang.lst", "EN\n");
        // Loaded once per process by the first map read: every test has it.
        write("msg/en/ac2ctmap.act", "* titles\nTTL_A            Title of A\nTTL_BARE\n");
        // The value is copied into saved_path before unsetenv, after which the pointer from getenv
        // may no longer be valid.
        const char* p = getenv("QVPATH");
        had_path = p != nullptr;
        if (p != nullptr)
            saved_path = p;
        unsetenv("QVPATH");
        setenv("QVROOT", dir.c_str(), 1);
        unsetenv("QV6COMPAT");
        testhost_reset();
    }

    void TearDown() override {
        // ac_load_titles fills process-wide slots and the ac_catalogue pointer, so they are
        // released here to keep them from reaching the next test.
        ac_free_titles();
        if (had_path)
            setenv("QVPATH", saved_path.c_str(), 1);
        unsetenv("QVROOT");
    }

    void write(const std::string& rel, const std::string& text) {
        // A failed ASSERT returns from this helper alone; the calling test goes on with the
        // failure recorded.
        ASSERT_TRUE(test_write_file(tmp.file(rel), text)) << rel;
    }

    // An AC file with one CT per name; titled when gtitle is given.
    void write_ac(const std::string& name, const std::vector<std::string>& cts,
                  const char* gtitle = nullptr) {
        // For "b.ac" this writes the task name "b.ac_task" and the title "{TTL_b.ac}". The
        // round-trip test expects both back, the title without its braces.
        std::string text = "task \"" + name + "_task\", \"{TTL_" + name + "}\"";
        if (gtitle != nullptr)
            text += std::string(" gtitle \"g\", \"") + gtitle + "\"";
        text += "\nnorowid\n";
        for (const std::string& ct : cts)
            text += "ct \"" + ct + "\", \"f\", \"t\"\nend\n";
        write("ac/" + name, text);
    }

    // Collects the first argument of each recorded error box. A box without arguments still adds
    // an empty text, so the size of the result is the number of boxes.
    static std::vector<std::string> boxes() {
        std::vector<std::string> out;
        for (const TestHostCall& c : testhost_calls_of("host_error_box"))
            out.push_back(c.args.empty() ? "" : c.args[0]);
        return out;
    }

    // Joins the boxes into one text, so a test can look for a message without knowing which box
    // carries it, and can print them on failure.
    static std::string all_boxes() {
        std::string s;
        for (const std::string& b : boxes())
            s += b + "\n";
        return s;
    }

    static int entry_count(const AcCatalogue* cat) {
        int n = 0;
        for (const AcEntry* e = cat->entries; e != nullptr; e = e->next)
            n++;
        return n;
    }

    static std::string ct_names(const AcEntry* e) {
        std::string s;
        for (int i = 0; i < e->ct_count; i++)
            s += std::string(i ? "," : "") + e->ct_names[i];
        return s;
    }
};

std::string ct_lines(int n) {
    std::string s;
    for (int i = 1; i <= n; i++)
        s += "\tCT \"C" + std::to_string(i) + "\"\n";
    return s;
}

// Map files: result, boxes and what the catalogue holds afterwards.
TEST_F(AcCat, MapReadCases) {
    struct Case {
        const char* name;
        std::string map;
        int rc;
        const char* box; // text expected in the boxes, "" for none at all
        // An entry is made as soon as a valid AC name is read, so a block that breaks off later
        // still counts. Its CT names are taken over at the end of a complete block: "no END"
        // leaves one entry with none.
        int entries;
        // Null skips the check, while "" demands that the first entry has no CT names.
        const char* cts; // CT names of the first entry
    } cases[] = {
        {"31 CT lines",
         "AC \"a.ac\"\nBEGIN\n\tTASK \"T\"\n\tTITLE \"x\"\n" + ct_lines(31) + "END\n", 0,
         "acm_numctname", 1, nullptr},
        {"two blocks add up",
         "AC \"a.ac\"\nBEGIN TASK \"T\" TITLE \"x\" CT \"one\" END\n"
         "ac \"A.AC\"\nBEGIN TASK \"T\" TITLE \"y\" CT \"two\" END\n",
         0, "", 1, "one,two"},
        {"empty map", "* nothing\n", -1, "", 0, nullptr},
        {"no AC", "BEGIN\n", -1, "AC", 0, nullptr},
        {"no BEGIN", "AC \"a.ac\" TASK \"T\"\n", -1, "BEGIN", 1, ""},
        {"no END", "AC \"a.ac\"\nBEGIN TASK \"T\" TITLE \"x\" CT \"c\"\n", -1, "END", 1, ""},
        {"no TASK", "AC \"a.ac\"\nBEGIN TITLE \"x\" CT \"c\" END\n", -1, "TASK", 1, ""},
        {"no TITLE", "AC \"a.ac\"\nBEGIN TASK \"T\" CT \"c\" END\n", -1, "TITLE", 1, ""},
        {"no CT", "AC \"a.ac\"\nBEGIN TASK \"T\" TITLE \"x\" END\n", -1, "CT", 1, ""},
        {"value not a string", "AC \"a.ac\"\nBEGIN TASK \"T\" TITLE \"x\" CT 5 CT \"c\" END\n", 0,
         "STRING", 1, "c"},
        {"AC name with a directory", "AC \"../../x.ac\"\nBEGIN TASK \"T\" TITLE \"x\" CT \"c\" END\n",
         -1, "ac2ct.map(0) acm_acname: ../../x.ac", 0, nullptr},
        {"AC name in a subdirectory", "AC \"sub/x.ac\"\nBEGIN TASK \"T\" TITLE \"x\" CT \"c\" END\n",
         -1, "acm_acname", 0, nullptr},
        {"AC name with a backslash", "AC \"..\\\\x.ac\"\nBEGIN TASK \"T\" TITLE \"x\" CT \"c\" END\n",
         -1, "acm_acname", 0, nullptr},
        {"AC name ..", "AC \"..\"\nBEGIN TASK \"T\" TITLE \"x\" CT \"c\" END\n", -1, "acm_acname",
         0, nullptr},
        {"failed block keeps earlier ones",
         "AC \"a.ac\"\nBEGIN TASK \"T\" TITLE \"x\" CT \"c\" END\nAC \"b.ac\" BEGIN END\n", -1,
         "TASK", 2, "c"},
    };
    // Each row gets a new catalogue, so no entries carry over. Among the rows, "a.ac" and "A.AC"
    // name the same entry and their CT lists join to "one,two". A CT value that is not a string is
    // reported and passed over, and the read still returns 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testhost_reset();
        write("ac/ac2ct.map", c.map);
        AcCatalogue* cat = acm_new_catalogue(dir.c_str());
        ASSERT_NE(cat, nullptr);
        EXPECT_EQ(acm_read_map(cat), c.rc);
        // The empty text needs its own branch: find would locate it in whatever boxes there are,
        // so the check could not fail.
        if (*c.box == '\0') {
            EXPECT_TRUE(boxes().empty()) << all_boxes();
        } else {
            EXPECT_NE(all_boxes().find(c.box), std::string::npos) << all_boxes();
        }
        EXPECT_EQ(entry_count(cat), c.entries);
        if (c.cts != nullptr && cat->entries != nullptr) {
            EXPECT_EQ(ct_names(cat->entries), c.cts);
        }
        // An entry holds 30 CT names. The 31st is dropped with one box, the read still succeeds,
        // and the last name kept is C30 at index 29.
        if (std::string(c.name) == "31 CT lines") {
            EXPECT_EQ(cat->entries->ct_count, 30);
            EXPECT_STREQ(cat->entries->ct_names[29], "C30");
            EXPECT_EQ(boxes().size(), 1u);
        }
        acm_free_catalogue(cat);
    }
}

TEST_F(AcCat, MapMissingAndTitleTranslation) {
    AcCatalogue* cat = acm_new_catalogue(dir.c_str());
    // No map has been written yet. The failed read leaves the catalogue usable, as the same one
    // reads the new map below.
    EXPECT_EQ(acm_read_map(cat), -1);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0], "acm_missing");
    EXPECT_EQ(testhost_last("host_error_box").args[1], "acm_etitle");
    write("ac/ac2ct.map", "AC \"a.ac\"\nBEGIN\n\tTASK \"T\"\n\tTITLE \"TTL_A\"\n\tGTITLE \"G\"\n"
                          "\tGUID \"{1}\"\n\tCT \"c\"\nEND\n");
    ASSERT_EQ(acm_read_map(cat), 0);
    // The lookup ignores case: the map spells the name "a.ac".
    const AcEntry* e = acm_find_entry(cat, "A.ac");
    ASSERT_NE(e, nullptr);
    // The key from the map is kept beside the translated text. "G" has no line in the translation
    // file, so both forms of the group title are the same.
    EXPECT_STREQ(e->map_title, "TTL_A");
    EXPECT_STREQ(e->title, "Title of A");
    EXPECT_STREQ(e->map_gtitle, "G");
    EXPECT_STREQ(e->gtitle, "G");
    EXPECT_STREQ(e->guid, "{1}");
    EXPECT_STREQ(e->task_name, "T");
    // A key without a text in the translation file leaves the title as is.
    write("ac/ac2ct.map", "AC \"b.ac\" BEGIN TASK \"T\" TITLE \"TTL_BARE\" CT \"c\" END\n");
    ASSERT_EQ(acm_read_map(cat), 0);
    e = acm_find_entry(cat, "b.ac");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->title, "TTL_BARE");
    acm_free_catalogue(cat);
}

// The shipped map and its English title file are in step, and every CT the
// map names is in the AC file it names.
TEST_F(AcCat, ShippedMapAndTitles) {
    const char* data = QV_SOURCE_DIR "/data";
    // The catalogue directory and QVROOT must agree, so that the map, its titles and the AC files
    // come from the same tree.
    setenv("QVROOT", data, 1);
    AcCatalogue* cat = acm_new_catalogue(data);
    ASSERT_EQ(acm_read_map(cat), 0) << all_boxes();
    EXPECT_EQ(entry_count(cat), 5); // the tag database's four and graph.ac
    EXPECT_EQ(acm_read_translations(cat), 0) << all_boxes();
    for (AcEntry* e = cat->entries; e != nullptr; e = e->next) {
        SCOPED_TRACE(e->ac_file);
        for (int i = 0; i < e->ct_count; i++) {
            // The lookup loads the AC file when needed. Checking the owner afterwards also catches
            // a CT name that leads to the task of a different entry.
            TableDesc* t = acm_find_table(cat, e->ct_names[i]);
            ASSERT_NE(t, nullptr) << e->ct_names[i];
            EXPECT_EQ(t->task->entry, e);
        }
    }
    EXPECT_TRUE(boxes().empty()) << all_boxes();
    acm_free_catalogue(cat);
}

// The map writer escapes backslashes and quotes, so that every value reads
// back as it was; a write followed by a read gives an equal catalogue.
TEST_F(AcCat, MapWriteReadRoundTrip) {
    write_ac("b.ac", {"beta", "gamma"}, "GT_B");
    // The text is escaped twice, once for C++ and once for the map: four backslashes here are two
    // in the file and one in the value, so the task name reads as T\A.
    write("ac/ac2ct.map",
          "AC \"a.ac\"\nBEGIN\n\tTASK \"T\\\\A\"\n\tTITLE \"say \\\"hi\\\" \\\\ ok\"\n"
          "\tGTITLE \"G\"\n\tGUID \"{X}\"\n\tCT \"alpha\"\n\tCT \"al\\\"pha2\"\nEND\n"
          "AC \"b.ac\"\nBEGIN TASK \"old\" TITLE \"old\" CT \"old\" END\n");
    AcCatalogue* cat = acm_new_catalogue(dir.c_str());
    ASSERT_EQ(acm_read_map(cat), 0);
    const AcEntry* a = acm_find_entry(cat, "a.ac");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->map_title, "say \"hi\" \\ ok");
    // With b.ac loaded, its block is written from the task.
    AcEntry* b = acm_find_entry(cat, "b.ac");
    ASSERT_NE(acm_entry_task(cat, b), nullptr);
    ASSERT_EQ(acm_write_all(cat, dir.c_str()), 0) << all_boxes();

    // A second catalogue reads the files back, so the values checked below cannot be left over
    // from the first one in memory.
    AcCatalogue* back = acm_new_catalogue(dir.c_str());
    ASSERT_EQ(acm_read_map(back), 0) << all_boxes();
    ASSERT_EQ(entry_count(back), 2);
    const AcEntry* a2 = acm_find_entry(back, "a.ac");
    EXPECT_STREQ(a2->task_name, "T\\A");
    EXPECT_STREQ(a2->map_title, "say \"hi\" \\ ok");
    EXPECT_STREQ(a2->map_gtitle, "G");
    EXPECT_STREQ(a2->guid, "{X}");
    EXPECT_EQ(ct_names(a2), "alpha,al\"pha2");
    const AcEntry* b2 = acm_find_entry(back, "b.ac");
    // The map had "old" for the name, title and CT of this block; the values now come from the AC
    // file, including a group title the block lacked.
    EXPECT_STREQ(b2->task_name, "b.ac_task");
    EXPECT_STREQ(b2->map_title, "TTL_b.ac");
    EXPECT_STREQ(b2->map_gtitle, "GT_B");
    EXPECT_EQ(ct_names(b2), "beta,gamma");
    // The translation files written with the map read back in step.
    EXPECT_EQ(acm_read_translations(back), 0) << all_boxes();
    ASSERT_NE(back->langs, nullptr);
    int pairs = 0;
    for (const AcmXltPair* p = back->langs->pairs; p != nullptr; p = p->next)
        pairs++;
    // Two entries, each with a title and a group title, make four pairs for the one installed
    // language.
    EXPECT_EQ(pairs, 4);
    // Writing the same catalogue again keeps the existing pairs.
    EXPECT_EQ(acm_write_all(back, dir.c_str()), 0) << all_boxes();
    acm_free_catalogue(back);
    acm_free_catalogue(cat);
}

TEST_F(AcCat, TranslationFileOutOfStep) {
    write("ac/ac2ct.map", "AC \"a.ac\" BEGIN TASK \"T\" TITLE \"x\" CT \"c\" END\n");
    AcCatalogue* cat = acm_new_catalogue(dir.c_str());
    ASSERT_EQ(acm_read_map(cat), 0);
    // The file must follow the map entry by entry, title first and group title second. The map's
    // title is "x", so the key OTHER does not match it.
    write("msg/en/ac2ctmap.act", "OTHER x\nOLD_GTITLE\n");
    EXPECT_EQ(acm_read_translations(cat), -1);
    EXPECT_NE(all_boxes().find("acm_xltsync"), std::string::npos);
    testhost_reset();
    // Both expected lines match here, but a third line is left over, which is also reported as out
    // of step.
    write("msg/en/ac2ctmap.act", "x Title\nOLD_GTITLE g\nOLD_TITLE extra\n");
    EXPECT_EQ(acm_read_translations(cat), -1);
    EXPECT_NE(all_boxes().find("acm_xltsync"), std::string::npos);
    testhost_reset();
    // Keys match without regard to case and the comment line is skipped. OLD_GTITLE holds the
    // place of the group title this entry does not have.
    write("msg/en/ac2ctmap.act", "X Title\n;comment\nOLD_GTITLE g\n");
    EXPECT_EQ(acm_read_translations(cat), 0) << all_boxes();
    unlink((dir + "/msg/en/ac2ctmap.act").c_str());
    EXPECT_EQ(acm_read_translations(cat), -1);
    EXPECT_NE(all_boxes().find("acm_noxlt"), std::string::npos);
    acm_free_catalogue(cat);
}

// A CT listed in a map block loads that block's AC file once; the second
// lookup finds the table in the loaded task.
TEST_F(AcCat, FindTableLoadsOnDemand) {
    write_ac("a.ac", {"alpha"});
    // The map spells the CT "ALPHA", the AC file "alpha". The table found carries the spelling of
    // the file, and the lookups match in either case.
    write("ac/ac2ct.map", "AC \"a.ac\" BEGIN TASK \"T\" TITLE \"x\" CT \"ALPHA\" CT \"ghost\" END\n"
                          "AC \"none.ac\" BEGIN TASK \"T\" TITLE \"x\" CT \"lost\" END\n");
    AcCatalogue* cat = acm_new_catalogue(dir.c_str());
    ASSERT_EQ(acm_read_map(cat), 0);
    TableDesc* t = acm_find_table(cat, "alpha");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "alpha");
    AcEntry* e = acm_find_entry(cat, "a.ac");
    EXPECT_EQ(e->task, t->task);
    // The catalogue loaded this task itself and therefore owns it; a task from the title slots is
    // entered with 0 instead.
    EXPECT_EQ(e->owns_task, 1);
    EXPECT_EQ(t->task->entry, e);
    // With the file gone, the next lookup can succeed only through the task already in memory, and
    // it must return the same table.
    unlink((dir + "/ac/a.ac").c_str());
    EXPECT_EQ(acm_find_table(cat, "Alpha"), t);
    EXPECT_EQ(acm_find_table(cat, "ghost"), nullptr); // listed, not in the file
    EXPECT_EQ(acm_find_table(cat, "lost"), nullptr);  // file missing
    EXPECT_EQ(acm_find_table(cat, "nowhere"), nullptr);
    acm_free_catalogue(cat);
}

TEST_F(AcCat, AddEntryMergeDuplicateAndDetach) {
    write("ac/ac2ct.map", "AC \"a.ac\" BEGIN TASK \"MapTask\" TITLE \"TTL_A\" GTITLE \"G\" "
                          "CT \"c\" END\n");
    AcCatalogue* cat = acm_new_catalogue(dir.c_str());
    ASSERT_EQ(acm_read_map(cat), 0);
    TaskDesc none = {};
    // A task without an AC file name has nothing to be entered under, so it is refused and
    // reported.
    EXPECT_EQ(acm_add_entry(cat, &none, 0), nullptr);
    EXPECT_EQ(boxes().back(), "acm_noacfile");

    TaskDesc task = {};
    // The name is heap memory because the task, itself on the stack, is passed to ac_free_task at
    // the end.
    task.ac_file = static_cast<char*>(std::malloc(8));
    std::snprintf(task.ac_file, 8, "A.AC");
    // "A.AC" matches the map's "a.ac", so the task joins that entry and the count stays 1. The
    // empty fields of the task are filled from the map: its name, the translated title and a group
    // title pair without a first part.
    AcEntry* e = acm_add_entry(cat, &task, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(entry_count(cat), 1);
    EXPECT_STREQ(task.name, "MapTask");
    EXPECT_STREQ(task.title, "Title of A");
    ASSERT_NE(task.gtitle, nullptr);
    EXPECT_EQ(task.gtitle->first, nullptr);
    EXPECT_STREQ(task.gtitle->second, "G");
    EXPECT_EQ(e->task_name, nullptr); // handed over
    EXPECT_EQ(task.entry, e);

    TaskDesc again = {};
    again.ac_file = static_cast<char*>(std::malloc(8));
    std::snprintf(again.ac_file, 8, "a.ac");
    testhost_reset();
    // The entry already has a task, so a second one for the same file is refused. The first stays
    // attached, and the refused one remains with the caller, who frees it below.
    EXPECT_EQ(acm_add_entry(cat, &again, 1), nullptr);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].find("a.ac"), std::string::npos);
    EXPECT_NE(boxes()[0].find("acm_dupacfile"), std::string::npos);
    EXPECT_EQ(e->task, &task);
    EXPECT_EQ(entry_count(cat), 1);

    // Clears the link on both sides; a repeated call finds none and returns -1. It comes before
    // the catalogue is freed, so that the caller can free the task by itself afterwards.
    EXPECT_EQ(acm_detach_task(cat, &task), 0);
    EXPECT_EQ(e->task, nullptr);
    EXPECT_EQ(task.entry, nullptr);
    EXPECT_EQ(acm_detach_task(cat, &task), -1);
    acm_free_catalogue(cat);
    ac_free_task(&task);
    ac_free_task(&again);
}

TEST_F(AcCat, TitleLists) {
    write("ac/ttitles", "* comment\n\none.ac trailing words\n  two.ac\n");
    // "two.ac" is in both lists but must give a single entry, at the place of its first
    // appearance.
    write("ac/titles", "two.ac\nthree.ac\n" + std::string(600, 'x') + "\nfour.ac\n");
    AcCatalogue* cat = acm_new_catalogue(dir.c_str());
    // The missing lists make the result -1, yet the lists that exist are still read in full.
    EXPECT_EQ(acm_read_title_lists(cat, dir.c_str()), -1); // thidden, textern missing
    std::string names;
    for (const AcEntry* e = cat->entries; e != nullptr; e = e->next) {
        names += std::string(names.empty() ? "" : ",") + e->ac_file;
        EXPECT_EQ(e->owns_task, 1);
        ASSERT_NE(e->task, nullptr);
        // No AC files exist in this test, so the entries get a task bearing the file name without
        // the file having been loaded.
        EXPECT_STREQ(e->task->ac_file, e->ac_file);
    }
    // The 600-character line gives one entry of its first 511 characters.
    EXPECT_EQ(names, "one.ac,two.ac,three.ac," + std::string(511, 'x') + ",four.ac");
    int nottl = 0;
    for (const std::string& b : boxes())
        nottl += b.find("acm_nottl") != std::string::npos;
    EXPECT_EQ(nottl, 2);
    acm_free_catalogue(cat);
}

// The title list comes from QVPATH when it is set, not from the directory
// the caller gives.
TEST_F(AcCat, LoadTitlesPrefersQvpath) {
    write_ac("t1.ac", {"ct1"}, "GT");
    write("ac/titles", "t1.ac\n");
    // An empty directory: the first load can succeed only by following QVPATH.
    TestTempDir given("qvaccatgiven");
    setenv("QVPATH", dir.c_str(), 1);
    EXPECT_EQ(ac_load_titles(given.path().c_str(), 2), 0);
    EXPECT_EQ(ac_title_count(), 1);
    // Drops the loaded titles before QVPATH goes, so the second call starts anew and depends on
    // the directory given.
    ac_free_titles();
    unsetenv("QVPATH");
    EXPECT_EQ(ac_load_titles(given.path().c_str(), 2), -1); // the given directory has no ac/titles
    EXPECT_EQ(testhost_last("host_message_box_styled").args[0], "NOQVAPP");
}

// Start-up: only tasks with a graphic title keep a slot; after 20 the rest
// of ac/titles is not read.
TEST_F(AcCat, LoadTitlesFillsTwentySlots) {
    EXPECT_EQ(ac_load_titles(dir.c_str(), 2), -1);
    EXPECT_EQ(testhost_last("host_message_box_styled").args[0], "NOQVAPP");
    EXPECT_EQ(testhost_last("host_message_box_styled").args[2], "36");

    // Neither of these first two lines may use up a slot: plain.ac has no graphic title and
    // missing.ac has no file. The load has to carry on past both.
    std::string titles = "* titled tasks\nplain.ac\nmissing.ac\n";
    write_ac("plain.ac", {"p"});
    // Two files more than there are slots, so the list goes on after the twentieth is filled.
    for (int i = 1; i <= 22; i++) {
        std::string name = "t" + std::to_string(i) + ".ac";
        write_ac(name, {"ct" + std::to_string(i)}, "GT");
        titles += name + "\n";
    }
    write("ac/titles", titles);
    // The map covers t1.ac alone, so the other titled tasks must enter the catalogue through the
    // title list.
    write("ac/ac2ct.map", "AC \"t1.ac\" BEGIN TASK \"T\" TITLE \"x\" CT \"ct1\" END\n");
    ASSERT_EQ(ac_load_titles(dir.c_str(), 2), 0);
    ASSERT_NE(ac_catalogue, nullptr);
    EXPECT_EQ(ac_title_count(), 20);
    TaskDesc* slots = ac_title_tasks();
    EXPECT_STREQ(slots[0].ac_file, "t1.ac"); // plain.ac did not keep the slot
    EXPECT_STREQ(slots[19].ac_file, "t20.ac");
    // The entry is absent altogether, which shows that reading stopped rather than that a loaded
    // task was left without a slot.
    EXPECT_EQ(acm_find_entry(ac_catalogue, "t21.ac"), nullptr);
    EXPECT_EQ(acm_find_entry(ac_catalogue, "plain.ac"), nullptr);
    AcEntry* e = acm_find_entry(ac_catalogue, "t1.ac");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->task, &slots[0]);
    // The task lives in the slot array, so the catalogue merely points at it and must not free it.
    EXPECT_EQ(e->owns_task, 0);
    // ct5 is not in the map; it is found through the loaded task of t5.ac, which sits at index 4
    // because slots count from 0.
    EXPECT_EQ(acm_find_table(ac_catalogue, "ct5"), slots[4].tables);
}

} // namespace
