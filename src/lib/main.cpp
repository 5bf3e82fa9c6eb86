// Process entry: registers this executable's embedded configuration and hands over to run().
#include <gio/gio.h>

#include "lib/run.h"
#include "util/startup_trace.h"

extern "C" void olto_config_register_resource(void);

int main() {
  olto::startup_mark("main");
  olto_config_register_resource();
  olto::run();
}
