#pragma once
// A fixture for tests of the shell on a real display: makes an App for each test (the
// identifier of the embedded shell document) and destroys every window it made afterwards.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "shell/app.h"
#include "shell/webview_builder.h"
#include "support/http_server.h"
#include "support/main_loop.h"

namespace olto::test {

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds the App from `builder` (the fixture builds a plain one when a test does not).
  void build_app(shell::AppBuilder builder = shell::app_builder_new());
  const shell::App& app();

  // A hidden-by-choice builder for `url` under `label`.
  shell::WebviewWindowBuilder window_builder(const std::string& label, const std::string& url);
  // Builds the window and waits until its first page load finished.
  shell::WebviewWindow open_window(shell::WebviewWindowBuilder builder);

  TestHttpServer server_;

 private:
  std::optional<shell::App> app_;
};

}  // namespace olto::test
