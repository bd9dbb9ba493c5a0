// conv_mark: the record of the drawings a conversion saved.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "platform/os/osl.h"
#include "utilities/convert/conv.h"

namespace {

std::string record_path(const ConvRun* run) {
    return std::string(run->opt.app) + "/" + CONV_MARK_FILE;
}

// One line "DOMAIN|NAME|STAMP"; false when it is not of that form.
bool parse_line(const std::string& line, ConvMark* out) {
    const size_t a = line.find('|');
    const size_t b = a == std::string::npos ? a : line.find('|', a + 1);
    if (b == std::string::npos || a == 0 || b == a + 1 || b + 1 >= line.size())
        return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(line.c_str() + b + 1, &end, 10);
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX)
        return false;
    out->domain = line.substr(0, a);
    out->name = line.substr(a + 1, b - a - 1);
    out->stamp = static_cast<int32_t>(v);
    return true;
}

} // namespace

int conv_mark_load(ConvRun* run) {
    run->marks.clear();
    const std::string path = record_path(run);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (access(path.c_str(), F_OK) != 0 && errno == ENOENT)
            return 0;
        return -1;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        ConvMark m;
        if (!parse_line(line, &m)) {
            run->marks.clear();
            errno = EINVAL;
            return -1;
        }
        run->marks.push_back(m);
    }
    if (in.bad()) {
        run->marks.clear();
        errno = EIO;
        return -1;
    }
    return 0;
}

bool conv_mark_converted(const ConvRun* run, const char* domain, const char* name,
                         int32_t stamp) {
    for (const ConvMark& m : run->marks)
        if (m.domain == domain && m.name == name)
            return m.stamp == stamp;
    return false;
}

int conv_mark_add(ConvRun* run, const char* domain, const char* name, int32_t stamp) {
    std::vector<ConvMark> next = run->marks;
    bool found = false;
    for (ConvMark& m : next)
        if (m.domain == domain && m.name == name) {
            m.stamp = stamp;
            found = true;
        }
    if (!found)
        next.push_back({domain, name, stamp});
    std::string text;
    for (const ConvMark& m : next)
        text += m.domain + "|" + m.name + "|" + std::to_string(m.stamp) + "\n";
    if (osl_replace_file(record_path(run).c_str(), text.data(), text.size(), OSL_MODE_DEFAULT,
                         0) != 0)
        return -1;
    run->marks = next;
    return 0;
}

int conv_mark_remove(const ConvRun* run) {
    const std::string path = record_path(run);
    if (unlink(path.c_str()) != 0)
        return errno == ENOENT ? 0 : -1;
    return osl_sync_parent(path.c_str());
}
