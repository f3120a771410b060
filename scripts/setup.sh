#!/usr/bin/env bash
# Installs what the build needs (Debian packages, a Python 3.12 venv with
# pybind11, NumPy and pytest) and builds everything into build/ (the portable
# build, see README.md).
# Each step is skipped when it is already done, so running it again is cheap.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

DEB_PACKAGES=(g++ libgtest-dev libgmock-dev libbenchmark-dev)
missing=()
for p in "${DEB_PACKAGES[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "== installing Debian packages: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

find_python() {
  local c
  if command -v pyenv >/dev/null 2>&1; then
    for c in "$(pyenv root)"/versions/3.12.*/bin/python3.12; do
      [ -x "$c" ] && { echo "$c"; return; }
    done
  fi
  for c in "$HOME"/.pyenv/versions/3.12.*/bin/python3.12 /usr/bin/python3.12 /usr/local/bin/python3.12; do
    [ -x "$c" ] && "$c" -c 'import sys' >/dev/null 2>&1 && { echo "$c"; return; }
  done
  echo "error: no Python 3.12 interpreter found" >&2
  exit 1
}

VENV="$ROOT/.venv"
if [ ! -x "$VENV/bin/python" ]; then
  PY=$(find_python)
  echo "== creating venv with $PY"
  "$PY" -m venv "$VENV"
fi

REQ_HASH=$(sha256sum requirements-dev.txt | cut -d' ' -f1)
if [ "$(cat "$VENV/.requirements.sha256" 2>/dev/null)" != "$REQ_HASH" ]; then
  echo "== installing Python packages"
  "$VENV/bin/python" -m pip install -q --upgrade pip
  "$VENV/bin/python" -m pip install -q -r requirements-dev.txt
  echo "$REQ_HASH" > "$VENV/.requirements.sha256"
fi

# The portable build, the one users install; a build folder configured for
# this CPU only (as the default once was) is configured again.
BUILD="$ROOT/build"
if [ ! -f "$BUILD/build.ninja" ] || grep -q '^TAVRIN_NATIVE:BOOL=ON$' "$BUILD/CMakeCache.txt" 2>/dev/null; then
  echo "== configuring"
  "$VENV/bin/cmake" -S "$ROOT" -B "$BUILD" -G Ninja \
    -DCMAKE_MAKE_PROGRAM="$VENV/bin/ninja" \
    -DTAVRIN_NATIVE=OFF \
    -DPython_EXECUTABLE="$VENV/bin/python" \
    -Dpybind11_DIR="$("$VENV/bin/python" -m pybind11 --cmakedir)" >/dev/null
fi
echo "== building"
JOBS=${TAVRIN_JOBS:-$(nproc)}
"$VENV/bin/cmake" --build "$BUILD" -j "$JOBS"
