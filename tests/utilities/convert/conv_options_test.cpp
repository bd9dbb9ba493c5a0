// Pictomorph's command line: defaults, environment, options in either form
// and case, the end of the options, and values that cannot be taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utilities/convert/conv.h"

namespace {

int parse(std::vector<std::string> args, ConvOptions* out, const char* root = nullptr,
          const char* app = nullptr) {
    args.insert(args.begin(), "pictomorph");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return conv_parse_options(static_cast<int>(args.size()), argv.data(), root, app, out);
}

TEST(ConvOptions, DefaultsThenEnvironmentThenOptions) {
    ConvOptions o;
    ASSERT_EQ(parse({}, &o), CONV_PARSE_OK);
    EXPECT_STREQ(o.root, "/qvroot");
    EXPECT_STREQ(o.app, "");
    EXPECT_FALSE(o.has_spec);
    EXPECT_FALSE(o.verbose);

    ASSERT_EQ(parse({}, &o, "/r", "/a"), CONV_PARSE_OK);
    EXPECT_STREQ(o.root, "/r");
    EXPECT_STREQ(o.app, "/a");

    ASSERT_EQ(parse({"-P/x", "/a/y", "-v", "/fboiler.abc"}, &o, "/r", "/a"), CONV_PARSE_OK);
    EXPECT_STREQ(o.root, "/x");
    EXPECT_STREQ(o.app, "/y");
    EXPECT_TRUE(o.verbose);
    EXPECT_TRUE(o.has_spec);
    EXPECT_STREQ(o.spec, "boiler.abc");

    // Empty values keep what was there.
    ASSERT_EQ(parse({"-P", "-A"}, &o, "/r", "/a"), CONV_PARSE_OK);
    EXPECT_STREQ(o.root, "/r");
    EXPECT_STREQ(o.app, "/a");
}

// "-A dir" was taken as an empty -A and an end of the options: the run
// then looked for the tag database of an empty directory.
TEST(ConvOptions, DirectoryAndPatternGivenApart) {
    struct Case {
        std::vector<std::string> args;
        const char* app;
        const char* root;
        const char* spec;
    } cases[] = {
        {{"-A", "/apps/plant", "-P", "/qv"}, "/apps/plant", "/qv", ""},
        {{"-a", "plant", "-F", "boiler.g", "-V"}, "plant", "/qvroot", "boiler.g"},
        {{"-A", "-V"}, "", "/qvroot", ""}, // an option next: -A stays empty
        {{"-Aglued", "rest"}, "glued", "/qvroot", ""},
    };
    for (const Case& c : cases) {
        ConvOptions o;
        ASSERT_EQ(parse(c.args, &o), CONV_PARSE_OK) << c.args[0];
        EXPECT_STREQ(o.app, c.app) << c.args[0];
        EXPECT_STREQ(o.root, c.root) << c.args[0];
        EXPECT_STREQ(o.spec, c.spec) << c.args[0];
    }
}

TEST(ConvOptions, TheFirstPlainArgumentEndsTheOptions) {
    ConvOptions o;
    ASSERT_EQ(parse({"-V", "extra", "-Q", "-Pnot"}, &o), CONV_PARSE_OK);
    EXPECT_TRUE(o.verbose);
    EXPECT_STREQ(o.root, "/qvroot");
}

TEST(ConvOptions, RefusedArguments) {
    const std::string dir_over(CONV_DIR_MAX + 1, 'd');
    const std::string spec_max(CONV_SPEC_MAX, 's');
    const std::vector<std::vector<std::string>> refused = {
        {"-Q"},
        {"-"},
        {"-V", "/X"},
        {"-F" + spec_max + "s"},
        {"-Fsub/boiler.g"},
        {"-Fsub\\boiler.g"},
        {"-F../*.g"},
        {"-P/" + dir_over},
        {"-A" + dir_over},
    };
    for (const auto& args : refused) {
        ConvOptions o;
        EXPECT_EQ(parse(args, &o), CONV_PARSE_INVALID) << args.back().substr(0, 40);
    }
    ConvOptions o;
    ASSERT_EQ(parse({"-F" + spec_max}, &o), CONV_PARSE_OK);
    EXPECT_EQ(std::string(o.spec), spec_max);
    EXPECT_EQ(parse({}, &o, ("/" + dir_over).c_str()), CONV_PARSE_INVALID);
}

} // namespace
