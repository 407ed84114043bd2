Const K = 2
Static Function Acc(Optional ByVal x As Long = K, Optional s As String = "a")
  Static seen(1 To 3)
  n = n + 1
  Acc = n & s & x
End Function
Sub Main
  Dim a(2) As Integer
  Print Acc(), Acc(5, "b")
  Bump a(1)
End Sub
Sub Bump(v As Integer)
  v = v + 1
End Sub
