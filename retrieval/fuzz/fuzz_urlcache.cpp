// The URL cache's index reader on an outside index file: loaded, walked entry by entry,
// searched, and (when the input says so) written to through a rewrite and an append.
#include <retrieval/urlcache.h>

#include <platform/test_support.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::testing::TempDriveRoot root;
  if (size < 1) return 0;
  uint8_t control = data[0];
  {
    std::ofstream file(root.host("c/index.txt"), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data + 1), (std::streamsize)(size - 1));
  }
  CUrlCache cache;
  if (cache.Open("C:\\INDEX.TXT") == nullptr) return 0;
  cache.LoadIndex();
  CQVSTRING url, file, first;
  int entries = 0;
  while (cache.ReadNextEntry(url, file) && entries < 100000) {
    if (entries++ == 0) first = url;
  }
  cache.UnloadIndex();
  cache.LoadIndex();
  CQVSTRING found;
  if (!first.IsEmpty()) cache.Lookup(first, &found);
  cache.Lookup("http://h:80/x", &found);
  if (control & 1) cache.Put(first.IsEmpty() ? "http://h:80/x" : first.GetString(), "C:\\CACHE\\F1.HTM");
  if (control & 2) cache.Put("http://new:80/y", "C:\\CACHE\\F2.HTM");
  cache.UnloadIndex();
  return 0;
}
