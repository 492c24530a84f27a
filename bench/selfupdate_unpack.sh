#!/usr/bin/env bash
# Checking and applying a 100 MB self-update archive beside "bsdtar -xf" of the same file, both
# over a fresh copy of the same installed tree (every file gets replaced). Uses no network.
#
# Usage: bench/selfupdate_unpack.sh [build dir] [runs]
# Builds nothing: the build dir (default ./build) must hold bench/kestu_bench_selfupdate.
# Ours: one pass that unpacks into the staging folder checking every entry and CRC, with the
# SHA-256 read beside it, then the staged files moved in with each replaced file moved aside.
# Baseline: bsdtar -xf, which writes over the files in place and checks nothing beforehand.
# Timing as bench/lib.sh says. Exits 1 when our median is over 1.05 times the baseline's, or
# any run of ours over 1.2 times it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
source "$here/lib.sh"

build=${1:-"$here/../build"}
runs=${2:-9}
bin=$build/bench/kestu_bench_selfupdate
bench_need_runs "$runs"
bench_need_bin "$bin"
bench_need bsdtar python3 sha256sum

bench_work selfupdate

# The update: 46 program-like files of 2 MB that do not compress, and 3000 text files of 20 KB
# that do, in nested folders; the installed tree has the same paths, older content.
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
echo "self-update archive: $(bench_mb "$zip") MB, $(python3 -c 'import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))' "$zip") entries"

fresh_tree() {
    rm -rf "$work/tree"
    cp -a "$work/installed" "$work/tree"
}
ours() { "$bin" "$zip" "$work/tree" "$sha" >"$work/ours.out"; }
baseline() { bsdtar -xf "$zip" -C "$work/tree"; }
bench_alternate "$runs" fresh_tree ours baseline
bench_report "self-update of 100 MB: check and unpack over the installed tree" \
    "ours (sha256 + checked unpack, files moved aside)" "bsdtar -xf" 1.05
echo "  our last run: $(cat "$work/ours.out")"
bench_verdict 1.05 1.2 || bench_missed+=("no run of ours over 1.2x bsdtar's median")

# Both unpacks give the same tree.
fresh_tree
ours
mv "$work/tree" "$work/a"
fresh_tree
baseline
cmp -s "$work/a/apps/app07/share/doc042/page1267.txt" "$work/tree/apps/app07/share/doc042/page1267.txt" \
    && cmp -s "$work/a/Kestu.app/Contents/Frameworks/lib45.so" "$work/tree/Kestu.app/Contents/Frameworks/lib45.so" \
    || { echo "the two unpacks differ" >&2; exit 1; }
bench_end
