#pragma once
// Process-wide settings made once at start-up, before any thread or window exists.
namespace olto {

// A write past the file-size limit (ulimit -f) fails with EFBIG, and the download that
// made it fails as on a full disk, instead of the whole program being killed by SIGXFSZ.
// Every download holds a socket and a file, so the limit on open files is raised from the
// soft to the hard limit: a thousand downloads at once must not run out of descriptors.
void apply_process_limits();

}  // namespace olto
