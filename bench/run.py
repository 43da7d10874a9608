#!/usr/bin/env python3
"""Builds the release matcalc (32-bit Linux) and prints a table of figures.

    bench/run.py [--small] [--runs N] [--program PATH]

For each workload of generate.py: the median wall time over N runs, the peak
memory of one run beside the bytes of matrices that must be alive at once, and
the figure per item, each beside a floor measured in the same run: reading the
input with `cat`, the C library's "%d" input and output on the same numbers,
and an AVX2 multiply-add loop. Nothing here fails on a time.
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run_timed(floors, command, stdin_path):
    """Wall time and peak resident memory (KiB) of one run of `command`."""
    with open(stdin_path, "rb") as stdin:
        done = subprocess.run([floors, "measure"] + command, stdin=stdin, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
    lines = done.stderr.decode(errors="replace").split("\n")
    if done.returncode != 0:
        raise SystemExit(f"{' '.join(command)} < {stdin_path} failed: {lines}")
    seconds, peak = lines[-2].split()
    return float(seconds), int(peak)


def median_run(floors, command, stdin_path, runs):
    results = [run_timed(floors, command, stdin_path) for _ in range(runs)]
    return statistics.median(t for t, _ in results), max(m for _, m in results)


def build(small):
    subprocess.run(["cmake", "--preset", "linux32"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "linux32", "--target", "matcalc"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    floors = os.path.join(ROOT, "build", "bench-floors")
    sources = [os.path.join(ROOT, "bench", "floors.cpp")] + [os.path.join(ROOT, "src", f) for f in
                                                              ("product.cpp", "matrix.cpp")]
    subprocess.run(["g++", "-m32", "-O2", "-fno-pie", "-no-pie", "-std=c++20", "-I" + os.path.join(ROOT, "src")]
                   + sources + ["-o", floors], check=True)
    return os.path.join(ROOT, "build", "linux32", "matcalc"), floors


def floor_value(command, runs, best=min):
    values = []
    for _ in range(runs):
        done = subprocess.run(command, capture_output=True, text=True, check=True)
        values.append(float((done.stdout if "printf" not in command else done.stderr).split()[-1]))
    return best(values)


def main(argv):
    small = "--small" in argv
    runs = int(argv[argv.index("--runs") + 1]) if "--runs" in argv else (1 if small else 5)
    program, floors = build(small)
    if "--program" in argv:
        program = argv[argv.index("--program") + 1]
    work = tempfile.mkdtemp(prefix="matcalc-bench-")
    generate = [sys.executable, os.path.join(ROOT, "bench", "generate.py"), work] + (["--small"] if small else [])
    names = subprocess.run(generate, check=True, capture_output=True, text=True).stdout.split()

    # 0 when the processor has no AVX2; the floors that use it then read "nan".
    madd_floor = floor_value([floors, "madd"], 3, best=max) or float("nan")
    chain8_ns = floor_value([floors, "chain8", "100000"], 3)
    rows = []
    measured = {}
    for name in names:
        path = os.path.join(work, name + ".in")
        facts = json.load(open(os.path.join(work, name + ".json")))
        seconds, peak_kib = median_run(floors, [program], path, runs)
        cat_seconds, _ = median_run(floors, ["cat"], path, runs)
        measured[name] = (seconds, facts)
        rows.append((name, seconds, peak_kib, facts, cat_seconds, os.path.getsize(path)))

    parse_name = next(n for n in names if n.startswith("parse-"))
    print_name = next(n for n in names if n.startswith("print-"))
    parse_seconds, parse_facts = measured[parse_name]
    parse_ns = parse_seconds * 1e9 / parse_facts["parsed"]
    print_seconds, print_facts = measured[print_name]
    print_ns = max(print_seconds - parse_seconds, 0.0) * 1e9 / print_facts["printed"]
    scanf_ns = floor_value([floors, "scanf", os.path.join(work, parse_name + ".in")], runs)
    printf_ns = floor_value([floors, "printf", str(print_facts["printed"])], runs)

    print(f"matcalc {program}, {runs} run(s) each, median wall time; peak = maximum resident memory;")
    print("live = bytes of the matrices that must be alive at once; floors from this run")
    print()
    print("| workload | time s | cat s | peak MiB | live MiB | peak/live | per item | floor |")
    print("|---|---:|---:|---:|---:|---:|---|---|")
    for name, seconds, peak_kib, facts, cat_seconds, size in rows:
        live_mib = facts["live"] / 2 ** 20
        peak_mib = peak_kib / 1024
        item, floor = "", ""
        if name == parse_name:
            item, floor = f"{parse_ns:.1f} ns/number parsed", f"scanf {scanf_ns:.1f} ns"
        elif name == print_name:
            item, floor = f"{print_ns:.1f} ns/number printed", f"printf {printf_ns:.1f} ns"
        elif name.startswith("outer-"):
            item = f"{seconds * 1e9 / facts['printed']:.1f} ns/number printed, all included"
            floor = f"printf {printf_ns:.1f} ns"
        elif name.startswith("chain-"):
            factors = facts["madds"] // 512 + 1
            item = f"{seconds * 1e9 / factors:.0f} ns/factor, all included"
            floor = (f"the product kernel alone {chain8_ns:.0f} ns/factor + cat "
                     f"{cat_seconds * 1e9 / factors:.0f} ns/factor; AVX2 peak {512 / madd_floor * 1e9:.0f} ns")
        elif facts["madds"]:
            net = seconds - (facts["parsed"] * parse_ns + facts["printed"] * print_ns) * 1e-9
            rate = facts["madds"] / net if net > 0 else float("inf")
            item = f"{rate:.3g} madd/s ({net:.4f} s net)"
            floor = f"AVX2 {madd_floor:.3g} madd/s, {facts['madds'] / madd_floor:.4f} s"
        elif name.startswith("terms-"):
            terms = (facts["live"] // 256) - 8
            item = f"{seconds * 1e9 / terms:.0f} ns/term, all included"
        else:
            item = f"{seconds * 1e9 / max(facts['parsed'], 1):.1f} ns/number parsed, all included"
        # Below a MiB the process itself, not its matrices, makes the peak.
        ratio = f"{peak_mib / live_mib:.2f}" if live_mib >= 1 else "-"
        print(f"| {name} | {seconds:.4f} | {cat_seconds:.4f} | {peak_mib:.1f} | {live_mib:.1f} | "
              f"{ratio} | {item} | {floor} |")
    print()
    print(f"input sizes: " + ", ".join(f"{n} {s / 2 ** 20:.1f} MiB" for n, _, _, _, _, s in rows))


if __name__ == "__main__":
    main(sys.argv[1:])
