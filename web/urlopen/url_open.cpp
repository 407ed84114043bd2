// The URL opener program: one call of the URL library chosen by the command line; it shows no
// window of its own and reports nothing.
#include "url_open.h"

#include <platform/module.h>
#include <qvurlkit.h>
#include <windows.h>

#include <cstring>


namespace {

int win_main(HINSTANCE, HINSTANCE, LPSTR cmd_line, int) {
  std::string arg;
  switch (urlopen::ChooseAction(cmd_line, &arg)) {
    case urlopen::Action::kNewsApp:
      NEWSAPP();
      break;
    case urlopen::Action::kMailApp:
      MAILAPP();
      break;
    case urlopen::Action::kNewsUrl:
      NEWSURL(arg.c_str());
      break;
    case urlopen::Action::kMailToUrl: {
      // The URL library reads the scheme at the start, so the blank after the option goes.
      const char* p = arg.c_str();
      while (*p == ' ' || *p == '\t') ++p;
      MAILTOURL(p);
      break;
    }
    case urlopen::Action::kInstall:
      SETNEWSDEFAULTCLIENT();
      SETMAILDEFAULTCLIENT();
      break;
    case urlopen::Action::kNone:
      break;
  }
  return 0;
}

const platform::ModuleInfo kModule = {"QVURLOPEN", nullptr, nullptr, win_main, nullptr, 0, nullptr, 0, nullptr, 0};
platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace
