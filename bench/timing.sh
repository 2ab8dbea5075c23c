# Timing helpers the benchmark scripts source; they set bench_work to their scratch folder first.

# measure <record file> <command...>: runs the command under /usr/bin/time with its output in
# $bench_work/stdout.txt and stderr.txt, and appends "wall-seconds peak-kilobytes cpu-seconds" to
# the record file. A failing command prints its output and ends the script.
measure() {
    local record="$1"
    shift
    /usr/bin/time -f "%e %M %U %S" -o "$bench_work/time.txt" "$@" >"$bench_work/stdout.txt" 2>"$bench_work/stderr.txt" || {
        cat "$bench_work/stderr.txt" "$bench_work/stdout.txt" >&2
        exit 1
    }
    awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }' "$bench_work/time.txt" >>"$record"
}

# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
