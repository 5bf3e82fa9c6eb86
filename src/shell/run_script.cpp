#include "shell/run_script.h"

namespace olto::shell {

void run_script_for_effect(WebKitWebView* view, const std::string& script, const char* world) {
  // The script is made to end on a function, a value the engine cannot hand back: it then
  // sends no value to this process, which would otherwise build a JavaScript engine of its
  // own (a few MiB) only to read a value nobody asked for. The line break ends a trailing
  // line comment of the script.
  std::string dropping_value = script + "\n;(function () {});";
  webkit_web_view_evaluate_javascript(view, dropping_value.c_str(), -1, world, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace olto::shell
