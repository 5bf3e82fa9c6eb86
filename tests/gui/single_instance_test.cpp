// One running instance per session, with real launches: this test binary starts itself
// again as separate processes that each claim the single-instance service.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/single_instance.h"
#include "support/dbus_mock.h"
#include "support/temp_folder.h"

namespace olto::shell {
namespace {

// The environment variable that marks a process as a launched child. Its value is the identifier
// that the child claims.
constexpr char kChildIdentifier[] = "OLTO_SINGLE_INSTANCE_CHILD";

void say(const std::string& line) {
  const std::string text = line + "\n";
  // The line goes straight to the file descriptor, not through stdio. The child leaves by _exit,
  // which would drop buffered stdio output, and the parent reads each line as soon as it is
  // written.
  [[maybe_unused]] auto written = write(STDOUT_FILENO, text.data(), text.size());
}

// The body of every launch the tests start; skipped when the binary runs as the test suite.
// A running instance reports each later launch as "CALL main=<0|1> cwd=<dir> argv=<a|b|..>"
// and ends when its standard input closes. It never runs a main loop: the service must
// answer from its own thread.
TEST(SingleInstanceLaunch, Child) {
  const char* identifier = g_getenv(kChildIdentifier);
  // Without the variable this is the normal test run, and the launch body is skipped.
  if (!identifier) GTEST_SKIP() << "a launch started by the tests below";
  // The thread is recorded so each report can say whether the callback ran on it. The tests expect
  // main=0, because the service answers from its own thread.
  const auto main_thread = std::this_thread::get_id();
  InstanceClaim claim = claim_single_instance(
      identifier, current_process_arguments(), current_directory(),
      [main_thread](const std::vector<std::string>& argv, const std::string& cwd) {
        std::string joined;
        // Arguments are joined with '|'; for example {"a", "b"} becomes "a|b".
        for (const auto& arg : argv) joined += (joined.empty() ? "" : "|") + arg;
        say("CALL main=" + std::to_string(std::this_thread::get_id() == main_thread) +
            " cwd=" + cwd + " argv=" + joined);
      });
  switch (claim.role) {
    case InstanceRole::kPrimary: {
      say("ROLE primary");
      char buffer[64];
      // The primary stays up until the parent closes its standard input, which Launch::end does.
      while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
      }
      // Resetting the service releases the bus name before the process exits.
      claim.service.reset();
      _exit(0);
    }
    case InstanceRole::kSecondary:
      say("ROLE secondary");
      _exit(0);
    case InstanceRole::kIndependent:
      say("ROLE independent " + claim.reason);
      _exit(0);
  }
}

// Resolves the running binary through /proc, so that each launch starts this same test executable.
std::string self_path() {
  gchar* path = g_file_read_link("/proc/self/exe", nullptr);
  std::string text = path;
  g_free(path);
  return text;
}

class Launch {
 public:
  Launch(const std::string& identifier, const std::string& cwd, const std::string& marker,
         const char* bus_address = nullptr) {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE |
                                      G_SUBPROCESS_FLAGS_STDOUT_PIPE));
    g_subprocess_launcher_setenv(launcher, kChildIdentifier, identifier.c_str(), TRUE);
    if (bus_address) {
      // An unreachable bus address lets a test launch a child with no usable session bus.
      g_subprocess_launcher_setenv(launcher, "DBUS_SESSION_BUS_ADDRESS", bus_address, TRUE);
    }
    g_subprocess_launcher_set_cwd(launcher, cwd.c_str());
    const std::string exe = self_path();
    // The filter makes the child run only the launch body. The marker is the last argument, so it
    // ends each report's argv and tells the launches apart.
    const gchar* argv[] = {exe.c_str(), "--gtest_filter=SingleInstanceLaunch.Child",
                           marker.c_str(), nullptr};
    // When spawning fails, process_ stays null: started() reports it, and the destructor does
    // nothing.
    process_ = g_subprocess_launcher_spawnv(launcher, argv, nullptr);
    g_object_unref(launcher);
    if (process_) {
      lines_ = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_));
    }
  }
  ~Launch() {
    if (!process_) return;
    // Ending in the destructor means no launch outlives its Launch object.
    end();
    g_object_unref(lines_);
    g_object_unref(process_);
  }
  bool started() const { return process_ != nullptr; }

  // The next line it reports (gtest's own output is skipped); empty at its end.
  std::string next_report() {
    // Lines that are not reports are skipped. A null read means end of output, and then an empty
    // string is returned.
    while (gchar* line = g_data_input_stream_read_line_utf8(lines_, nullptr, nullptr, nullptr)) {
      std::string text = line;
      g_free(line);
      if (text.starts_with("ROLE ") || text.starts_with("CALL ")) return text;
    }
    return {};
  }
  // Closes its input (a running instance ends then) and gives its exit status.
  int end() {
    // The flag allows end() to be called more than once, as the tests and the destructor both do,
    // without closing the pipe twice. A second wait returns at once.
    if (!stdin_closed_) {
      g_output_stream_close(g_subprocess_get_stdin_pipe(process_), nullptr, nullptr);
      stdin_closed_ = true;
    }
    g_subprocess_wait(process_, nullptr, nullptr);
    // A child that did not exit normally, for example one killed by a signal, reports -1.
    return g_subprocess_get_if_exited(process_) ? g_subprocess_get_exit_status(process_) : -1;
  }

 private:
  GSubprocess* process_ = nullptr;
  GDataInputStream* lines_ = nullptr;
  bool stdin_closed_ = false;
};

TEST(SingleInstance, ASecondLaunchHandsItsArgumentsAndFolderToTheRunningOne) {
  const std::string identifier = "com.olto.test.handover";
  Launch first(identifier, g_get_tmp_dir(), "first-launch");
  ASSERT_TRUE(first.started());
  ASSERT_EQ(first.next_report(), "ROLE primary");

  const test::TempFolder launch_folder("olto-launch-");
  const std::string folder = launch_folder.path();
  // The marker contains spaces but still reaches the child as one argument, since the argv is
  // passed without a shell.
  Launch second(identifier, folder, "second launch marker");
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.next_report(), "ROLE secondary");
  EXPECT_EQ(second.end(), 0);

  // The primary gets the second launch's folder and full argv. main=0 shows the call was answered
  // on the service's own thread.
  EXPECT_EQ(first.next_report(), "CALL main=0 cwd=" + folder + " argv=" + self_path() +
                                     "|--gtest_filter=SingleInstanceLaunch.Child|second launch "
                                     "marker");
  EXPECT_EQ(first.end(), 0);
}

TEST(SingleInstance, LaunchesStartedTogetherLeaveExactlyOneRunning) {
  const std::string identifier = "com.olto.test.race";
  constexpr int kLaunches = 6;
  std::vector<std::unique_ptr<Launch>> launches;
  for (int i = 0; i < kLaunches; ++i) {
    launches.push_back(
        std::make_unique<Launch>(identifier, g_get_tmp_dir(), "launch-" + std::to_string(i)));
    ASSERT_TRUE(launches.back()->started());
  }
  Launch* running = nullptr;
  std::set<std::string> handed_over;
  for (int i = 0; i < kLaunches; ++i) {
    // Each launch's first report is its role. Secondaries are ended at once, and their markers are
    // kept for comparison.
    const std::string role = launches[i]->next_report();
    if (role == "ROLE primary") {
      EXPECT_EQ(running, nullptr) << "two running instances";
      running = launches[i].get();
    } else {
      EXPECT_EQ(role, "ROLE secondary");
      EXPECT_EQ(launches[i]->end(), 0);
      handed_over.insert("launch-" + std::to_string(i));
    }
  }
  ASSERT_NE(running, nullptr) << "no running instance";
  // Exactly one primary means every other launch handed over, five out of six.
  EXPECT_EQ(handed_over.size(), size_t{kLaunches - 1});
  std::set<std::string> received;
  for (int i = 0; i < kLaunches - 1; ++i) {
    const std::string call = running->next_report();
    // The text after the last '|' is the marker of the launch that made the call.
    received.insert(call.substr(call.rfind('|') + 1));
  }
  EXPECT_EQ(received, handed_over);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // The surviving primary still owns the bus name after the race.
  EXPECT_TRUE(test::bus_name_has_owner(bus, single_instance_bus_name(identifier)));
  g_object_unref(bus);
  EXPECT_EQ(running->end(), 0);
}

TEST(SingleInstance, WithoutASessionBusALaunchRunsOnItsOwn) {
  Launch alone("com.olto.test.nobus", g_get_tmp_dir(), "no-bus",
               "unix:path=/nonexistent/olto-bus");
  ASSERT_TRUE(alone.started());
  // With no reachable bus, the claim falls back to running alone and gives its reason.
  EXPECT_TRUE(alone.next_report().starts_with("ROLE independent no session bus"));
  EXPECT_EQ(alone.end(), 0);
}

TEST(SingleInstance, AnEndedServiceGivesUpTheName) {
  const std::string identifier = "com.olto.test.release";
  // The claim is made in this process, so the test can end the service and check the name
  // directly.
  InstanceClaim claim = claim_single_instance(identifier, {"in-process"}, "/", [](auto&, auto&) {});
  ASSERT_EQ(claim.role, InstanceRole::kPrimary) << claim.reason;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  EXPECT_TRUE(test::bus_name_has_owner(bus, single_instance_bus_name(identifier)));
  claim.service.reset();
  // The name is checked right after the reset, so releasing it must already be done when reset
  // returns.
  EXPECT_FALSE(test::bus_name_has_owner(bus, single_instance_bus_name(identifier)));
  g_object_unref(bus);

  Launch next(identifier, g_get_tmp_dir(), "after-release");
  ASSERT_TRUE(next.started());
  // Once the name is released, a new launch becomes primary instead of handing over.
  EXPECT_EQ(next.next_report(), "ROLE primary");
  EXPECT_EQ(next.end(), 0);
}

}  // namespace
}  // namespace olto::shell
