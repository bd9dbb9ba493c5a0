// A small fixture for the engine's tests: an instance with the object model
// registered and a compile-error callback that records what it was given.
#pragma once

#include "outside/kvbasic/kvb.h"
#include "outside/kvbasic/kvb_model.h"

#include <string>

struct KvbResult {
    int result = -1;      // low 16 bits of kvb_compile
    int code = 0;         // code given to the callback
    int line = 0;         // line given to the callback
    int col = 0;          // column given to the callback
    std::string text;     // text given to the callback
    void* blob = nullptr; // compiled code (owned by the fixture)
};

// Size of a blob as its header records it.
inline size_t kvb_size(const void* blob) {
    return (size_t)kvb_control(blob, 0, 0, nullptr);
}

class KvbFixture {
public:
    explicit KvbFixture(bool with_model = true) {
        int32_t err = -1;
        engine = kvb_create_engine(3, 0, &err, 0, 10000);
        kvb_control(engine, 7, 0, (void*)&KvbFixture::on_error);
        current() = this;
        if (with_model)
            model_result = kvb_model_register(engine);
    }
    ~KvbFixture() {
        kvb_free(last_.blob);
        kvb_destroy_engine(engine);
        if (current() == this)
            current() = nullptr;
    }
    KvbFixture(const KvbFixture&) = delete;
    KvbFixture& operator=(const KvbFixture&) = delete;

    // Compiles text; the blob stays valid until the next compile.
    KvbResult compile(const char* text) {
        kvb_free(last_.blob);
        last_ = KvbResult();
        callback_calls = 0;
        current() = this;
        kvb_compile_params p{};
        p.mode = 1;
        p.flags = 0x1000;
        p.text = text;
        p.engine = engine;
        last_.result = kvb_compile(&p) & 0xFFFF;
        last_.blob = p.code;
        return last_;
    }
    // Takes the blob of the last compile (the caller frees it).
    void* take_blob() {
        void* b = last_.blob;
        last_.blob = nullptr;
        return b;
    }

    // A script made from the blob of the last compile, which is freed (the
    // script keeps its own copy); null when the engine refuses the blob.
    kvb_script* take_script() {
        void* b = take_blob();
        int32_t err = 0;
        kvb_script* s = kvb_create_script(engine, b, kvb_size(b), &err, nullptr, 0);
        kvb_free(b);
        return s;
    }

    kvb_engine* engine = nullptr;
    int model_result = -1;
    int callback_calls = 0;

private:
    KvbResult last_;
    static KvbFixture*& current() {
        static KvbFixture* f = nullptr;
        return f;
    }
    static void on_error(kvb_engine*, const char* text, int32_t code, int32_t line, int32_t col) {
        KvbFixture* f = current();
        if (!f)
            return;
        f->callback_calls++;
        f->last_.code = code;
        f->last_.line = line;
        f->last_.col = col;
        f->last_.text = text ? text : "";
    }
};
