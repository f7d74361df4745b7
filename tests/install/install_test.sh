#!/usr/bin/env bash
# Install the build into a scratch prefix, then build a small outside program
# against it twice: through find_package(textfilter) and through pkg-config;
# the C interface's example, built both ways, prints every sample as the
# installed command does.
set -euo pipefail
build=$1
source=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
test -x "$scratch/prefix/bin/textfilter"
test -f "$scratch/prefix/share/man/man1/textfilter.1"
"$scratch/prefix/bin/textfilter" --version >/dev/null
test -f "$scratch/prefix/share/man/man1/textfilter-server.1"
"$scratch/prefix/bin/textfilter-server" --version >/dev/null

examples=$(cd "$source/../../examples" && pwd)
samples=$(cd "$source/../../samples" && pwd)
cmake -S "$source/consumer" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$scratch/prefix" \
  -DEXAMPLES="$examples" >/dev/null
cmake --build "$scratch/cmake-build" >/dev/null
LD_LIBRARY_PATH="$scratch/prefix/lib:${LD_LIBRARY_PATH:-}" "$scratch/cmake-build/consumer"

libdir=$(dirname "$(find "$scratch/prefix" -name textfilter.pc)")
export PKG_CONFIG_PATH="$libdir"
cc -o "$scratch/pc-consumer" "$source/consumer/main.c" $(pkg-config --cflags --libs textfilter)
LD_LIBRARY_PATH="$scratch/prefix/lib:${LD_LIBRARY_PATH:-}" "$scratch/pc-consumer"
cc -o "$scratch/pc-to_utf8" "$examples/to_utf8.c" $(pkg-config --cflags --libs textfilter-host)

export LD_LIBRARY_PATH="$scratch/prefix/lib:${LD_LIBRARY_PATH:-}"
while read -r file encoding; do
  "$scratch/prefix/bin/textfilter" "$samples/$file" >"$scratch/expected"
  for program in "$scratch/cmake-build/to_utf8" "$scratch/pc-to_utf8"; do
    "$program" "$samples/$file" >"$scratch/got" 2>"$scratch/said"
    cmp "$scratch/expected" "$scratch/got"
    grep -q ": $encoding (confidence" "$scratch/said"
  done
done <"$samples/MANIFEST"
