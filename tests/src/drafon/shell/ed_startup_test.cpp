// Start-up of the graphics editor: command line, directories, domain, the
// start-up file, the failure table, the up-calls and the built program.
#include <unistd.h>

#include <cstring>

#include "anim/anim.h"
#include "anim/anim_db.h"
#include "base/host.h"
#include "cfgdb/ac_cat.h"
#include "graphics/drw.h"
#include "graphics/font.h"
#include "graphics/gupcall.h"
#include "src/drafon/shell/ed_file.h"
#include "tests/src/drafon/shell/ed_fixture.h"
#include "tests/src/drafon/shell/ed_script_editors.h"
#include "tests/support/run_program.h"

namespace {

// Runs the editor's start-up on a temporary install and checks what it leaves: process-wide
// settings such as ed_domain and ed_drawing_dir, the environment, the boxes asked and the exit
// code. Tests reach it at three depths: ed_parse_command_line with a context of their own, the
// whole start through start(), or the built program as a child process whose stderr is searched.
// Because the settings are globals, tests that start or parse repeatedly call ed_end() and
// ui.clear() in between, or one case would see the domain and questions of the one before.
class EdStartup : public EdFixture {};

TEST_F(EdStartup, ReadyEditorHasItsDefaultsAndTheUpcallsInstalled) {
    EdInstall inst;
    ASSERT_EQ(start(inst, {}), 0) << testing::PrintToString(ui.questions());
    ASSERT_NE(ed_context, nullptr);
    EditorContext* c = ed_context;
    EXPECT_EQ(c->window_counter, 4800);
    EXPECT_EQ(c->fill.colour, 63u);
    EXPECT_EQ(c->fill.background, 48u);
    EXPECT_EQ(c->line.style, 1);
    EXPECT_EQ(c->line.colour, 48);
    EXPECT_EQ(c->line.width, 1);
    char face[32];
    gres_default_face(face);
    EXPECT_STREQ(c->face, face);
    EXPECT_EQ(c->text_style, 0x4140u);
    EXPECT_EQ(c->text_metrics[2], 16);
    EXPECT_EQ(c->grid_step[0], 16);
    EXPECT_EQ(c->snap[1], 2);
    // Both bits of 0x24 have to be set; the mask leaves the other flags unchecked.
    EXPECT_EQ(c->flags & 0x24, 0x24);
    // Compares addresses, not text: the global buffer has to be the context's own message field.
    EXPECT_EQ(ed_message_buffer, c->message);
    EXPECT_EQ(gup_first_missing(), nullptr);
    // The splash is started by path with its arguments, then 3 s pass.
    EXPECT_EQ(asked("start "),
              std::vector<std::string>{"start " + inst.root + "/bin/qvsplash -a -t5"});
    EXPECT_EQ(asked("sleep "), std::vector<std::string>{"sleep 3000"});
    EXPECT_TRUE(asked("box ").empty());
    EXPECT_STREQ(ed_domain, "USER");
    EXPECT_EQ(std::string(ed_drawing_dir), inst.app + "/user/drw");
    EXPECT_STREQ(std::getenv("QVAPP"), inst.app.c_str());
}

// One command line and what it leaves.
struct LineCase {
    // Holds the options only; the test puts the program name in front, since parsing starts after
    // argv[0].
    std::vector<std::string> args; // arguments after the program name
    int result;                    // ed_parse_command_line's result
    std::string domain;            // ed_domain
    std::string drawdir;           // drawing directory below the application ("" unchecked)
    // The unchecked mark is -9 because 0 is a real depth that several rows expect.
    int undo;                      // undo depth (-9 unchecked)
    std::string file;              // file to open
    std::string box;               // the box asked ("" none)
};

TEST_F(EdStartup, CommandLines) {
    EdInstall inst;
    // The rows fix these rules. A domain is upper-cased, while its new directory is lower-case,
    // and a bare -N gives an empty domain with drw directly below the application. The undo depth
    // is held to 0 or 1, so -U5 gives 1 and -U-1 gives 0. The first argument that is no option is
    // the file and ends the parsing: after PUMP.G the -x raises no box, and b after a is ignored.
    // A domain holding a path separator or .. is refused and USER stays. Nineteen letters are cut
    // to sixteen, ending at P.
    const LineCase cases[] = {
        {{"-Nnorth"}, 0, "NORTH", "/north/drw", -9, "", ""},
        {{"-N"}, 0, "", "/drw", -9, "", ""},
        {{"/u0"}, 0, "USER", "", 0, "", ""},
        {{"-U5"}, 0, "USER", "", 1, "", ""},
        {{"-U-1"}, 0, "USER", "", 0, "", ""},
        {{"-U1"}, 0, "USER", "", 1, "", ""},
        {{"-x"}, 1, "USER", "", -9, "", "box -x | Invalid command argument -> OK"},
        {{"PUMP.G", "-x"}, 0, "USER", "", -9, "pump.g", ""},
        {{"-Nnorth", "a", "b"}, 0, "NORTH", "", -9, "a", ""},
        {{"-N../x"}, 1, "USER", "", -9, "", "box -N../x | Invalid command argument -> OK"},
        {{"-N.."}, 1, "USER", "", -9, "", "box -N.. | Invalid command argument -> OK"},
        {{"-Na\\b"}, 1, "USER", "", -9, "", "box -Na\\b | Invalid command argument -> OK"},
        {{"-NABCDEFGHIJKLMNOPQRS"}, 0, "ABCDEFGHIJKLMNOP", "", -9, "", ""},
    };
    for (const LineCase& t : cases) {
        SCOPED_TRACE(testing::PrintToString(t.args));
        ed_end();
        ui.clear();
        // Set again for every row, because parsing itself writes the absolute directories back to
        // the environment.
        setenv("QVROOT", inst.root.c_str(), 1);
        setenv("QVAPP", inst.app.c_str(), 1);
        // argv points into these strings, so the vector must be complete before the pointers are
        // taken; growing it later would leave them dangling.
        std::vector<std::string> a = {"mimicraft"};
        a.insert(a.end(), t.args.begin(), t.args.end());
        std::vector<char*> argv;
        for (std::string& s : a)
            argv.push_back(s.data());
        // The closing null follows the C convention for argv and is not counted: a.size() is
        // passed as the argument count.
        argv.push_back(nullptr);
        EditorContext ctx{};
        EXPECT_EQ(ed_parse_command_line(&ctx, (int)a.size(), argv.data()), t.result);
        EXPECT_EQ(std::string(ed_domain), t.domain);
        if (!t.drawdir.empty()) {
            EXPECT_EQ(std::string(ed_drawing_dir), inst.app + t.drawdir);
        }
        if (t.undo != -9) {
            EXPECT_EQ(ed_undo_depth, t.undo);
        }
        EXPECT_EQ(std::string(ed_startup_file), t.file);
        // Only the first question is compared, and an empty string stands for no question at all.
        EXPECT_EQ(ui.questions().empty() ? std::string() : ui.questions()[0], t.box);
    }
}

TEST_F(EdStartup, DirectoriesAreAbsoluteAndAnEmptyOptionKeepsTheEnvironment) {
    EdInstall inst;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The working directory is what the relative "app" is resolved against, giving inst.app. It
    // belongs to the whole process, so it is put back right after the parse, before any check on
    // the result can end the test.
    ASSERT_EQ(chdir(inst.dir.path().c_str()), 0);
    setenv("QVROOT", inst.root.c_str(), 1);
    setenv("QVAPP", "app", 1);
    char a0[] = "mimicraft", a1[] = "-A", a2[] = "-Wmain", a3[] = "-Llog/x.log";
    char* argv[] = {a0, a1, a2, a3, nullptr};
    EditorContext ctx{};
    int rc = ed_parse_command_line(&ctx, 4, argv);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(rc, 0);
    // -A empty keeps QVAPP, which is made absolute and put back.
    EXPECT_EQ(std::string(ed_app_dir), inst.app);
    EXPECT_STREQ(std::getenv("QVAPP"), inst.app.c_str());
    EXPECT_EQ(std::string(ed_drawing_dir), inst.app + "/user/drw");
    // A relative log path goes below the application directory, not the working directory:
    // log/x.log becomes app/log/x.log although the parse ran one level higher.
    EXPECT_EQ(std::string(ed_log_path), inst.app + "/log/x.log");
    EXPECT_STREQ(ctx.window_name, "MAIN");
    // A relative -A and -P are made absolute too.
    ASSERT_EQ(chdir(inst.dir.path().c_str()), 0);
    char b1[] = "-Aapp", b2[] = "-P.";
    char* argv2[] = {a0, b1, b2, nullptr};
    // The second parse runs on the same context and globals, so the directories checked below
    // replace those of the first: -Aapp gives inst.app again and -P. the working directory itself.
    rc = ed_parse_command_line(&ctx, 3, argv2);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(std::string(ed_app_dir), inst.app);
    EXPECT_EQ(std::string(ed_root_dir), inst.dir.path());
    EXPECT_STREQ(std::getenv("QVROOT"), inst.dir.path().c_str());
}

// The directory is looked up without regard to case and an existing one keeps its spelling, so
// EAST/DRW has to be created before the parse. With none there the path is built in lower case, as
// the north row of CommandLines shows.
TEST_F(EdStartup, DomainDirectoryTakesAnExistingSpelling) {
    EdInstall inst;
    fs::create_directories(inst.app + "/EAST/DRW");
    setenv("QVAPP", inst.app.c_str(), 1);
    char a0[] = "mimicraft", a1[] = "-Neast";
    char* argv[] = {a0, a1, nullptr};
    EditorContext ctx{};
    ASSERT_EQ(ed_parse_command_line(&ctx, 2, argv), 0);
    EXPECT_EQ(std::string(ed_drawing_dir), inst.app + "/EAST/DRW");
    EXPECT_STREQ(ed_domain, "EAST");
}

// The file named on the command line goes to its handler.
TEST_F(EdStartup, StartupFileChoosesItsHandler) {
    // File names are lower-cased and the extension picks the handler: .tss a library, .gp a pack,
    // otherwise a drawing whose name ends in .g. So pump gains .g and tank.drw becomes tank.g,
    // while a.b.gp, with its second dot, opens as the drawing a.b.g and not as a pack.
    EdInstall inst;
    FakeScriptEditors editors;
    const struct {
        const char* arg;
        const char* kind;
        const char* file;
    } cases[] = {
        {"LIB1.TSS", "library", "lib1.tss"}, {"Pack.GP", "pack", "pack.gp"},
        {"pump", "drawing", "pump.g"},       {"a.b.gp", "drawing", "a.b.g"},
        {"tank.drw", "drawing", "tank.g"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.arg);
        ed_end();
        ASSERT_EQ(start(inst, {"-Nnorth", t.arg}), 0);
        const std::string want = inst.app + "/north/drw/" + t.file;
        if (!std::strcmp(t.kind, "library")) {
            // A new library: its session opens on the domain and file name.
            SedHandle h = sed_lib_first();
            // A handle of 0 means no session, both here and from sed_lib_next below, which shows
            // that exactly one library was opened.
            ASSERT_NE(h, 0u);
            char* name = sed_lib_get_name(h);
            EXPECT_STREQ(name, (std::string("NORTH:") + t.file).c_str());
            // The name is handed over as an allocated string that the caller frees.
            free(name);
            EXPECT_EQ(sed_lib_next(), 0u);
            EXPECT_EQ(ed_context->drawings, nullptr);
        } else {
            // A name without file opens as a new drawing of that path.
            DrawingRecord* d = ed_context->current;
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(std::string(d->path), want);
            // Compares two truth values, so the pack bit must be set for the pack row and clear
            // for the other drawings.
            EXPECT_EQ(!std::strcmp(t.kind, "pack"), (d->editor_state & ED_D_PACK) != 0);
        }
    }
}

// Each start-up failure: its box and its exit code.
TEST_F(EdStartup, FailuresShowTheirBoxAndExitCode) {
    // The failures come one after another in a single process. Each block ends the editor and
    // clears the questions, so asked() returns only the boxes of its own start.
    EdInstall inst;
    EXPECT_EQ(start(inst, {"-x"}), 1);
    EXPECT_EQ(asked("box "), std::vector<std::string>{"box -x | Invalid command argument -> OK"});
    ed_end();
    ui.clear();

    // No application directory: the databases cannot be opened.
    EXPECT_EQ(start(inst, {}, ""), 1);
    ASSERT_EQ(asked("box ").size(), 1u);
    EXPECT_EQ(asked("box ")[0], std::string("box Error | ") + msg_lookup("NOQVAPP") + " -> OK");
    ed_end();
    ui.clear();

    // A root without the AC title list: the loader's own box.
    EdInstall broken(true);
    // Installs made with true are the ones whose root a test alters, here by removing a file.
    fs::remove(broken.root + "/ac/titles");
    EXPECT_EQ(start(broken, {}), 1);
    ASSERT_EQ(asked("box ").size(), 1u);
    // The loader words this box itself, so only the message text inside it is checked.
    EXPECT_NE(asked("box ")[0].find(msg_lookup("NOQVAPP")), std::string::npos);
    ed_end();
    ui.clear();

    // The script engine does not start.
    ScrProgramHooks failing = {};
    // A setup hook returning -1 makes the script engine's start fail without touching the install.
    // The hooks are taken out again straight after the start, or the security case below would
    // fail at this step instead of its own.
    failing.setup_extensions = [] { return -1; };
    scr_set_program_hooks(&failing);
    EXPECT_EQ(start(inst, {}), 1);
    scr_set_program_hooks(nullptr);
    ASSERT_FALSE(asked("box ").empty());
    // Looks at the last box only, so boxes asked earlier in the same start do not matter.
    EXPECT_EQ(asked("box ").back(), std::string("box ") + msg_lookup("gro_error") + " | " +
                                        msg_lookup("gro_tsoinit") + " -> OK");
    ed_end();
    // The engine was left half started; the reset lets the next start set it up anew.
    scr_engine_reset();
    ui.clear();

    // A root without the security classes.
    EdInstall nosec(true);
    fs::remove(nosec.root + "/ac/gclasses.ac");
    EXPECT_EQ(start(nosec, {}), 1);
    EXPECT_EQ(asked("box ").back(), std::string("box Error | ") + msg_lookup("NOSEC") + " -> OK");
}

// Calls the failure table directly with made-up results, so no step has to fail for real. Some
// steps pass their result on as the exit code (7 stays 7, -1 stays -1) and others turn it into 1.
// For the databases the code is 1 either way and the result picks the text: -3 gives NOTCOMP, -1
// gives NOQVAPP.
TEST_F(EdStartup, AnimationStepFailures) {
    EdInstall inst;
    ASSERT_EQ(start(inst, {}), 0);
    ui.clear();
    const struct {
        int step, result, code;
        const char* key; // the box's text key, null for none
    } cases[] = {
        {ED_ANIM_LOAD_GRAPH, -1, 1, nullptr},  {ED_ANIM_ADD_GRAPH, -1, -1, nullptr},
        {ED_ANIM_FIELD_BUFFERS, 7, 7, nullptr}, {ED_ANIM_DATABASES, -3, 1, "NOTCOMP"},
        {ED_ANIM_DATABASES, -1, 1, "NOQVAPP"}, {ED_ANIM_TAG_TREES, -1, 1, nullptr},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.step);
        ui.clear();
        EXPECT_EQ(ed_animation_step_failed(t.step, t.result), t.code);
        if (t.key) {
            EXPECT_EQ(ui.questions(),
                      std::vector<std::string>{std::string("box Error | ") + msg_lookup(t.key) +
                                               " -> OK"});
        } else {
            EXPECT_TRUE(ui.questions().empty());
        }
    }
}

// The language file is rewritten for each case and read by ed_set_thread_locale, so that call must
// come before ed_ui_language, which then reports the same choice. A language without a locale of
// its own, such as IT, falls back to English.
TEST_F(EdStartup, UiLanguageFollowsTheProductLanguage) {
    EdInstall inst(true);
    setenv("QVROOT", inst.root.c_str(), 1);
    const struct {
        const char* lang;
        int locale;
    } cases[] = {{"DE", ED_LANG_DE}, {"FR", ED_LANG_FR}, {"IT", ED_LANG_EN}, {"EN", ED_LANG_EN}};
    for (const auto& t : cases) {
        ASSERT_TRUE(test_write_file(inst.root + "/install/qvlang.lst", t.lang));
        EXPECT_EQ(ed_set_thread_locale(), t.locale) << t.lang;
        EXPECT_EQ(ed_ui_language(), t.locale);
    }
}

// The built program, answering from a script file.
struct BuiltRun {
    // The constructor runs the program to its end, so the result is complete once the object
    // exists. The application directory is a separate argument so that a test can pass an empty
    // one. The script file is written before the run and answers nothing; the boxes then show up
    // on stderr as lines starting with "ui: ".
    TestRunResult r;
    BuiltRun(const EdInstall& inst, const std::string& app, std::vector<std::string> args) {
        std::vector<std::string> argv = {test_build_path("mimicraft")};
        argv.insert(argv.end(), args.begin(), args.end());
        TestRunOptions o;
        o.env = {"QVROOT=" + inst.root, "QVAPP=" + app, "QV_UI_SCRIPT=" + inst.dir.file("ui.txt"),
                 "QT_QPA_PLATFORM=offscreen", "QVPATH"};
        test_write_file(inst.dir.file("ui.txt"), "# nothing scripted\n");
        r = test_run_program(argv, o);
    }
};

TEST_F(EdStartup, BuiltProgramRefusesAnUnknownOption) {
    EdInstall inst;
    BuiltRun run(inst, inst.app, {"-X"});
    EXPECT_EQ(run.r.exit_code, 1) << run.r.err;
    EXPECT_NE(run.r.err.find("ui: box -X | Invalid command argument -> OK"), std::string::npos)
        << run.r.err;
}

// Both records hold the same file name, so only the domain can tell them apart. A null context
// searches the global one, and a match needs domain and file together: USER with tank.g finds
// nothing.
TEST_F(EdStartup, FindDrawingComparesDomainAndFileIgnoringCase) {
    EdInstall inst;
    ASSERT_EQ(start(inst, {}), 0);
    DrawingRecord a{}, b{};
    char pa[] = "/app/user/drw/pump.g", da[] = "USER";
    char pb[] = "/app/north/drw/pump.g", db[] = "NORTH";
    a.path = pa;
    a.domain = da;
    b.path = pb;
    b.domain = db;
    a.next = &b;
    ed_context->drawings = &a;
    EXPECT_EQ(ed_find_drawing(nullptr, "north", "PUMP.G"), &b);
    EXPECT_EQ(ed_find_drawing(ed_context, "User", "pump.g"), &a);
    EXPECT_EQ(ed_find_drawing(nullptr, "SHARED", "pump.g"), nullptr);
    EXPECT_EQ(ed_find_drawing(nullptr, "USER", "tank.g"), nullptr);
    // The two records live on the stack, so the list is emptied before they go out of scope and
    // the editor's clean-up could reach them.
    ed_context->drawings = nullptr;
}

TEST_F(EdStartup, BuiltProgramWithoutScriptEditorEndsAtOnceWithZero) {
    EdInstall inst;
    // The program alone, away from the script editor built beside it, on a
    // root without bin/.
    fs::create_directories(inst.dir.file("bin"));
    fs::copy_file(test_build_path("mimicraft"), inst.dir.file("bin/mimicraft"));
    test_write_file(inst.dir.file("ui.txt"), "");
    TestRunOptions o;
    o.env = {"QVROOT=" + inst.dir.path(), "QVAPP=" + inst.app,
             "QV_UI_SCRIPT=" + inst.dir.file("ui.txt"), "QT_QPA_PLATFORM=offscreen", "QVPATH"};
    fs::create_directories(inst.dir.file("msg/en"));
    // QVROOT points at this bare directory, so the message and language files are copied in; the
    // box could not show its texts otherwise.
    fs::copy_file(inst.root + "/msg/en/drafon.txt", inst.dir.file("msg/en/drafon.txt"));
    fs::create_directories(inst.dir.file("install"));
    fs::copy_file(inst.root + "/install/qvlang.lst", inst.dir.file("install/qvlang.lst"));
    TestRunResult r = test_run_program({inst.dir.file("bin/mimicraft")}, o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The wanted text is looked up in this process from the same message file the child got a copy
    // of. It is built as a string of its own, so the tree can be freed before the comparison.
    msg_set_root(inst.root.c_str());
    MsgNode* tree = msg_load_tree(nullptr, "drafon");
    std::string want = std::string("ui: box ") + msg_lookup_in(tree, "ERROR") + " | " +
                       msg_lookup_in(tree, "TS_INTERROR") + " -> OK";
    msg_free_tree(tree);
    EXPECT_NE(r.err.find(want), std::string::npos) << r.err;
}

TEST_F(EdStartup, BuiltProgramWithoutApplicationEndsAfterAnErrorBox) {
    EdInstall inst;
    BuiltRun run(inst, "", {});
    // Here the exit code is 1, unlike the missing script editor above, which also shows a box but
    // ends with 0.
    EXPECT_EQ(run.r.exit_code, 1) << run.r.err;
    EXPECT_NE(run.r.err.find("ui: box Error | "), std::string::npos) << run.r.err;
}

} // namespace

// A start opens the animation layer on the editor's own graph.ac task under
// the start-up domain, and the end of the run closes it again.
TEST_F(EdStartup, OpensTheAnimationLayerUnderTheStartupDomain) {
    EdInstall inst;
    ASSERT_EQ(start(inst, {"-Nnorth"}), 0);
    ASSERT_NE(ed_context, nullptr);
    // anim_task points at a member of the context, so it must not outlive the editor; the checks
    // after ed_end() below confirm that it is cleared.
    EXPECT_EQ(anim_task, &ed_context->graph_task);
    EXPECT_STREQ(anim_xref_domain, "NORTH");
    TableDesc* chart = anim_find_ct(anim_task, "chart");
    ASSERT_NE(chart, nullptr);
    EXPECT_NE(chart->open, nullptr);
    ASSERT_NE(ac_catalogue, nullptr);
    EXPECT_NE(acm_find_entry(ac_catalogue, "graph.ac"), nullptr);
    EXPECT_NE(acm_find_entry(ac_catalogue, "xref.ac"), nullptr);
    // Ended here and not left to the fixture, because the cleared globals are part of the test.
    // The chart table belongs to the closed task and is not used after this.
    ed_end();
    EXPECT_EQ(anim_task, nullptr);
    EXPECT_EQ(ac_catalogue, nullptr);
}
