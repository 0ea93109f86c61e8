#!/usr/bin/env bash
# Compares the defined dynamic symbols of a shared library with a list.
set -eu
lib=$1 want=$2
got=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVWi]$/ {print $3}' | grep -v -E '^(_init|_fini|_edata|_end|__bss_start)$' | sort)
exp=$(grep -v '^#' "$want" | sed '/^$/d' | sort)
if [ "$got" != "$exp" ]; then
  echo "exports of $lib differ from $want:"
  diff <(echo "$exp") <(echo "$got") || true
  exit 1
fi
