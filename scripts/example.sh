#!/usr/bin/env bash
# Sets up (if needed), builds, then runs the main example; arguments are passed on.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >/dev/null
PYTHONPATH="$PWD/build/python" exec .venv/bin/python examples/analyze_position.py "$@"
