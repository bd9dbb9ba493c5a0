// link_methods: the script editor's method table and the argument checks both
// sides of the link apply to it.
#include "platform/automation/link.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int kCall = 5000;  // an ordinary call
constexpr int kModal = 0;    // the server runs modal UI: no limit
// No limit while the server lives: a script text's size has no bound (a
// 50 MB text takes seconds to carry and to show or read), and a wait ends at
// once when the server ends.
constexpr int kText = 0;
constexpr int kHello = 30000;

// Numbered as the client numbers them; inputs and outputs in call order.
const LinkMethod kScrivane[] = {
    {0, "OpenScvEditor", "hs", "", kText, true},
    {1, "GetScvEdtrTxt", "", "s", kText, true},
    {2, "EnableEventMenu", "h", "", kCall, true},
    {3, "AddEventMenuItem", "hs", "l", kCall, true},
    {4, "SearchRoutine", "s", "l", kCall, true},
    {5, "CheckMenuItems", "lh", "", kCall, true},
    {6, "PopTagDefineDlg", "LS", "", kCall, true},
    {7, "GetComboItemId", "", "l", kCall, true},
    {8, "AddListItem", "S", "", kCall, true},
    {9, "GetTagDefDlgInfo", "", "lsSl", kCall, true},
    {10, "AddStubRoutine", "s", "", kCall, true},
    {11, "GetCurSelMenu", "", "hl", kCall, true},
    {12, "ValidateBox", "lss", "", kModal, true},
    {13, "EndTagDefineDlg", "", "", kCall, true},
    {14, "DeleteTagRtnText", "ll", "", kCall, true},
    {15, "RenameEvent", "", "lsSl", kCall, true},
    {16, "RenameRoutine", "llss", "", kCall, true},
    {17, "WriteFile", "s", "", kModal, true},
    {18, "CloseEditor", "", "", kCall, true},
    {19, "GetSelectText", "", "s", kCall, true},
    {20, "ShowObjProperty", "ss", "", kCall, true},
    {21, "isMenuChecked", "l", "h", kCall, true},
    {22, "CloseTagDialog", "", "", kCall, false},
    {23, "ScvLibSaveAs", "s", "s", kModal, true},
    {24, "IsEditorDirty", "", "h", kCall, true},
    {25, "SetStatusMsg", "s", "", kCall, true},
    {26, "SetEditorTitle", "s", "", kCall, true},
    {27, "RaiseWindow", "", "", kCall, true},
    {28, "DisableDialog", "", "", kCall, true},
    {29, "EnableDialog", "", "", kCall, true},
    // Clears the modify flag when the text is unchanged since the last
    // GetScvEdtrTxt: called after the text read was stored.
    {30, "ConfirmSaved", "", "", kCall, true},
};
const LinkMethod kHelloEntry = {-1, "link.hello", "s", "l", kHello, true};

bool integral_in(const QJsonValue& v, double lo, double hi) {
    if (!v.isDouble())
        return false;
    double d = v.toDouble();
    return std::isfinite(d) && std::floor(d) == d && d >= lo && d <= hi;
}

// Whether v is of kind k; why receives the reason when not.
bool kind_fits(char k, const QJsonValue& v, QString* why) {
    switch (k) {
    case 's':
        if (v.isString() || v.isNull())
            return true;
        *why = "not a string";
        return false;
    case 'h':
        if (integral_in(v, -32768, 32767))
            return true;
        *why = "not a 16-bit integer";
        return false;
    case 'l':
        if (integral_in(v, -2147483648.0, 2147483647.0))
            return true;
        *why = "not a 32-bit integer";
        return false;
    case 'S': {
        if (!v.isArray()) {
            *why = "not a string array";
            return false;
        }
        QJsonArray a = v.toArray();
        if (a.isEmpty() || !a.last().isNull()) {
            *why = "a string array without its closing null";
            return false;
        }
        for (qsizetype i = 0; i + 1 < a.size(); i++)
            if (!a[i].isString()) {
                *why = QString("element %1 of a string array is not a string").arg(i);
                return false;
            }
        return true;
    }
    case 'L': {
        if (!v.isArray()) {
            *why = "not an integer array";
            return false;
        }
        QJsonArray a = v.toArray();
        for (qsizetype i = 0; i < a.size(); i++)
            if (!integral_in(a[i], -2147483648.0, 2147483647.0)) {
                *why = QString("element %1 of an integer array is not a 32-bit integer").arg(i);
                return false;
            }
        return true;
    }
    }
    *why = "unknown kind";
    return false;
}

int check(const QString& method, const QJsonArray& args, bool outputs, QString* why) {
    QString dummy;
    if (!why)
        why = &dummy;
    const LinkMethod* m = link_find_method(method);
    if (!m || !m->served) {
        *why = m ? method + " is not served" : "unknown method " + method;
        return LINK_E_METHOD;
    }
    const char* kinds = outputs ? m->out : m->in;
    qsizetype n = static_cast<qsizetype>(std::strlen(kinds));
    if (args.size() != n) {
        *why = QString("%1 takes %2 %3, not %4")
                   .arg(method)
                   .arg(n)
                   .arg(outputs ? "outputs" : "arguments")
                   .arg(args.size());
        return LINK_E_PARAMS;
    }
    for (qsizetype i = 0; i < n; i++) {
        if (outputs && args[i].isNull())
            continue; // left untouched
        QString w;
        if (!kind_fits(kinds[i], args[i], &w)) {
            *why = QString("%1: argument %2 is %3").arg(method).arg(i + 1).arg(w);
            return LINK_E_PARAMS;
        }
    }
    return 0;
}

} // namespace

const LinkMethod* link_scrivane_methods(size_t* count) {
    if (count)
        *count = sizeof kScrivane / sizeof kScrivane[0];
    return kScrivane;
}

const LinkMethod* link_find_method(const QString& name) {
    if (name == QLatin1String(kHelloEntry.name))
        return &kHelloEntry;
    for (const LinkMethod& m : kScrivane)
        if (name == QLatin1String(m.name))
            return &m;
    return nullptr;
}

int link_method_timeout(const QString& name) {
    const LinkMethod* m = link_find_method(name);
    if (!m)
        return kCall;
    return m->timeout_ms > 0 ? m->timeout_ms : LINK_NO_TIMEOUT;
}

int link_check_params(const QString& method, const QJsonArray& params, QString* why) {
    return check(method, params, false, why);
}

int link_check_result(const QString& method, const QJsonArray& result, QString* why) {
    return check(method, result, true, why);
}
