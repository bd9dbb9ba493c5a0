// uString: counted byte strings with exact growth.
#include "base/ustring.h"

#include <cstring>
#include <cwchar>

#include "base/fmt.h"
#include "base/mem.h"
#include "base/uexception.h"

namespace {

// The one shared empty text; only its terminator is ever written.
char u_empty_text[1] = {0};

// A zeroed buffer for n text bytes and a terminator; raises -2 when memory
// runs out.
char* new_buffer(int n) {
    // The sum is made in size_t, so an n at the top of the int range does not overflow. The zero
    // fill matters: reserve copies only the text bytes and relies on the byte after them being 0.
    char* p = static_cast<char*>(gobj_mem_alloc(static_cast<std::size_t>(n) + 1));
    if (p == nullptr) {
        uRaiseNoMemory();
    }
    return p;
}

bool is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

unsigned char upper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? c - 32 : c;
}
unsigned char lower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

int raw_len(const char* s) {
    return s == nullptr ? 0 : static_cast<int>(std::strlen(s));
}

bool in_set(const char* set, char c) {
    // strchr also finds the terminator of set, so without the first test a zero byte inside the
    // text would count as a member of every set.
    return c != 0 && std::strchr(set, c) != nullptr;
}

} // namespace

// ---- construction -----------------------------------------------------------

uString::uString() : data_(u_empty_text), length_(0), capacity_(0) {}

uString::uString(const uString& src) : uObject(src), data_(u_empty_text), length_(0), capacity_(0) {
    assign_bytes(src.data_, src.length_);
}

uString::uString(char ch, int n) : data_(u_empty_text), length_(0), capacity_(0) {
    if (n > 0) {
        data_ = new_buffer(n);
        std::memset(data_, static_cast<unsigned char>(ch), static_cast<std::size_t>(n));
        length_ = capacity_ = n;
    }
}

// Gives room only: length_ stays 0, so uString(10) is an empty text that takes ten bytes without a
// new buffer.
uString::uString(int capacity) : data_(u_empty_text), length_(0), capacity_(0) {
    if (capacity > 0) {
        data_ = new_buffer(capacity);
        capacity_ = capacity;
    }
}

uString::uString(const void* bytes, int n) : data_(u_empty_text), length_(0), capacity_(0) {
    if (bytes != nullptr && n > 0) {
        assign_bytes(static_cast<const char*>(bytes), n);
    }
}

uString::uString(const char* text) : data_(u_empty_text), length_(0), capacity_(0) {
    assign_bytes(text, raw_len(text));
}

uString::~uString() {
    release();
}

uObject* uString::clone() const {
    return uNew<uString>(*this);
}

// Frees the old buffer but leaves length_ alone, so callers set the length themselves and must
// first copy what they still need from the old buffer. capacity does not count the terminator: a
// buffer of capacity 5 has 6 bytes. The shared empty text was never allocated and must not be
// freed.
void uString::take_buffer(char* buf, int capacity) {
    if (data_ != u_empty_text) {
        gobj_mem_free(data_);
    }
    data_ = buf;
    capacity_ = capacity;
}

// Replaces the text by n bytes; keeps the buffer when it is big enough. The
// bytes may lie inside the current buffer.
void uString::assign_bytes(const char* bytes, int n) {
    if (n <= 0) {
        length_ = 0;
        data_[0] = 0;
        return;
    }
    if (n <= capacity_) {
        // next_token passes the tail of this very buffer, so source and target can overlap, which
        // memcpy does not allow.
        std::memmove(data_, bytes, static_cast<std::size_t>(n));
    } else {
        char* buf = new_buffer(n);
        std::memcpy(buf, bytes, static_cast<std::size_t>(n));
        take_buffer(buf, n);
    }
    length_ = n;
    data_[n] = 0;
}

// Makes room for n more bytes: a buffer of exactly length + n.
void uString::grow_exact(int n) {
    if (length_ + n <= capacity_) {
        return;
    }
    char* buf = new_buffer(length_ + n);
    std::memcpy(buf, data_, static_cast<std::size_t>(length_));
    take_buffer(buf, length_ + n);
}

// ---- assignment -------------------------------------------------------------

uString& uString::operator=(const uString& src) {
    if (this != &src) {
        assign_bytes(src.data_, src.length_);
    }
    return *this;
}

uString& uString::operator=(const char* text) {
    // Null gives the buffer back, while an empty text keeps it for reuse through assign_bytes.
    if (text == nullptr) {
        release();
    } else {
        assign_bytes(text, raw_len(text));
    }
    return *this;
}

uString& uString::operator=(char ch) {
    char* buf = new_buffer(1);
    buf[0] = ch;
    take_buffer(buf, 1);
    length_ = 1;
    return *this;
}

// ---- reading ----------------------------------------------------------------

char uString::char_at(int pos) const {
    return (pos >= 0 && pos < length_) ? data_[pos] : 0;
}

void uString::set_char(int pos, char ch) {
    if (pos >= 0 && pos < length_) {
        data_[pos] = ch;
    }
}

// ---- buffer -----------------------------------------------------------------

char* uString::reserve(int n) {
    // The text and length_ stay as they are; a caller that writes through the returned pointer
    // must then call set_length. For n up to capacity_ nothing is allocated. On a string without a
    // buffer, n 0 returns the shared empty text, which has no room for text.
    if (n > capacity_) {
        char* buf = new_buffer(n);
        std::memcpy(buf, data_, static_cast<std::size_t>(length_));
        take_buffer(buf, n);
    }
    return data_;
}

void uString::set_length(int n) {
    if (n < 0) {
        // Looks for the first zero byte but not past capacity_: with capacity 8 and a buffer
        // holding abc and then zeros, the length becomes 3. An n beyond the capacity is cut down
        // to it, where resize would grow the buffer.
        n = static_cast<int>(strnlen(data_, static_cast<std::size_t>(capacity_)));
    }
    if (n > capacity_) {
        n = capacity_;
    }
    length_ = n;
    data_[n] = 0;
}

char* uString::resize(int n) {
    if (n < 0) {
        return data_;
    }
    reserve(n);
    // Growing does not clear the added bytes: a fresh buffer has zeros there, a reused one may
    // still hold what earlier text left behind.
    length_ = n;
    data_[n] = 0;
    return data_;
}

void uString::compact() {
    if (length_ == 0) {
        release();
    } else if (capacity_ > length_) {
        char* buf = new_buffer(length_);
        std::memcpy(buf, data_, static_cast<std::size_t>(length_));
        take_buffer(buf, length_);
    }
}

void uString::release() {
    take_buffer(u_empty_text, 0);
    length_ = 0;
}

char* uString::detach() {
    if (length_ == 0) {
        release();
        return nullptr;
    }
    char* buf = data_;
    // Reset directly and not through take_buffer, which would free the buffer being handed out.
    // The caller now has to free it with gobj_mem_free; an empty text gives null instead.
    data_ = u_empty_text;
    length_ = capacity_ = 0;
    return buf;
}

// ---- case and blanks --------------------------------------------------------

void uString::to_lower() {
    for (int i = 0; i < length_; i++) {
        data_[i] = static_cast<char>(lower(static_cast<unsigned char>(data_[i])));
    }
}

void uString::to_upper() {
    for (int i = 0; i < length_; i++) {
        data_[i] = static_cast<char>(upper(static_cast<unsigned char>(data_[i])));
    }
}

void uString::trim() {
    if (length_ == 0) {
        return;
    }
    int start = 0;
    while (start < length_ && is_space(static_cast<unsigned char>(data_[start]))) {
        start++;
    }
    // Drops the front by moving the rest down, then shortens the end. For two blanks, ab and one
    // blank, start is 2, three bytes move and n falls to 2. A text of blanks alone has n 0 here.
    int n = length_ - start;
    std::memmove(data_, data_ + start, static_cast<std::size_t>(n));
    while (n > 0 && is_space(static_cast<unsigned char>(data_[n - 1]))) {
        n--;
    }
    length_ = n;
    data_[n] = 0;
}

// ---- search -----------------------------------------------------------------

int uString::find_nth(char ch, int n) const {
    if (n <= 0) {
        return -1;
    }
    for (int i = 0; i < length_; i++) {
        // n counts down only on a match, so it is 1-based: in a,b,c the second comma is found at
        // 3.
        if (data_[i] == ch && --n == 0) {
            return i;
        }
    }
    return -1;
}

int uString::find_first_of(const char* set) const {
    if (set == nullptr) {
        return -1;
    }
    for (int i = 0; i < length_; i++) {
        if (in_set(set, data_[i])) {
            return i;
        }
    }
    return -1;
}

int uString::find_last(char ch) const {
    for (int i = length_ - 1; i >= 0; i--) {
        if (data_[i] == ch) {
            return i;
        }
    }
    return -1;
}

int uString::find(const char* sub) const {
    if (sub == nullptr) {
        return -1;
    }
    int n = raw_len(sub);
    // An empty sub has n 0 and matches at 0, even in an empty text; a sub longer than the text
    // never enters the loop.
    for (int i = 0; i + n <= length_; i++) {
        if (std::memcmp(data_ + i, sub, static_cast<std::size_t>(n)) == 0) {
            return i;
        }
    }
    return -1;
}

// ---- parts ------------------------------------------------------------------

uString uString::mid(int start, int count) const {
    if (start < 0 || start >= length_) {
        return uString();
    }
    // Comparing with length_ - start, not start + count, avoids an int overflow for a large count.
    // For hello, mid(3, 10) gives lo and mid(1, -1) gives ello.
    if (count < 0 || count > length_ - start) {
        count = length_ - start;
    }
    return uString(data_ + start, count);
}

uString uString::left(int n) const {
    if (n <= 0) {
        return uString();
    }
    return uString(data_, n < length_ ? n : length_);
}

uString uString::right(int n) const {
    if (n <= 0) {
        return uString();
    }
    int k = n < length_ ? n : length_;
    return uString(data_ + length_ - k, k);
}

uString uString::span_including(const char* set) const {
    if (set == nullptr) {
        return uString();
    }
    int i = 0;
    while (i < length_ && in_set(set, data_[i])) {
        i++;
    }
    return uString(data_, i);
}

uString uString::span_excluding(const char* set) const {
    if (set == nullptr) {
        return uString();
    }
    int i = 0;
    while (i < length_ && !in_set(set, data_[i])) {
        i++;
    }
    return uString(data_, i);
}

// Cuts off the text before the first delimiter and swallows the whole run of delimiters after it:
// a,,b split at commas returns a and leaves b. A leading delimiter gives an empty token with text
// still left, so an empty token does not mean the end. With no delimiter found, or null
// delimiters, the whole text is returned and this string becomes empty.
uString uString::next_token(const char* delimiters) {
    int at = find_first_of(delimiters);
    if (at < 0) {
        uString all(*this);
        release();
        return all;
    }
    uString token(data_, at);
    int end = at;
    while (end < length_ && in_set(delimiters, data_[end])) {
        end++;
    }
    assign_bytes(data_ + end, length_ - end);
    return token;
}

// ---- editing ----------------------------------------------------------------

void uString::append(int n, const void* bytes) {
    if (n <= 0 || bytes == nullptr) {
        return;
    }
    // Growth is to the exact size, so each append to a full string allocates and copies again; the
    // functions below that build a result reserve its size first. memmove is used because the
    // bytes may be this string's own.
    if (length_ + n <= capacity_) {
        std::memmove(data_ + length_, bytes, static_cast<std::size_t>(n));
    } else {
        // The bytes may lie in the old buffer: copy before it is freed.
        char* buf = new_buffer(length_ + n);
        std::memcpy(buf, data_, static_cast<std::size_t>(length_));
        std::memcpy(buf + length_, bytes, static_cast<std::size_t>(n));
        take_buffer(buf, length_ + n);
    }
    length_ += n;
    data_[length_] = 0;
}

uString& uString::operator+=(const char* text) {
    append(raw_len(text), text);
    return *this;
}

uString& uString::operator+=(char ch) {
    append(1, &ch);
    return *this;
}

uString& uString::operator+=(const uString& s) {
    append(s.length_, s.data_);
    return *this;
}

namespace {

// Shared walk of replace_all and ireplace_all.
void replace_walk(uString& s, const char* old_text, const char* new_text, bool nocase) {
    int n = raw_len(old_text);
    if (n == 0) {
        return;
    }
    int new_len = raw_len(new_text);
    // The result is built aside, because p reads s all through the walk and old_text or new_text
    // may point into it. The starting capacity is enough unless new_text is longer than old_text.
    uString out(s.length());
    const char* p = s.c_str();
    int len = s.length();
    int i = 0;
    while (i < len) {
        bool hit = i + n <= len &&
                   (nocase ? uStrNICompareUpper(p + i, old_text, n) == 0
                           : std::memcmp(p + i, old_text, static_cast<std::size_t>(n)) == 0);
        if (hit) {
            // Stepping over the whole match means inserted text is not searched again: replacing
            // aa by b in aaa gives ba.
            out.append(new_len, new_text);
            i += n;
        } else {
            out.append(1, p + i);
            i++;
        }
    }
    s = out;
}

} // namespace

void uString::replace_all(const char* old_text, const char* new_text) {
    replace_walk(*this, old_text, new_text, false);
}

void uString::ireplace_all(const char* old_text, const char* new_text) {
    replace_walk(*this, old_text, new_text, true);
}

void uString::centre(int width, char left_fill, char right_fill) {
    if (length_ >= width) {
        return;
    }
    int missing = width - length_;
    // The odd fill character goes right: width 8 with 5 characters gives 1 on the left and 2 on
    // the right. A right_fill of 0 adds nothing there, so the result is then shorter than width,
    // here 6.
    int left_n = missing / 2;
    int right_n = right_fill != 0 ? missing - left_n : 0;
    uString out(length_ + left_n + right_n);
    uString lpad(left_fill, left_n);
    uString rpad(right_fill, right_n);
    out += lpad;
    out += *this;
    out += rpad;
    *this = out;
}

// ---- comparison -------------------------------------------------------------

int uString::compare(const char* text) const {
    // Null gives -1 even against an empty text, whereas the operators below read null as an empty
    // text.
    return text == nullptr ? -1 : std::strcmp(data_, text);
}

int uString::compare_n(const char* text, int n) const {
    if (text == nullptr) {
        return -1;
    }
    return n <= 0 ? 0 : std::strncmp(data_, text, static_cast<std::size_t>(n));
}

int uString::icompare(const char* text) const {
    return text == nullptr ? -1 : uStrICompare(data_, text);
}

int uString::icompare_n(const char* text, int n) const {
    if (text == nullptr || n < 0) {
        return -1;
    }
    return n == 0 ? 0 : uStrNICompare(data_, text, n);
}

int uStrICompare(const char* a, const char* b) {
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    while (*x != 0 && *y != 0 && upper(*x) == upper(*y)) {
        x++;
        y++;
    }
    // The difference is taken from the raw bytes, not the folded ones: B against a gives 66 - 97 =
    // -31. Zero still means equal without regard to case. uStrNICompareUpper folds first and gives
    // 1 for that pair.
    return static_cast<int>(*x) - static_cast<int>(*y);
}

int uStrNICompare(const char* a, const char* b, int n) {
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    for (int i = 0; i < n; i++) {
        // The zero tests also stop the loop where either text ends, so n may exceed both lengths.
        // When both end together the difference is 0.
        if (x[i] == 0 || y[i] == 0 || upper(x[i]) != upper(y[i])) {
            return static_cast<int>(x[i]) - static_cast<int>(y[i]);
        }
    }
    return 0;
}

int uStrNICompareUpper(const char* a, const char* b, int n) {
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    for (int i = 0; i < n; i++) {
        if (x[i] == 0 || y[i] == 0 || upper(x[i]) != upper(y[i])) {
            return static_cast<int>(upper(x[i])) - static_cast<int>(upper(y[i]));
        }
    }
    return 0;
}

// ---- combination and operators -----------------------------------------------

uString operator+(const uString& a, const uString& b) {
    // Room for both parts is taken at once, so the two appends below need no second allocation.
    uString r(a.length() + b.length());
    r += a;
    r += b;
    return r;
}

uString operator+(const uString& a, const char* b) {
    uString r(a.length() + raw_len(b));
    r += a;
    r += b;
    return r;
}

uString operator+(const char* a, const uString& b) {
    uString r(raw_len(a) + b.length());
    r += a;
    r += b;
    return r;
}

uString operator+(const uString& a, char b) {
    uString r(a.length() + 1);
    r += a;
    r += b;
    return r;
}

uString operator+(char a, const uString& b) {
    uString r(b.length() + 1);
    r += a;
    r += b;
    return r;
}

namespace {
// The comparison operators below all go through here. strcmp stops at the first zero byte, so text
// after a zero stored inside a string does not count.
int cmp(const char* a, const char* b) {
    return std::strcmp(a == nullptr ? "" : a, b == nullptr ? "" : b);
}
} // namespace

bool operator==(const uString& a, const uString& b) {
    return cmp(a.c_str(), b.c_str()) == 0;
}
bool operator==(const uString& a, const char* b) {
    return cmp(a.c_str(), b) == 0;
}
bool operator==(const char* a, const uString& b) {
    return cmp(a, b.c_str()) == 0;
}
bool operator!=(const uString& a, const uString& b) {
    return cmp(a.c_str(), b.c_str()) != 0;
}
bool operator!=(const uString& a, const char* b) {
    return cmp(a.c_str(), b) != 0;
}
bool operator!=(const char* a, const uString& b) {
    return cmp(a, b.c_str()) != 0;
}
bool operator<(const uString& a, const uString& b) {
    return cmp(a.c_str(), b.c_str()) < 0;
}
bool operator<(const uString& a, const char* b) {
    return cmp(a.c_str(), b) < 0;
}
bool operator<(const char* a, const uString& b) {
    return cmp(a, b.c_str()) < 0;
}
bool operator>(const uString& a, const uString& b) {
    return cmp(a.c_str(), b.c_str()) > 0;
}
bool operator>(const uString& a, const char* b) {
    return cmp(a.c_str(), b) > 0;
}
bool operator>(const char* a, const uString& b) {
    return cmp(a, b.c_str()) > 0;
}
bool operator<=(const uString& a, const uString& b) {
    return cmp(a.c_str(), b.c_str()) <= 0;
}
bool operator<=(const uString& a, const char* b) {
    return cmp(a.c_str(), b) <= 0;
}
bool operator<=(const char* a, const uString& b) {
    return cmp(a, b.c_str()) <= 0;
}
bool operator>=(const uString& a, const uString& b) {
    return cmp(a.c_str(), b.c_str()) >= 0;
}
bool operator>=(const uString& a, const char* b) {
    return cmp(a.c_str(), b) >= 0;
}
bool operator>=(const char* a, const uString& b) {
    return cmp(a, b.c_str()) >= 0;
}
