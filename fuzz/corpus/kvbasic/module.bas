Type P
 x As Integer
End Type
Declare Function T Lib "k" () As Long
Begin Dialog D 1,2,3,4
 OKButton 1,2,3,4
End Dialog
Const K = &HFF&
Function F$(ByVal a%, Optional b = 5, ParamArray c())
 F = "a""b" /* c */ ' d
 On Error GoTo h
h: Resume Next
End Function
