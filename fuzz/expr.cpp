// Fuzz target of the expression evaluator: compiles and runs any text, with
// and without the #define names as variables, and reads every result form.
#include "base/expr.h"
#include "base/def.h"
#include "tests/support/testhost.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool defined = false;
    if (!defined) {
        def_add("ONE", "1");
        def_add("WIDTH", "80");
        defined = true;
    }
    std::string text(reinterpret_cast<const char*>(data), size);
    ExprContext* ctx = expr_new(nullptr, nullptr);
    if (ctx != nullptr) {
        if (expr_compile(ctx, text.c_str()) == 0 && expr_run(ctx) == 0) {
            char buf[64];
            int32_t l;
            double d;
            expr_result_text(ctx, buf, sizeof buf);
            expr_result_long(ctx, &l);
            expr_result_double(ctx, &d);
            expr_run(ctx); // compiled code runs again
        }
        expr_free(ctx);
    }
    int32_t v;
    def_eval(text.c_str(), &v);
    testhost_reset();
    return 0;
}
