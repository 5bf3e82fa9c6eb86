#pragma once
// Marks between the steps by which a download's files and the record of them change: a file
// made, named, moved or removed, a line written to a record; and at each look at the files
// that the engine made for its download. A test sets a hook to stop the program at any one of
// them, as a kill would, and then checks what a later start makes of what is left, or to have
// the engine's files change just then. Without a hook, a mark does nothing.
namespace olto {

using DownloadStepHook = void (*)(const char* step);

// For tests only: `hook` runs at every mark from now on, on the thread that reaches it.
void set_download_step_hook(DownloadStepHook hook);

void download_step(const char* step);

}  // namespace olto
