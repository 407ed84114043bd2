// The open dialog's multiple-selection result in both shell forms, over arbitrary bytes in a
// buffer of the dialog's size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "msgcontent/attach_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  bool old_shell = data[0] & 1;
  std::vector<char> buffer(4096, '\0');
  memcpy(buffer.data(), data + 1, std::min(size - 1, buffer.size()));
  std::vector<CString> paths;
  int result = ParseMultiSelectResult(buffer.data(), buffer.size(), old_shell, paths);
  if (result == 0 && paths.empty()) __builtin_trap();
  for (const CString& p : paths) (void)p.GetLength();
  // A buffer cut short is read within its own size.
  size_t cut = std::min<size_t>(size - 1, 64);
  std::vector<char> small(data + 1, data + 1 + cut);
  if (!small.empty()) ParseMultiSelectResult(small.data(), small.size(), old_shell, paths);
  return 0;
}
