// animtool export: the interchange file of a stored drawing.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
// application A (its cross-references as the editor's save leaves them),
// imported into an application B with empty tag and task tables and
// written again.  The texts are equal but for the ROOT's identifier, which
// the reader makes "ROOT".  The dumps are equal over what the file
// carries: the objects; with animations the tags of its tagrec lines and
// the drawing's cross-references; with all configuration also the SHARED
// rows its tags reach and their cross-references (A holds more tags and a
// USER row that no tag of the drawing reaches).  With animations only the
// CTOBJ is left out: its ctdef line is read with all configuration only.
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
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    };
    // The lines of a dump the file carries at the flags, A's ROOT named as
    // the reader names it; tags: the names of the file's tagrec lines.
    auto carried = [&](const std::string& dump, int flags, const std::vector<std::string>& tags) {
        std::string out;
        for (std::string line : lines(dump)) {
            const std::string root = "object ROOT id=\"#1\"";
            if (line.rfind(root, 0) == 0)
                line = "object ROOT id=\"ROOT\"" + line.substr(root.size());
            const bool anim = line.find_first_not_of(' ') == line.find("anim ");
            bool keep = line.rfind("object ", 0) == 0 ||
                        (line.rfind("  ", 0) == 0 && (flags != 0x10 || !anim));
            if (flags == 0x20 && line.find("anim CTOBJ ") != std::string::npos)
                keep = false;
            if (flags != 0x10 && line.rfind("tag |", 0) == 0)
                for (const std::string& t : tags)
                    keep = keep || line.rfind("tag |" + t + ":", 0) == 0;
            if (flags != 0x10 && line.rfind("xref ", 0) == 0)
                keep = flags == 0x40 || line.find(" GRAPH ") != std::string::npos;
            if (flags == 0x40 && line.rfind("row ", 0) == 0)
                keep = line.find(" SHARED|") != std::string::npos;
            if (keep)
                out += line + "\n";
        }
        return out;
    };
    for (int flags : {0x10, 0x20, 0x40}) {
        const std::string f = std::to_string(flags);
        SCOPED_TRACE(f);
        std::filesystem::remove_all(b);
        r = test_run_program({tool, "fixture", "--empty", b});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        r = test_run_program({tool, "export", a, "SHARED", "every.g", f});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        r = test_run_program(
            {tool, "import", b, "SHARED", a + "/app/shared/drw/every.gx", "every.g", f});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        r = test_run_program({tool, "export", b, "SHARED", "every.g", f});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::string text_a = read(a + "/app/shared/drw/every.gx");
        const std::string text_b = read(b + "/app/shared/drw/every.gx");
        const std::string root_a = "        name \"#1\"\n";
        ASSERT_NE(text_a.find(root_a), std::string::npos);
        text_a.replace(text_a.find(root_a), root_a.size(), "        name \"ROOT\"\n");
        if (flags == 0x20) {
            // The ctdef line is read with all configuration only: without
            // it the reader drops the CTOBJ (and its antlist around it).
            const size_t def = text_a.find("ctdef  CT_ALGROUP;");
            ASSERT_NE(def, std::string::npos);
            text_a.erase(def, text_a.find('\n', def) + 1 - def);
            const size_t at = text_a.find("CTOBJ; ");
            ASSERT_NE(at, std::string::npos);
            const size_t from = text_a.rfind("antlist BEGIN", at);
            const size_t line = text_a.rfind('\n', from) + 1;
            const size_t to = text_a.find('\n', text_a.find("END", at)) + 1;
            text_a.erase(line, to - line);
        }
        EXPECT_EQ(text_b, text_a);
        if (flags != 0x10) {
            const std::string tvo = line_of(text_a, " TVO; ");
            EXPECT_NE(tvo.find("\"PUMP\",\"PUMP1\",\"the pump\",\"0\""), std::string::npos) << tvo;
        }
        std::vector<std::string> tags;
        for (const std::string& line : lines(text_a))
            if (line.rfind("tagrec \"", 0) == 0)
                tags.push_back(line.substr(8, line.find('"', 8) - 8));
        EXPECT_EQ(tags.empty(), flags == 0x10);
        TestRunResult da = test_run_program({tool, "dump", a, "SHARED", "every.g"});
        TestRunResult db = test_run_program({tool, "dump", b, "SHARED", "every.g"});
        ASSERT_EQ(da.exit_code, 0) << da.err;
        ASSERT_EQ(db.exit_code, 0) << db.err;
        const std::string want = carried(da.out, flags, tags);
        EXPECT_NE(want.find("object TEXT"), std::string::npos);
        if (flags == 0x40) {
            EXPECT_NE(want.find("row AL_UNIT SHARED|KG"), std::string::npos);
            EXPECT_NE(want.find("xref TANK [2] SHARED ALMTEST AL_INFO"), std::string::npos);
        }
        if (flags != 0x10) {
            // The row of the box that carries the paint.
            EXPECT_NE(want.find(" GRAPH PNT EVERY.G #2 VALTAG"), std::string::npos);
        }
        EXPECT_EQ(carried(db.out, flags, tags), want);
        // B holds nothing the file does not carry.
        EXPECT_EQ(carried(db.out, 0x40, tags), carried(db.out, flags, tags)) << db.out;
    }
}

// animtool import over a drawing it made before: the cross-references of
// the first import are given back first, so the dump after the second
// import equals the dump after the first (they were entered twice).
TEST(GxImportTool, ImportingAgainOverTheDrawingKeepsOneSetOfCrossReferences) {
    TestTempDir dir("gxagain");
    const std::string tool = test_build_path("tools/animtool");
    const std::string b = dir.path() + "/b";
    TestRunResult r = test_run_program({tool, "fixture", "--empty", b});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string source = dir.path() + "/in.gx";
    std::ofstream(source, std::ios::binary)
        << "tagdef TAGNAME,TAGTYPE,TAGDOMAIN,TAGDIMEN,TAGFLAGS,TASKNAME\n"
           "tagrec \"TANK\",\"ANALOG\",\"SHARED\",\"3\",\"\",\"SEED\"\n"
           "antdef 1113; 1352\n"
           "BEGIN\n ROOT BEGIN\n  name \"ROOT\"\n END\n BOX BEGIN\n  name \"#2\"\n  antlist BEGIN\n"
           "   PAINT; \"#3\",\"TANK[1]\"\n  END\n END\nEND\n";
    std::string dumps[2];
    for (std::string& dump : dumps) {
        r = test_run_program({tool, "import", b, "SHARED", source, "tanks.g", "0x20"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        TestRunResult d = test_run_program({tool, "dump", b, "SHARED", "tanks.g"});
        ASSERT_EQ(d.exit_code, 0) << d.err;
        dump = d.out;
    }
    EXPECT_NE(dumps[0].find("xref TANK [1] "), std::string::npos) << dumps[0];
    EXPECT_EQ(dumps[1], dumps[0]);
}
