#!/usr/bin/env bash
# Checking and applying a 100 MB self-update archive beside "bsdtar -xf" of the same file,
# in one run, both over a copy of the same installed tree (every file gets replaced).
#
# Usage: bench/selfupdate_unpack.sh [build dir] [runs]
# Builds nothing: the build dir (default /work/main/build) must hold bench/kestu_bench_selfupdate.
# Ours: SHA-256 of the file, archive::check over every entry, then the unpack with each
# replaced file moved aside. Baseline: bsdtar -xf, which writes over the files in place
# and checks nothing beforehand. Prints the median wall time of each.
set -euo pipefail

build=${1:-/work/main/build}
runs=${2:-5}
bin=$build/bench/kestu_bench_selfupdate
if [[ ! -x $bin ]]; then
    echo "no $bin: build the project first (cmake --build $build)" >&2
    exit 2
fi
command -v bsdtar >/dev/null || { echo "bsdtar is missing (package libarchive-tools)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kestu-bench-update.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The update: 46 program-like files of 2 MB that do not compress, and 3000 text files of
# 20 KB that do, in nested folders; the installed tree has the same paths, older content.
python3 - "$work" <<'PY'
import os, random, sys, zipfile
work = sys.argv[1]
rnd = random.Random(7)
def tree(base, tag):
    files = {}
    for i in range(46):
        files[f"Kestu.app/Contents/Frameworks/lib{i:02d}.so"] = rnd.randbytes(2 << 20)
    words = [w.encode() for w in "the panel starts and stops the services of the stack under one root".split()]
    for i in range(3000):
        body = b" ".join(rnd.choice(words) for _ in range(3000))[: 20 << 10]
        files[f"apps/app{i % 30:02d}/share/doc{i // 30:03d}/page{i}.txt"] = tag + body
    for rel, data in files.items():
        p = os.path.join(base, rel)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data)
    return files
tree(os.path.join(work, "installed"), b"old ")
new = tree(os.path.join(work, "payload"), b"new ")
with zipfile.ZipFile(os.path.join(work, "update.zip"), "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    for rel in sorted(new):
        z.write(os.path.join(work, "payload", rel), rel)
PY
rm -rf "$work/payload"
mkdir -p "$work/installed/kestu/data"
zip=$work/update.zip
sha=$(sha256sum "$zip" | cut -d' ' -f1)
cat "$zip" >/dev/null  # both read it from the page cache

now() { date +%s%N; }
ours=()
base=()
for ((r = 0; r < runs; r++)); do
    rm -rf "$work/a" "$work/b"
    cp -a "$work/installed" "$work/a"
    cp -a "$work/installed" "$work/b"
    sync
    t0=$(now)
    "$bin" "$zip" "$work/a" "$sha" >"$work/ours.out"
    t1=$(now)
    bsdtar -xf "$zip" -C "$work/b"
    t2=$(now)
    ours+=($(((t1 - t0) / 1000000)))
    base+=($(((t2 - t1) / 1000000)))
done
cmp -s "$work/a/apps/app07/share/doc042/page1267.txt" "$work/b/apps/app07/share/doc042/page1267.txt" \
    || { echo "the two unpacks differ" >&2; exit 1; }

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
mo=$(median "${ours[@]}")
mb=$(median "${base[@]}")
size=$(du -m "$zip" | cut -f1)
echo "self-update archive: ${size} MB, $(unzip -l "$zip" 2>/dev/null | tail -1 | awk '{print $2}') entries; $runs runs, median"
echo "  ours (sha256 + check + unpack, files moved aside): ${mo} ms   [last run: $(cat "$work/ours.out")]"
echo "  bsdtar -xf:                                         ${mb} ms"
awk -v o="$mo" -v b="$mb" 'BEGIN { printf "  ratio: %.2fx (target <= 1.30x)\n", o / b }'
