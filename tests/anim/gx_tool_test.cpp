// animtool export: the interchange file of a stored drawing.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

TEST(GxExportTool, WritesTheFileBesideTheDrawing) {
    TestTempDir dir("gxtool");
    const std::string tool = test_build_path("tools/animtool");
    TestRunResult r = test_run_program({tool, "fixture", dir.path()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = test_run_program({tool, "export", dir.path(), "SHARED", "charts.g", "0x20"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::ifstream in(dir.path() + "/app/shared/drw/charts.gx", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    EXPECT_EQ(text.rfind("attributes ", 0), 0u) << text;
    EXPECT_NE(text.find("antdef ID_CHART; "), std::string::npos) << text;
    EXPECT_NE(text.find("PEN; \"#16\","), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 4), "END\n");

    for (const char* flags : {"", "x", "0", "0x100"}) {
        r = test_run_program({tool, "export", dir.path(), "SHARED", "charts.g", flags});
        EXPECT_EQ(r.exit_code, 1) << flags;
    }
    r = test_run_program({tool, "export", dir.path(), "SHARED", "missing.g", "0x10"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("animtool: "), std::string::npos);
}

// animtool import and dump: a handwritten file with tags read into an
// application with empty tag tables (B), B's drawing written and read into
// another one (C): the dumps of B and C are equal, and B holds the tags and
// cross-references the file brought.
TEST(GxImportTool, ImportThenExportAndImportAgainDumpsTheSame) {
    TestTempDir dir("gximport");
    const std::string tool = test_build_path("tools/animtool");
    const std::string b = dir.path() + "/b", c = dir.path() + "/c";
    for (const std::string& d : {b, c}) {
        TestRunResult r = test_run_program({tool, "fixture", "--empty", d});
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    const std::string source = dir.path() + "/in.gx";
    std::ofstream(source, std::ios::binary)
        << "tagdef TAGNAME,TAGTYPE,TAGDOMAIN,TAGDIMEN,TAGFLAGS,TASKNAME\n"
           "tagrec \"TANK\",\"ANALOG\",\"SHARED\",\"3\",\"\",\"SEED\"\n"
           "tagrec \"PUMP1\",\"DIGITAL\",\"SHARED\",\"\",\"\",\"SEED\"\n"
           "antdef 1113; 1352,1358\n"
           "BEGIN\n ROOT BEGIN\n  name \"ROOT\"\n END\n BOX BEGIN\n  name \"#2\"\n  antlist BEGIN\n"
           "   PAINT; \"#3\",\"TANK[1]\",\"PUMP1\"\n  END\n END\nEND\n";
    TestRunResult r = test_run_program({tool, "import", b, "SHARED", source, "tanks.g", "0x20"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = test_run_program({tool, "export", b, "SHARED", "tanks.g", "0x20"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = test_run_program(
        {tool, "import", c, "SHARED", b + "/app/shared/drw/tanks.gx", "tanks.g", "0x20"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    TestRunResult db = test_run_program({tool, "dump", b, "SHARED", "tanks.g"});
    TestRunResult dc = test_run_program({tool, "dump", c, "SHARED", "tanks.g"});
    ASSERT_EQ(db.exit_code, 0) << db.err;
    ASSERT_EQ(dc.exit_code, 0) << dc.err;
    EXPECT_EQ(db.out, dc.out);
    EXPECT_NE(db.out.find("tag |TANK: TAGNAME=\"TANK\" TAGTYPE=\"ANALOG\""), std::string::npos)
        << db.out;
    EXPECT_NE(db.out.find("xref PUMP1 "), std::string::npos) << db.out;
    EXPECT_NE(db.out.find("xref TANK [1] "), std::string::npos) << db.out;
    EXPECT_NE(db.out.find("anim PAINT id=\"#3\" VALTAG=\"TANK[1]\" XPOSTAG=\"PUMP1\""),
              std::string::npos)
        << db.out;

    // A file that does not read leaves no drawing.
    std::ofstream(source, std::ios::binary) << "BEGIN\nWIDGET BEGIN\nEND\nEND\n";
    r = test_run_program({tool, "import", c, "SHARED", source, "bad.g", "0x20"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_FALSE(std::filesystem::exists(c + "/app/shared/drw/bad.g"));
    r = test_run_program({tool, "import", c, "SHARED", source, "../x.g", "0x20"});
    EXPECT_EQ(r.exit_code, 1);
}

// The every-class drawing of the fixture, stored and loaded again, gives
// the golden files at each flag word.
TEST(GxExportTool, EveryClassDrawingGivesTheGoldenFiles) {
    TestTempDir dir("gxtool");
    const std::string tool = test_build_path("tools/animtool");
    TestRunResult r = test_run_program({tool, "fixture", dir.path()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const char* flags : {"0x10", "0x20", "0x40"}) {
        SCOPED_TRACE(flags);
        r = test_run_program({tool, "export", dir.path(), "SHARED", "every.g", flags});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        auto read = [](const std::string& path) {
            std::ifstream in(path, std::ios::binary);
            std::ostringstream s;
            s << in.rdbuf();
            return s.str();
        };
        const std::string text = read(dir.path() + "/app/shared/drw/every.gx");
        const std::string golden =
            read(std::string(QV_FIXTURE_DIR "/anim/gx/every_") + (flags + 2) + ".gx");
        EXPECT_FALSE(golden.empty());
        EXPECT_TRUE(text == golden) << text;
    }
}

// The full round trip of the every-class drawing: written by the writer in
// application A, imported into an application B with empty tag tables and
// written again.  The TVO's entries stand on its line after its fields (the
// template table has no count column), so the reader takes every entry the
// line holds: B's TVO line equals A's.  The object lines of the dumps are
// equal but for the ROOT's identifier, which the reader makes "ROOT".
TEST(GxImportTool, EveryClassDrawingRoundTripsThroughAnEmptyApplication) {
    TestTempDir dir("gxtrip");
    const std::string tool = test_build_path("tools/animtool");
    const std::string a = dir.path() + "/a", b = dir.path() + "/b";
    TestRunResult r = test_run_program({tool, "fixture", a});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    };
    auto line_of = [](const std::string& text, const std::string& start) {
        size_t p = text.find(start);
        return p == std::string::npos ? std::string() : text.substr(p, text.find('\n', p) - p);
    };
    auto object_lines = [](const std::string& dump) {
        std::string out;
        std::istringstream in(dump);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("object ", 0) == 0) {
                const std::string root = "object ROOT id=\"#1\"";
                if (line.rfind(root, 0) == 0)
                    line = "object ROOT id=\"ROOT\"" + line.substr(root.size());
                out += line + "\n";
            }
        return out;
    };
    for (const char* flags : {"0x10", "0x20"}) {
        SCOPED_TRACE(flags);
        std::filesystem::remove_all(b);
        r = test_run_program({tool, "fixture", "--empty", b});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        r = test_run_program({tool, "export", a, "SHARED", "every.g", flags});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        r = test_run_program(
            {tool, "import", b, "SHARED", a + "/app/shared/drw/every.gx", "every.g", flags});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        r = test_run_program({tool, "export", b, "SHARED", "every.g", flags});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string text_a = read(a + "/app/shared/drw/every.gx");
        const std::string text_b = read(b + "/app/shared/drw/every.gx");
        if (std::string(flags) == "0x20") {
            const std::string tvo = line_of(text_a, " TVO; ");
            EXPECT_NE(tvo.find("\"PUMP\",\"PUMP1\",\"the pump\",\"0\""), std::string::npos) << tvo;
            EXPECT_EQ(line_of(text_b, " TVO; "), tvo);
        }
        TestRunResult da = test_run_program({tool, "dump", a, "SHARED", "every.g"});
        TestRunResult db = test_run_program({tool, "dump", b, "SHARED", "every.g"});
        ASSERT_EQ(da.exit_code, 0) << da.err;
        ASSERT_EQ(db.exit_code, 0) << db.err;
        EXPECT_FALSE(object_lines(da.out).empty());
        EXPECT_EQ(object_lines(db.out), object_lines(da.out));
    }
}
