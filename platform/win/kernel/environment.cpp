// The DOS environment block.
#include <win/kernel.h>

#include <list>
#include <mutex>
#include <string>

extern char** environ;

QV_CAPI LPSTR GetDOSEnvironment(void) {
  // Blocks handed out stay valid for the life of the process; a new one is made only when the
  // environment changed since the last call.
  static std::mutex m;
  static std::list<std::string>* blocks = new std::list<std::string>;
  std::string block;
  for (char** e = environ; e && *e; ++e) {
    block += *e;
    block += '\0';
  }
  block += '\0';
  if (block.size() == 1) block += '\0';
  std::lock_guard<std::mutex> g(m);
  if (blocks->empty() || blocks->back() != block) blocks->push_back(block);
  return blocks->back().data();
}
