// ed_text: texts between the library's code page and Qt.
#pragma once

#include <QString>

#include <cstdlib>
#include <string>

#include "base/msg.h"

// A library text (code page bytes; null: empty) as a QString.
inline QString ed_qs(const char* text) {
    if (!text)
        return QString();
    char* utf8 = msg_cp_to_utf8(text);
    QString s = utf8 ? QString::fromUtf8(utf8) : QString::fromLatin1(text);
    std::free(utf8);
    return s;
}

// A QString as a library text.
inline std::string ed_cp(const QString& text) {
    char* cp = msg_utf8_to_cp(text.toUtf8().constData());
    std::string s = cp ? cp : "";
    std::free(cp);
    return s;
}
