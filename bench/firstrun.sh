#!/usr/bin/env bash
# A first run of the installer window on a fresh root from the local service: three apps
# (PHP 8.2, Redis, Adminer), the library Adminer requires and the auto-installer, all real
# packages of the demo (scripts/demo-root with KESTU_DEMO_FRESH=1). Beside it, in the same run,
# the sum of the system's tools on the same files: curl for the feed and every archive, unzip
# for every package archive and the auto-installer, bsdtar -xzf for every tarball.
# Usage: bench/firstrun.sh [build dir] [runs]
# Builds nothing: the build dir (default ./build) must hold bench/kestu_bench_firstrun. Needs the
# demo's packages (scripts/setup) and curl, unzip, bsdtar. Everything lives in a temporary
# folder, removed at the end; the local service takes a free port. The median run is shown.
set -euo pipefail

build=${1:-"$(dirname "$0")/../build"}
runs=${2:-3}
repo=$(cd "$(dirname "$0")/.." && pwd)
bin=$build/bench/kestu_bench_firstrun
if [[ ! -x $bin ]]; then
    echo "no $bin: build the project first (cmake --build $build)" >&2
    exit 2
fi
for tool in curl unzip bsdtar python3; do
    command -v $tool >/dev/null || { echo "$tool is missing (scripts/setup installs it)" >&2; exit 2; }
done
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

work=$(mktemp -d "${TMPDIR:-/tmp}/kestu-bench-firstrun.XXXXXX")
service_pid=
cleanup() {
    [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

echo "laying out a fresh demo root and its packages in $work ..."
KESTU_DEMO_FRESH=1 bash "$repo/scripts/demo-root" "$work/root" >/dev/null
root=$(cd "$work/root" && pwd -P)
service=$root/demo-service
# The catalogue of this run: PHP 8.2, Redis and Adminer are the default apps.
python3 - "$service/catalogue.json" <<'PY'
import json, sys
path = sys.argv[1]
c = json.load(open(path, encoding="utf-8"))
for aid, r in c.items():
    r["default"] = "1" if r.get("quorname") in ("php82", "redis", "adminer") else "0"
json.dump(c, open(path, "w", encoding="utf-8"), indent=4)
PY
cp -- "$service/catalogue.json" "$root/kestu/json/kestu_apps.json"

python3 "$repo/scripts/package-service" --folder "$service" --port 0 --port-file "$work/port" >/dev/null &
service_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
base="http://127.0.0.1:$(cat "$work/port")"
sed -i "s|http://127.0.0.1:[0-9]*/|$base/|" "$service/installer.json"

now() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
secs() { awk -v ns="$1" 'BEGIN {printf "%.3f", ns / 1e9}'; }

# The same files by hand, each tool timed on its own and the times summed.
baseline() {
    local b=$work/base total=0 t0 t1 aid name
    rm -rf "$b"
    mkdir -p "$b"
    timed() { t0=$(now); "$@" >/dev/null; t1=$(now); total=$((total + t1 - t0)); }
    timed curl -sf -o "$b/feed.json" "$base/updates.php?version=latest&panel=kestu&in=json"
    timed curl -sf -o "$b/quorvelline.zip" "$base/files/quorvelline.zip"
    timed unzip -q -o "$b/quorvelline.zip" -d "$b/quorvelline"
    for pair in 3:php82 30:redis 31:adminer 32:adminer-design; do
        aid=${pair%%:*}
        name=${pair#*:}
        mkdir -p "$b/packages/$name" "$b/apps/$name"
        timed curl -sf -o "$b/packages/$name/$name.zip" "$base/giveapp.php?version=4.4&arch=mac64&appid=$aid"
        timed unzip -q -o "$b/packages/$name/$name.zip" -d "$b/packages/$name"
        timed bsdtar -xzf "$b/packages/$name/$name.tar.gz" -C "$b/apps/$name"
    done
    echo "$total"
}

base_times=()
for ((i = 0; i < runs; i++)); do base_times+=("$(baseline)"); done
"$bin" "$root" "$base" "$runs" >"$work/ours.txt"
if ! awk '$4 != 1 || $6 != "3,30,31,32" {bad = 1} END {exit bad}' "$work/ours.txt"; then
    echo "a run did not install everything:" >&2
    cat "$work/ours.txt" >&2
    exit 1
fi
ours=$(awk '{print $2 * 1000000}' "$work/ours.txt" | median)
base_ns=$(printf '%s\n' "${base_times[@]}" | median)
printf 'first run, 3 apps + 1 library + auto-installer: ours %s s | curl + unzip + bsdtar: %s s (%s runs, median)\n' \
    "$(secs "$ours")" "$(secs "$base_ns")" "$runs"
echo "target: under 10 s"
