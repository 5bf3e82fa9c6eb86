/*
 * Builds the state_flags masks restored at start-up and saved on quit. A fullscreen app restores
 * only fullscreen, and also saves it.
 */
#include "app/window_state_flags.h"

#include "shell/window_state/window_state_record.h"

namespace olto {

using namespace shell::state_flags;

std::uint32_t restore_state_flags(bool fullscreen) {
  return fullscreen ? kFullscreen : kSize | kPosition | kMaximized | kDecorations;
}

std::uint32_t quit_state_flags(bool fullscreen) {
  std::uint32_t flags = kSize | kPosition | kMaximized | kVisible | kDecorations;
  return fullscreen ? flags | kFullscreen : flags;
}

}  // namespace olto
