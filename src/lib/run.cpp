#include "lib/run.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/config.h"
#include "shell/resources.h"

namespace olto {

namespace {

// A configuration that does not read stops the program before anything is built.
[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::abort();
}

OltoConfig load_olto_config() {
  auto text = shell::embedded_text("/olto/config/olto.json");
  if (!text) stop("Failed to parse olto config: " + text.error());
  auto config = parse_olto_config(*text);
  if (!config) stop("Failed to parse olto config: " + shell::to_string(config.error()));
  return std::move(config).value();
}

ShellConfig load_shell_config() {
  auto text = shell::embedded_text("/olto/assets/shell.json");
  if (!text) stop("Failed to parse corvanta config: " + text.error());
  auto config = parse_shell_config(*text);
  if (!config) stop("Failed to parse corvanta config: " + config.error());
  return std::move(config).value();
}

}  // namespace

void run() {
  OltoConfig config = load_olto_config();
  ShellConfig shell_config = load_shell_config();
  std::exit(0);
}

}  // namespace olto
