"""N-ply money cube decisions called from Python, per CPU-second of one thread.

Times tavrin_engine.cube_decision_nply as a caller sees it: every call names
the five weight files (hidden sizes 120/250, the N-ply factory's; seeded
networks stand in for trained ones), decides on one thread and returns the
decision with its N-ply probabilities. Four contact positions, cube centred,
at each depth asked for.

With --baseline DIR the same workload also runs on the module build in DIR
(a folder holding a tavrin_engine*.so), alternating the two builds in fresh
processes so that both see the same machine load; the report gives each
build's median rate and their ratio.

    .venv/bin/python bench/bench_python_cube.py --plies 2 3
    .venv/bin/python bench/bench_python_cube.py --baseline /path/to/old/build --rounds 5
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PLANS = ["purerace", "racing", "attacking", "priming", "anchoring"]
HIDDEN = {"purerace": 120, "racing": 250, "attacking": 250, "priming": 250, "anchoring": 250}
POSITIONS = [
    [0, -2, 0, 0, 0, 2, 4, 2, 2, 0, 0, 0, -4, 3, 0, 0, 0, -3, 0, -4, -2, 0, 0, 0, 2, 0],
    [0, 0, -2, 0, 2, 2, 3, 0, 2, 0, 0, 1, -5, 3, 0, 0, -2, -2, -2, -2, 0, 0, 0, 2, 0, 0],
    [0, -1, 2, 2, 2, 2, 2, 0, 1, 0, 0, 0, -3, 2, 0, 0, 0, -3, -2, -3, -2, -1, 0, 0, 0, 2],
    [0, -2, 0, 0, 2, 2, 3, 0, 3, 0, 0, 0, -4, 2, 0, 0, 0, -3, 0, -4, 0, -2, 0, 0, 3, 0],
]


def import_engine(module_dir):
    sys.path.insert(0, module_dir)
    import tavrin_engine

    return tavrin_engine


def write_weights(te, folder):
    for i, plan in enumerate(PLANS):
        nn = te.NeuralNetwork(HIDDEN[plan], 196 if plan == "purerace" else 244, 0.3, i + 1)
        assert nn.save_weights(os.path.join(folder, f"{plan}.weights"))


def worker(module_dir, weights, plies, seconds):
    """Prints {plies: decisions per CPU-second} for one build."""
    te = import_engine(module_dir)
    kw = {f"{plan}_weights": os.path.join(weights, f"{plan}.weights") for plan in PLANS}
    kw.update({f"n_hidden_{plan}": HIDDEN[plan] for plan in PLANS})
    rates = {}
    for n in plies:
        for b in POSITIONS:  # warm-up: first-call set-up is not what is measured
            te.cube_decision_nply(b, n_plies=n, n_threads=1, **kw)
        calls = 0
        start = time.process_time()
        while time.process_time() - start < seconds:
            for b in POSITIONS:
                te.cube_decision_nply(b, n_plies=n, n_threads=1, **kw)
                calls += 1
        rates[n] = calls / (time.process_time() - start)
    print(json.dumps(rates))


def measure(module_dir, weights, plies, seconds):
    cmd = [sys.executable, os.path.abspath(__file__), "--worker", module_dir, "--weights", weights,
           "--seconds", str(seconds), "--plies", *map(str, plies)]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    return {int(k): v for k, v in json.loads(out.strip().splitlines()[-1]).items()}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--plies", type=int, nargs="+", default=[2, 3])
    ap.add_argument("--seconds", type=float, default=3.0, help="CPU seconds per depth and run")
    ap.add_argument("--rounds", type=int, default=3, help="runs of each build, alternating")
    ap.add_argument("--module", default=os.path.join(ROOT, "build", "python"), help="folder of the build to time")
    ap.add_argument("--baseline", help="folder of another build to compare with")
    ap.add_argument("--weights", help="folder of the five weight files (default: seeded ones in a temp folder)")
    ap.add_argument("--worker", help=argparse.SUPPRESS)
    a = ap.parse_args()
    if a.worker:
        worker(a.worker, a.weights, a.plies, a.seconds)
        return

    builds = {"this build": a.module}
    if a.baseline:
        builds = {"baseline": a.baseline, **builds}
    with tempfile.TemporaryDirectory() as tmp:
        weights = a.weights
        if weights is None:
            weights = tmp
            write_weights(import_engine(a.module), weights)
        runs = {name: [] for name in builds}
        for _ in range(a.rounds):
            for name, folder in builds.items():
                runs[name].append(measure(folder, weights, a.plies, a.seconds))

    print(f"cube_decision_nply, money, 4 contact positions, one thread, hidden 120/250; "
          f"median of {a.rounds} runs, decisions per CPU-second")
    for n in a.plies:
        medians = {name: statistics.median(r[n] for r in rs) for name, rs in runs.items()}
        line = "  ".join(f"{name}: {m:8.1f}/s" for name, m in medians.items())
        if a.baseline:
            line += f"  ratio: {medians['this build'] / medians['baseline']:.2f}x"
        print(f"{n}-ply  {line}")


if __name__ == "__main__":
    main()
