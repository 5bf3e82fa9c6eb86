#!/usr/bin/env bash
# Start-up time and memory of olto-corvanta against a bare WebKitGTK window showing the same
# page (a loopback copy of a realistic chat page), alternating runs under Xvfb.
#
#   bench/startup/run.sh [--runs N] [harness options...]
#
# Builds the program around a configuration that opens http://127.0.0.1:$PORT/ and hands both
# subjects to the shared start-up harness, which prints medians of spawn-to-load/paint and of
# the process tree's PSS (WebKit's child processes included).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
port=${PORT:-47100}
build=${BENCH_BUILD:-$root/build-bench}
harness=${PERF_HARNESS:-$root/../shared/perf/run.sh}

bash "$root/scripts/install-deps"
mkdir -p "$build"
config=$build/olto-bench.json
python3 - "$root/assets/olto.json" "$config" "$port" <<'PY'
import json, sys
source, target, port = sys.argv[1], sys.argv[2], sys.argv[3]
doc = json.load(open(source))
doc["windows"][0]["url"] = "http://127.0.0.1:%s/" % port
json.dump(doc, open(target, "w"), indent=2)
PY
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOLTO_TESTS=OFF -DOLTO_CONFIG="$config" >/dev/null
cmake --build "$build" -j "$(nproc)" --target olto-corvanta >/dev/null

exec bash "$harness" --port "$port" --only limit,olto --subject olto="$build/src/olto-corvanta" "$@"
