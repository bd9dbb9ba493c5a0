// Compiling: a table of scripts the engine must accept, and one of scripts it
// must refuse with the code, line and column of the first error.
#include "tests/outside/kvbasic/kvb_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Pairs a script with a label for the failure message. No expected position or code is stored,
// because the one outcome that passes is KVB_OK with the error callback left alone. Adding an
// entry to k_accept is enough to cover another statement form: the range-based loop in
// AcceptsEveryStatementForm picks it up and there is no count to adjust.
struct Accept {
    // Goes into the failure message. The whole table runs inside a single test, so this label is
    // what tells one script from another in the output.
    const char* what;
    // Adjacent literals are joined at compile time, so a break between two table lines means
    // nothing to the script; its lines end only where the text holds \n. A hex escape swallows
    // every hex digit that follows it: "\xEF\xBB\xBFSub" works because S is not one, while a
    // script starting with Dim after the mark would have its D read as part of the escape and
    // would need a split literal.
    const char* text;
};

// Every statement form of the dialect, the generated prologues and event subs.
const Accept k_accept[] = {
    {"calls the object-model checks accept",
     "Option Explicit\nPrivate this As GraphicObject\nPublic A As RTDBObjectArray\n"
     "Public T As RTDBObject\nPrivate v As RTDBObjectValue\n"
     "Function F(n, Optional m) As Long\n F = n\n F = F + 1\nEnd Function\n"
     "Sub P(ParamArray xs())\nEnd Sub\n"
     "Sub Main()\n Dim g(2) As GraphicObject, r\n this.rotate (1), 2, 3\n this.Rotate 1, 2, 3\n"
     " this.c(\"a\").c(\"b\").LEFT = 5\n Set g(1) = this.p.parent\n g(1).reset\n"
     " A.item(1, 2, 3, 4, 5).value = 3\n A.item(1).force 2\n T = 4\n T.value = T.type\n"
     " Set v = RTDBObjectValue\n r = v.item(\"T\").active\n r = F(1) + F(1, 2)\n Call F(1)\n"
     " F 1, 2\n P\n P 1, 2, 3, 4\n r = this.hasanimation(1)\n qv_wait_time 5\n"
     " r = qv_shutting_down\n r = QVErrorOffset()\n this.text = this.name & this.c(\"x\").text\n"
     "End Sub\n"},
    {"what the dialect's own checks accept",
     "Option Explicit\nPrivate this As GraphicObject\nPublic A As RTDBObjectArray\n"
     "Const K = 2\nSub S2(a, b)\nEnd Sub\n"
     "Function F(n) As Long\n F = n\n If n > 1 Then Exit Function\nEnd Function\n"
     "Sub Main()\n Dim i, j, s As String, v, o As Object, g As GraphicObject, n As Long\n"
     " For i = 1 To 2\n  For j = 1 To 2\n   If j = K Then Exit For\n  Next j, i\n"
     " For i = 1 To 2\n  Do\n   Exit For\n  Loop\n Next\n"
     " Do While i < 3\n  i = i + 1\n  If i = 2 Then Exit Do\n Loop\n"
     " Do\n  i = i - 1\n Loop Until i < 0\n"
     " Set v = this\n Set o = this\n Set g = this\n Set v = Nothing\n"
     " s = Left$(\"abc\", 1) & Mid(\"abc\", 2) & Mid(\"abc\", 2, 1) & Trim(s)\n"
     " Mid(s, 1, 1) = \"x\"\n n = InStr(s, \"a\") + InStr(1, s, \"a\") + InStr(1, s, \"a\", 1)\n"
     " s = Format(n, \"0\")\n n = UBound(A) + LBound(A, 1)\n"
     " S2 (1), 2\n Call S2(1, 2)\n S2 1, 2\n F (1)\n Call F(1)\n"
     " A(1, 2, 3, 4, 5) = 1\n n = A(1, 2, 3, 4, 5).value\n A(1).force 2\n"
     " this.rotate 1, 2, 3\n Exit Sub\nEnd Sub\n"},
    {"options", "Option Explicit\nOption Base 1\nOption Compare Text\nOption Explicit\n"
                "Sub Main()\nEnd Sub\n"},
    {"module declarations",
     "Option Explicit\nDim a, b As Integer, c(10) As String, d(1 To 5, 0 To 3)\n"
     "Private e As Long\nPublic f As Double\nGlobal g$\nStatic h%\n"
     "Const K1 = 5, K2 As String = \"x\"\nPrivate Const K3 = &HFF&\nPublic Const K4 = &O17\n"
     "Dim s As String * 20\nDim dyn() As Variant\nDim o As Object\nDim v As Variant\n"
     "Sub Main()\n a = K1 + K3 + K4: b = 1: c(1) = K2 & s: d(1, 0) = e + f + g + h\n"
     " ReDim dyn(5)\n Set o = Nothing\n v = Empty\nEnd Sub\n"},
    {"def types", "DefInt A-C, X\nDefStr S\nDefLng L-M\nDefDbl D\nDefSng F\nDefCur Y\n"
                  "DefBool B\nDefVar V\nDefDate T\nDefObj O\nSub Main()\n a = 1\nEnd Sub\n"},
    {"declare lib",
     "Declare Function GetTickCount Lib \"kernel32\" () As Long\n"
     "Private Declare Sub Sleep2 Lib \"kernel32\" Alias \"Sleep\" (ByVal ms As Long)\n"
     "Option Explicit\nSub Main()\n Dim t As Long\n t = GetTickCount()\n Sleep2 10\n"
     "End Sub\n"},
    {"forward declarations",
     "Option Explicit\nDeclare Sub Later(a As Integer)\n"
     "Declare Function Calc(x) As Long\nSub Main()\n Later 1\n"
     " Dim r As Long\n r = Calc(2)\nEnd Sub\nSub Later(a As Integer)\nEnd Sub\n"
     "Function Calc(x) As Long\n Calc = x\nEnd Function\n"},
    {"dialog inside a procedure",
     "Option Explicit\nSub Main()\n Begin Dialog UserDialog ,,180,96,\"Title\"\n"
     "  OKButton 130,8,40,14\n  CancelButton 130,28,40,14\n End Dialog\n Dim d As UserDialog\n"
     " Dim r\n r = Dialog(d)\nEnd Sub\n"},
    {"type block",
     "Option Explicit\nType Point\n x As Integer\n y(3) As Long\n name As String * 8\n"
     "End Type\nDim p As Point, point As Point\nSub Main()\n p.x = 1\n p.y(2) = 3\n point.x = 2\n"
     "End Sub\n"},
    {"dialog", "Option Explicit\nBegin Dialog UserDialog 100, 100, 200, 80, \"Title\"\n"
               "  OKButton 10, 50, 40, 14\n  Text 10, 10, 100, 12, \"Label\", .Text1\n"
               "  TextBox 10, 25, 100, 12, .Edit1\nEnd Dialog\nSub Main()\n Dim d As UserDialog\n"
               " d.Edit1 = \"x\"\n Dialog d\nEnd Sub\n"},
    {"procedures",
     "Option Explicit\nPrivate Sub A(ByVal x As Integer, ByRef y As Long, Optional z = 5)\n"
     "End Sub\nPublic Function B%(ParamArray rest())\n B = 1\nEnd Function\n"
     "Static Sub C()\nEnd Sub\nFunction D(s$, Optional ByVal n As Integer) As String\n"
     " D = Left$(s, n)\n Exit Function\nEnd Function\nSub E(a() As Integer)\n Exit Sub\n"
     "End Sub\nPrivate Static Function F() As Boolean\n F = True\nEnd Function\n"},
    {"block if",
     "Option Explicit\nSub Main()\n Dim a\n If a = 1 Then\n  a = 2\n ElseIf a = 2 Then\n"
     "  a = 3\n Else\n  a = 4\n End If\n If a Then ' comment\n End If\n"
     " If a > 1 Then\n Else a = 0\n End If\nEnd Sub\n"},
    {"single-line if", "Option Explicit\nSub Main()\n Dim a, b\n If a Then b = 1\n"
                       " If a Then b = 1 Else b = 2\n If a Then b = 1: a = 2 Else b = 3: a = 4\n"
                       " If a Then Exit Sub\n If a Then If b Then a = 1 Else b = 2\n"
                       " If a Then GoTo done\n If a Then 10 Else 20\n10 a = 1\n20 b = 1\n"
                       "done:\nEnd Sub\n"},
    {"select case", "Option Explicit\nSub Main()\n Dim a\n Select Case a\n  Case 1\n"
                    "  Case 2, 3: a = 0\n  Case 4 To 6, 8\n  Case Is >= 10, Is < -1\n"
                    "  Case \"a\" To \"z\"\n  Case Else\n   a = 1\n End Select\nEnd Sub\n"},
    {"loops", "Option Explicit\nSub Main()\n Dim i, j, k\n For i = 1 To 10 Step 2\n"
              "  For j = 10 To 1 Step -1\n   If j = 3 Then Exit For\n  Next j\n Next\n"
              " For i = 1 To 2\n For j = 1 To 2\n Next j, i\n Do While i < 5\n  i = i + 1\n Loop\n"
              " Do Until i = 0\n  i = i - 1: If i = 2 Then Exit Do\n Loop\n Do\n Loop While k\n"
              " Do\n Loop Until k\n Do\n  k = 1\n Loop\n While i < 3\n  i = i + 1\n Wend\n"
              "End Sub\n"},
    {"jumps", "Option Explicit\nSub Main()\n Dim i\n GoTo later\n GoSub sub1\nlater:\n"
              " On i GoTo later, sub1\n On i GoSub sub1\n End\nsub1:\n Return\n100 Stop\n"
              " GoTo 100\nEnd Sub\n"},
    {"errors", "Option Explicit\nSub Main()\n On Error GoTo handler\n On Error Resume Next\n"
               " On Error GoTo 0\n Error 5\n Exit Sub\nhandler:\n MsgBox Err & Erl\n Resume Next\n"
               " Resume\n Resume handler\n Resume 0\nEnd Sub\n"},
    {"assignments and calls",
     "Option Explicit\nSub P(a, b)\nEnd Sub\nSub Main()\n Dim s, o As Object\n"
     " Let s = 1\n Set o = CreateObject(\"x.y\")\n Set o = Nothing\n"
     " Call P(1, 2)\n P 1, 2\n P (1), 2\n P 1, \n Call Beep\n Beep\n"
     " MsgBox (s) & \"x\", 1\n MsgBox \"a\"\n Mid(s, 1, 2) = \"ab\"\n"
     " Mid$(s, 1) = \"c\"\n LSet s = \"x\"\n RSet s = \"y\"\n"
     " Erase s\n o.Method 1, 2\n o.Prop = 3\n o!Field = 4\n"
     " MsgBox Title:=\"t\", Prompt:=\"p\"\n Date = Now\n"
     "End Sub\n"},
    {"file statements",
     "Option Explicit\nSub Main()\n Dim f, s, n\n f = FreeFile\n"
     " Open \"a.txt\" For Input Access Read Shared As #f\n Open s For Output As f Len = 128\n"
     " Open s For Random Access Read Write Lock Read Write As #2 Len = Len(n)\n"
     " Print #f, s; n, \"x\"; Spc(2); Tab(3)\n Print\n Print s;\n Write #f, s, n\n"
     " Input #f, s, n\n Line Input #f, s\n Get #2, , n\n Put #2, 5, n\n Seek #2, 1\n"
     " Lock #2, 1 To 5\n Unlock #2\n Width #f, 80\n Close #f, #2\n Close\n Name \"a\" As \"b\"\n"
     " Kill \"b\"\n Reset\n If EOF(1) Then s = Input(5, #1)\nEnd Sub\n"},
    {"date literals in file statements",
     "Option Explicit\nSub Main()\n Dim f, x\n Write #1, x, #12:00#\n"
     " Print #f, x; #2/2/2000#; \"#\"\n Print #1, \"a\"; #January 1, 2000#\n"
     " Print #f, x; f\n Close #1, #2\nEnd Sub\n"},
    {"operators", "Option Explicit\nSub Main()\n Dim a, b, o As Object\n"
                  " a = 1 + 2 - 3 * 4 / 5 \\ 6 Mod 7 ^ 8 & \"x\"\n a = -a ^ -2\n"
                  " b = a = 1 Or a <> 2 And Not a < 3 Xor a > 4 Eqv a <= 5 Imp a >= 6\n"
                  " b = a Like \"a*\"\n b = o Is Nothing\n b = (a + 1) * (a - 1)\n"
                  " b = Not Not a\n b = a =< 1 Or a => 2\n b = 1 + Not 0\nEnd Sub\n"},
    {"literals", "Option Explicit\nSub Main()\n Dim a\n a = 1%: a = 2&: a = 3!: a = 4#: a = 5@\n"
                 " a = 1.5: a = .5: a = 1E10: a = 1.5e-3: a = 2D2: a = &H1F: a = &hff&: a = &O17\n"
                 " a = \"say \"\"hi\"\"\": a = \"\"\n a = #1/1/2000#: a = #12:30:00 PM#\n"
                 " a = True Or False\n a = Null: a = Empty\nEnd Sub\n"},
    {"a fraction after a word", "Option Explicit\nSub P(a)\nEnd Sub\nSub Main()\n Dim i, x\n"
                                " For i = 0 To 1 Step .25\n Next\n Select Case x\n"
                                "  Case .5, Is < .1\n End Select\n MsgBox .5\n P +1\n"
                                " x = x And .5\nEnd Sub\n"},
    {"comments", "Option Explicit\n' a comment\nREM a rem comment\nrem lower case\n"
                 "/* a block\n   comment Sub X() */\nSub Main() ' trailing\n Dim a ' x\n"
                 " a = 1 /* inline */ + 2\n Rem inside\n a = 3: Rem after colon\n"
                 " a = 4 ' \"quote in comment\nEnd Sub\n/* unterminated block at the end"},
    {"continuation", "Option Explicit\nSub Main()\n Dim a, _\n   b\n a = 1 + _\n 2\n"
                     " MsgBox \"x\", _\n  1\nEnd Sub\n"},
    {"case-insensitive", "OPTION EXPLICIT\nSUB MAIN()\n DIM Abc AS INTEGER\n abc = 1: ABC = 2\n"
                         " IF abc THEN aBc = 3 ELSE Abc = 4\n msgbox CSTR(abc)\nEND SUB\n"},
    {"long identifier",
     "Option Explicit\nSub Main()\n Dim "
     "a2345678901234567890123456789012345678901234567890123456789012345678901234567890\n"
     " a2345678901234567890123456789012345678901234567890123456789012345678901234567890 = 1\n"
     "End Sub\n"},
    {"byte-order mark and end-of-file mark", "\xEF\xBB\xBFSub Main()\nEnd Sub\n\x1A"},
    {"crlf", "Option Explicit\r\nSub Main()\r\n Dim a\r\n a = 1\r\nEnd Sub\r\n"},
    {"local shadows module", "Option Explicit\nDim a\nSub Main()\n Dim a\n a = 1\nEnd Sub\n"},
    {"module variable named like a tag of the prologue",
     "Option Explicit\nPublic COUNTER as RTDBObject\nSub d_o_PRIVATESPECIALSTARTUPxxxxxxxxxx\n"
     "   Set COUNTER = KavrelInitializeRTDBObjectVariableXXXXXXXXX\nEnd Sub\n"
     "Dim Counter As Integer\nSub d_o_Click(Button As Integer, X As Long, Y As Long)\n"
     " Counter = Counter + Button\nEnd Sub\n"},
    {"declarations after use", "Option Explicit\nSub Main()\n x = 1\n Other\nEnd Sub\n"
                               "Dim x\nSub Other()\nEnd Sub\n"},
    {"implicit variables", "Sub Main()\n undeclared = 1\n Foo.Bar = 2\nEnd Sub\n"},
    {"labels", "Option Explicit\nSub Main()\nstart: Dim a\n10\n20 a = 1\n GoTo start\nEnd Sub\n"},
    {"redim", "Option Explicit\nSub Main()\n Dim a()\n ReDim a(10)\n ReDim Preserve a(1 To 20)\n"
              " ReDim b(3, 4) As String\n b(1, 1) = \"x\"\nEnd Sub\n"},
    {"new object", "Option Explicit\nDim o As New Collection\nSub Main()\n Dim p As Object\n"
                   " Set p = New Collection\nEnd Sub\n"},
    {"object model",
     "Option Explicit\nSub Main()\n Dim g As GraphicObject, t As RTDBObject\n"
     " Set g = Nothing\n g.left = 10: g.rotate 1, 2, 3: g.reset\n"
     " g.fillcolor = RED: g.text = \"x\"\n If g.hasanimation(1) Then g.width = 5\n"
     " t = 5\n t.value = t + 1\n t.force 3\n RTDBObjectValue(\"TAG1\") = 4\n"
     " Critical\n EndCritical\n LockRTDB\n UnlockRTDB\n RedrawOff\n RedrawOn\n"
     " qv_wait_time 10\n qv_max_threads 2\n If qv_shutting_down() Then Exit Sub\n"
     " VBTrace\n t = QVErrorOffset + Erl\n t = QV_LEGEND + GREY + GRAY + LEFT_BUTTON\n"
     "End Sub\n"},
    {"prologue of a drawing script",
     "Option Explicit\nPrivate drawing as DrawingObject\nPrivate this as GraphicObject\n"
     "Private window as WindowObject\nPublic TAG1 as RTDBObject\nPublic ARR1 as RTDBObjectArray\n"
     "Private Box1 as GraphicObject\nSub panel_g12_PRIVATESPECIALSTARTUPxxxxxxxxxx\n"
     "   Set drawing = KavrelInitGrDrawingXXXXXXXXXXXXXXXXXXXXXXXX\n"
     "   Set this = drawing.c(\"Group1\").c(\"Box2\")\n"
     "   Set window = KavrelInitGrWindowXXXXXXXXXXXXXXXXXXXXXXXXXXX\n"
     "   Set TAG1 = KavrelInitializeRTDBObjectVariableXXXXXXXXX\n"
     "   Set ARR1 = KavrelInitializeRTDBObjectArrayVariableXXXXXXXXX\n"
     "   Set Box1 = drawing.c(\"Box1\")\nEnd Sub\n"
     "Option Explicit\nSub panel_g12_Click(Button As Integer, X As Long, Y As Long)\n"
     " If Button = LEFT_BUTTON Then TAG1 = TAG1 + 1\n ARR1(1, 2) = 3\n Box1.fillcolor = GREEN\n"
     " this.text = CStr(TAG1.value)\n window.title = \"t\"\n drawing.backcolor = BLUE\n"
     "End Sub\n"},
    {"prologue of a library", "Option Explicit\nPublic TAG1 as RTDBObject\n"
                              "Sub lib_x_PRIVATESPECIALSTARTUPxxxxxxxxxx\n"
                              "   Set TAG1 = KavrelInitializeRTDBObjectVariableXXXXXXXXX\n"
                              "End Sub\nFunction Twice(n As Integer) As Integer\n"
                              " Twice = n * 2 + TAG1\nEnd Function\n"},
    {"library prologue without tags", "Option Explicit\nFunction Twice(n)\n Twice = 2 * n\n"
                                      "End Function\n"},
    {"drawing prologue without tags (9 lines)",
     "Option Explicit\nPrivate drawing as DrawingObject\nPrivate this as GraphicObject\n"
     "Private window as WindowObject\nSub my_view_pump_1_PRIVATESPECIALSTARTUPxxxxxxxxxx\n"
     "   Set drawing = KavrelInitGrDrawingXXXXXXXXXXXXXXXXXXXXXXXX\n"
     "   Set this = drawing.c(\"pump 1\")\n"
     "   Set window = KavrelInitGrWindowXXXXXXXXXXXXXXXXXXXXXXXXXXX\nEnd Sub\n"},
    {"drawing prologue with a long prefix",
     "Option Explicit\nPrivate drawing as DrawingObject\nPrivate this as GraphicObject\n"
     "Private window as WindowObject\n"
     "Sub a_very_long_drawing_name_for_a_plant_overview_Compressor_Station_12_"
     "PRIVATESPECIALSTARTUPxxxxxxxxxx\n"
     "   Set drawing = KavrelInitGrDrawingXXXXXXXXXXXXXXXXXXXXXXXX\n"
     "   Set this = drawing.c(\"Group\").c(\"Compressor\")\n"
     "   Set window = KavrelInitGrWindowXXXXXXXXXXXXXXXXXXXXXXXXXXX\nEnd Sub\n"
     "Sub a_very_long_drawing_name_for_a_plant_overview_Compressor_Station_12_Click(Button As "
     "Integer, X As Long, Y As Long)\nEnd Sub\n"},
    {"drawing prologue of a drawing named with a leading digit",
     "Option Explicit\nPrivate drawing as DrawingObject\nPrivate this as GraphicObject\n"
     "Private window as WindowObject\nSub 01_overview_g12_PRIVATESPECIALSTARTUPxxxxxxxxxx\n"
     "   Set drawing = KavrelInitGrDrawingXXXXXXXXXXXXXXXXXXXXXXXX\n"
     "   Set this = drawing.c(\"Box1\")\n"
     "   Set window = KavrelInitGrWindowXXXXXXXXXXXXXXXXXXXXXXXXXXX\nEnd Sub\n"
     "Sub 01_overview_g12_Click(Button As Integer, X As Long, Y As Long)\n"
     " 01_overview_g12_Helper\nEnd Sub\nSub 01_overview_g12_Helper\nEnd Sub\n"},
    {"drawing prologue of a drawing named with a leading underscore",
     "Option Explicit\nPrivate drawing as DrawingObject\nPrivate this as GraphicObject\n"
     "Private window as WindowObject\nSub _x_g12_PRIVATESPECIALSTARTUPxxxxxxxxxx\n"
     "   Set drawing = KavrelInitGrDrawingXXXXXXXXXXXXXXXXXXXXXXXX\n"
     "   Set this = drawing.c(\"\")\n"
     "   Set window = KavrelInitGrWindowXXXXXXXXXXXXXXXXXXXXXXXXXXX\nEnd Sub\n"
     "Sub _x_g12_DrawLoad\nEnd Sub\n"},
    {"event subs",
     "Option Explicit\nSub d_o_BeginPointedAt(X As Long, Y As Long)\nEnd Sub\n"
     "Sub d_o_Click(Button As Integer, X As Long, Y As Long)\nEnd Sub\n"
     "Sub d_o_EndPointedAt(X As Long, Y As Long)\nEnd Sub\n"
     "Sub d_o_MouseDown(Button As Integer, X As Long, Y As Long)\nEnd Sub\n"
     "Sub d_o_MouseUp(Button As Integer, X As Long, Y As Long)\nEnd Sub\n"
     "Sub d_o_MouseMove(X As Long, Y As Long)\nEnd Sub\n"
     "Sub d_o_Change()\nEnd Sub\nSub d_o_GotFocus()\nEnd Sub\nSub d_o_LostFocus()\nEnd Sub\n"
     "Sub d_o_EnterKey()\nEnd Sub\nSub d_o_WinGotFocus()\nEnd Sub\nSub d_o_WinLostFocus()\n"
     "End Sub\nSub d_o_DrawLoad()\nEnd Sub\nSub d_o_DrawUnload()\nEnd Sub\n"
     "Sub d_o_PumpStart()\nEnd Sub\n"},
    {"realistic script",
     "Option Explicit\nPublic PUMP1 as RTDBObject\nPrivate drawing as DrawingObject\n"
     "Sub s_PRIVATESPECIALSTARTUPxxxxxxxxxx\n"
     "   Set PUMP1 = KavrelInitializeRTDBObjectVariableXXXXXXXXX\n"
     "   Set drawing = KavrelInitGrDrawingXXXXXXXXXXXXXXXXXXXXXXXX\nEnd Sub\n"
     "Option Explicit\nConst MAXRUN = 100\nDim counter As Integer\n\n"
     "Function Clamp(ByVal v As Long, ByVal lo As Long, ByVal hi As Long) As Long\n"
     "    If v < lo Then\n        Clamp = lo\n    ElseIf v > hi Then\n        Clamp = hi\n"
     "    Else\n        Clamp = v\n    End If\nEnd Function\n\n"
     "Sub s_PumpStart()\n    Dim i As Integer, msg$\n    On Error GoTo fail\n    Critical\n"
     "    For i = 1 To MAXRUN\n        counter = counter + 1\n"
     "        If PUMP1.changed Then PUMP1 = Clamp(PUMP1 + i, 0, 1000)\n"
     "        qv_wait_time 100\n    Next i\n    EndCritical\n"
     "    msg = \"done: \" & Format(counter, \"0\")\n"
     "    drawing.c(\"Status\").text = msg\n    Exit Sub\nfail:\n    EndCritical\n"
     "    MsgBox \"error \" & Err & \" at \" & Erl, ebCritical\n    Resume Next\nEnd Sub\n"},
    {"realistic input-object script",
     "Option Explicit\nPrivate drawing as DrawingObject\nPrivate this as GraphicObject\n"
     "Private window as WindowObject\nPublic SETPOINT as RTDBObject\n"
     "Public LEVELS as RTDBObjectArray\nPrivate Gauge as GraphicObject\n"
     "Sub ovw_g7_PRIVATESPECIALSTARTUPxxxxxxxxxx\n"
     "   Set drawing = KavrelInitGrDrawingXXXXXXXXXXXXXXXXXXXXXXXX\n"
     "   Set this = drawing.c(\"Panel\").c(\"Entry\")\n"
     "   Set window = KavrelInitGrWindowXXXXXXXXXXXXXXXXXXXXXXXXXXX\n"
     "   Set SETPOINT = KavrelInitializeRTDBObjectVariableXXXXXXXXX\n"
     "   Set LEVELS = KavrelInitializeRTDBObjectArrayVariableXXXXXXXXX\n"
     "   Set Gauge = drawing.c(\"Gauge\")\nEnd Sub\n"
     "' Entry field for the set point, with a log of every change\n"
     "Option Explicit\nConst LOGFILE$ = \"setpoint.log\"\nDim lastValue As Double\n\n"
     "Private Function Valid(ByVal s As String, v As Double) As Boolean\n"
     "    Valid = False\n    If Not IsNumeric(s) Then Exit Function\n"
     "    v = CDbl(s)\n    Valid = v >= 0# And v <= 100#\nEnd Function\n\n"
     "Private Sub LogChange(ByVal v As Double)\n    Dim f As Integer\n"
     "    f = FreeFile\n    On Error GoTo done\n    Open LOGFILE For Append As #f\n"
     "    Print #f, Format$(Now, \"yyyy-mm-dd hh:nn:ss\"); Tab(22); v\n    Close #f\n"
     "done:\nEnd Sub\n\nSub ovw_g7_EnterKey()\n    Dim v As Double, i As Integer\n"
     "    If Valid(this.text, v) Then\n        LockRTDB\n        SETPOINT = v\n"
     "        For i = 1 To 4\n            LEVELS(i).force v / i\n        Next i\n"
     "        UnlockRTDB\n        LogChange v\n        lastValue = v\n"
     "        Gauge.fillcolor = IIf(v > 80, RED, GREEN)\n    Else\n"
     "        Beep\n        this.text = CStr(lastValue)\n    End If\nEnd Sub\n\n"
     "Sub ovw_g7_Change()\n    Select Case Len(this.text)\n"
     "        Case 0: this.backcolor = YELLOW\n        Case 1 To 6: this.backcolor = WHITE\n"
     "        Case Else: this.backcolor = RED\n    End Select\nEnd Sub\n\n"
     "Sub ovw_g7_GotFocus()\n    window.title = \"Set point \" & SETPOINT.value\nEnd Sub\n"},
};

// Several entries mark the accepted side of a limit whose refused side stands in k_reject. A tag
// array takes five indices here and fails with six there; "Next j, i" closes the inner loop first
// and passes, "Next i, j" fails. A change to a rule of the dialect may therefore need both tables
// to move together.
TEST(KvbCompile, AcceptsEveryStatementForm) {
    // One fixture serves the whole table, so the scripts go through the same engine one after
    // another. That also checks that names do not carry over: script after script defines Sub
    // Main, which would be a duplicate procedure if the module compiled before it had left its
    // names behind.
    KvbFixture fx;
    for (const Accept& a : k_accept) {
        KvbResult r = fx.compile(a.text);
        // EXPECT lets the loop go on after a refusal, where ASSERT would stop at the first, so one
        // run lists every entry that fails. The message gives line:col, then the code and the
        // text; counting the \n in the literal leads to the offending token.
        EXPECT_EQ(r.result, KVB_OK)
            << a.what << ": " << r.line << ":" << r.col << " " << r.code << " " << r.text;
        // The callback reports errors, so an accepted script must not trigger it even once. A
        // report made alongside a KVB_OK result would fail here although the line above passes.
        EXPECT_EQ(fx.callback_calls, 0) << a.what;
    }
}

// A script together with the one error it must produce. Line and column both count from 1: in
// "Option Explicit\nSub Main()\n  x = 1" the undeclared x sits in the third line after two blanks,
// which gives 3, 3.
struct Reject {
    const char* what;
    const char* text;
    // Compared twice, with the value the compile returns and with the code stored beside the
    // message, so an entry states it only once.
    int code;
    int line;
    // Column of the token at fault, leading blanks included. When something is missing at the end
    // of a line, the position just behind its last character is expected: " If 1 = 1" has nine
    // characters, so the absent Then is reported in column 10.
    int col;
};

// Where the position points depends on the kind of error. An unclosed block is reported at its
// opening statement, a stray closing one at itself, and a duplicate at the second declaration. A
// wrong argument count is placed at the name called, not at the arguments: for " this.rotate 1"
// that is column 7, the r of rotate. Option Explicit counts for the whole module even when it
// comes last, as the entry with the two-line block comment relies on; without it an undeclared
// variable would be accepted.
const Reject k_reject[] = {
    {"undeclared under explicit", "Option Explicit\nSub Main()\n  x = 1\nEnd Sub\n",
     KVB_ERR_UNDECLARED, 3, 3},
    {"undeclared call", "Option Explicit\nSub Main()\n Dim a\n a = Foo(1)\nEnd Sub\n",
     KVB_ERR_UNDECLARED, 4, 6},
    {"undeclared for variable", "Option Explicit\nSub Main()\n For i = 1 To 2\n Next\nEnd Sub\n",
     KVB_ERR_UNDECLARED, 3, 6},
    {"local of another procedure",
     "Option Explicit\nSub A()\n Dim locv\nEnd Sub\nSub B()\n locv = 1\nEnd Sub\n",
     KVB_ERR_UNDECLARED, 6, 2},
    {"duplicate local", "Sub Main()\n Dim a\n Dim b, a As Integer\nEnd Sub\n", KVB_ERR_DUPLICATE, 3,
     9},
    {"duplicate parameter", "Sub Main(a, a)\nEnd Sub\n", KVB_ERR_DUPLICATE, 1, 13},
    {"local duplicates parameter", "Sub Main(a)\n Dim a\nEnd Sub\n", KVB_ERR_DUPLICATE, 2, 6},
    {"duplicate module variable", "Dim a\nPrivate a As Long\nSub Main()\nEnd Sub\n",
     KVB_ERR_DUPLICATE, 2, 9},
    {"duplicate procedure", "Sub Main()\nEnd Sub\nFunction main()\nEnd Function\n",
     KVB_ERR_DUPLICATE, 3, 10},
    {"two global declarations of one name", "Public a\nGlobal A As Long\nSub Main()\nEnd Sub\n",
     KVB_ERR_DUPLICATE, 2, 8},
    {"global variable named like a procedure", "Sub Main()\nEnd Sub\nPublic main\n",
     KVB_ERR_DUPLICATE, 3, 8},
    {"procedure named like a global variable", "Public Main\nSub Main()\nEnd Sub\n",
     KVB_ERR_DUPLICATE, 2, 5},
    {"variable named like a procedure", "Sub Main()\nEnd Sub\nDim Main\n", KVB_ERR_DUPLICATE, 3, 5},
    {"duplicate constant", "Const A = 1\nConst A = 2\nSub Main()\nEnd Sub\n", KVB_ERR_DUPLICATE, 2,
     7},
    {"object without default needs Set",
     "Option Explicit\nDim g As GraphicObject\nSub Main()\n g = 5\nEnd Sub\n", KVB_ERR_NEEDS_SET, 4,
     2},
    {"missing Then", "Sub Main()\n If 1 = 1\n End If\nEnd Sub\n", KVB_ERR_SYNTAX, 2, 10},
    {"If without End If", "Sub Main()\n If 1 Then\n  Beep\nEnd Sub\n", KVB_ERR_BLOCK, 2, 2},
    {"For without Next", "Sub Main()\n Dim i\n For i = 1 To 2\nEnd Sub\n", KVB_ERR_BLOCK, 3, 2},
    {"Next without For", "Sub Main()\n Next\nEnd Sub\n", KVB_ERR_BLOCK, 2, 2},
    {"Loop without Do", "Sub Main()\n Loop\nEnd Sub\n", KVB_ERR_BLOCK, 2, 2},
    {"Wend without While", "Sub Main()\n Dim i\n Do\n Wend\nEnd Sub\n", KVB_ERR_BLOCK, 4, 2},
    {"End If without If", "Sub Main()\n End If\nEnd Sub\n", KVB_ERR_BLOCK, 2, 2},
    {"Else after Else", "Sub Main()\n If 1 Then\n Else\n Else\n End If\nEnd Sub\n", KVB_ERR_BLOCK,
     4, 2},
    {"Case outside Select", "Sub Main()\n Case 1\nEnd Sub\n", KVB_ERR_SYNTAX, 2, 2},
    {"End Function in a Sub", "Sub Main()\nEnd Function\n", KVB_ERR_BLOCK, 2, 1},
    {"Sub without End Sub", "Sub Main()\n Beep\n", KVB_ERR_BLOCK, 1, 1},
    {"nested Sub", "Sub Main()\n Sub Inner()\nEnd Sub\n", KVB_ERR_SYNTAX, 2, 2},
    {"statement outside a procedure", "Dim a\na = 1\nSub Main()\nEnd Sub\n", KVB_ERR_OUTSIDE, 2, 1},
    {"unterminated string", "Sub Main()\n MsgBox \"abc\nEnd Sub\n", KVB_ERR_LEXICAL, 2, 9},
    {"stray character", "Sub Main()\n a = 1 ? 2\nEnd Sub\n", KVB_ERR_LEXICAL, 2, 8},
    {"missing operand", "Sub Main()\n a = 1 +\nEnd Sub\n", KVB_ERR_SYNTAX, 2, 9},
    {"unbalanced parenthesis", "Sub Main()\n a = (1 + 2\nEnd Sub\n", KVB_ERR_SYNTAX, 2, 12},
    {"GoTo missing label", "Sub Main()\n GoTo nowhere\nEnd Sub\n", KVB_ERR_NO_LABEL, 2, 7},
    {"label of another procedure", "Sub A()\nthere:\nEnd Sub\nSub B()\n GoTo there\nEnd Sub\n",
     KVB_ERR_NO_LABEL, 5, 7},
    {"On Error to missing label", "Sub Main()\n On Error GoTo h\nEnd Sub\n", KVB_ERR_NO_LABEL, 2,
     16},
    {"bad option", "Option Strict\nSub Main()\nEnd Sub\n", KVB_ERR_SYNTAX, 1, 8},
    {"Type without End Type", "Type T\n a As Integer\nSub Main()\nEnd Sub\n", KVB_ERR_BLOCK, 1, 1},
    {"keyword as a name", "Sub Main()\n Dim Then\nEnd Sub\n", KVB_ERR_SYNTAX, 2, 6},
    {"block comments do not nest", "Sub Main()\n/* a /* b */ x = 1 */\nEnd Sub\n", KVB_ERR_SYNTAX,
     2, 21},
    {"first error wins", "Option Explicit\nSub Main()\n y = 1\n Dim a, a\nEnd Sub\n",
     KVB_ERR_UNDECLARED, 3, 2},
    {"error after block comment keeps lines",
     "/* one\n two */ Sub Main()\n x\nEnd Sub\n"
     "Option Explicit\n",
     KVB_ERR_UNDECLARED, 3, 2},
    {"error in the third procedure of a script",
     "Option Explicit\nDim total As Long\n\nFunction Twice(ByVal n As Long) As Long\n"
     "    Twice = 2 * n\nEnd Function\n\nSub Add(ByVal n As Long)\n"
     "    total = total + Twice(n)\nEnd Sub\n\nSub d_o_Click(Button As Integer, X As Long, "
     "Y As Long)\n    Dim i As Integer\n    For i = 1 To Button\n        Add X\n"
     "        totl = total + Y\n    Next i\nEnd Sub\n",
     KVB_ERR_UNDECLARED, 16, 9},
    {"Select without End Select in the second procedure",
     "Sub A()\nEnd Sub\nSub B(k)\n    Select Case k\n    Case 1\nEnd Sub\n", KVB_ERR_BLOCK, 4, 5},
    {"continuation keeps lines", "Option Explicit\nSub Main()\n MsgBox 1, _\n  zz\nEnd Sub\n",
     KVB_ERR_UNDECLARED, 4, 3},
// What the registered object model declares.
#define KVB_THIS "Private this As GraphicObject\nSub Main()\n"
    {"member the class does not define", KVB_THIS " this.nosuch = 1\nEnd Sub\n", KVB_ERR_NO_MEMBER,
     3, 7},
    {"member of a member's class", KVB_THIS " Dim n\n n = this.c(\"a\").parent.value\nEnd Sub\n",
     KVB_ERR_NO_MEMBER, 4, 25},
    {"member of a binder's class",
     "Sub Main()\n KavrelInitGrDrawingXXXXXXXXXXXXXXXXXXXXXXXX.title = 1\nEnd Sub\n",
     KVB_ERR_NO_MEMBER, 2, 46},
    {"too few arguments to a method", KVB_THIS " this.rotate 1\nEnd Sub\n", KVB_ERR_ARG_COUNT, 3,
     7},
    {"arguments to a method without any", KVB_THIS " this.reset 1\nEnd Sub\n", KVB_ERR_ARG_COUNT, 3,
     7},
    {"too many indices", KVB_THIS " this.c(\"a\", \"b\").left = 5\nEnd Sub\n", KVB_ERR_ARG_COUNT, 3,
     7},
    {"six indices of a tag array",
     "Public A As RTDBObjectArray\nSub Main()\n A.item(1,2,3,4,5,6) = 1\nEnd Sub\n",
     KVB_ERR_ARG_COUNT, 3, 4},
    {"indexed property without index", KVB_THIS " Dim b\n b = this.hasanimation\nEnd Sub\n",
     KVB_ERR_ARG_COUNT, 4, 11},
    {"routine of the extension", "Sub Main()\n qv_wait_time 1, 2\nEnd Sub\n", KVB_ERR_ARG_COUNT, 2,
     2},
    {"routine of the extension without its argument", "Sub Main()\n qv_max_threads\nEnd Sub\n",
     KVB_ERR_ARG_COUNT, 2, 2},
    {"read-only property", KVB_THIS " this.name = \"x\"\nEnd Sub\n", KVB_ERR_READ_ONLY, 3, 7},
    {"read-only property of a tag", "Public T As RTDBObject\nSub Main()\n T.changed = 1\nEnd Sub\n",
     KVB_ERR_READ_ONLY, 3, 4},
    {"too many arguments to a function",
     "Function G(a)\n G = a\nEnd Function\nSub Main()\n Dim x\n x = G(1, 2)\nEnd Sub\n",
     KVB_ERR_ARG_COUNT, 6, 6},
    {"too few arguments to a sub", "Sub S(a, b)\nEnd Sub\nSub Main()\n S 1\nEnd Sub\n",
     KVB_ERR_ARG_COUNT, 4, 2},
    {"Call without the arguments", "Sub S(a)\nEnd Sub\nSub Main()\n Call S\nEnd Sub\n",
     KVB_ERR_ARG_COUNT, 4, 7},
    {"beyond the optional parameters",
     "Sub S(a, Optional b)\nEnd Sub\nSub Main()\n S 1, 2, 3\nEnd Sub\n", KVB_ERR_ARG_COUNT, 4, 2},
    // What the dialect refuses beyond the grammar.
    {"Next of another loop's variable",
     "Sub Main()\n Dim i, j\n For i = 1 To 2\n Next j\nEnd Sub\n", KVB_ERR_BLOCK, 4, 7},
    {"Next of the outer loop first",
     "Sub Main()\n Dim i, j\n For i = 1 To 2\n For j = 1 To 2\n Next i, j\nEnd Sub\n",
     KVB_ERR_BLOCK, 5, 7},
    {"Exit Function in a Sub", "Sub Main()\n Exit Function\nEnd Sub\n", KVB_ERR_BLOCK, 2, 2},
    {"Exit Sub in a Function",
     "Function F()\n If 1 Then Exit Sub\nEnd Function\nSub Main()\nEnd Sub\n", KVB_ERR_BLOCK, 2,
     12},
    {"Exit For in a Do loop", "Sub Main()\n Do\n  Exit For\n Loop\nEnd Sub\n", KVB_ERR_BLOCK, 3,
     3},
    {"assignment to a module constant", "Const K = 1\nSub Main()\n K = 2\nEnd Sub\n",
     KVB_ERR_ASSIGN, 3, 2},
    {"assignment to a local constant", "Sub Main()\n Const L = 1\n L = 2\nEnd Sub\n",
     KVB_ERR_ASSIGN, 3, 2},
    {"assignment to a constant of the object model", "Sub Main()\n QV_BOX = 3\nEnd Sub\n",
     KVB_ERR_ASSIGN, 2, 2},
    {"assignment to a Sub's name", "Sub S()\nEnd Sub\nSub Main()\n S = 1\nEnd Sub\n",
     KVB_ERR_ASSIGN, 4, 2},
    {"assignment to the own Sub's name", "Sub Main()\n Main = 1\nEnd Sub\n", KVB_ERR_ASSIGN, 2, 2},
    {"Set of an Integer",
     "Private this As GraphicObject\nSub Main()\n Dim a As Integer\n Set a = this\nEnd Sub\n",
     KVB_ERR_ASSIGN, 4, 6},
    {"Set of a String array element",
     "Sub Main()\n Dim s(3) As String\n Set s(1) = Nothing\nEnd Sub\n", KVB_ERR_ASSIGN, 3, 6},
    {"too many arguments to a built-in function",
     "Sub Main()\n Dim s\n s = Left(\"abc\", 1, 2, 3)\nEnd Sub\n", KVB_ERR_ARG_COUNT, 3, 6},
    {"too few arguments to a built-in function with a suffix",
     "Sub Main()\n Dim s\n s = Mid$(\"abc\")\nEnd Sub\n", KVB_ERR_ARG_COUNT, 3, 6},
    {"too many arguments to a built-in statement", "Sub Main()\n Kill \"a\", \"b\"\nEnd Sub\n",
     KVB_ERR_ARG_COUNT, 2, 2},
    {"six indices of a tag array's default member",
     "Public A As RTDBObjectArray\nSub Main()\n A(1, 2, 3, 4, 5, 6) = 1\nEnd Sub\n",
     KVB_ERR_ARG_COUNT, 3, 2},
    {"six indices before a member",
     "Public A As RTDBObjectArray\nSub Main()\n Dim v\n v = A(1, 2, 3, 4, 5, 6).value\nEnd Sub\n",
     KVB_ERR_ARG_COUNT, 4, 6},
    {"parenthesised arguments of a call without Call",
     "Sub A(x, y)\nEnd Sub\nSub Main()\n A(1, 2)\nEnd Sub\n", KVB_ERR_SYNTAX, 4, 3},
    {"parenthesised arguments of a method without Call",
     KVB_THIS " this.rotate(1, 2, 3)\nEnd Sub\n", KVB_ERR_SYNTAX, 3, 13},
    {"a condition at both ends of a loop",
     "Sub Main()\n Dim i\n Do Until i > 3\n  i = i + 1\n Loop While i < 10\nEnd Sub\n",
     KVB_ERR_SYNTAX, 5, 7},
#undef KVB_THIS
};

// Checks the result, the number of reports, the position and the absence of output separately, so
// a failure shows which part of the error went wrong. A refusal for a different reason does not
// pass, because the code and the place must match as well.
TEST(KvbCompile, RejectsWithCodeLineAndColumn) {
    // The same engine takes a refused script on each pass and must be ready for the next one.
    // Leftovers of a compile that stopped in the middle, such as an open block or a half-filled
    // scope, would show up as a wrong code or position in a later entry.
    KvbFixture fx;
    for (const Reject& r : k_reject) {
        KvbResult got = fx.compile(r.text);
        EXPECT_EQ(got.result, r.code) << r.what << ": " << got.text;
        EXPECT_EQ(fx.callback_calls, 1) << r.what;
        // The returned result and the reported code are separate fields of KvbResult. A caller may
        // look at either, so the two must agree.
        EXPECT_EQ(got.code, r.code) << r.what;
        // Reported text goes into the message here because a wrong line often means that another
        // error was hit first, and the text shows which one.
        EXPECT_EQ(got.line, r.line) << r.what << ": " << got.text;
        EXPECT_EQ(got.col, r.col) << r.what << ": " << got.text;
        // Only the presence of a message is required. The wording is left open, so it can be
        // changed without touching the table.
        EXPECT_FALSE(got.text.empty()) << r.what;
        // A refused script must not hand out compiled code, not even for the procedures that were
        // complete before the error, as in the entry whose error is in the third procedure.
        EXPECT_EQ(got.blob, nullptr) << r.what;
    }
}

// The scripts the tree keeps as files (the fuzz corpus, the fixtures) stay
// accepted by the checks of the dialect.  A source with template
// references ("{name}") is left out: the compile pipeline replaces those
// before the engine sees the text.
TEST(KvbCompile, TheTreesScriptFilesStayAccepted) {
    namespace fs = std::filesystem;
    // Shared by both directories. The order in which directory_iterator delivers files is
    // unspecified, so no script may depend on one compiled before it.
    KvbFixture fx;
    // Guards against a test that passes because it found nothing to do. It is checked against a
    // minimum after both directories have been read.
    int compiled = 0;
    // The two macros must expand to string literals, since the paths are formed by joining
    // adjacent literals at compile time; a variable or a function call would not build here.
    for (const char* dir : {QV_SOURCE_DIR "/fuzz/corpus/kvbasic", QV_FIXTURE_DIR "/script"}) {
        // Looks at the directory itself and does not descend into subdirectories. If the directory
        // is missing, this constructor throws, so the test fails instead of skipping it.
        for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
            // The comparison is exact and case-sensitive, so a file ending in .BAS would be passed
            // over without a message.
            if (e.path().extension() != ".bas")
                continue;
            // Binary mode keeps the bytes as they are in the file, so carriage returns and an
            // end-of-file mark reach the engine on every platform instead of being translated or
            // ending the read on some.
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream text;
            // Copies the whole file in one step. If the file is empty or cannot be opened, nothing
            // is inserted and the text stays empty; an empty script yields KVB_NO_PROGRAM, so such
            // a file fails the expectation below and does not slip through.
            text << in.rdbuf();
            // A single opening brace anywhere is enough to leave the file out, even inside a
            // string or a comment. Files skipped here are not counted, so they do not help to
            // reach the minimum at the end.
            if (text.str().find('{') != std::string::npos)
                continue;
            // The string returned by str() is a temporary that lives until the end of this full
            // expression, which covers the call. Keeping the pointer in a variable first would
            // leave it dangling.
            KvbResult r = fx.compile(text.str().c_str());
            EXPECT_EQ(r.result, KVB_OK)
                << e.path() << ": " << r.line << ":" << r.col << " " << r.text;
            // Counts scripts handed to the engine, whether they were accepted or not. A refused
            // one has already failed the test through the expectation above.
            compiled++;
        }
    }
    // A lower bound and not an exact number, so scripts can be added freely. Removing files, or
    // putting a brace into too many of them, brings the count under 7 and fails the test.
    EXPECT_GE(compiled, 7);
}

// Scopes of many names: hundreds of locals in one procedure and of
// procedures in one module, every one of them still found (a use, a
// duplicate) after the tables holding them have grown many times.
std::string many_locals(int n) {
    // The procedure is left open on purpose: callers append their own last statement and then End
    // Sub. Option Explicit is needed, because without it a local that was lost from the table
    // would be taken as an implicit variable and the script would still compile.
    std::string s = "Option Explicit\nSub Main()\n";
    for (int i = 0; i < n; i++)
        s += " Dim v" + std::to_string(i) + " As Integer\n";
    // A second loop, so that the lookups start only after the last name has gone in. Assigning
    // inside the first loop would look up each name right after its insertion and would not show
    // whether older ones survive later growth. These statements fill lines n + 3 to 2n + 2.
    for (int i = 0; i < n; i++)
        s += " v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    return s;
}
// Builds P0 to P(n-1) with one parameter each. Unlike many_locals it closes what it opens, so the
// caller appends whole procedures and not statements.
std::string many_procs(int n) {
    // P0 stands outside the loop because it has no predecessor to call. With the option line it
    // makes up the first three lines.
    std::string s = "Option Explicit\nSub P0(a)\nEnd Sub\n";
    for (int i = 1; i < n; i++)
        s += "Sub P" + std::to_string(i) + "(a)\n P" + std::to_string(i - 1) + " a\nEnd Sub\n";
    return s;
}

// The names looked up differ in case from their declarations in places (V17 for v17, p0 for P0,
// p123 for P123), so the cases also check that lookups in large tables still ignore case.
TEST(KvbCompile, ManyNamesInOneScope) {
    struct Case {
        const char* what;
        // Owns its text, unlike the const char* in Accept and Reject, because the scripts are put
        // together at run time and a pointer into a temporary string would not outlive the
        // initializer.
        std::string text;
        // Expected position, worked out from n in the failing cases. For the accepted ones it
        // stays 0, 0 and is not compared.
        int code, line, col;
    };
    // The scripts below name v300, P299 and P300 literally, so this number cannot be changed
    // alone. With 301, v300 and P300 would exist and the two cases that expect them to be
    // undeclared would fail; with 299, P299 would be missing.
    const int n = 300;
    const Case cases[] = {
        {"every local found", many_locals(n) + "End Sub\n", KVB_OK, 0, 0},
        {"a local declared twice", many_locals(n) + " Dim V17\nEnd Sub\n", KVB_ERR_DUPLICATE,
         3 + 2 * n, 6},
        {"a local not declared", many_locals(n) + " v300 = 1\nEnd Sub\n", KVB_ERR_UNDECLARED,
         3 + 2 * n, 2},
        {"every procedure found", many_procs(n) + "Sub Main()\n P299 1\n p0 2\nEnd Sub\n", KVB_OK,
         0, 0},
        {"a procedure declared twice", many_procs(n) + "Sub p123()\nEnd Sub\n", KVB_ERR_DUPLICATE,
         1 + 3 * n, 5},
        {"a procedure called with too few arguments",
         many_procs(n) + "Sub Main()\n P250\nEnd Sub\n", KVB_ERR_ARG_COUNT, 2 + 3 * n, 2},
        {"a procedure not declared", many_procs(n) + "Sub Main()\n P300 1\nEnd Sub\n",
         KVB_ERR_UNDECLARED, 2 + 3 * n, 2},
    };
    // One engine for all the cases, so a large module is followed by another that declares the
    // same names again. Names kept from the previous one would turn the accepted cases into
    // duplicates.
    KvbFixture fx;
    for (const Case& c : cases) {
        KvbResult got = fx.compile(c.text.c_str());
        EXPECT_EQ(got.result, c.code) << c.what << ": " << got.text;
        // An accepted script has no error position, so there is nothing further to compare.
        if (c.code == KVB_OK)
            continue;
        EXPECT_EQ(got.line, c.line) << c.what << ": " << got.text;
        EXPECT_EQ(got.col, c.col) << c.what << ": " << got.text;
    }
}

// A module of nothing but blanks, comments, options or declarations has no code to run. It is told
// apart from an error: the result is a code of its own and no message is delivered, so a caller
// has to look at the result to notice it.
TEST(KvbCompile, NoProcedureIsNoProgramWithoutCallback) {
    KvbFixture fx;
    for (const char* text :
         {"", "   \n\t\n", "Option Explicit\n", "Const A = 1\nDim b\n", "' only a comment\n"}) {
        // The empty string is among the inputs and must be handled as a valid, empty text. It
        // differs from a null text, which BadParameterBlock expects to be refused.
        KvbResult r = fx.compile(text);
        EXPECT_EQ(r.result, KVB_NO_PROGRAM) << text;
        EXPECT_EQ(fx.callback_calls, 0) << text;
        // No compiled code comes with this result, so a caller must not take the absence of an
        // error report as proof that there is something to run.
        EXPECT_EQ(r.blob, nullptr);
    }
}

// Critical is a routine of the extension and not a word of the language itself. Under Option
// Explicit its name is therefore an undeclared one until the object model is registered, which
// makes it a simple probe for the registration.
TEST(KvbCompile, ObjectModelOnlyAfterRegistration) {
    const char* text = "Option Explicit\nSub Main()\n Critical\nEnd Sub\n";
    // Passing false leaves the object model unregistered; the fixtures built without an argument
    // have it.
    KvbFixture bare(false);
    KvbResult r = bare.compile(text);
    EXPECT_EQ(r.result, KVB_ERR_UNDECLARED);
    // The position is that of the statement using Critical, which shows that the refusal comes
    // from the missing routine and not from the lines around it.
    EXPECT_EQ(r.line, 3);
    KvbFixture fx;
    // Compiling before the calls below proves that the model was there, so the refusal at the end
    // can only come from unregistering it.
    EXPECT_EQ(fx.compile(text).result, KVB_OK);
    // after unregistering, the model is gone again
    EXPECT_EQ(kvb_unregister_extension(fx.engine, "quarvane ostrel graphics extensions"), 0);
    // The same name in lower case was tried just before and returned 0, leaving the registration
    // in place. Extension names are thus matched exactly, unlike names inside a script, and 1
    // means that an entry was found and removed.
    EXPECT_EQ(kvb_unregister_extension(fx.engine, "Quarvane Ostrel Graphics Extensions"), 1);
    // Needs no new engine: removal takes effect for the next compile on the same one.
    EXPECT_EQ(fx.compile(text).result, KVB_ERR_UNDECLARED);
}

// The source is 33 characters long and the first limit is 64, so a check of the source length
// would let it through. What is measured against the limit is what the compiler makes of it.
TEST(KvbCompile, SizeLimitRefusesLargerCode) {
    KvbFixture fx;
    const char* text = "Sub Main()\n Dim a\n a = 1\nEnd Sub\n";
    // The limit is a setting of the engine and not an argument of the compile, so it has to be set
    // before the call and applies to those that follow. The return value 1 shows that the setting
    // was accepted.
    EXPECT_EQ(kvb_control(fx.engine, 0, 64, nullptr), 1);
    KvbResult r = fx.compile(text);
    EXPECT_EQ(r.result, KVB_ERR_TOO_LARGE);
    // Raises the limit again on the same engine. That the identical text then compiles shows both
    // that the limit was the only reason for the refusal and that the failed compile did no
    // lasting harm.
    EXPECT_EQ(kvb_control(fx.engine, 0, 1000000, nullptr), 1);
    EXPECT_EQ(fx.compile(text).result, KVB_OK);
}

// Calls kvb_compile directly, because the fixture's compile helper takes only the script text and
// gives no way to leave a field of the block empty.
TEST(KvbCompile, BadParameterBlock) {
    KvbFixture fx;
    // The braces set all fields to zero or null. Without them the pointers would be indeterminate,
    // and the first check, which depends on a null text, would prove nothing.
    kvb_compile_params p{};
    p.mode = 1;
    p.engine = fx.engine;
    // Engine and mode are set and the text is still null, so this covers the missing text alone.
    EXPECT_EQ(kvb_compile(&p), KVB_ERR_BAD_PARAMS);
    // The block itself may be null too; this must be noticed before a field is read.
    EXPECT_EQ(kvb_compile(nullptr), KVB_ERR_BAD_PARAMS);
    // Filling in a valid script first makes sure that the next call is refused for its null engine
    // and not again for the text.
    p.text = "Sub Main()\nEnd Sub\n";
    p.engine = nullptr;
    EXPECT_EQ(kvb_compile(&p), KVB_ERR_BAD_PARAMS);
}

// Covers two ways a script can grow without growing in lines: depth within one expression and
// length of one line. Both are expected to be accepted, so a fixed limit on nesting or line length
// set below these sizes would show up here.
TEST(KvbCompile, TooManyStatementsInOneLine) {
    // deep nesting of parentheses and a long single line still compile
    KvbFixture fx;
    // The count comes first and the character second. Swapped, the arguments would still compile,
    // since both convert, but would give 40 copies of the character with code 200 and no
    // parentheses.
    std::string e(200, '(');
    e += "1";
    // Must use the same number as the opening run; a difference would make the script fail as
    // unbalanced and test something else.
    e += std::string(200, ')');
    std::string text = "Sub Main()\n Dim a\n a = " + e + "\n";
    // Puts 300 assignments, each ended by a colon, into the script's fourth line. At 11 characters
    // apiece that is 3300 characters before the closing statement.
    for (int i = 0; i < 300; i++)
        text += " a = a + 1:";
    // The last assignment follows the final colon and ends the line, which brings it to 301
    // statements.
    text += " a = 0\nEnd Sub\n";
    EXPECT_EQ(fx.compile(text.c_str()).result, KVB_OK);
}

} // namespace
