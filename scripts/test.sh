#!/usr/bin/env bash
# Sets up (if needed), builds, then runs the engine tests (ctest) and the
# Python module tests (pytest).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
echo "== engine tests"
.venv/bin/ctest --test-dir build --output-on-failure -j "${TAVRIN_JOBS:-$(nproc)}"
echo "== module tests"
PYTHONPATH="$PWD/build/python" .venv/bin/python -m pytest -q -n "${TAVRIN_JOBS:-$(nproc)}" tests/python
