Sub Main()
 If a Then b = 1 Else b = 2
 Select Case a
 Case 1, 2 To 3, Is > 4
 Case Else
 End Select
 For i = 1 To 3: Next i
 Do While a: Loop
 While b: Wend
 Print #1, a; b
 Open "f" For Input As #1
 s = #1/1/2000#
 GoSub x
x: Return
End Sub
