// Two choosers on the common file dialog: CSelDir, a file dialog that answers a directory, and
// an Open dialog with a Run button that opens the selected file with its program.
#pragma once

#include <afxdlgs.h>

class QV_EXPORT CSelDir : public CFileDialog {
  DECLARE_DYNAMIC(CSelDir)

 public:
  explicit CSelDir(BOOL open_file_dialog, LPCSTR default_ext = nullptr, LPCSTR file_name = nullptr,
                   DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR filter = nullptr,
                   CWnd* parent = nullptr);
  // Shows the "Select Directory" layout (template 1536); IDOK with the directory chosen.
  int DoModal() override;
  const CString& GetSelectedDirectory() const { return m_directory; }

  // OK: the directory shown in control 1088 becomes the result.
  void OnOK();

  CString m_directory;
};

// The Open dialog (template 1537) with the Run button 1003; TRUE with the chosen file's path.
BOOL OpenFileWithRunButton(HWND owner, CString& out);
