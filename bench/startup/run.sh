#!/usr/bin/env bash
# Start-up time and memory of olto-corvanta against a bare WebKitGTK window showing the same
# loopback chat page, alternating runs on a private display and bus.
#
#   bench/startup/run.sh [--runs N] [--idle S] [--floor-only]
#
# Builds the program around a configuration that opens http://127.0.0.1:$PORT/, builds the bare
# window, writes the page and hands everything to startup_bench.py, which prints the medians
# and the ratios against the bare window under the program's own WebKit environment.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
port=${PORT:-47100}
build=${BENCH_BUILD:-$root/build-bench}

bash "$root/scripts/install-deps"
mkdir -p "$build/startup"
config=$build/olto-bench.json
python3 - "$root/assets/olto.json" "$config" "$port" <<'PY'
import json, sys
source, target, port = sys.argv[1], sys.argv[2], sys.argv[3]
doc = json.load(open(source))
doc["windows"][0]["url"] = "http://127.0.0.1:%s/" % port
json.dump(doc, open(target, "w"), indent=2)
PY
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOLTO_TESTS=OFF -DOLTO_CONFIG="$config" >/dev/null
cmake --build "$build" -j 4 --target olto-corvanta >/dev/null
cc -O2 -o "$build/startup/bare_window" "$here/bare_window.c" $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
cc -O2 -o "$build/startup/screen_probe" "$here/screen_probe.c" $(pkg-config --cflags --libs x11)
python3 "$here/chat_page.py" "$build/startup/page"

exec "$root/tests/support/with-desktop" python3 "$here/startup_bench.py" \
  --page "$build/startup/page" --port "$port" --app "$build/src/olto-corvanta" \
  --bare "$build/startup/bare_window" --probe "$build/startup/screen_probe" "$@"
