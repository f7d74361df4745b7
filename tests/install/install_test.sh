#!/usr/bin/env bash
# Install the build into a scratch prefix, then build a small outside program
# against it twice: through find_package(textfilter) and through pkg-config.
set -euo pipefail
build=$1
source=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
test -x "$scratch/prefix/bin/textfilter"
test -f "$scratch/prefix/share/man/man1/textfilter.1"
"$scratch/prefix/bin/textfilter" --version >/dev/null

cmake -S "$source/consumer" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/cmake-build" >/dev/null
LD_LIBRARY_PATH="$scratch/prefix/lib:${LD_LIBRARY_PATH:-}" "$scratch/cmake-build/consumer"

libdir=$(dirname "$(find "$scratch/prefix" -name textfilter.pc)")
export PKG_CONFIG_PATH="$libdir"
cc -o "$scratch/pc-consumer" "$source/consumer/main.c" $(pkg-config --cflags --libs textfilter)
LD_LIBRARY_PATH="$scratch/prefix/lib:${LD_LIBRARY_PATH:-}" "$scratch/pc-consumer"
