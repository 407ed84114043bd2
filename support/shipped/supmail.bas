' Sends a support report by e-mail: problem.dat as the body, the report archive attached
' when the wizard says so. The wizard sets the TS_ globals and reads QV_ResultCode: any
' statement that fails leaves its code there and the rest is skipped.
Dim Subject As String
Subject = "Support report " & TS_ZipFileName & " from " & TS_AppName
MAILPREPARE TS_UserAddress, Subject, TS_BodyFileName, ""
If QV_ResultCode = 0 Then
  MAILADDRESS "TO", TS_Address
End If
If QV_ResultCode = 0 And TS_AttachedFileName <> "" Then
  MAILATTACH TS_AttachedFileName
End If
If QV_ResultCode = 0 Then
  MAILSEND
End If
