#!/bin/sh
# System calls per item (round trip, status message) of one side of a
# benchmark, without those of its peer thread and without the set-up: the
# benchmark runs twice under strace -ff, with n1 and n2 items, and the
# difference of the client threads' calls is divided by the difference of
# the items the benchmark reports.
#
# Usage: bench/count_syscalls.sh BENCHMARK SIDE N1 N2
#   e.g. bench/count_syscalls.sh build/default/bench/qzZibRoundTrip_bench library 200 2000
set -eu
bench=$1 side=$2 n1=$3 n2=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One traced run: "<items>" on the first line, then "<count> <call>" lines
# summed over every thread but the peer's.
run() {
  dir=$work/$1
  mkdir -p "$dir"
  strace -ff -qq -o "$dir/t" "$bench" "$1" "$side" >/dev/null 2>"$dir/err"
  peers=$(sed -n 's/^peer thread //p' "$dir/err")
  awk '/^items /{print $3}' "$dir/err"
  for f in "$dir"/t.*; do
    tid=${f##*.}
    if ! echo "$peers" | grep -qx "$tid"; then cat "$f"; fi
  done | sed -n 's/^\([a-z_0-9]*\)(.*/\1/p' | sort | uniq -c
}

run "$n1" >"$work/a"
run "$n2" >"$work/b"
awk -v side="$side" '
  FNR == 1 { items[FILENAME] = $1; next }
  FILENAME ~ /\/a$/ { a[$2] = $1; names[$2] = 1; next }
  { b[$2] = $1; names[$2] = 1 }
  END {
    for (f in items) if (f ~ /\/a$/) ia = items[f]; else ib = items[f]
    d = ib - ia
    total = 0
    for (n in names) {
      per = (b[n] - a[n]) / d
      total += per
      if (per >= 0.05 || per <= -0.05) printf "%8.2f %s\n", per, n
    }
    printf "%8.3f total per item (%s, %d items more)\n", total, side, d
  }' "$work/a" "$work/b" | sort -rn
