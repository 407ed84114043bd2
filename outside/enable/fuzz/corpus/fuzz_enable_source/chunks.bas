Function F(ByVal n As Long) As Long
If n < 2 Then F = 1 Else F = n * F(n - 1)
End Function
Print F(5)
Do While k < 3: k = k + 1: Loop
