#include "shell/single_instance_plugin.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "shell/single_instance.h"
#include "shell/tasks.h"
#include "util/log.h"

namespace olto::shell {
namespace {

// Present when this launch owns the name.
struct OnlyInstance {};

class SingleInstancePlugin : public Plugin {
 public:
  explicit SingleInstancePlugin(SecondInstanceCallback callback) : callback_(std::move(callback)) {}

  std::string name() const override { return "single-instance"; }

  Status on_setup(const App& app) override {
    InstanceClaim claim = claim_single_instance(
        app.identifier(), current_process_arguments(), current_directory(),
        [app = app_handle_clone(app), callback = callback_](const std::vector<std::string>& argv,
                                                            const std::string& cwd) {
          // Handed to the main loop without waiting for it: the main thread ends this
          // service's thread when the application exits, so that thread must never wait
          // for the main thread. A launch that comes in while the application exits is
          // answered and then dropped.
          if (callback) run_on_main([app, callback, argv, cwd] { callback(app, argv, cwd); });
        });
    switch (claim.role) {
      case InstanceRole::kPrimary:
        service_ = std::move(claim.service);
        app_state_manage(app, OnlyInstance{});
        break;
      case InstanceRole::kSecondary:
        // Ends without the exit hooks: this launch has nothing of its own to save, and an
        // exit save would overwrite what the running instance keeps.
        std::fflush(nullptr);
        std::_Exit(0);
      case InstanceRole::kIndependent:
        log_line("Running as an independent instance: " + claim.reason);
        break;
    }
    return ok_status();
  }

  // The service holds the application handle; ending it here also ends that cycle.
  void on_exit(const App&) override { service_.reset(); }

 private:
  SecondInstanceCallback callback_;
  std::unique_ptr<SingleInstanceService> service_;
};

}  // namespace

std::shared_ptr<Plugin> plugin_single_instance_new(SecondInstanceCallback callback) {
  return std::make_shared<SingleInstancePlugin>(std::move(callback));
}

bool app_is_only_instance(const App& app) { return app_state_try_get<OnlyInstance>(app) != nullptr; }

}  // namespace olto::shell
