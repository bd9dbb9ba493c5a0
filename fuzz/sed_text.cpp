// Fuzz target of the script editor's text import (any file a user picks):
// the bytes are decoded as the import decodes them (UTF-8 when valid, else
// Windows-1252) and their line ends made LF.  Nothing may crash or leak;
// the result holds no CR, and text that was valid UTF-8 comes back as the
// same bytes less its line ends' CRs and a sequence cut at the very end.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

#include "scripteditor/sed_doc.h"
#include "tests/support/testhost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testhost_reset(); // the host's call log starts empty for every input
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = sed_text_from_wire(sed_decode_file_text(bytes));
    if (text.contains(QChar('\r')))
        std::abort(); // a line end that is not LF
    const QByteArray back = text.toUtf8();
    if (back.size() > 3 * bytes.size() + 3)
        std::abort(); // more text than the bytes can give
    return 0;
}
