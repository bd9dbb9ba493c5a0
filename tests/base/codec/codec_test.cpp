// Tests of the 5-bit text codec and the keyed scrambler.
#include "base/codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Takes the generator by reference, so successive calls continue one sequence. With the fixed
// seeds used in the tests, a failing input comes back on the next run.
std::vector<uint8_t> random_bytes(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) {
        b = static_cast<uint8_t>(rng() & 0xFF);
    }
    return v;
}

// Sizes the buffer with b32_encoded_size, so the EXPECT also checks that this size is enough for
// b32_encode. The returned string is built from a char pointer and therefore ends at the
// terminator, leaving out unused buffer space.
std::string encode(const std::vector<uint8_t>& bytes) {
    std::vector<char> out(b32_encoded_size(bytes.size()));
    EXPECT_NE(b32_encode(bytes.data(), bytes.size(), out.data(), out.size()), nullptr);
    return out.data();
}

} // namespace

TEST(B32, RoundTripOneToFortyBytes) {
    std::mt19937 rng(7);
    for (size_t n = 1; n <= 40; n++) {
        // Twenty random fills per length vary the bits on both sides of each 5-bit boundary. The
        // longest input, 40 bytes, is 320 bits or 64 characters, well below the decoder's limit of
        // 127.
        for (int rep = 0; rep < 20; rep++) {
            std::vector<uint8_t> in = random_bytes(rng, n);
            std::string text = encode(in);
            uint8_t out[B32_DECODE_MAX_BYTES] = {};
            uint16_t count = 0;
            ASSERT_NE(b32_decode(text.c_str(), out, &count), nullptr) << text;
            // The count has to come from the number of characters alone. For example 2 bytes
            // become 4 characters, and (5 * 3) / 8 + 1 gives 2 again.
            ASSERT_EQ(count, n) << text;
            ASSERT_EQ(0, std::memcmp(out, in.data(), n)) << text;
        }
    }
}

TEST(B32, LengthsAndGrouping) {
    // 32 bytes: 52 characters in 13 groups of four, each followed by a blank.
    std::vector<uint8_t> in(32, 0xA5);
    std::string text = encode(in);
    ASSERT_EQ(text.size(), 65u);
    for (size_t i = 0; i < text.size(); i++) {
        // The blank closes each group, the last one included, so index 64 is a blank as well.
        if (i % 5 == 4) {
            EXPECT_EQ(text[i], ' ') << i;
        } else {
            EXPECT_TRUE(b32_is_alphabet(text[i])) << i;
        }
    }
    // 39 bytes, the longest security-file line, give 63 characters.
    std::string t39 = encode(std::vector<uint8_t>(39, 1));
    // Strips the group blanks so that only code characters are counted: 39 bytes are 312 bits, and
    // 312 / 5 rounds up to 63.
    t39.erase(std::remove(t39.begin(), t39.end(), ' '), t39.end());
    EXPECT_EQ(t39.size(), 63u);
    // Three characters: no trailing blank.
    EXPECT_EQ(encode({1, 2}).size(), 4u + 1u);
    // Eight bytes are 64 bits, so 13 characters plus 3 blanks and the terminator are needed. Eight
    // chars cannot hold that, and the encoder reports it with a null return.
    char small[8];
    EXPECT_EQ(b32_encode("abcdefgh", 8, small, sizeof small), nullptr);
}

TEST(B32, BitOrderIsLeastSignificantFirst) {
    // 0x1F: the first group holds bits 0-4 (value 31), the second bits 5-7 (0).
    std::string a = encode({0x1F});
    // The alphabet is not spelled out here; the encoding of a zero byte supplies the character for
    // value 0, and the others are compared with it.
    std::string z = encode({0x00});
    ASSERT_EQ(a.size(), 2u);
    EXPECT_NE(a[0], z[0]);
    EXPECT_EQ(a[1], z[1]);
    // 0x20 moves the single bit into the second group.
    std::string b = encode({0x20});
    EXPECT_EQ(b[0], z[0]);
    EXPECT_NE(b[1], z[1]);

    // Decoding writes only the bits of the characters it has.
    uint8_t out[B32_DECODE_MAX_BYTES];
    // Filling with ones makes cleared bits visible. One character of value 0 clears bits 0-4 of
    // the first byte, 0xFF to 0xE0, and leaves the second byte alone.
    std::memset(out, 0xFF, sizeof out);
    uint16_t count = 0;
    std::string one(1, z[0]);
    ASSERT_NE(b32_decode(one.c_str(), out, &count), nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(out[0], 0xE0);
    EXPECT_EQ(out[1], 0xFF);
}

TEST(B32, DecodeIgnoresCaseAndSeparators) {
    std::vector<uint8_t> in = {0xDE, 0xAD, 0xBE, 0xEF, 0x42, 0x00, 0x7F};
    std::string text = encode(in);
    std::string lower;
    for (char c : text) {
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values other than EOF.
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::string mixed;
    const char* seps[] = {"", " ", "\t", "-", ",", ".", ";", ":", " -;:", ""};
    int i = 0;
    for (char c : lower) {
        // The encoder's own blanks are dropped, so the mixed text holds only separators from the
        // table. The 12 characters run past its 10 entries, hence the modulo.
        if (c == ' ') {
            continue;
        }
        mixed += c;
        mixed += seps[i++ % 10];
    }
    for (const std::string& t : {text, lower, mixed}) {
        uint8_t out[B32_DECODE_MAX_BYTES] = {};
        uint16_t count = 0;
        ASSERT_NE(b32_decode(t.c_str(), out, &count), nullptr) << t;
        EXPECT_EQ(count, in.size()) << t;
        EXPECT_EQ(0, std::memcmp(out, in.data(), in.size())) << t;
    }
}

TEST(B32, DecodeEdgeCases) {
    // The count field is compared only when ok is true; for refused texts it is just a filler.
    struct Case {
        const char* text;
        bool ok;
        int count;
    } cases[] = {
        {"", true, 1},         // empty: count 1, output untouched
        {" -,.;:\t", true, 1}, // separators only
        {"0", false, 0},       // not in the alphabet
        {"1", false, 0},       {"O", false, 0},    {"I", false, 0},
        {"!", false, 0},       {"\x80", false, 0},
    };
    for (const Case& c : cases) {
        uint8_t out[B32_DECODE_MAX_BYTES];
        // The 0x5A fill and the 999 are markers: an accepted text without code characters must
        // still set the count, yet leave the output bytes as they were.
        std::memset(out, 0x5A, sizeof out);
        uint16_t count = 999;
        uint8_t* r = b32_decode(c.text, out, &count);
        EXPECT_EQ(r != nullptr, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(count, c.count) << c.text;
            EXPECT_EQ(out[0], 0x5A) << c.text;
        }
    }
    uint8_t out[B32_DECODE_MAX_BYTES];
    uint16_t count;
    EXPECT_EQ(b32_decode(nullptr, out, &count), nullptr);
    EXPECT_EQ(b32_decode("", nullptr, &count), nullptr);
}

TEST(B32, DecodeLooksAtFirst127CharactersOnly) {
    std::string z = encode({0});
    // 127 characters carry 635 bits, which is 79 whole bytes and 3 bits of an 80th. The count
    // comes out as 79, although the byte at index 79 is partly written too, so an output buffer
    // needs room beyond the count.
    std::string text(127, z[0]);
    // An exclamation mark makes decoding fail when it is read, so success shows that the scan
    // stopped before it.
    text += "!!!!"; // past the limit: never looked at
    uint8_t out[B32_DECODE_MAX_BYTES + 8];
    std::memset(out, 0xFF, sizeof out);
    uint16_t count = 0;
    ASSERT_NE(b32_decode(text.c_str(), out, &count), nullptr);
    EXPECT_EQ(count, (5 * 126) / 8 + 1);
    EXPECT_EQ(out[78], 0);
    EXPECT_EQ(out[79], 0xF8); // bits 632-634 cleared, 635-639 beyond the text
    EXPECT_EQ(out[80], 0xFF);
}

TEST(B32, Group) {
    struct Case {
        const char* in;
        // A blank follows each complete group of four, even at the end of the text, while a
        // shorter last group gets none.
        const char* out;
    } cases[] = {{"", ""}, {"ABC", "ABC"}, {"ABCD", "ABCD "}, {"ABCDEFGHI", "ABCD EFGH I"}};
    for (const Case& c : cases) {
        char out[32];
        ASSERT_EQ(b32_group(c.in, out, sizeof out), 0);
        EXPECT_STREQ(out, c.out);
    }
    // "ABCD " with its terminator takes 6 chars, one more than this buffer has.
    char tiny[5];
    EXPECT_EQ(b32_group("ABCD", tiny, sizeof tiny), -1);
}

TEST(Crypt, TwiceRestoresInput) {
    std::mt19937 rng(11);
    // The pass lengths include 15, 16 and 18, on both sides of 16 characters.
    const char* passes[] = {"", "k", "fifteen chars..", "exactly 16 chars", "a longer pass text"};
    for (const char* pass : passes) {
        std::vector<uint8_t> in = random_bytes(rng, 300);
        std::vector<uint8_t> once(in.size()), twice(in.size());
        ASSERT_EQ(crypt_apply(pass, in.data(), once.data(), in.size()), 0);
        // Without this check a transform that copies its input unchanged would pass the round trip
        // below.
        EXPECT_NE(once, in) << pass;
        ASSERT_EQ(crypt_apply(pass, once.data(), twice.data(), in.size()), 0);
        EXPECT_EQ(twice, in) << pass;
        // In place.
        std::vector<uint8_t> buf = in;
        crypt_apply(pass, buf.data(), buf.data(), buf.size());
        EXPECT_EQ(buf, once) << pass;
    }
}

TEST(Crypt, KeyDependsOnFirst80CharactersOnly) {
    std::string base(80, 'q');
    // All calls scramble the same input, so a difference between outputs can come only from the
    // pass.
    std::vector<uint8_t> zero(64, 0), a(64), b(64), c(64);
    crypt_apply((base + "tail one").c_str(), zero.data(), a.data(), zero.size());
    crypt_apply((base + "other").c_str(), zero.data(), b.data(), zero.size());
    EXPECT_EQ(a, b);
    std::string changed = base;
    // Index 79 is the 80th character, the last one that still counts.
    changed[79] = 'r';
    crypt_apply(changed.c_str(), zero.data(), c.data(), zero.size());
    EXPECT_NE(a, c);
    // Short passes are distinct from each other (padding with zeros keeps them apart).
    std::vector<uint8_t> s1(64), s2(64);
    crypt_apply("abc", zero.data(), s1.data(), zero.size());
    crypt_apply("abd", zero.data(), s2.data(), zero.size());
    EXPECT_NE(s1, s2);
}

TEST(Crypt, NullPointers) {
    uint8_t buf[4] = {};
    EXPECT_EQ(crypt_apply(nullptr, buf, buf, 4), -1);
    EXPECT_EQ(crypt_apply("p", nullptr, buf, 4), -1);
    EXPECT_EQ(crypt_apply("p", buf, nullptr, 4), -1);
    // A length of zero with valid pointers is a success, not an error.
    EXPECT_EQ(crypt_apply("p", buf, buf, 0), 0);
}

TEST(Crypt, DerivedKeysStayInsideTheirStorage) {
    std::mt19937 rng(3);
    for (int rep = 0; rep < 5000; rep++) {
        std::string pass;
        // Lengths from 0 to 89 cover passes on both sides of the 80-character limit.
        size_t n = rng() % 90;
        for (size_t i = 0; i < n; i++) {
            // The values stay within 1 to 255, because a zero byte would end the C string early.
            pass += static_cast<char>(1 + rng() % 255);
        }
        // The extra entry holds the closing segment, which is marked by length 0.
        CipherSegment seg[CRYPT_SEGMENTS + 1];
        uint8_t storage[CRYPT_STORAGE_SIZE];
        crypt_derive_key(pass.c_str(), seg, storage);
        std::multiset<int> lengths;
        int total = 0;
        for (int s = 0; s < CRYPT_SEGMENTS; s++) {
            ASSERT_GE(seg[s].length, 1);
            // The segments lie back to back in storage: each starts where the lengths before it
            // add up to.
            ASSERT_EQ(seg[s].bytes, storage + total);
            total += seg[s].length;
            lengths.insert(seg[s].length);
        }
        ASSERT_LE(total, CRYPT_STORAGE_SIZE);
        ASSERT_EQ(seg[CRYPT_SEGMENTS].length, 0);
        // Each table entry is used at most once (the entries are distinct).
        ASSERT_EQ(std::set<int>(lengths.begin(), lengths.end()).size(), 8u);
    }
}

TEST(Crypt, TakeSegment) {
    uint8_t a[6] = {1, 2, 3, 4, 5, 6};
    uint8_t d[6] = {};
    // Taking 2 bytes from index 1 copies 2 and 3 to the destination, closes the gap to 1, 4, 5, 6
    // and returns the new length 4. Later calls must pass that length, since bytes behind it are
    // leftovers.
    EXPECT_EQ(crypt_take_segment(a, 6, 1, d, 2), 4);
    EXPECT_EQ(d[0], 2);
    EXPECT_EQ(d[1], 3);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[1], 4);
    EXPECT_EQ(a[3], 6);
    EXPECT_EQ(crypt_take_segment(a, 4, 3, d, 2), -1); // runs past the end
    EXPECT_EQ(crypt_take_segment(a, 4, -1, d, 1), -1);
    // Taking the whole array is allowed and returns 0, so only a negative result means failure.
    EXPECT_EQ(crypt_take_segment(a, 4, 0, d, 4), 0);
}
