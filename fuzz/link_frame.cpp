// Fuzz target for the automation link's decoder: any byte stream, fed in two
// pieces split where the first byte says, must give the same messages as
// fed at once, stop cleanly at a bad header, and every request or
// notification it yields must go through link_check_params and
// link_check_result with a defined answer.
#include "platform/automation/link.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> run(const uint8_t* data, size_t size, size_t split) {
    LinkDecoder d;
    std::vector<std::string> got;
    auto drain = [&] {
        LinkMessage m;
        int r;
        while ((r = d.next(&m)) == LinkDecoder::LINK_DEC_MESSAGE) {
            std::string line = std::to_string(m.kind) + " " + std::to_string(m.error_code) + " " +
                               m.method.toStdString();
            if (m.kind == LINK_MSG_REQUEST || m.kind == LINK_MSG_NOTIFICATION) {
                QString why;
                int c = link_check_params(m.method, m.params, &why);
                if (c != 0 && c != LINK_E_METHOD && c != LINK_E_PARAMS)
                    abort();
                if (c != 0 && why.isEmpty())
                    abort();
                c = link_check_result(m.method, m.params, nullptr);
                if (c != 0 && c != LINK_E_METHOD && c != LINK_E_PARAMS)
                    abort();
                line += " " + QJsonDocument(m.params).toJson(QJsonDocument::Compact).toStdString();
            }
            got.push_back(line);
        }
        if (r == LinkDecoder::LINK_DEC_ERROR) {
            if (d.error().empty())
                abort();
            got.push_back("error");
        }
    };
    d.feed(reinterpret_cast<const char*>(data), split);
    drain();
    if (!got.empty() && got.back() == "error")
        return got;
    d.feed(reinterpret_cast<const char*>(data) + split, size - split);
    drain();
    return got;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    size_t split = data[0] % size;
    if (run(data, size, size) != run(data, size, split))
        abort();
    return 0;
}
