// Find and Replace in the script editor on a 5,000-line script.
#include "tests/acceptance/support/acc_sed.h"

namespace {

using AccScriptFind = AccSed;

// 1,250 routines of four lines: "Sub Total0001()", "    ' SubTotal", a
// blank line, "End Sub".  Ctrl+F finds the last routine's name; Ctrl+H
// replaces the word Sub (whole word, match case) with Function in all of
// them; Save stores exactly that.
TEST_F(AccScriptFind, ReplaceAllOnAFiveThousandLineScriptIsSaved) {
    ASSERT_EQ(start_with_sed({"-NSHARED", "overview.g"}), 0);
    ObjRecord* a = clickable(0);
    ASSERT_NE(a, nullptr);
    std::string id = a->id;
    ASSERT_TRUE(pick(a));
    ASSERT_TRUE(menu(4216));
    SedHandle h = wait_session(id);
    ASSERT_NE(h, 0u);

    const int n = 1250;
    QString big;
    for (int i = 1; i <= n; i++)
        big += QString("Sub Total%1()\n    ' SubTotal sub\n\nEnd Sub\n").arg(i, 4, 10, QChar('0'));
    sed_call(h, "AddStubRoutine", QJsonArray{big});
    QJsonArray shown = sed_call(h, "GetScvEdtrTxt");
    ASSERT_FALSE(shown.isEmpty());
    ASSERT_GE(shown[0].toString().count('\n'), 4 * n);

    // Find: from the top, down, the last routine's name.
    sed_key(h, Qt::Key_Home, Qt::ControlModifier);
    sed_key(h, Qt::Key_F, Qt::ControlModifier);
    sed_type(h, "Total1250", 1152);
    sed_click(h, 1);
    QJsonArray sel = sed_call(h, "GetSelectText");
    ASSERT_FALSE(sel.isEmpty());
    EXPECT_EQ(sel[0].toString().toStdString(), "Total1250");
    sed_click(h, 2);

    sed_key(h, Qt::Key_Home, Qt::ControlModifier);
    sed_key(h, Qt::Key_H, Qt::ControlModifier);
    sed_type(h, "Sub", 1152);
    sed_type(h, "Function", 1153);
    sed_click(h, 1040); // whole word
    sed_click(h, 1041); // match case
    sed_click(h, 1025); // Replace All
    EXPECT_EQ(sed_status(h).toStdString(), std::to_string(2 * n) + " occurrence(s) replaced.");
    sed_click(h, 2);

    sed_key(h, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(wait_for([&] { return stored_text(id.c_str()).find("Function Total1250()") != std::string::npos; }))
        << "Save did not store the replaced text";
    std::string text = stored_text(id.c_str());
    size_t functions = 0;
    for (size_t at = text.find("Function"); at != std::string::npos; at = text.find("Function", at + 1))
        functions++;
    EXPECT_EQ(functions, static_cast<size_t>(2 * n));
    EXPECT_EQ(text.find("Sub Total"), std::string::npos);
    EXPECT_NE(text.find("' SubTotal sub"), std::string::npos) << "a part of a word or another case was replaced";
}

} // namespace
