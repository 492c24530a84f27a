# shellcheck shell=bash disable=SC2034  # sets globals ($work, $base, ...) for the scripts that source it
# Shared timing of the benchmark scripts; source it. Both sides of a comparison are timed the
# same way: wall clock around the whole command from this shell (process start included), in
# alternating order, with a warm page cache; min, median and max are printed, and the ratio of
# the medians beside its target. Every target is judged through bench_line, and bench_end
# makes the script exit 1 when one was missed (2 stays "could not run").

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

# bench_work <name>: the script's temporary folder, in $work, removed on every way out (end,
# failure, Ctrl-C, kill). The programs started below it put their own temporary files in
# $work/tmp (TMPDIR), so what one leaves behind, even when it is killed, goes too. Cleanup
# that a script needs first (ending what it started) goes in bench_at_exit.
bench_work() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/kestu-bench-$1.XXXXXX")
    mkdir -p "$work/tmp"
    export TMPDIR=$work/tmp
    if [[ -z ${XDG_RUNTIME_DIR:-} ]]; then
        mkdir -m 700 "$work/tmp/runtime"
        export XDG_RUNTIME_DIR=$work/tmp/runtime
    fi
    trap _bench_cleanup EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM HUP
}
_bench_exit_hooks=()
bench_at_exit() { _bench_exit_hooks+=("$1"); }
_bench_cleanup() {
    local h
    for h in "${_bench_exit_hooks[@]}"; do eval "$h" || true; done
    bench_reap
    [[ -z ${work:-} ]] || rm -rf "$work"
}

# bench_service <folder>: the local package service (scripts/package-service) on a free port of
# 127.0.0.1, serving that folder until the script ends; its address lands in $base.
bench_service() {
    python3 "$(dirname "${BASH_SOURCE[0]}")/../scripts/package-service" --folder "$1" --port-file "$work/port" \
        >/dev/null 2>>"$work/service.err" &
    _bench_service_pid=$!
    # shellcheck disable=SC2016  # expands when the script ends
    bench_at_exit 'kill "$_bench_service_pid" 2>/dev/null'
    local _
    for _ in $(seq 200); do [[ -s $work/port ]] && break; sleep 0.05; done
    [[ -s $work/port ]] || { echo "the local service did not start:" >&2; cat "$work/service.err" >&2; exit 1; }
    base="http://127.0.0.1:$(cat "$work/port")"
}

# bench_spawn <word> <command...>: starts a program that talks over two pipes, untimed: it
# reads its orders on standard input and answers a line each on standard output, the first
# being <word> once it is ready. Then bench_say sends it a line and bench_hear waits for its
# next one (in $bench_heard), so a side can time just the part between. bench_reap ends it.
bench_spawn() {
    local word=$1
    shift
    bench_reap
    [[ -p $work/to ]] || mkfifo "$work/to" "$work/from"
    exec {_bench_to}<>"$work/to" {_bench_from}<>"$work/from"
    "$@" <&"$_bench_to" >&"$_bench_from" 2>>"$work/spawned.err" &
    bench_pid=$!
    bench_hear 300 || { echo "$1 did not get ready:" >&2; tail -20 "$work/spawned.err" >&2; exit 1; }
    [[ $bench_heard == "$word" ]] || { echo "$1 said \"$bench_heard\", not $word" >&2; exit 1; }
}
bench_say() { echo "$1" >&"$_bench_to"; }
# bench_hear [seconds]: fails when nothing comes in time (default 300 s) or the program ended.
bench_hear() {
    local left=$((${1:-300} * 20))
    while ((left-- > 0)); do
        read -r -t 0.05 bench_heard <&"$_bench_from" && return 0
        if ! kill -0 "$bench_pid" 2>/dev/null; then
            read -r -t 0.05 bench_heard <&"$_bench_from"
            return
        fi
    done
    return 1
}
bench_pid=
bench_reap() {
    [[ -n $bench_pid ]] || return 0
    kill "$bench_pid" 2>/dev/null || true
    wait "$bench_pid" 2>/dev/null || true
    bench_pid=
    exec {_bench_to}>&- {_bench_from}>&-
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
    bench_ratio_line "$target"
}

# bench_ratio_line <target ratio> [what]: the ratio of the medians of the last bench_alternate
# beside its target, judged.
bench_ratio_line() {
    local o b
    o=$(bench_median "${bench_ours[@]}")
    b=$(bench_median "${bench_base[@]}")
    bench_line "$(bench_le "$o" "$(awk -v b="$b" -v t="$1" 'BEGIN {printf "%.0f", b * t}')")" \
        "$(awk -v o="$o" -v b="$b" -v t="$1" 'BEGIN {printf "ratio ours/baseline %.2fx (target <= %.2fx)", o / b, t}')${2:+ $2}"
}

# bench_le <a> <b>: 1 when a <= b (numbers of any kind), else 0.
bench_le() { awk -v a="$1" -v b="$2" 'BEGIN {print (a + 0 <= b + 0) ? 1 : 0}'; }

# bench_line <met: 1|0> <text>: prints "  <text>: met" or "  <text>: NOT met", and remembers a
# miss for bench_end.
bench_missed=()
bench_line() {
    if [[ $1 == 1 ]]; then
        echo "  $2: met"
    else
        echo "  $2: NOT met"
        bench_missed+=("$2")
    fi
}

# bench_end: the verdict of the whole script, as its exit status.
bench_end() {
    if ((${#bench_missed[@]})); then
        echo "MISSED ${#bench_missed[@]} target(s):"
        printf '  %s\n' "${bench_missed[@]}"
        exit 1
    fi
    echo "every target met"
    exit 0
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
