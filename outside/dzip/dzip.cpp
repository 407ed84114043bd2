// DZIP: writes a zip archive of the block's items through libzip. The archive is built in
// memory and written through a file without a name beside it, renamed into place when whole, so
// a failure or a kill leaves an existing archive as it was and nothing beside it. Names are
// code-page text: an ASCII name is stored as it stands, any other in UTF-8 with the zip
// format's UTF-8 flag (general purpose bit 11), so that other zip readers show it as it was
// meant.
#include "dzip.h"

#include "item_list.h"

#include <platform/charset.h>
#include <platform/dosfile.h>
#include <platform/module.h>
#include <platform/paths.h>
#include <platform/text.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr size_t kMaxComment = 65535;

struct Entry {
  std::string host;
  std::string stored;  // UTF-8 (ASCII names as they are)
};

// A UTF-8 name with ASCII and Latin-1 letters in one case, as the suite's drives compare names.
std::string folded(const std::string& utf8) {
  std::string out = utf8;
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c >= 'a' && c <= 'z') {
      out[i] = static_cast<char>(c - 32);
    } else if (c == 0xC3 && i + 1 < out.size()) {
      // U+00E0 to U+00FE (but U+00F7, the division sign) fold to U+00C0 to U+00DE.
      unsigned char n = static_cast<unsigned char>(out[i + 1]);
      if (n >= 0xA0 && n <= 0xBE && n != 0xB7) out[i + 1] = static_cast<char>(n - 0x20);
      ++i;
    }
  }
  return out;
}

// Copies the archive built in memory into the replacement file and puts it in place.
bool write_archive(zip_source_t* memory, platform::ReplacementFile& file) {
  if (zip_source_open(memory) != 0) return false;
  std::vector<char> buf(1 << 16);
  bool ok = true;
  for (;;) {
    const zip_int64_t n = zip_source_read(memory, buf.data(), buf.size());
    if (n < 0) ok = false;
    if (n <= 0) break;
    for (zip_int64_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(file.fd(), buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      else done += w;
    }
    if (!ok) break;
  }
  zip_source_close(memory);
  return ok && file.commit(true);
}

int build_archive(const DZIPBLOCK& block) {
  std::vector<std::string> items;
  if (!block.lpszItems || !dzip::split_items(block.lpszItems, items) || items.empty()) {
    return DZIP_ERR_ITEMS;
  }
  size_t comment_length = 0;
  if (block.wComment && block.lpszComment) {
    comment_length = std::strlen(block.lpszComment);
    if (comment_length > kMaxComment) return DZIP_ERR_COMMENT;
  }

  std::vector<Entry> entries;
  entries.reserve(items.size());
  for (const auto& item : items) {
    Entry e{platform::dos_to_host(item.c_str()), dzip::stored_name(item, block.wJunkPaths != 0, platform::code_page() == 932)};
    struct stat st;
    if (e.host.empty() || e.stored.empty() || ::stat(e.host.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode) || ::access(e.host.c_str(), R_OK) != 0) {
      return DZIP_ERR_READ;
    }
    if (!platform::is_seven_bit(e.stored)) {
      std::string utf8;
      size_t replaced = 0;
      if (!platform::from_code_page("UTF-8", e.stored, utf8, &replaced) || replaced != 0) return DZIP_ERR_NAME;
      e.stored = std::move(utf8);
    }
    entries.push_back(std::move(e));
  }
  // Two names that differ only in letter case would overwrite each other when extracted on
  // the suite's drives, which find names without regard to case.
  std::set<std::string> names;
  for (const auto& e : entries)
    if (!names.insert(folded(e.stored)).second) return DZIP_ERR_DUPLICATE;

  std::string archive = platform::dos_to_host(block.lpszZipFile);
  if (archive.empty()) return DZIP_ERR_WRITE;
  // The archive is built in memory (libzip's own temporary beside the archive would have a
  // name, which a killed writer leaves behind), then written whole through a file without a
  // name that is renamed over the archive.
  platform::ReplacementFile file(archive);
  if (file.fd() < 0) return DZIP_ERR_WRITE;
  zip_error_t open_error;
  zip_error_init(&open_error);
  zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &open_error);
  zip_t* za = memory ? zip_open_from_source(memory, ZIP_TRUNCATE, &open_error) : nullptr;
  if (!za) {
    const int error = zip_error_code_zip(&open_error);
    zip_error_fini(&open_error);
    if (memory) zip_source_free(memory);
    return error == ZIP_ER_MEMORY ? DZIP_ERR_MEMORY : DZIP_ERR_WRITE;
  }
  zip_error_fini(&open_error);
  zip_source_keep(memory);  // the built archive is read back from it after zip_close
  const std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> kept(memory, zip_source_free);

  const int level = block.wLevel ? block.wLevel : 9;
  int result = DZIP_OK;
  for (const auto& e : entries) {
    zip_source_t* source = zip_source_file(za, e.host.c_str(), 0, -1);
    if (!source) {
      result = DZIP_ERR_READ;
      break;
    }
    zip_int64_t index = zip_file_add(za, e.stored.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      result = zip_error_code_zip(zip_get_error(za)) == ZIP_ER_EXISTS ? DZIP_ERR_DUPLICATE : DZIP_ERR_WRITE;
      break;
    }
    if (zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                 static_cast<zip_uint32_t>(level)) != 0) {
      result = DZIP_ERR_WRITE;
      break;
    }
  }
  if (result == DZIP_OK && comment_length &&
      zip_set_archive_comment(za, block.lpszComment, static_cast<zip_uint16_t>(comment_length)) != 0) {
    result = DZIP_ERR_WRITE;
  }
  if (result != DZIP_OK) {
    zip_discard(za);
    return result;
  }
  if (zip_close(za) != 0) {
    // A file that changed or vanished after the check ends up here as well.
    int code = zip_error_code_zip(zip_get_error(za));
    zip_discard(za);
    return code == ZIP_ER_READ || code == ZIP_ER_OPEN ? DZIP_ERR_READ
           : code == ZIP_ER_MEMORY                   ? DZIP_ERR_MEMORY
                                                     : DZIP_ERR_WRITE;
  }
  return write_archive(memory, file) ? DZIP_OK : DZIP_ERR_WRITE;
}

}  // namespace

QV_CAPI int DZIP(DZIPBLOCK* block) {
  if (!block || block->wSize != sizeof(DZIPBLOCK) || block->wAction != DZIP_ACTION_ADD ||
      block->wLevel > 9 || !block->lpszZipFile || !*block->lpszZipFile) {
    return DZIP_ERR_BLOCK;
  }
  try {
    return build_archive(*block);
  } catch (const std::bad_alloc&) {
    return DZIP_ERR_MEMORY;
  }
}

namespace {
const platform::ExportEntry kExports[] = {
    {0, "DZIP", reinterpret_cast<void*>(&DZIP)},
};
const platform::ModuleInfo kModule = {"DZIP", nullptr, nullptr, nullptr, kExports, QV_ARRAY_LEN(kExports),
                                      nullptr, 0, nullptr, 0};
platform::ModuleRegistrar g_registrar(&kModule);
}  // namespace
