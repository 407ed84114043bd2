Sub Main
Dim a(3) As Integer
For i = 0 To 3: a(i) = i * 2: Next
Print a(2); Mid("abc", 2)
End Sub
