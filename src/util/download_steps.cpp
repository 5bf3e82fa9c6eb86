/*
 * Keeps one atomic hook pointer; download_step calls it with the step name when set.
 */
#include "util/download_steps.h"

#include <atomic>

namespace olto {
namespace {
std::atomic<DownloadStepHook> step_hook{nullptr};
}  // namespace

void set_download_step_hook(DownloadStepHook hook) { step_hook = hook; }

void download_step(const char* step) {
  if (auto hook = step_hook.load()) hook(step);
}

}  // namespace olto
