// The Outbox database: the outbox directory, the index "outbox.odb" (version, send queue,
// notify queue) read and written through the profile functions, record ids and paths, the
// listing that drops records whose files are gone, and the start check that rebuilds a
// damaged index from the record files instead of throwing the queue of unsent mail away.
#include "outbox_internal.h"

#include <qvcore.h>

#include <platform/paths.h>
#include <windows.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace outboxwrap {

const char kSendQueue[] = "SEND QUE";
const char kNotifyQueue[] = "NOTIFY QUE";
const char kInitErrorText[] = "Initialization Error: Could not created outbox db file.";

namespace {

const char kVersionSection[] = "OBXDB VERSION";
Paths g_paths;
HINSTANCE g_instance = nullptr;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

DWORD parse_id(const std::string& key) { return parse_record_id(key); }

bool parse_version(const std::string& text, long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0') return false;
  *out = v;
  return true;
}

// Names of the files in the outbox directory.
std::vector<std::string> directory_names() {
  std::vector<std::string> names;
  std::string host = host_of(g_paths.dir);
  DIR* d = host.empty() ? nullptr : opendir(host.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  }
  closedir(d);
  return names;
}

std::string read_from(const std::string& file, const char* section, const std::string& key) {
  std::vector<char> buf(256);
  for (;;) {
    int n = GetPrivateProfileString(section, key.c_str(), "", buf.data(), static_cast<int>(buf.size()), file.c_str());
    if (n < static_cast<int>(buf.size()) - 1) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

std::vector<std::string> keys_from(const std::string& file, const char* section) {
  std::vector<char> buf(4096);
  int n;
  for (;;) {
    n = GetPrivateProfileString(section, nullptr, "", buf.data(), static_cast<int>(buf.size()), file.c_str());
    if (n < static_cast<int>(buf.size()) - 2) break;
    buf.resize(buf.size() * 2);
  }
  std::vector<std::string> keys;
  for (const char* p = buf.data(); p < buf.data() + n && *p; p += std::strlen(p) + 1) keys.emplace_back(p);
  return keys;
}

// The file name part of a DOS path, upper case.
std::string name_part(const std::string& path) {
  size_t cut = path.find_last_of("\\/");
  return upper(cut == std::string::npos ? path : path.substr(cut + 1));
}

// Rebuilds the index: the damaged file is kept as a backup, the records found in the backup
// keep their ids and queue, other record files present get fresh ids in the send queue. The
// version keys are written last, so an interrupted rebuild is done again at the next start.
bool rebuild_database() {
  std::string backup;
  if (file_exists(g_paths.db)) {
    for (int n = 0; n < 1000; ++n) {
      std::string candidate = g_paths.dir + "\\outbox.bak" + (n ? std::to_string(n) : std::string());
      if (!file_exists(candidate)) {
        backup = candidate;
        break;
      }
    }
    fault_point("startcheck.backup");
    if (backup.empty() || !rename_file(g_paths.db, backup)) return false;
  }
  // What the backups knew (the newest first, so a rebuild cut short keeps the ids of the one
  // before): message file name -> (id, notify value or "").
  std::map<std::string, std::pair<DWORD, std::string>> known;
  std::set<DWORD> used;
  std::vector<std::string> backups;
  for (int n = 0; n < 1000; ++n) {
    std::string candidate = g_paths.dir + "\\outbox.bak" + (n ? std::to_string(n) : std::string());
    if (!file_exists(candidate)) break;
    backups.insert(backups.begin(), candidate);
  }
  for (const std::string& file : backups) {
    for (const char* section : {kNotifyQueue, kSendQueue}) {
      for (const std::string& key : keys_from(file, section)) {
        DWORD id = parse_id(key);
        std::string value = read_from(file, section, key);
        if (!id || value.empty() || used.count(id)) continue;
        std::string path = value.substr(0, value.find(';'));
        std::string notify = section == kNotifyQueue ? value : std::string();
        if (known.emplace(name_part(path), std::make_pair(id, notify)).second) used.insert(id);
      }
    }
  }
  DWORD next = GetTickCount();
  // Records the backup knew keep their old order (by id); the others follow by file name.
  std::vector<std::string> names = directory_names();
  auto rank = [&known](const std::string& n) {
    auto it = known.find(upper(n));
    return std::make_pair(it == known.end() ? 0x100000000ull : it->second.first, n);
  };
  std::sort(names.begin(), names.end(), [&rank](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
  for (const std::string& name : names) {
    if (name.size() < 5 || upper(name.substr(name.size() - 4)) != ".MGO") continue;
    std::string mgo = g_paths.dir + "\\" + name;
    std::string param = parameter_path(mgo);
    if (param.empty() || !file_exists(param)) continue;
    auto it = known.find(upper(name));
    DWORD id;
    std::string notify;
    if (it != known.end()) {
      id = it->second.first;
      notify = it->second.second;
      if (!notify.empty()) notify = mgo + notify.substr(notify.find(';') == std::string::npos ? notify.size() : notify.find(';'));
    } else {
      while (next == 0 || used.count(next)) ++next;
      id = next;
    }
    used.insert(id);
    fault_point("startcheck.queue");
    if (!notify.empty()) {
      if (!db_write(kNotifyQueue, id_text(id), notify.c_str())) return false;
    } else if (!db_write(kSendQueue, id_text(id), mgo.c_str())) {
      return false;
    }
  }
  fault_point("startcheck.version");
  return db_write(kVersionSection, "MINOR", "0") && db_write(kVersionSection, "MAJOR", "1");
}

}  // namespace

const Paths& paths() { return g_paths; }
HINSTANCE library_instance() { return g_instance; }

std::string id_text(DWORD id) { return std::to_string(static_cast<unsigned long>(id)); }

std::string db_read(const char* section, const std::string& key) { return read_from(g_paths.db, section, key); }

bool db_write(const char* section, const std::string& key, const char* value) {
  return WritePrivateProfileString(section, key.c_str(), value, g_paths.db.c_str()) != FALSE;
}

std::vector<std::string> db_keys(const char* section) { return keys_from(g_paths.db, section); }

bool db_remove(const char* section, const std::string& key) {
  // A key that is not there costs no rewrite of the file.
  if (db_read(section, key).empty()) return true;
  return db_write(section, key, nullptr);
}

bool db_exists() {
  std::string host = host_of(g_paths.db);
  struct stat st;
  return !host.empty() && stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

std::string record_message_path(DWORD id) {
  if (!id) return std::string();
  std::string key = id_text(id);
  std::string value = db_read(kSendQueue, key);
  if (value.empty()) value = db_read(kNotifyQueue, key);
  return parse_queue_value(value).path;
}

std::string parameter_path(const std::string& message_path) {
  size_t dot = message_path.rfind('.');
  size_t sep = message_path.find_last_of("\\/:");
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return std::string();
  return message_path.substr(0, dot);
}

std::optional<std::vector<DWORD>> list_queue(const char* section) {
  if (!db_exists()) return std::nullopt;
  std::vector<DWORD> ids;
  for (const std::string& key : db_keys(section)) {
    DWORD id = parse_id(key);
    if (!id) continue;
    std::string path = record_message_path(id);
    if (path.empty()) continue;
    std::string param = parameter_path(path);
    if (param.empty() || !file_exists(path) || !file_exists(param)) {
      db_remove(kSendQueue, key);
      db_remove(kNotifyQueue, key);
      if (!param.empty()) delete_file(param);
      continue;
    }
    ids.push_back(id);
  }
  return ids;
}

void remove_record(DWORD id, bool delete_message_file) {
  if (!id) return;
  std::string path = record_message_path(id);
  std::string key = id_text(id);
  db_remove(kSendQueue, key);
  db_remove(kNotifyQueue, key);
  if (path.empty()) return;
  if (delete_message_file) delete_file(path);
  std::string param = parameter_path(path);
  if (!param.empty()) delete_file(param);
}

bool library_start(HINSTANCE instance) {
  if (!instance) return false;
  g_instance = instance;
  std::vector<char> buf(260);
  int n;
  for (;;) {
    n = QVCfgGetDefaultPath(0, QVCORE_DIR_PROGRAM, buf.data(), static_cast<WORD>(buf.size()));
    if (n > 0 || buf.size() >= 32768) break;
    buf.resize(buf.size() * 4);
  }
  if (n <= 0) return false;
  g_paths.dir = std::string(buf.data(), static_cast<size_t>(n)) + "outbox";
  g_paths.db = g_paths.dir + "\\outbox.odb";
  std::string host_dir = host_of(g_paths.dir);
  if (!host_dir.empty()) mkdir(host_dir.c_str(), 0700);
  long major = 0, minor = 0;
  bool ok = parse_version(db_read(kVersionSection, "MAJOR"), &major) &&
            parse_version(db_read(kVersionSection, "MINOR"), &minor) && major >= 1 && minor >= 0;
  if (!ok) return rebuild_database();
  // A move to the notify queue that was cut short after its notify entry: finish it.
  for (const std::string& key : db_keys(kNotifyQueue)) {
    db_remove(kSendQueue, key);
  }
  return true;
}

}  // namespace outboxwrap
