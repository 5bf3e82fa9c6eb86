#include "app/shell_config.h"

#include "shell/json/json_record.h"

namespace olto {

namespace {

const shell::RecordTable<ShellConfig>& shell_config_table() {
  using shell::Presence;
  using shell::record_field;
  static const shell::RecordTable<ShellConfig> table(
      {"struct ShellConfig", "struct ShellConfig with 4 elements",
       shell::SurplusElements::trailing_characters},
      {record_field("productName", &ShellConfig::product_name, Presence::defaulted),
       record_field("identifier", &ShellConfig::identifier, Presence::required),
       record_field("version", &ShellConfig::version, Presence::required),
       record_field("mainBinaryName", &ShellConfig::main_binary_name, Presence::required)});
  return table;
}

}  // namespace

Result<ShellConfig> parse_shell_config(std::string_view text) {
  auto config = OLTO_TRY(shell::read_json_record(text, shell_config_table()).to_result());
  // The typed reader has accepted the text, so nlohmann reads it too; we still catch, as
  // nothing of nlohmann's may throw past us.
  try {
    config.document = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return make_error(e.what());
  }
  return config;
}

}  // namespace olto
