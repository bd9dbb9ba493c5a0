// End-to-end tests of drawview on its fixture drawings: renders probed,
// one printed page, and the exit codes.
#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The program writes its own fixtures into a new directory for each test, so tests may add output
// files there without meeting those of another.
class DrawView : public ::testing::Test {
protected:
    void SetUp() override {
        TestRunResult r = run({"--write-fixtures", dir.path()});
        // A failed assertion here keeps the test body from running, so missing fixtures show up as
        // this one error and not as many later ones.
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    TestRunResult run(std::vector<std::string> args) {
        // Puts the program's path in front, so callers list only the options. The off-screen
        // platform lets the runs do without a display.
        args.insert(args.begin(), test_build_path("tools/drawview"));
        TestRunOptions opt;
        opt.env = {"QT_QPA_PLATFORM=offscreen"};
        return test_run_program(args, opt);
    }
    TestTempDir dir{"drawview"};
};

TEST_F(DrawView, FixturesWritten) {
    std::vector<std::string> files = test_list_dir(dir.path());
    for (const char* f :
         {"root.g", "shapes.g", "rotated.g", "group.g", "splines.g", "picture.g", "picture.BMP",
          "picture8.g", "picture8.BMP", "picturegz.g", "picturegz.BMP"})
        EXPECT_NE(std::find(files.begin(), files.end(), f), files.end()) << f;
    std::string gz = test_read_file(dir.file("picturegz.BMP"));
    ASSERT_GT(gz.size(), 2u);
    // A gzip file starts with the bytes 1F 8B. The cast matters: as a signed char 0x8B would
    // compare as a negative number.
    EXPECT_EQ(uint8_t(gz[0]), 0x1F) << "gzip";
    EXPECT_EQ(uint8_t(gz[1]), 0x8B);
    std::string core = test_read_file(dir.file("picture8.BMP"));
    ASSERT_GT(core.size(), 15u);
    // A BMP has a 14-byte file header, and the size of the next header starts at byte 14. The old
    // core header has size 12, the usual info header 40.
    EXPECT_EQ(uint8_t(core[14]), 12) << "core header";
}

TEST_F(DrawView, PrintScreenWritesTheShownWindowAsOnePage) {
    std::string pdf = dir.file("screen.pdf");
    TestRunResult r = run({dir.file("picture.g"), "--print-screen", pdf});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string text = test_read_file(pdf);
    ASSERT_GT(text.size(), 5u);
    EXPECT_EQ(text.substr(0, 5), "%PDF-");
    // The page tree of a PDF states the number of pages under /Count.
    EXPECT_NE(text.find("/Count 1"), std::string::npos);
    r = run({dir.file("picture.g"), "--print-screen", dir.file("no/such/dir/x.pdf")});
    // The directory does not exist, so the output cannot be created, which the program reports as
    // 3.
    EXPECT_EQ(r.exit_code, 3);
}

TEST_F(DrawView, PicturesRenderInTheirQuadrants) {
    // The four points mirror each other about 320,240, so each falls into another quadrant, and a
    // picture drawn flipped or turned would swap colours.
    const std::string expected = "probe 100,100 #FF0000\n"
                                 "probe 540,100 #00FF00\n"
                                 "probe 100,380 #0000FF\n"
                                 "probe 540,380 #FFFFFF\n";
    // The same colours are expected from three files: the picture, its variant with a core header
    // and the gzipped one. A difference points at the reading and not at the drawing.
    for (const char* name : {"picture", "picture8", "picturegz"}) {
        std::string png = dir.file(std::string(name) + ".png");
        TestRunResult r =
            run({dir.file(std::string(name) + ".g"), "--keep-aspect", "--png", png, "--probe",
                 "100,100", "--probe", "540,100", "--probe", "100,380", "--probe", "540,380"});
        EXPECT_EQ(r.exit_code, 0) << name << ": " << r.err;
        EXPECT_EQ(r.out, expected) << name;
        // The letters PNG follow one leading byte in the signature, hence the start at 1.
        EXPECT_EQ(test_read_file(png).substr(1, 3), "PNG") << name;
    }
    TestRunResult r = run({dir.file("root.g"), "--png", dir.file("root.png"), "--probe", "10,10"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "probe 10,10 #FFFFFF\n") << "the ROOT's fill alone";
}

TEST_F(DrawView, SizeOption) {
    // At half of 640x480 the points halve as well: 100,100 becomes 50,50 and 540,380 becomes
    // 270,190. The last probe, 319,239, is the corner pixel and shows that the picture reaches the
    // edge.
    TestRunResult r = run({dir.file("picture.g"), "--keep-aspect", "--size", "320x240", "--png",
                           dir.file("small.png"), "--probe", "50,50", "--probe", "270,190",
                           "--probe", "319,239"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "probe 50,50 #FF0000\nprobe 270,190 #FFFFFF\nprobe 319,239 #FFFFFF\n");
}

TEST_F(DrawView, PdfHasOnePage) {
    std::string pdf = dir.file("picture.pdf");
    TestRunResult r = run({dir.file("picture.g"), "--keep-aspect", "--pdf", pdf});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string text = test_read_file(pdf);
    EXPECT_EQ(text.substr(0, 5), "%PDF-");
    EXPECT_NE(text.find("/Count 1"), std::string::npos);
}

TEST_F(DrawView, ShapesRenderAtTheirPlaces) {
    // Device y grows downwards: (150, 330) is in the BOX, (400, 330) the
    // ELLIPSE's centre, (150, 130) in the triangle, (500, 180) the LINE's end
    // pixel and (300, 250) the white background between them.
    std::string png = dir.file("shapes.png");
    TestRunResult r = run({dir.file("shapes.g"), "--png", png, "--probe", "150,330", "--probe",
                           "400,330", "--probe", "150,130", "--probe", "500,180", "--probe",
                           "300,250"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "probe 150,330 #FF0000\n"
                     "probe 400,330 #0000FF\n"
                     "probe 150,130 #00FF00\n"
                     "probe 500,180 #000000\n"
                     "probe 300,250 #FFFFFF\n");
    std::string pdf = dir.file("shapes.pdf");
    // The PDF run checks just the exit code and the page count. Where the shapes land is checked
    // on the pixels above.
    r = run({dir.file("shapes.g"), "--pdf", pdf});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(test_read_file(pdf).find("/Count 1"), std::string::npos);
}

// The turned, grouped and spline fixtures, loaded back from their files.
// Device y grows downwards (device y = 480 - drawing y); each row probes
// where the shape must be and where it would be if the turn, the figure or
// the curve were lost.
TEST_F(DrawView, TurnedGroupedAndSplineShapesRenderAtTheirPlaces) {
    struct Probe {
        int x, y;
        const char* colour;
        const char* what;
    };
    // The probes come in pairs, a hit and a point that only a wrong render would colour. For the
    // ELLIPSE, seen from 400,330, the point 439,352 is 39 right and 22 down, about 45 pixels out.
    // The white point 445,330 is also 45 out, but level, where the long axis would lie without the
    // turn.
    struct Fixture {
        const char* name;
        std::vector<Probe> probes;
    } fixtures[] = {
        {"rotated",
         {{150, 330, "#FF0000", "the BOX's centre"},
          {105, 285, "#FFFFFF", "a corner of the BOX unturned"},
          {439, 352, "#0000FF", "on the ELLIPSE's turned long axis"},
          {445, 330, "#FFFFFF", "on its unturned long axis"},
          {150, 147, "#00FF00", "the triangle's centre"},
          {105, 178, "#FFFFFF", "a corner of the triangle unturned"},
          {400, 180, "#000000", "the LINE's middle"},
          {480, 180, "#FFFFFF", "on the LINE unturned"},
          {530, 110, "#FFFF00", "the rounded BOX's centre"},
          {590, 110, "#FFFF00", "its upright strip, outside the turned square"},
          {530, 70, "#FFFFFF", "inside the square unturned, outside the strip"}}},
        {"group",
         {{300, 330, "#FF00FF", "inside the figure"},
          {150, 360, "#FF00FF", "inside, near the curve's end"},
          {300, 210, "#FFFFFF", "above the curve's top"},
          {150, 290, "#FFFFFF", "above the curve near its end"},
          {300, 400, "#FFFFFF", "below the LINE"},
          {300, 380, "#000000", "the group's outline on the LINE"}}},
        {"splines",
         {{200, 230, "#000000", "the middle of the 4-point spline"},
          {200, 330, "#FFFFFF", "under its arch: an outline is not filled"},
          {100, 180, "#FFFFFF", "its control point, which it does not pass"},
          {400, 258, "#000000", "the middle of the 7-point spline's first segment"},
          {500, 352, "#000000", "the middle of its second segment"},
          {450, 230, "#FFFFFF", "its middle handle, off the curve"}}},
    };
    for (const Fixture& f : fixtures) {
        std::string g = dir.file(std::string(f.name) + ".g");
        // One run takes all probes of a fixture, so the drawing is loaded and rendered once for
        // them.
        std::vector<std::string> args = {g, "--png", dir.file(std::string(f.name) + ".png")};
        for (const Probe& p : f.probes)
            args.insert(args.end(), {"--probe", std::to_string(p.x) + "," + std::to_string(p.y)});
        TestRunResult r = run(args);
        ASSERT_EQ(r.exit_code, 0) << f.name << ": " << r.err;
        std::vector<std::string> got;
        size_t start = 0;
        // Cuts the output at each newline. Text after the last newline would not count as a line,
        // so the number of lines equals the number of finished probe reports.
        for (size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1)
            got.push_back(r.out.substr(start, nl - start));
        // Has to stop the test on a mismatch, because the loop below uses one index for both
        // lists.
        ASSERT_EQ(got.size(), f.probes.size()) << f.name << ": " << r.out;
        for (size_t i = 0; i < got.size(); i++) {
            const Probe& p = f.probes[i];
            // The reports come in the order of the --probe options, so line i belongs to probe i.
            EXPECT_EQ(got[i],
                      "probe " + std::to_string(p.x) + "," + std::to_string(p.y) + " " + p.colour)
                << f.name << ": " << p.what;
        }
        std::string pdf = dir.file(std::string(f.name) + ".pdf");
        r = run({g, "--pdf", pdf});
        ASSERT_EQ(r.exit_code, 0) << f.name << ": " << r.err;
        std::string text = test_read_file(pdf);
        EXPECT_EQ(text.substr(0, 5), "%PDF-") << f.name;
        EXPECT_NE(text.find("/Count 1"), std::string::npos) << f.name;
    }
}

TEST_F(DrawView, WindowShowsTheRenderUnderXvfb) {
    // The test is skipped, not failed, on machines without the virtual X server.
    if (access("/usr/bin/xvfb-run", X_OK) != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    // Calls test_run_program directly, since run() would force the off-screen platform and no X
    // window would be made.
    TestRunOptions opt;
    opt.env = {"QT_QPA_PLATFORM"}; // the X server's window, not the off-screen platform
    // With -a xvfb-run picks a free display number itself, so parallel runs do not collide. A
    // depth of 24 bits keeps 8 bits per colour, which the exact values below need.
    TestRunResult r = test_run_program({"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24",
                                        test_build_path("tools/drawview"), dir.file("picture.g"),
                                        "--keep-aspect", "--probe", "100,100", "--probe", "540,100",
                                        "--probe", "100,380", "--probe", "540,380"},
                                       opt);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "probe 100,100 #FF0000\n"
                     "probe 540,100 #00FF00\n"
                     "probe 100,380 #0000FF\n"
                     "probe 540,380 #FFFFFF\n");
}

TEST_F(DrawView, ExitCodes) {
    // The codes tell the stage that failed: 1 for the arguments, 2 for loading the drawing, 3 for
    // writing the output. In the usage rows x.g does not exist either, yet the answer is 1 and not
    // 2, so the arguments are judged before a file is opened.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* err; // a text stderr holds
    } cases[] = {
        {{}, 1, "usage"},
        {{"--bogus", "x.g"}, 1, "usage"},
        {{"--size", "0x5", "x.g"}, 1, "usage"},
        {{"--probe", "12", "x.g"}, 1, "usage"},
        {{dir.file("missing.g"), "--png", dir.file("m.png")},
         2,
         "missing.g: not loaded (drw_load -1)"},
        {{dir.file("picture.g"), "--png", dir.file("no/such/dir/p.png")}, 3, "not written"},
        {{dir.file("picture.g"), "--pdf", dir.file("no/such/dir/p.pdf")}, 3, "p.pdf"},
    };
    for (const Case& c : cases) {
        TestRunResult r = run(c.args);
        EXPECT_EQ(r.exit_code, c.code) << r.err;
        // The text is searched for and not compared whole, so the wording around it may change.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

} // namespace
