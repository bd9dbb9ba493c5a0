// seed_tables: where a fixture application takes the tables of the seed.
//
// samples/ is the demo application: its tag tables are the seed
// (samples/make_tagdb.sh), and its drawing tables (cross-references, chart
// and pen rows, display numbers) hold the rows of its demo drawings
// (samples/make_drawings.sh).  A fixture application has none of those
// drawings, so it takes the drawing tables empty, as the seed made them,
// from tests/support/seed.
#pragma once

#include <cstring>
#include <string>

// Whether the table file of samples/ is the demo's alone (its window
// configuration, made by samples/make_drawings.sh): a fixture application
// takes none.
inline bool test_seed_demo_only(const std::string& file) {
    return file.substr(0, file.find('.')) == "gwindow";
}

// The file a fixture copies for the table file name (such as "qvxref.mdx").
inline std::string test_seed_table_source(const std::string& file) {
    const std::string base = file.substr(0, file.find('.'));
    for (const char* t : {"qvxref", "gchart", "gpen", "ndisp"})
        if (base == t)
            return std::string(QV_SOURCE_DIR "/tests/support/seed/") + file;
    return std::string(QV_SOURCE_DIR "/samples/") + file;
}
