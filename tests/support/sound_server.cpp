/*
 * Runs PulseAudio in the foreground with one null source, and counts it ready once "pactl info"
 * succeeds.
 */
#include "support/sound_server.h"

namespace olto::test {

SoundServer::SoundServer()
    : program_({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                "--load=module-native-protocol-unix", "--load=module-null-source source_name=olto_microphone"},
               [] { return run_program({"pactl", "info"}).ok(); }) {}

}  // namespace olto::test
