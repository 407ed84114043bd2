// Saving attachments: bare names and the safe move of a temporary file (copied over the
// target through a file without a name, so nothing half-written is ever left).
#include "msgcontent/attach_save.h"

#include <platform/dosfile.h>
#include <platform/paths.h>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

std::string MakeBareFileName(LPCSTR name) {
  std::string text = name ? name : "";
  size_t cut = text.find_last_of("\\/:");
  if (cut != std::string::npos) text = text.substr(cut + 1);
  std::string out;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
  size_t first = out.find_first_not_of(". ");
  if (first == std::string::npos) return std::string();
  out = out.substr(first);
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  return out;
}

std::string JoinSaveDirectory(LPCSTR directory, LPCSTR name) {
  std::string bare = MakeBareFileName(name);
  if (bare.empty()) return std::string();
  std::string dir = directory ? directory : "";
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  return dir + bare;
}

namespace {

bool copy_fd(int from, int to) {
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = read(from, buf.data(), buf.size());
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(to, buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += w;
    }
  }
}

}  // namespace

BOOL MoveTempFile(LPCSTR source, LPCSTR target) {
  if (!source || !target) return FALSE;
  if (strcasecmp(source, target) == 0) return TRUE;
  std::string from = platform::dos_to_host(source);
  std::string to = platform::dos_to_host(target);
  if (from.empty() || to.empty()) return FALSE;
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return FALSE;
  // The copy is made into a file without a name beside the target and renamed over it when
  // whole, so a failed or killed copy leaves the old target and no temporary. A new target
  // gets the temporary's permissions (a decrypted attachment stays the user's own).
  struct stat source_mode, old_target;
  const bool new_target = stat(to.c_str(), &old_target) != 0;
  platform::ReplacementFile out(to);
  bool ok = out.fd() >= 0 && fstat(in, &source_mode) == 0 &&
            (!new_target || fchmod(out.fd(), source_mode.st_mode & 0777) == 0) && copy_fd(in, out.fd());
  close(in);
  if (!ok || !out.commit(true)) return FALSE;
  unlink(from.c_str());
  return TRUE;
}

// ---- saving the pane's attachments ----

#include <afxdlgs.h>
#include <qvcommon.h>
#include <win/commdlg.h>
#include <win/kernel.h>
#include <win/user.h>

#include "internal.h"
#include "msgcontent/attach_list.h"
#include "msgcontent/hand_over.h"
#include "msgcontent/services.h"

namespace {

const char kAllFilesFilter[] = "All Files (*.*) | *.*||";
constexpr unsigned kSavedFileMode = 0644;

bool exists(const std::string& dos) {
  OFSTRUCT of{};
  return !dos.empty() && OpenFile(dos.c_str(), &of, OF_EXIST) != HFILE_ERROR;
}

void remove_file(LPCSTR dos) {
  OFSTRUCT of{};
  if (dos && *dos) OpenFile(dos, &of, OF_DELETE);
}

// The save dialog of this Part: the filter (none for the uudecoded copy), read-only hidden,
// overwrite prompt, owned by the frame with the task's other windows disabled. IDOK with the
// chosen name, or IDCANCEL.
int ask_save_name(HWND frame, LPCSTR title, const std::string& start, std::string& chosen, bool filter = true) {
  CFileDialog dialog(FALSE, "", start.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter ? kAllFilesFilter : nullptr,
                     CWnd::FromHandle(frame));
  if (title) dialog.m_ofn.lpstrTitle = title;
  DisableTaskWindows();
  int result = dialog.DoModal();
  EnableTaskWindows();
  if (result == IDOK) chosen = static_cast<LPCSTR>(dialog.GetPathName());
  return result == IDOK ? IDOK : IDCANCEL;
}

bool is_external_body(const CAttachItem* node) {
  return msgcontent::detail::equals_nocase(node->GetTypeText(), "MESSAGE") &&
         msgcontent::detail::equals_nocase(node->GetSubtypeText(), "EXTERNAL-BODY");
}

void show_pointer(HWND frame, CAttachItem* node) {
  std::string text(node->GetPart()->data, node->GetPart()->length);
  if (MessageBoxText(frame, text.c_str(), MB_OKCANCEL | MB_ICONINFORMATION) == IDOK && !node->GetExternalBodyUrl().IsEmpty())
    GetUrlKitBinding().OpenUrl(node->GetExternalBodyUrl());
}

}  // namespace

void CAttachList::SaveSelected(CAttachList* pane) {
  if (!pane) return;
  std::vector<int> rows = pane->GetSelectedRows();
  if (rows.empty()) return;
  HWND frame = pane->GetFrame();
  if (rows.size() == 1) {
    SaveItem(pane->GetRow(pane->GetCurrentRow() >= 0 ? pane->GetCurrentRow() : rows[0]), "", pane);
    return;
  }
  char directory[80] = "";
  QVCHOOSEDIRECTORY(pane->m_hWnd, nullptr, directory, sizeof directory, 2);
  if (!directory[0]) return;
  WORD asked = 0, answer = 0;
  CString title = LoadLibraryString(368);
  for (int row : rows) {
    CAttachItem* node = pane->GetRow(row);
    if (!node || node->HasChildren() || msgcontent::detail::equals_nocase(node->GetTypeText(), "MULTIPART")) continue;
    int handled = SaveEnhancedItem(pane->m_hWnd, node, &asked, &answer, directory);
    if (handled == 1) continue;
    if (handled == 2) return;
    // Names from a message stay inside the chosen directory.
    std::string target = JoinSaveDirectory(directory, node->GetFileName());
    if (target.empty()) target = JoinSaveDirectory(directory, "attachment");
    if (exists(target)) {
      std::string chosen;
      if (ask_save_name(frame, title, target, chosen) != IDOK) continue;
      target = chosen;
    }
    if (!WriteNodeContent(node, target.c_str(), kSavedFileMode))
      MessageBoxText(frame, ("Cannot write " + target).c_str(), MB_OK | MB_ICONSTOP);
  }
}

BOOL CAttachList::SaveItem(CAttachItem* node, LPCSTR directory, CAttachList* pane) {
  if (!node || node == reinterpret_cast<CAttachItem*>(-1)) return FALSE;
  if (msgcontent::detail::equals_nocase(node->GetTypeText(), "MULTIPART")) return FALSE;
  HWND frame = pane ? pane->GetFrame() : nullptr;
  if (is_external_body(node)) {
    if (!node->GetPart()) return FALSE;
    show_pointer(frame, node);
    return TRUE;
  }
  std::string suggested = MakeBareFileName(node->GetFileName());
  if (directory && *directory) suggested = JoinSaveDirectory(directory, suggested.c_str());
  WORD asked = 0, answer = 0;
  int handled = SaveEnhancedItem(frame, node, &asked, &answer, "");
  if (handled != 7) return handled == 1 ? TRUE : FALSE;
  std::string chosen;
  if (ask_save_name(frame, nullptr, suggested, chosen) != IDOK) return FALSE;
  if (!WriteNodeContent(node, chosen.c_str(), kSavedFileMode)) {
    MessageBoxText(frame, ("Cannot write " + chosen).c_str(), MB_OK | MB_ICONSTOP);
    return FALSE;
  }
  return TRUE;
}

int CAttachList::SaveEnhancedItem(HWND owner, CAttachItem* node, WORD* asked, WORD* answer, LPCSTR directory) {
  if (!node || !asked || !answer) return 7;
  CString ext = GetNameExtension(node->GetFileName());
  if (ext.CompareNoCase("ZIP") != 0 && ext.CompareNoCase("NZE") != 0) return 7;
  if (*asked && !*answer) return 7;
  CString temp;
  if (!MakeCrypTempName(temp, ext) || !WriteNodeContent(node, temp, 0600)) return 7;
  LPSTR result1 = nullptr, result2 = nullptr;
  BOOL inspected = RunModuleProcessFile(temp, &result1, &result2, owner) && result1;
  if (inspected && !*asked) {
    CString text = LoadLibraryString(207);
    DisableTaskWindows();
    int reply = ::MessageBox(owner, text, "Saving Enhanced Attachment", MB_YESNOCANCEL | MB_ICONQUESTION);
    EnableTaskWindows();
    *asked = 1;
    if (reply == IDCANCEL) {
      remove_file(temp);
      FreeModuleResults(&result1, &result2);
      return 2;
    }
    *answer = reply == IDYES ? 1 : 0;
  }
  if (inspected && *answer) {
    std::string inner = MakeBareFileName(result1);
    if (inner.empty()) inner = MakeBareFileName(node->GetFileName());
    std::string target;
    int result = IDOK;
    if (directory && *directory) {
      target = JoinSaveDirectory(directory, inner.c_str());
      if (exists(target)) {
        std::string chosen;
        result = ask_save_name(owner, LoadLibraryString(368), target, chosen);
        target = chosen;
      }
    } else {
      result = ask_save_name(owner, nullptr, inner, target);
    }
    if (result != IDOK) {
      remove_file(temp);
      FreeModuleResults(&result1, &result2);
      return 2;
    }
    CString done = ExtractEnhanced(temp, &result1, target.c_str(), &result2, owner, TRUE);
    if (done.CompareNoCase(target.c_str()) != 0)
      ::MessageBox(owner, "Failed to extract Encrypted/Compressed content", "", MB_OK | MB_ICONSTOP);
    if (exists(static_cast<LPCSTR>(temp))) remove_file(temp);
    FreeModuleResults(&result1, &result2);
    return 1;
  }
  std::string chosen;
  int result = ask_save_name(owner, nullptr, MakeBareFileName(node->GetFileName()), chosen);
  if (result == IDOK) MoveTempFile(temp, chosen.c_str());
  else remove_file(temp);
  FreeModuleResults(&result1, &result2);
  return result == IDOK ? 1 : 2;
}

BOOL CAttachList::UudecodeAndSave(CAttachList* pane) {
  if (!pane) return FALSE;
  CAttachItem* node = pane->GetRow(pane->GetCurrentRow());
  if (!node) return FALSE;
  HWND frame = pane->GetFrame();
  char temp[260] = "";
  char name[260] = "";
  LONG status = 0;
  if (!MakeScratchFile("~uu", temp, sizeof temp) || UudecodeFile(node->GetPath(), temp, name, &status) < 0) {
    remove_file(temp);
    MessageBoxById(frame, 309, MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
  }
  std::string chosen;
  if (ask_save_name(frame, LoadLibraryString(117), MakeBareFileName(name), chosen, false) != IDOK) {
    remove_file(temp);
    return FALSE;
  }
  BOOL ok = MoveTempFile(temp, chosen.c_str());
  remove_file(temp);
  return ok;
}
