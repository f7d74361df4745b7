#!/usr/bin/env bash
# Install the build into a scratch prefix, then build a small outside program
# against it twice: through find_package(textfilter) and through pkg-config;
# the C interface's example, built both ways, prints every sample as the
# installed command does; and the README's C program, built and run as the
# README prints it. None of them is given LD_LIBRARY_PATH: what they were
# built with must find the libraries below the prefix.
set -euo pipefail
unset LD_LIBRARY_PATH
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
"$scratch/cmake-build/consumer"

libdir=$(dirname "$(find "$scratch/prefix" -name textfilter.pc)")
export PKG_CONFIG_PATH="$libdir"
cc -o "$scratch/pc-consumer" "$source/consumer/main.c" $(pkg-config --cflags --libs textfilter)
"$scratch/pc-consumer"
cc -o "$scratch/pc-to_utf8" "$examples/to_utf8.c" $(pkg-config --cflags --libs textfilter-host)

while read -r file encoding; do
  "$scratch/prefix/bin/textfilter" "$samples/$file" >"$scratch/expected"
  for program in "$scratch/cmake-build/to_utf8" "$scratch/pc-to_utf8"; do
    "$program" "$samples/$file" >"$scratch/got" 2>"$scratch/said"
    cmp "$scratch/expected" "$scratch/got"
    grep -q ": $encoding (confidence" "$scratch/said"
  done
done <"$samples/MANIFEST"

# The README's C program: its block saved under the name the README gives,
# then its build lines run in a folder holding the samples, ~/.local being
# the prefix.
readme=$source/../../README.md
block() {  # the text of the README block marked "runnable: $1"
  awk -v mark="<!-- runnable: $1" 'index($0, mark) == 1 { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next } inside { print }' "$readme"
}
mkdir "$scratch/readme"
ln -s "$samples" "$scratch/readme/samples"
name=$(grep -o '<!-- runnable: c-program [^ ]*' "$readme" | awk '{ print $4 }')
block c-program >"$scratch/readme/$name"
block c-build | sed "s|~/.local|$scratch/prefix|g" >"$scratch/readme/build.sh"
(cd "$scratch/readme" && env -u LD_LIBRARY_PATH -u PKG_CONFIG_PATH bash -euo pipefail build.sh >got 2>said)
cmp "$samples/japanese-sjis.txt.expected" "$scratch/readme/got"
grep -qx 'shift_jis, confidence [0-9]*' "$scratch/readme/said"
