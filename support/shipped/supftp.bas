' Sends a support report archive by FTP to TS_Address, written host[:port][/directory].
' The login is anonymous with the user's e-mail address as password, as public upload
' servers expect; no other account is used. The archive is stored under TS_ZipFileName.
' QV_ResultCode holds the first failure when the script ends.
Dim Host As String, Folder As String, Slash As Integer, Failed As Long
Slash = InStr(TS_Address, "/")
If Slash > 0 Then
  Host = Left(TS_Address, Slash - 1)
  Folder = Mid(TS_Address, Slash + 1)
Else
  Host = TS_Address
  Folder = ""
End If
FTPCONNECT Host, "anonymous", TS_UserAddress
Failed = QV_ResultCode
If Failed = 0 Then
  If Folder <> "" Then
    FTPCHANGEDIR Folder
    Failed = QV_ResultCode
  End If
  If Failed = 0 Then
    FTPSEND TS_AttachedFileName, TS_ZipFileName, "BINARY", ""
    Failed = QV_ResultCode
  End If
  FTPDISCONNECT
  If Failed <> 0 Then
    QV_ResultCode = Failed
  End If
End If
