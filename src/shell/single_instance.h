#pragma once
// One running instance per user session: the first launch owns a session-bus name and
// serves "ExecuteCallback"; a later launch finds the name taken, hands its arguments and
// working directory to the running instance and ends.
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/desktop_bus.h"

namespace olto::shell {

inline constexpr char kSingleInstanceInterface[] = "org.SingleInstance.DBus";
inline constexpr char kSingleInstanceMethod[] = "ExecuteCallback";

// Runs in the running instance for each later launch, on the service's own thread (not the
// main thread), with the later launch's arguments and working directory.
using SecondLaunchCallback =
    std::function<void(const std::vector<std::string>& argv, const std::string& cwd)>;

// The running instance's service. It answers calls on a thread of its own so that a second
// launch is served even while the main thread is busy; the callback runs there too.
class SingleInstanceService {
 public:
  // Gives up the name, so that a launch from now on starts a new running instance instead
  // of handing over to one that is ending.
  ~SingleInstanceService();
  SingleInstanceService(const SingleInstanceService&) = delete;
  SingleInstanceService& operator=(const SingleInstanceService&) = delete;

 private:
  friend struct SingleInstanceSetup;
  SingleInstanceService() = default;
  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar*, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);

  ConnectionPtr connection_;
  SecondLaunchCallback callback_;
  std::string bus_name_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  guint registration_ = 0;
  std::thread thread_;
};

enum class InstanceRole {
  kPrimary,      // owns the name; `service` serves later launches
  kSecondary,    // handed over to the running instance: end with status 0
  kIndependent,  // no session bus (or no way to reach the owner): run on its own
};

struct InstanceClaim {
  InstanceRole role;
  std::unique_ptr<SingleInstanceService> service;
  std::string reason;  // why the launch is independent
};

// "<identifier>.SingleInstance"
std::string single_instance_bus_name(const std::string& identifier);

// Claims the role of this launch. The object is exported before the name is requested, so
// a launch that sees the name taken can always call it.
InstanceClaim claim_single_instance(const std::string& identifier,
                                    const std::vector<std::string>& argv, const std::string& cwd,
                                    SecondLaunchCallback callback);

// This process's command line: our entry point takes no arguments, so they are read back
// from the kernel.
std::vector<std::string> current_process_arguments();
// The working directory.
std::string current_directory();

}  // namespace olto::shell
