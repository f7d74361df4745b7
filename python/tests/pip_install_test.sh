#!/usr/bin/env bash
# Install the package as the README says, with the machine's own setuptools
# and no network, into a virtual environment in a scratch folder; from a copy
# of the sources, so nothing is written beside them. Then read a sample.
#   pip_install_test.sh SOURCE_DIR SCRATCH_DIR
set -euo pipefail
source=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/src"
tar -C "$source" --exclude='./build*' --exclude='./.git' --exclude='./python/build' \
    --exclude='*.egg-info' -cf - . | tar -C "$scratch/src" -xf -

# A virtual environment that does not see the system's packages has no wheel
# (nor, with a newer Python, setuptools): the build refuses it with the recipe.
/usr/bin/python3 -m venv "$scratch/bare"
if PIP_NO_CACHE_DIR=1 "$scratch/bare/bin/pip" install -q --no-build-isolation --no-index \
    "$scratch/src/python" >"$scratch/bare.log" 2>&1; then
  echo "installed into a venv without the system's setuptools and wheel" >&2; exit 1
fi
grep -q 'VENV/bin/pip install --no-build-isolation --no-index ./python' "$scratch/bare.log" ||
  { cat "$scratch/bare.log" >&2; exit 1; }

/usr/bin/python3 -m venv --system-site-packages "$scratch/venv"
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4} PIP_NO_CACHE_DIR=1 \
    "$scratch/venv/bin/pip" install -q --no-build-isolation --no-index "$scratch/src/python"

cd "$scratch"
"$scratch/venv/bin/python" - "$source/samples" <<'PY'
import pathlib, sys
import textfilter, textfilter.dask
samples = pathlib.Path(sys.argv[1])
assert textfilter.__file__.startswith(sys.prefix), textfilter.__file__
expected = (samples / "japanese-sjis.txt.expected").read_bytes().decode("utf-8")
assert textfilter.read_text(samples / "japanese-sjis.txt") == expected
PY
rm -rf "$scratch"
