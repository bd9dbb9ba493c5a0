Option Explicit
Sub 01_view_g2_Click(Button As Integer, X As Long, Y As Long)
 Dim f As Integer, s$, n
 f = FreeFile
 Open "log.txt" For Append Access Write Lock Write As #f Len = 128
 Write #f, s, #12:00#, n
 Print #f, s; Tab(5); #1/1/2000#; Spc(2)
 Line Input #f, s
 Get #f, , n: Put #f, 1, n: Seek #f, 1
 Close #f
 Mid$(s, 1, 2) = "ab": LSet s = "x": RSet s = "y"
 ReDim Preserve a(1 To 5): Erase a
 On n GoSub 10, 20
10 Return
20 If n Then 10 Else Exit Sub
End Sub
