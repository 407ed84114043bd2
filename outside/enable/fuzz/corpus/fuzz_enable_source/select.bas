x = 1
Select Case x
Case 1 To 2, Is > 5
Print "a"
Case Else
Print "b"
End Select
On Error Resume Next
y = 1 / 0
