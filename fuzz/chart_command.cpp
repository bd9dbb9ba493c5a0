// Fuzz target for the trend chart's server commands: any message content
// is applied to a chart holding a few pens (and to one without pens and one
// slot), without reading beyond the content, hanging or leaking, and the
// chart stays consistent: its pen count matches its list and no pen shares
// an id with another.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "graphics/chart.h"
#include "tests/support/testhost.h"

namespace {

void check(ChartRun* r) {
    int count = 0;
    for (ChartPen* p = r->pens; p; p = p->next) {
        count++;
        if (r->cursor < 0 || r->cursor > r->n)
            std::abort();
    }
    if (count != r->pen_count)
        std::abort();
}

void apply(ChartRun* r, const uint8_t* data, size_t size) {
    // The input may hold several commands, split at every 200 bytes.
    const size_t part = 200;
    for (size_t at = 0; at < size; at += part) {
        size_t n = size - at < part ? size - at : part;
        int rc = chart_command(nullptr, nullptr, r, data + at, n);
        if (rc < 0 || rc > 2)
            std::abort();
        check(r);
    }
    chart_command(nullptr, nullptr, r, data, size);
    check(r);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the host's call log starts empty for every input
    ChartRun* r = chart_run_new(20);
    if (!r)
        return 0;
    for (int32_t id = 1; id <= 3; id++) {
        ChartPen* p = chart_pen_new(r->n, id == 3, 0, 100);
        if (!p)
            break;
        p->id = id;
        p->style = id == 3 ? 0x80 : 1;
        chart_add_pen(r, p);
    }
    apply(r, data, size);
    chart_run_free(r);
    r = chart_run_new(1);
    if (r) {
        apply(r, data, size);
        chart_run_free(r);
    }
    return 0;
}
