#include "app/page_config.h"

#include "shell/json/json_text.h"

namespace olto {

nlohmann::json serialize_window_config(const WindowConfig& w) {
  // nlohmann keeps object members sorted by key, which is the order the page gets.
  return {
      {"url", w.url},
      {"hide_title_bar", w.hide_title_bar},
      {"transparent_title_bar", w.transparent_title_bar},
      {"hide_window_decorations", w.hide_window_decorations},
      {"fullscreen", w.fullscreen},
      {"maximize", w.maximize},
      {"width", w.width},
      {"height", w.height},
      {"resizable", w.resizable},
      {"url_type", w.url_type},
      {"always_on_top", w.always_on_top},
      {"dark_mode", w.dark_mode},
      {"disabled_web_shortcuts", w.disabled_web_shortcuts},
      {"activation_shortcut", w.activation_shortcut},
      {"hide_on_close", w.hide_on_close},
      {"incognito", w.incognito},
      {"restore_last_url", w.restore_last_url},
      {"password_autosave", w.password_autosave},
      {"title", w.title ? nlohmann::json(*w.title) : nlohmann::json(nullptr)},
      {"enable_wasm", w.enable_wasm},
      {"new_window", w.new_window},
      {"start_to_tray", w.start_to_tray},
      {"force_internal_navigation", w.force_internal_navigation},
      {"internal_url_regex", w.internal_url_regex},
      {"enable_find", w.enable_find},
      {"navigation_buttons", w.navigation_buttons},
      {"hide_dock_icon", w.hide_dock_icon},
      {"site_styles", w.site_styles},
      {"zoom", w.zoom},
      {"min_width", w.min_width},
      {"min_height", w.min_height},
      {"ignore_certificate_errors", w.ignore_certificate_errors},
  };
}

std::string page_config_script(const WindowConfig& first_window, bool page_popup) {
  nlohmann::json config = serialize_window_config(first_window);
  // Pages always apply their per-site styles: the record's switch is not passed on.
  config["site_styles"] = true;
  if (page_popup) config["page_popup"] = true;
  // Texts that are not UTF-8 cannot be written; the reader never produces them.
  auto text = shell::write_compact_json(config);
  return "window.oltoConfig = " + (text ? *text : std::string("{}"));
}

std::string opened_page_config_script(const WindowConfig& first_window) {
  // window.top.opener may be read across origins; the guard is for documents whose top
  // cannot be reached at all.
  return "try { if (window.top.opener) " + page_config_script(first_window, true) + "; } catch (e) {}";
}

}  // namespace olto
