// Search time of find in page on a page of 50,000 nodes: how long one search holds the
// page's event loop, with the engine's custom highlights and with the mark fallback.
//
//   find_bench [--rounds N]     (on a display: tests/support/with-desktop find_bench)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/resources.h"

namespace {

// 25,000 paragraphs, each holding one text node: 50,000 nodes under the body. Every 50th
// holds "needle"; every one holds "hay".
const char* kPage = R"(<!doctype html><title>bench</title><body><script>
for (let i = 0; i < 25000; i++) {
  const p = document.createElement('p');
  p.textContent = (i % 50 === 0 ? 'needle ' : '') + 'hay number ' + i + ' of the stack';
  document.body.append(p);
}
</script></body>)";

// One measured search: the label printed and a page expression evaluated inside the page, so even
// the 1 MB text (1,048,576 "x") is built there rather than sent over.
struct Query {
  const char* name;
  const char* expression;  // page expression giving the search text
};

const Query kQueries[] = {
    {"rare word (500 hits)", "'NEEDLE'"},
    {"common word (capped at 1000)", "'hay'"},
    {"no hit", "'absent'"},
    {"1 MB text", "'x'.repeat(1 << 20)"},
};

// Runs `body` as an async function in the page and answers its result as text.
std::string run(WebKitWebView* view, const std::string& body) {
  // Lives on this stack frame; the callback writes into it through the user-data pointer, which
  // stays valid because the loop below does not return until done is set.
  struct Call {
    std::string result;
    bool done = false;
  } call;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<Call*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
          char* text = jsc_value_to_string(value);
          call->result = text;
          g_free(text);
          g_object_unref(value);
        } else {
          // A failed call still sets done, giving text that starts with "error: " instead of
          // leaving the loop waiting.
          call->result = std::string("error: ") + error->message;
          g_error_free(error);
        }
        call->done = true;
      },
      &call);
  while (!call.done) g_main_context_iteration(nullptr, TRUE);
  return call.result;
}

// Reads a script bundled into the binary; a missing one ends the benchmark with status 1.
std::string embedded(const char* path) {
  auto text = olto::shell::embedded_text(path);
  if (!text) {
    std::fprintf(stderr, "%s: %s\n", path, text.error().c_str());
    std::exit(1);
  }
  return *text;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 15;
  // Steps by one, so "--rounds" is found wherever it stands; at least one round keeps the median
  // and slowest indexes valid.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  gtk_init(&argc, &argv);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Both scripts are injected at document start in the top frame, so they are in place before the
  // page's own script builds its paragraphs.
  for (const char* script : {"/olto/inject/inject_style.js", "/olto/inject/find.js"}) {
    std::string source = embedded(script);
    WebKitUserScript* user_script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);

  // The base address only sets the page's origin; nothing is fetched from it.
  webkit_web_view_load_html(view, kPage, "http://127.0.0.1/");
  // Polls until the load is complete and all 25,000 paragraphs exist; before that the answer is
  // "false" or a smaller count.
  while (run(view, "return document.readyState === 'complete' && document.querySelectorAll('p').length;") != "25000") {
    g_main_context_iteration(nullptr, FALSE);
  }
  // Counts every node under the body, so the script element and its text add two to the 50,000
  // paragraphs and texts.
  std::printf("page: %s nodes under the body\n",
              run(view, "const w = document.createTreeWalker(document.body); let n = 0;"
                        "while (w.nextNode()) n++; return n;")
                  .c_str());

  for (const char* highlights : {"custom highlights", "mark elements"}) {
    // Runs after the custom-highlight pass and is never undone, so hiding Highlight sends every
    // later search down the mark fallback.
    if (std::strcmp(highlights, "mark elements") == 0) run(view, "window.Highlight = undefined; return true;");
    for (const auto& query : kQueries) {
      std::vector<double> times;
      std::string matches;
      for (int r = 0; r < rounds; ++r) {
        // Searching for the empty text first clears the previous round's hits; the clock runs
        // inside the page, so the time leaves out the round trip to the native side.
        std::string result = run(view, std::string("const q = ") + query.expression +
                                           "; window.oltoFind.search('');"
                                           "const start = performance.now(); const state = window.oltoFind.search(q);"
                                           "return (performance.now() - start) + ' ' + state.matchCount;");
        double ms = std::strtod(result.c_str(), nullptr);
        // The page answers "<ms> <count>": strtod stops at the space, and the count kept is the
        // last round's.
        matches = result.substr(result.find(' ') + 1);
        times.push_back(ms);
      }
      // With the default 15 rounds the median is index 7, the 8th fastest.
      std::sort(times.begin(), times.end());
      std::printf("%-18s %-30s matches %5s  median %7.1f ms  slowest %7.1f ms\n", highlights, query.name,
                  matches.c_str(), times[times.size() / 2], times.back());
    }
  }
  gtk_widget_destroy(window);
  return 0;
}
