// Ordering a user's transports for an asking program: the transports whose supports are
// associated with it first ("Internet" leading), then on request the other usable ones. The
// supports' answers are remembered in MAIL.CFG's information cache, so a library is loaded
// only while nothing is known of its support, and at most once per call.
#include "manager_internal.h"

#include <qvcommon.h>
#include <qvhelpers.h>

#include <win/kernel.h>
#include <win/module.h>

#include <algorithm>
#include <cstring>

namespace carriermgr {

namespace {

enum class Mode { kNames, kTransports };

void move_internet_first(std::vector<std::string>& list) {
  auto it = std::find(list.begin(), list.end(), std::string(CARRIERMGR_DEFAULT_TRANSPORT));
  if (it != list.end()) std::rotate(list.begin(), it, it + 1);
}

struct LoadedLibraries {
  std::vector<HINSTANCE> handles;
  ~LoadedLibraries() {
    for (HINSTANCE h : handles) FreeLibrary(h);
  }
};

LPSTR ordered_list(LPCSTR user, LPCSTR application, WORD include_rest, Mode mode) {
  std::vector<std::string> a, b;
  LoadedLibraries loaded;
  LPSTR list = GETUSERXPTNAMESLIST(user);
  // Both files are those the section caches were read from; each transport then costs two
  // profile reads while its support's answers are remembered.
  std::string user_file = list ? cached_file(kUserList, user) : std::string();
  std::string cfg = cached_file(kSupportList, nullptr);
  if (list && !user_file.empty()) {
    // While nothing is written and no support is asked, the two sections read whole at the
    // start say what a read of each key would: two profile reads in all instead of two per
    // transport. A write, or a support's library (which may write the files itself), ends
    // that: from there on each key is read as it is needed.
    const std::string info_section = load_string(IDS_CARRIERMGR_INFO_CACHE_SECTION);
    ProfileSection user_lines, info_lines;
    bool whole = !cfg.empty() && user_lines.Read(CARRIERMGR_USER_SECTION, user_file.c_str()) &&
                 info_lines.Read(info_section.c_str(), cfg.c_str());
    for (const std::string& t : split_list(list)) {
      char support[kPathSize] = "";
      if (whole) {
        const std::string* value = user_lines.Find(t);
        if (value) copy_cut(support, sizeof support, *value);
      } else {
        GetPrivateProfileString(CARRIERMGR_USER_SECTION, t.c_str(), "", support, sizeof support, user_file.c_str());
      }
      if (!support[0]) continue;
      SupportInfoCache cache = whole ? SupportInfoCache(support, cfg, info_section, info_lines.Find(support))
                                     : SupportInfoCache(support, cfg);
      if (cache.DroppedLine()) whole = false;
      int known = cache.Query(0, application);
      if (known == 1) {
        a.push_back(t);
        continue;
      }
      if (known == 2) {
        b.push_back(t);
        continue;
      }
      whole = false;
      char path[kPathSize] = "";
      HINSTANCE h = nullptr;
      if (GETXPTSUPPORTDLL(support, path, sizeof path, user)) {
        WORD error = 0;
        h = QVLOADLIBRARY(path, QVCOMMON_LOAD_QUIET, &error);
        if (error || reinterpret_cast<uintptr_t>(h) <= 32) h = nullptr;
      }
      if (!h) {
        cache.Save();
        continue;
      }
      loaded.handles.push_back(h);
      auto query = reinterpret_cast<XPTGLOBALQUERY_PROC>(reinterpret_cast<void*>(GetProcAddress(h, "XPTGlobalQuery")));
      auto default_app =
          reinterpret_cast<XPTGETDEFAULTAPP_PROC>(reinterpret_cast<void*>(GetProcAddress(h, "XPTGetDefaultApp")));
      if (!query && !default_app) {
        b.push_back(t);
        continue;
      }
      int r = 0;
      char app[80] = "";
      if (mode == Mode::kNames) {
        if (query) {
          if (query(XPT_QUERY_CANSEND, nullptr, nullptr)) {
            cache.Set("SEND", "YES");
            b.push_back(t);
            r = query(XPT_QUERY_ASSOCIATED, application, nullptr);
          } else {
            cache.Set("SEND", "NO");
          }
        } else {
          r = default_app(app, sizeof app);
          b.push_back(t);
        }
        if (r) {
          cache.Set("ASSOC_APP", application ? application : "");
          a.push_back(t);
        }
      } else {
        r = query ? query(XPT_QUERY_ASSOCIATED, application, nullptr) : default_app(app, sizeof app);
        if (r) {
          cache.Set("ASSOC_APP", application ? application : "");
          a.push_back(t);
        } else {
          b.push_back(t);
        }
      }
      cache.Save();
    }
  }
  move_internet_first(a);
  if (include_rest) {
    move_internet_first(b);
    for (const std::string& t : b)
      if (!t.empty() && std::find(a.begin(), a.end(), t) == a.end()) a.push_back(t);
  }
  return fill_static_list(a);
}

}  // namespace

}  // namespace carriermgr

QV_CAPI LPSTR GETUSERXPTORDEREDNAMESLIST(LPCSTR user, LPCSTR application, WORD include_send) {
  return carriermgr::ordered_list(user, application, include_send, carriermgr::Mode::kNames);
}

QV_CAPI LPSTR GETUSERORDEREDTRANSPORTLIST(LPCSTR user, LPCSTR application, WORD include_others) {
  return carriermgr::ordered_list(user, application, include_others, carriermgr::Mode::kTransports);
}
