// The HTTP proxy settings a message window keeps for its HTML body pane, in section "Proxy" of
// the user's mail configuration file: host, port, the on switch and the hosts and domains
// fetched without the proxy.
#pragma once

#include <win/types.h>

#include <set>
#include <string>

class ProxySettings {
 public:
  // path: the user's mail configuration file; empty when the user or file is unknown, which
  // keeps every value at its default and writes nothing.
  explicit ProxySettings(std::string path);

  // Reads the section anew: both lists are emptied first, so hosts another window removed
  // do not linger here.
  void Load();
  // Writes the values; list keys numbered beyond the new counts are deleted, so a shorter
  // list leaves no stale entries. FALSE when there is no file to write or a write failed.
  BOOL Save() const;

  // True when the host is fetched without the proxy: it is an excluded host, or the host
  // or any of its parent domains (every part after a dot) is an excluded domain.
  bool IsExcluded(const char* host) const;

  const std::string& Path() const { return m_path; }
  std::string host;
  WORD port = 80;
  WORD use_proxy = 0;
  std::set<std::string> excluded_hosts;
  std::set<std::string> excluded_domains;

 private:
  std::string m_path;
};
