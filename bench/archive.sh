#!/usr/bin/env bash
# The unpacking layer beside bsdtar on the same files:
#   a 300 MB zip of 300 stored entries                        against "bsdtar -xf"
#   a 300 MB tar.gz of 20,000 entries (content that does not compress, so the archive itself
#     is 300 MB)                                              against "bsdtar -xzf"
#   a tar.gz of 20,000 entries of text, 300 MB unpacked       against "bsdtar -xzf"
# Usage: bench/archive.sh [build dir] [runs]
# Builds nothing: the build dir (default ./build) must hold bench/kestu_bench_archive.
# Everything is made in a temporary folder and removed at the end. Each run unpacks into an
# emptied folder; timing as bench/lib.sh says.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
source "$here/lib.sh"

build=${1:-"$here/../build"}
runs=${2:-5}
bin=$build/bench/kestu_bench_archive
bench_need_runs "$runs"
bench_need_bin "$bin"
bench_need zip bsdtar

bench_work archive

echo "laying out the test data in $work ..."
"$bin" tree "$work/zipsrc" 300 $((300 * 1024 * 1024)) noise
(cd "$work/zipsrc" && zip -0 -q -r "$work/stored.zip" .)
rm -rf "$work/zipsrc"
"$bin" tree "$work/tarsrc" 20000 $((300 * 1024 * 1024)) noise
bsdtar -czf "$work/many.tar.gz" -C "$work/tarsrc" .
rm -rf "$work/tarsrc"
"$bin" tree "$work/tarsrc" 20000 $((300 * 1024 * 1024)) text
bsdtar -czf "$work/text.tar.gz" -C "$work/tarsrc" .
rm -rf "$work/tarsrc"
cat "$work"/*.zip "$work"/*.tar.gz >/dev/null  # both sides read them from the page cache
echo "archive sizes: zip $(bench_mb "$work/stored.zip") MB, tar.gz $(bench_mb "$work/many.tar.gz") MB," \
    "text tar.gz $(bench_mb "$work/text.tar.gz") MB"

fresh_out() { rm -rf "$work/out" && mkdir -p "$work/out"; }
# Ours prints: ms, peak RSS before and after (KiB), entries, bytes.
ours() { "$bin" unpack "$archive" "$work/out" >>"$work/ours.txt"; }
baseline() { bsdtar "$flags" "$archive" -C "$work/out"; }
extra_rss() { awk '{d = ($3 - $2) / 1024; if (d > m) m = d} END {printf "%.0f", m}' "$work/ours.txt"; }

# compare <what> <target ratio> [most extra peak RSS in MB]
compare() {
    local what=$1 target=$2 rss_mb=${3:-}
    : >"$work/ours.txt"
    bench_alternate "$runs" fresh_out ours baseline
    bench_report "$what" "ours" "bsdtar $flags" "$target"
    if [[ -n $rss_mb ]]; then
        bench_line "$(bench_le "$(extra_rss)" "$((rss_mb - 1))")" "our extra peak RSS $(extra_rss) MB (target: under $rss_mb MB)"
    else
        echo "  our extra peak RSS: $(extra_rss) MB"
    fi
}

archive=$work/stored.zip flags=-xf
compare "300 MB zip, 300 stored entries" 1.0 50
archive=$work/many.tar.gz flags=-xzf
compare "300 MB tar.gz, 20,000 entries" 1.1
archive=$work/text.tar.gz flags=-xzf
compare "tar.gz of 20,000 text entries, 300 MB unpacked" 1.1
bench_end
