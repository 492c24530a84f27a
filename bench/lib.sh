# Shared timing of the benchmark scripts; source it. Both sides of a comparison are timed the
# same way: wall clock around the whole command from this shell (process start included), in
# alternating order, with a warm page cache; min, median and max are printed, and the ratio of
# the medians beside its target.

# bench_need_runs <runs>: refuses fewer than 5 runs, too few for a median to mean much.
bench_need_runs() {
    if (($1 < 5)); then
        echo "at least 5 runs, please (asked for $1)" >&2
        exit 2
    fi
}

# bench_need <tool...>: stops when a tool is missing.
bench_need() {
    local t
    for t in "$@"; do
        command -v "$t" >/dev/null || { echo "$t is missing (scripts/setup installs it)" >&2; exit 2; }
    done
}

# bench_need_bin <file...>: stops when a benchmark program is not built.
bench_need_bin() {
    local b
    for b in "$@"; do
        [[ -x $b ]] || { echo "no $b: build the project first (cmake --build <build dir>)" >&2; exit 2; }
    done
}

# bench_alternate <runs> <prepare> <ours> <baseline>
# Runs the functions `ours` and `baseline` (no arguments) <runs> times each, ours first on even
# runs and the baseline first on odd ones. `prepare ours` or `prepare baseline` runs untimed
# before each (give "" for none); whatever it leaves behind is synced to disk first. A side that
# fails stops the script. Wall times in ns land in bench_ours and bench_base.
bench_alternate() {
    # Locals carry a prefix: bash scopes them dynamically, so the functions called see them.
    local _bench_runs=$1 _bench_prepare=$2 _bench_o=$3 _bench_b=$4 _bench_i
    bench_ours=()
    bench_base=()
    for ((_bench_i = 0; _bench_i < _bench_runs; _bench_i++)); do
        if ((_bench_i % 2 == 0)); then
            _bench_one ours "$_bench_prepare" "$_bench_o"
            _bench_one baseline "$_bench_prepare" "$_bench_b"
        else
            _bench_one baseline "$_bench_prepare" "$_bench_b"
            _bench_one ours "$_bench_prepare" "$_bench_o"
        fi
    done
}

_bench_one() {
    local _bench_side=$1 _bench_prep=$2 _bench_fn=$3 _bench_t0 _bench_t1
    [[ -z $_bench_prep ]] || "$_bench_prep" "$_bench_side"
    sync
    _bench_t0=$(date +%s%N)
    "$_bench_fn" || { echo "$_bench_side ($_bench_fn) failed" >&2; exit 1; }
    _bench_t1=$(date +%s%N)
    if [[ $_bench_side == ours ]]; then
        bench_ours+=($((_bench_t1 - _bench_t0)))
    else
        bench_base+=($((_bench_t1 - _bench_t0)))
    fi
}

# bench_stats <ns...>: "min / median / max" in seconds.
bench_stats() {
    printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {
        printf "%.3f / %.3f / %.3f s", a[1] / 1e9, a[int((NR + 1) / 2)] / 1e9, a[NR] / 1e9 }'
}

# bench_median <numbers...>
bench_median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

# bench_max <numbers...>
bench_max() { printf '%s\n' "$@" | sort -n | tail -1; }

# bench_report <what> <our label> <baseline label> <target ratio>
# Prints the figures of the last bench_alternate: both sides' min / median / max, and the ratio
# of our median to the baseline's beside the target (at most that many times the baseline).
bench_report() {
    local what=$1 ours_label=$2 base_label=$3 target=$4 width
    width=$(( (${#ours_label} > ${#base_label} ? ${#ours_label} : ${#base_label}) + 1 ))
    echo "$what (${#bench_ours[@]} runs each, min / median / max)"
    printf '  %-*s  %s\n' "$width" "$ours_label:" "$(bench_stats "${bench_ours[@]}")"
    printf '  %-*s  %s\n' "$width" "$base_label:" "$(bench_stats "${bench_base[@]}")"
    awk -v o="$(bench_median "${bench_ours[@]}")" -v b="$(bench_median "${bench_base[@]}")" -v t="$target" 'BEGIN {
        r = o / b
        printf "  ratio ours/baseline %.2fx (target <= %.2fx): %s\n", r, t, r <= t ? "met" : "NOT met" }'
}

# bench_verdict <median target> <worst target>
# After bench_report: fails (returns 1) unless our median is at most <median target> times the
# baseline's median and none of our runs is over <worst target> times it. Prints which.
bench_verdict() {
    local b worst
    b=$(bench_median "${bench_base[@]}")
    worst=$(bench_max "${bench_ours[@]}")
    awk -v o="$(bench_median "${bench_ours[@]}")" -v w="$worst" -v b="$b" -v t="$1" -v tw="$2" 'BEGIN {
        printf "  slowest run of ours / baseline median %.2fx (target <= %.2fx)\n", w / b, tw
        if (o / b <= t && w / b <= tw) { print "  verdict: target met"; exit 0 }
        print "  verdict: target NOT met"; exit 1 }'
}

# bench_mb <file>: its size in MB (MiB), one decimal.
bench_mb() { awk -v s="$(stat -c %s "$1")" 'BEGIN {printf "%.1f", s / 1048576}'; }
