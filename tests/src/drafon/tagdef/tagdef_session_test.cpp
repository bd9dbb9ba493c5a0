// Whole tag-definition sessions through the stand-in server qvtagdef
// playing request scripts, and the stand-in's own start-up.
#include "tests/src/drafon/tagdef/tagdef_fixture.h"

#include <algorithm>

#include <sys/wait.h>
#include <unistd.h>

#include "base/host.h"
#include "src/drafon/core/ed_context.h"
#include "tests/src/drafon/dialogs/fake_editor.h"
#include "tests/support/xbase_read.h"

namespace {

QJsonArray req(int code, const QJsonValue& v, const char* name = "") {
    return QJsonArray{code, v, name};
}
QJsonValue strings(const QJsonArray& a = {}) {
    return QJsonObject{{"vt", TAGDEF_VT_ARRAY}, {"v", a}};
}
QJsonValue i2() {
    return QJsonObject{{"vt", TAGDEF_VT_I2}, {"v", 0}};
}

// The new-tag dialog's requests: counts and lists, the attributes, the tag
// written and one LOG_DEF row (TAGNAME, RATE, ROWID, LOGGRP).
QJsonArray new_tag_script(const char* name) {
    return QJsonArray{
        req(4, i2()),
        req(3, strings()),
        req(5, i2()),
        req(1, strings()),
        req(11, strings()),
        req(15, strings({"SHARED", "ANALOG", "Made by the server", "0", "", "0", "", "", name})),
        req(16, strings({name, "30", QJsonValue(), "GRP1"}), "DLG_LOGDEF"),
    };
}

class TagDefSession : public TagDefFixture {
protected:
    int run(TagRecord* rec, const char* name, int flags) {
        return host_edit_tag(rec, name, nullptr, nullptr, ed_context->current, flags);
    }
    // The LOG_DEF rows on disk, read independently ("" without the reader).
    std::string logdef_rows() {
        if (!test_have_xbase())
            return "";
        TestRunOptions opt;
        opt.stderr_to_out = true;
        return test_run_program(
                   {"perl", QV_SOURCE_DIR "/tests/support/xbase_read.pl", inst.app + "/logdef.cdb"},
                   opt)
            .out;
    }
    std::vector<std::string> args() {
        std::vector<std::string> out;
        std::istringstream in(trace_file("args.txt"));
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
};

} // namespace

// A new tag defined through the server: the tag row, the configuration row,
// DefineTag with root, application and name.
TEST_F(TagDefSession, NewTagThroughTheServer) {
    script(new_tag_script("NEWTAG"));
    TagRecord rec = fresh("NEWTAG");
    ASSERT_EQ(run(&rec, "NEWTAG", TAGDEF_NEW | 0x1000), 0) << trace_file("transcript.json");
    EXPECT_EQ(args(), (std::vector<std::string>{"DefineTag", inst.root, inst.app, "NEWTAG"}));
    const QJsonArray a = answers();
    ASSERT_EQ(a.size(), 7);
    for (const QJsonValue& v : a)
        EXPECT_EQ(error_of(v), "");
    EXPECT_EQ(array(a[1]).size(), a[0].toObject().value("v").toInt());
    EXPECT_TRUE(tag_exists("NEWTAG"));
    EXPECT_STREQ(tag_of("NEWTAG").descr, "Made by the server");
    EXPECT_STREQ(rec.descr, "Made by the server");
    const std::string rows = logdef_rows();
    if (test_have_xbase()) {
        EXPECT_NE(rows.find("NEWTAG"), std::string::npos) << rows;
        EXPECT_NE(rows.find("GRP1"), std::string::npos) << rows;
    }
    EXPECT_EQ(ed_busy_flag, 0);
    EXPECT_EQ(elock_state() & (ELOCK_ST_EXCL | ELOCK_ST_HOLDER), 0);
}

// The HRESULT and the server's failures decide the result; rows are saved
// only for a success code.
TEST_F(TagDefSession, ResultsAndSaving) {
    struct Case {
        const char* fail; // QV_TAGDEF_FAIL, or null
        int hresult;
        int result;
        bool saved;
    } cases[] = {
        {nullptr, 0, 0, true},
        {nullptr, 1, 1, true}, // S_FALSE
        {nullptr, -2147467259, -1, false},
        {"call", 0, -1, false},
        {"crash", 0, -1, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "TAGR" + std::to_string(n++);
        script(
            requests({req(16, strings({name.c_str(), "30", QJsonValue(), "GRP1"}), "DLG_LOGDEF")}),
            c.hresult);
        if (c.fail)
            setenv("QV_TAGDEF_FAIL", c.fail, 1);
        else
            unsetenv("QV_TAGDEF_FAIL");
        ASSERT_EQ(tagdb_add_tag(nullptr, name.c_str(), "ANALOG", "", "0", "SHARED", "", "0", "", "",
                                "", "SEED"),
                  0);
        TagRecord rec = tag_of(name.c_str());
        EXPECT_EQ(run(&rec, name.c_str(), 0), c.result) << name;
        if (test_have_xbase()) {
            EXPECT_EQ(logdef_rows().find(name) != std::string::npos, c.saved)
                << name << "\n"
                << trace_file("transcript.json");
        }
        EXPECT_EQ(ed_busy_flag, 0);
        EXPECT_EQ(elock_state() & (ELOCK_ST_EXCL | ELOCK_ST_HOLDER), 0) << name;
    }
}

// A script the stand-in cannot play (here a request list flattened into
// its three parts) sends nothing and fails the session: it is never taken
// for a success that saved nothing.
TEST_F(TagDefSession, ScriptThatIsNoRequestListFails) {
    script(req(16, strings({"TANK", "30", QJsonValue(), "GRP1"}), "DLG_LOGDEF"));
    TagRecord rec = tag_of("TANK");
    EXPECT_EQ(run(&rec, "TANK", 0), -1);
    EXPECT_EQ(answers().size(), 0);
    if (test_have_xbase()) {
        EXPECT_EQ(logdef_rows().find("GRP1"), std::string::npos);
    }
    EXPECT_EQ(ed_busy_flag, 0);
}

// A placeholder name calls DefineTemplateTag; an unset QVAPP goes as null.
TEST_F(TagDefSession, TemplateNameAndNullApplication) {
    script(QJsonArray{});
    unsetenv("QVAPP");
    TagRecord rec = fresh("{T}_X");
    EXPECT_EQ(run(&rec, "{T}_X", TAGDEF_NEW), 0);
    EXPECT_EQ(args(),
              (std::vector<std::string>{"DefineTemplateTag", inst.root, "<null>", "{T}_X"}));
}

// A server that cannot start: -1 and TAGDEFNOSRV naming the path.
TEST_F(TagDefSession, ServerThatCannotStart) {
    const std::string path = inst.root + "/bin/qvtagdef";
    for (int k = 0; k < 2; ++k) {
        ui.clear();
        if (k == 0)
            setenv("QV_TAGDEF_FAIL", "start", 1);
        else
            fs::remove(path);
        TagRecord rec = fresh("NOSRV");
        EXPECT_EQ(run(&rec, "NOSRV", TAGDEF_NEW), -1);
        bool named = false;
        for (const std::string& q : ui.questions())
            named = named || (q.rfind("box ", 0) == 0 && q.find(path) != std::string::npos);
        EXPECT_TRUE(named) << (ui.questions().empty() ? "" : ui.questions().back());
        EXPECT_EQ(elock_state() & (ELOCK_ST_EXCL | ELOCK_ST_HOLDER), 0);
    }
}

// Another program registered on the application: "opendrw" is asked before
// the server starts; No ends the session with -1, Yes goes on unlocked.
TEST_F(TagDefSession, OtherHolderIsAskedAbout) {
    int ready[2], quit[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(quit), 0);
    const std::string app = inst.app;
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        close(quit[1]);
        elock_close(); // the editor's registration is not this program's
        char ok = elock_open(app.c_str()) == 0 && elock_lock_shared() == 0 ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        char c;
        (void)!read(quit[0], &c, 1);
        _exit(0);
    }
    close(ready[1]);
    close(quit[0]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    script(QJsonArray{});
    ui.answer_box(MBA_CANCEL);
    TagRecord rec = fresh("HELD");
    EXPECT_EQ(run(&rec, "HELD", TAGDEF_NEW), -1);
    ASSERT_FALSE(ui.questions().empty());
    EXPECT_NE(ui.questions().front().find(msg_lookup("opendrw")), std::string::npos);
    EXPECT_FALSE(fs::exists(trace.file("args.txt"))); // no server was started
    ui.clear();
    ui.answer_box(MBA_OK);
    EXPECT_EQ(run(&rec, "HELD", TAGDEF_NEW), 0);
    EXPECT_TRUE(fs::exists(trace.file("args.txt")));
    close(quit[1]);
    close(ready[0]);
    int st = 0;
    waitpid(pid, &st, 0);
}

// Without a script the server shows its dialog: the type and domain lists
// and the attributes are asked for first; OK writes the tag (15) and
// answers 0, Cancel answers 1 and writes nothing.  The dialog's picture is
// kept as tests/artefacts/qvtagdef.png of the build tree.
TEST_F(TagDefSession, TheServersDialog) {
    for (const char* answer : {"cancel", "ok"}) {
        setenv("QV_TAGDEF_ANSWER", answer, 1);
        TagRecord rec = tag_of("TANK");
        const bool ok = std::strcmp(answer, "ok") == 0;
        EXPECT_EQ(run(&rec, "TANK", 0), ok ? 0 : 1) << answer;
        std::vector<int> codes;
        for (const QJsonValue& e :
             QJsonDocument::fromJson(QByteArray::fromStdString(trace_file("transcript.json")))
                 .array())
            codes.push_back(e.toObject().value("request").toArray().at(0).toInt());
        std::vector<int> expected = {4, 3, 5, 1, 11};
        if (ok)
            expected.push_back(15);
        EXPECT_EQ(codes, expected) << answer;
    }
    unsetenv("QV_TAGDEF_ANSWER");
    EXPECT_STREQ(tag_of("TANK").descr, "Tank level");
    ASSERT_TRUE(fs::exists(trace.file("window.png")));
    const std::string dir = test_build_path("tests/artefacts");
    fs::create_directories(dir);
    fs::copy_file(trace.file("window.png"), dir + "/qvtagdef.png",
                  fs::copy_options::overwrite_existing);
}

// The dialog's picture cannot be put in place (its name is taken by a
// directory): the session goes on as without it, and the trace directory
// holds no partial or temporary file.
TEST_F(TagDefSession, APictureThatCannotBeWrittenLeavesNothingBehind) {
    fs::create_directories(trace.file("window.png"));
    setenv("QV_TAGDEF_ANSWER", "cancel", 1);
    TagRecord rec = tag_of("TANK");
    EXPECT_EQ(run(&rec, "TANK", 0), 1);
    unsetenv("QV_TAGDEF_ANSWER");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(trace.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"args.txt", "transcript.json", "window.png"}));
    EXPECT_TRUE(fs::is_directory(trace.file("window.png")));
}

// With a script-editor session open the lock question is "openlogic": Yes
// goes on without the exclusive lock (the script editor's user may be
// changing the application), No ends the session with -1 before the
// server starts.
TEST_F(TagDefSession, OpenScriptEditorIsAskedAbout) {
    std::vector<std::unique_ptr<FakeEditor>> editors;
    sed_set_connector([&editors](std::string* err) -> Link* {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
            return nullptr;
        editors.push_back(std::make_unique<FakeEditor>(sv[1], true));
        return link_open_fd(sv[0], err);
    });
    SedHandle h = sed_lib_open("SHARED:lib.scr", "text");
    ASSERT_NE(h, 0u);
    // The sink proceeds without the exclusive lock on Yes, stops on No.
    for (int answer : {MBA_OK, MBA_CANCEL}) {
        ui.clear();
        ui.answer_box(answer);
        TagRecord rec = fresh("LOGIC");
        TagDefSink sink;
        ASSERT_EQ(elock_lock_shared(), ELOCK_OK);
        EXPECT_EQ(tagdef_sink_start(&sink, &rec, "LOGIC", nullptr, nullptr, nullptr, TAGDEF_NEW),
                  answer == MBA_OK ? 0 : -1);
        EXPECT_FALSE(sink.exclusive);
        EXPECT_EQ(elock_state() & ELOCK_ST_EXCL, 0);
        ASSERT_EQ(ui.questions().size(), 1u);
        EXPECT_NE(ui.questions()[0].find(msg_lookup("openlogic")), std::string::npos);
        tagdef_sink_end(&sink);
        elock_unlock_shared();
    }
    script(QJsonArray{});
    ui.clear();
    ui.answer_box(MBA_CANCEL);
    TagRecord rec = fresh("LOGIC");
    EXPECT_EQ(run(&rec, "LOGIC", TAGDEF_NEW), -1);
    EXPECT_FALSE(fs::exists(trace.file("args.txt")));
    ui.clear();
    ui.answer_box(MBA_OK);
    EXPECT_EQ(run(&rec, "LOGIC", TAGDEF_NEW), 0);
    EXPECT_TRUE(fs::exists(trace.file("args.txt")));
    sed_close_session(h);
    sed_set_connector(nullptr);
}
