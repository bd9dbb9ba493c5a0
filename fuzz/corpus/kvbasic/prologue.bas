Option Explicit
Private drawing as DrawingObject
Private this as GraphicObject
Private window as WindowObject
Public TAG1 as RTDBObject
Sub d_o_PRIVATESPECIALSTARTUPxxxxxxxxxx
   Set drawing = KavrelInitGrDrawingXXXXXXXXXXXXXXXXXXXXXXXX
   Set this = drawing.c("Box1")
   Set window = KavrelInitGrWindowXXXXXXXXXXXXXXXXXXXXXXXXXXX
   Set TAG1 = KavrelInitializeRTDBObjectVariableXXXXXXXXX
End Sub
Sub d_o_Click(Button As Integer, X As Long, Y As Long)
 TAG1 = TAG1 + 1
 this.fillcolor = RED
End Sub
