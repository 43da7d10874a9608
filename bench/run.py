#!/usr/bin/env python3
"""Builds the release matcalc (32-bit Linux) and prints markdown tables of figures.

    bench/run.py [--small] [--runs N] [--only REGEX] [--program COMMAND] [--baseline [LABEL=]COMMAND ...]
                 [--timeout S] [--windows]

For each workload of generate.py:
- the median wall time over N runs, the peak memory beside the bytes of the
  matrices that must be alive at once, and a figure per item beside a floor
  measured in the same run;
- with --baseline, each baseline run in turn with the program (A B A B ...) and
  the median of the pairwise time ratios program/baseline; a baseline that
  fails or times out on a workload is reported as such;
- the time of each phase (reading the definitions, evaluating, writing the
  result), from bench/phases.cpp on this tree's core library, each beside its
  floors: `cat` and the C library's "%d" for reading, the planned multiply-adds
  at an AVX2 loop's rate plus the additions at the rate of an AVX2 sum for
  evaluating, `cat` and printf "%d" for writing.
- for the product-*, parse-* and print-* workloads: where every millisecond of
  the run goes, for the products beyond the kernel's own time on the same factors (bench/phases.cpp split: reading =
  the runtime's refills + parsing + page faults + growth; the kernel, its
  packing, the result's fresh storage and the rest of the evaluation; the
  bytes allocated beyond the result; formatting, the file's writes and the
  rest of the write; the release);
- with --windows, the same phases program built for Windows (preset win32-bench)
  and timed inside its process under wine, one persistent wineserver for the
  whole run (scripts/wine-server), Windows and Linux in turns (A B A B): beside
  each Linux phase the median of the pairwise ratios Windows / Linux, and the
  product accounting of both builds side by side;
- for the workloads with products: planning's share of the evaluation (bench/phases.cpp
  share: the expression read alone, read and planned, and evaluated, in turns) and the
  allocations made while evaluating, with the term of the last one and the allocations
  per term after the first 1% of the terms (the steady state);
- the sweep of factors per term (the sweep-* workloads: alternating rows and columns,
  and varied small shapes) against every baseline;
- each vector product kernel on 1024x1024 factors beside its own multiply-add
  floor (bench/floors.cpp peak), and, without --small, the sweep of product
  shapes for every family the processor runs, against the plain loop and
  against the next narrower family, with the worst ratio (bench/sweep.cpp all).

COMMAND is split like a shell line, so that it may name an emulator:
    --program "env WINEDEBUG=-all WINEARCH=win32 WINEPREFIX=$PWD/build/win32/wineprefix wine build/win32/matcalc-win.exe"
One wineserver is kept for the whole run, and the start-up on a tiny input is
printed so that it can be subtracted. The bench programs and the measured matcalc come from the preset linux32-bench
(build/linux32-bench: the release's flags, MATCALC_BENCH on). Every run writes its output to a file,
and every output must equal the core library's (a wine program's CRLF line end
read as LF): a mismatch, or a failure of the program itself, makes the exit
status 1. Nothing here fails on a time.
"""

import argparse
import bisect
import filecmp
import json
import os
import re
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build")
PROGRAM_TIMEOUT = 600
TINY_INPUT = "A = [1]\n\nA\n"
STARTUP_RUNS = 11
REDEFINE_TARGET = 1.5


class Program:
    def __init__(self, label, command):
        self.label = label
        self.argv = shlex.split(command)
        self.wine_at = next((i for i, t in enumerate(self.argv) if os.path.basename(t) in ("wine", "wine64")), None)

    @staticmethod
    def parse(text, index):
        label, _, command = text.partition("=")
        if command and "/" not in label and " " not in label:
            return Program(label, command)
        words = [w for w in shlex.split(text) if w != "env" and "=" not in w and os.path.basename(w) != "wine"]
        return Program(f"baseline {index} ({os.path.basename(words[0])})", text)

    def environment(self):
        """The environment the command gives wine: the assignments before it."""
        env = dict(os.environ)
        env.update(t.split("=", 1) for t in self.argv[:self.wine_at] if "=" in t)
        return env


class Run:
    def __init__(self, seconds=None, peak_kib=None, failure=None):
        self.seconds, self.peak_kib, self.failure = seconds, peak_kib, failure


def measure(floors, argv, stdin_path, stdout_path, timeout):
    """One run of `argv` under `floors measure`: its wall time and peak memory, or its failure."""
    with open(stdin_path, "rb") as stdin, open(stdout_path, "wb") as stdout:
        process = subprocess.Popen([floors, "measure"] + argv, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                                   start_new_session=True)
        try:
            _, err = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.communicate()
            return Run(failure=f"timed out ({timeout} s)")
    lines = err.decode(errors="replace").splitlines()
    if process.returncode != 0 or not lines:
        return Run(failure=f"failed (status {process.returncode})")
    seconds, peak = lines[-1].split()
    return Run(float(seconds), int(peak))


def build(preset="linux32-bench"):
    """The release matcalc and the bench programs, built by CMake at the release's flags."""
    subprocess.run(["cmake", "--preset", preset], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", preset], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    tree = os.path.join(BUILD, preset)
    programs = [os.path.join(tree, "bench", "bench_" + name) for name in ("floors", "phases", "sweep")]
    return [os.path.join(tree, "matcalc")] + programs


def windows_phases():
    """The phases program of the Windows build (preset win32-bench), as a wine command."""
    build("win32-bench")
    tree = os.path.join(BUILD, "win32-bench")
    prefix = os.path.join(tree, "wineprefix")
    exe = os.path.join(tree, "bench", "bench_phases.exe")
    return Program("windows", f"env WINEDEBUG=-all WINEARCH=win32 WINEPREFIX={shlex.quote(prefix)} wine "
                   + shlex.quote(exe))


def report_kernels(floors, sweep, small):
    """Each vector product kernel on 1024x1024 factors beside its multiply-add
    floor, and the sweep of shapes against the plain loop (its worst ratio)."""
    print()
    print("Product kernels of the Linux build (bench/floors.cpp peak, bench/sweep.cpp):")
    size = "128" if small else "1024"
    peak = subprocess.run([floors, "peak", size], capture_output=True, text=True, check=True)
    for line in peak.stdout.splitlines():
        print(f"- {line}")
    if small:
        print("- the sweep of shapes is skipped with --small")
        return
    # Every family the processor runs against the plain loop, then each against the next narrower one.
    done = subprocess.run([sweep, "all"], capture_output=True, text=True, check=True)
    for line in done.stdout.strip().splitlines():
        print(f"- sweep, {line}")


def floor_value(command, repeats, best=min, stdout_path=None):
    """The best of `repeats` figures that `command` prints last, on stdout or (when
    its stdout goes to `stdout_path`) on stderr; None when it does not run."""
    values = []
    for _ in range(repeats):
        if stdout_path:
            with open(stdout_path, "wb") as out:
                done = subprocess.run(command, stdout=out, stderr=subprocess.PIPE, text=True)
            text = done.stderr
        else:
            done = subprocess.run(command, capture_output=True, text=True)
            text = done.stdout
        if done.returncode != 0:
            return None
        values.append(float(text.split()[-1]))
    return best(values)


def same_output(path, reference, translated):
    if not translated:
        return filecmp.cmp(path, reference, shallow=False)
    with open(path, "rb") as f, open(reference, "rb") as r:
        return f.read().replace(b"\r\n", b"\n") == r.read()


def ms(seconds):
    if seconds is None:
        return "-"
    value = seconds * 1e3
    return f"{value:.2f}" if value < 10 else f"{value:.1f}" if value < 100 else f"{value:.0f}"


class Bench:
    def __init__(self, args, matcalc, floors, phases, work, windows=None):
        self.runs = args.runs
        self.floors, self.phases, self.work = floors, phases, work
        self.windows = windows
        self.program = Program("matcalc", args.program or shlex.quote(matcalc))
        self.baselines = [Program.parse(text, i + 1) for i, text in enumerate(args.baseline)]
        self.timeout = args.timeout
        self.problems = []
        self.windows_phases, self.accounts = {}, {}
        self.scratch = os.path.join(work, "scratch.out")

    def all_programs(self):
        return [self.program] + self.baselines

    def timeout_of(self, program):
        return PROGRAM_TIMEOUT if program is self.program else self.timeout

    def median_seconds(self, argv, stdin_path, repeats=None):
        runs = [measure(self.floors, argv, stdin_path, self.scratch, PROGRAM_TIMEOUT)
                for _ in range(repeats or self.runs)]
        return statistics.median(r.seconds for r in runs) if all(r.failure is None for r in runs) else None

    def cat_net(self, path, cat_startup):
        seconds = self.median_seconds(["cat", path], path)
        return max(seconds - cat_startup, 0.0)

    def run_phases(self, argv, path, out_path, name, translated=False, reference=None):
        """One run of a phases command: the fields it prints on stderr, or None on a failure
        (recorded) or an output unlike `reference`."""
        with open(path, "rb") as stdin, open(out_path, "wb") as out:
            done = subprocess.run(argv, stdin=stdin, stdout=out, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            self.problems.append(f"{' '.join(argv[-2:])} fails on {name}: {done.stderr.strip()}")
            return None
        if reference and not same_output(out_path, reference, translated):
            self.problems.append(f"OUTPUT MISMATCH: {' '.join(argv[-2:])} on {name} differs from the core library")
            return None
        return done.stderr

    def time_phases(self, path, reference):
        """Median seconds of each phase, the allocations of the first run's
        evaluation with the input offset of each, and with --windows the Windows
        build's medians and the medians of the pairwise ratios Windows / Linux;
        the first run's output becomes `reference`."""
        name = os.path.basename(path)
        times, windows_times = [], []
        allocations = None
        for i in range(self.runs):
            text = self.run_phases([self.phases], path, reference if i == 0 else self.scratch, name)
            if text is None:
                if os.path.exists(reference):
                    os.remove(reference)
                return None, None, None
            fields = text.split()
            times.append([float(t) for t in fields[:3]])
            if allocations is None and int(fields[3]) >= 0:
                allocations = (int(fields[3]), [int(offset) for offset in fields[4:]])
            if self.windows:
                text = self.run_phases(self.windows.argv, path, self.scratch, name, True, reference)
                windows_times.append([float(t) for t in text.split()[:3]] if text else None)
        medians = [statistics.median(t[k] for t in times) for k in range(3)]
        windows = None
        if self.windows and all(windows_times):
            windows = ([statistics.median(t[k] for t in windows_times) for k in range(3)],
                       [pair_ratio(times, windows_times, k) for k in range(3)])
        return medians, allocations, windows

    def account(self, path, reference):
        """phases split of the Linux build (and the Windows one, in turns): the
        figures of each run, per build."""
        name = os.path.basename(path)
        builds = [("linux", [self.phases, "split"], False)]
        if self.windows:
            builds.append(("windows", self.windows.argv + ["split"], True))
        runs = {label: [] for label, _, _ in builds}
        for _ in range(self.runs):
            for label, argv, translated in builds:
                text = self.run_phases(argv, path, self.scratch, name, translated, reference)
                if text is None:
                    return None
                runs[label].append({k: float(v) for k, v in (line.split() for line in text.splitlines())})
        return runs

    def planning_share(self, path):
        """Seconds of the expression read, read and planned, evaluated, and planning's share."""
        with open(path, "rb") as stdin:
            done = subprocess.run([self.phases, "share"], stdin=stdin, capture_output=True, text=True)
        if done.returncode != 0:
            return None
        return [float(v) for v in done.stdout.split()]

    def alternate(self, path, reference, name):
        """Runs of each program in turn, A B A B ...; a baseline stops at its first failure."""
        runs = {p.label: [] for p in self.all_programs()}
        output = os.path.join(self.work, "run.out")
        for _ in range(self.runs):
            for program in self.all_programs():
                done = runs[program.label]
                if done and done[-1].failure:
                    continue
                run = measure(self.floors, program.argv, path, output, self.timeout_of(program))
                if run.failure is None and not os.path.exists(reference):
                    shutil.copyfile(output, reference)
                if run.failure is None and not same_output(output, reference, program.wine_at is not None):
                    run.failure = "MISMATCH"
                    self.problems.append(f"OUTPUT MISMATCH: {program.label} on {name} differs from the core library")
                elif run.failure and program is self.program:
                    self.problems.append(f"{program.label} {run.failure} on {name}")
                done.append(run)
        return runs

    def pairwise_ratio(self, mine, theirs):
        ratios = [a.seconds / b.seconds for a, b in zip(mine, theirs) if a.failure is None and b.failure is None]
        return statistics.median(ratios) if ratios else None

    def redefine_ratios(self, first, last):
        """Per program, the median of the pairwise ratios last/first."""
        ratios = {}
        for program in self.all_programs():
            pairs = []
            for _ in range(self.runs):
                a = measure(self.floors, program.argv, first, self.scratch, self.timeout_of(program))
                b = measure(self.floors, program.argv, last, self.scratch, self.timeout_of(program))
                if a.failure or b.failure:
                    break
                pairs.append(b.seconds / a.seconds)
            ratios[program.label] = statistics.median(pairs) if pairs else None
        return ratios


WINE_SERVER = os.path.join(ROOT, "scripts", "wine-server")


def pair_ratio(linux, windows, k):
    """The median of the pairwise ratios windows[i][k] / linux[i][k]."""
    ratios = [w[k] / l[k] for l, w in zip(linux, windows) if l[k] > 0]
    return statistics.median(ratios) if ratios else None


def start_wine(programs):
    """One persistent wineserver per wine prefix, for the whole run (scripts/wine-server)."""
    environments = {}
    for program in programs:
        if program.wine_at is not None:
            env = program.environment()
            if env.get("WINEPREFIX") not in environments:
                subprocess.run([WINE_SERVER, "start"], env=env, check=True)
                environments[env.get("WINEPREFIX")] = env
    return list(environments.values())


def stop_wine(environments):
    for env in environments:
        subprocess.run([WINE_SERVER, "stop"], env=env)


def per_item(name, facts, net, m):
    """The figure per item of one workload, net of the start-up, and its floor."""
    item, items = facts["item"], facts["items"]
    all_in = f"{net * 1e9 / items:.1f} ns/{item}, all included"
    if name.startswith("parse-") or item == "number parsed":
        return f"{net * 1e9 / items:.1f} ns/number parsed", f"scanf {m['scanf_ns'][name]:.1f} ns"
    if name.startswith("print-"):
        return f"{m['print_ns']:.1f} ns/number printed", f"printf {m['printf_ns']:.1f} ns"
    if item == "number printed":
        return all_in, f"printf {m['printf_ns']:.1f} ns"
    if item == "madd":
        evaluation = net - (facts["parsed"] * m["parse_ns"] + facts["printed"] * m["print_ns"]) * 1e-9
        rate = facts["madds"] / evaluation if evaluation > 0 else float("inf")
        floor = f"AVX2 {m['madd']:.3g} madd/s: {facts['madds'] / m['madd']:.4f} s"
        if facts["madds_left_to_right"] != facts["madds"]:
            floor += f", left to right {facts['madds_left_to_right'] / m['madd']:.4f} s"
        return f"{rate:.3g} madd/s ({evaluation:.4f} s net)", floor
    if item == "factor":
        return all_in, (f"the product kernel alone {m['chain8_ns']:.0f} ns/factor + cat "
                        f"{m['cat_in'][name] * 1e9 / items:.0f} ns/factor; AVX2 peak {512 / m['madd'] * 1e9:.0f} ns")
    return all_in, f"evaluation {m['eval_floor'][name] * 1e9 / items:.1f} ns/{item}"


def ratio_cell(mine, theirs, bench):
    failure = next((r.failure for r in theirs if r.failure), None)
    ratio = bench.pairwise_ratio(mine, theirs)
    if ratio is None:
        return failure or "-"
    peak = max(r.peak_kib for r in theirs if r.failure is None) / 1024
    return f"{ratio:.3g} ({peak:.1f} MiB)" + (f", then {failure}" if failure else "")


def main(argv):
    parser = argparse.ArgumentParser(description="matcalc's benchmark (see the header of bench/run.py)")
    parser.add_argument("--small", action="store_true", help="tiny sizes, for CI")
    parser.add_argument("--runs", type=int, help="runs per figure (default 1 with --small, else 5)")
    parser.add_argument("--program", help="the command measured (default: the release linux32 matcalc)")
    parser.add_argument("--baseline", action="extend", nargs="+", default=[], metavar="[LABEL=]COMMAND",
                        help="another program run beside it on every workload")
    parser.add_argument("--timeout", type=float, default=60, help="seconds a baseline may take per run")
    parser.add_argument("--windows", action="store_true",
                        help="also the Windows build's phases, timed in its process under wine (preset win32-bench)")
    parser.add_argument("--only", metavar="REGEX",
                        help="only the workloads whose names this matches (the parse and print ones always run)")
    args = parser.parse_args(argv)
    args.runs = args.runs or (1 if args.small else 5)
    matcalc, floors, phases, sweep = build()
    windows = windows_phases() if args.windows else None
    with tempfile.TemporaryDirectory(prefix="matcalc-bench-") as work:
        bench = Bench(args, matcalc, floors, phases, work, windows)
        wine = start_wine(bench.all_programs() + ([windows] if windows else []))
        try:
            report(bench, args.small, args.only)
            report_kernels(floors, sweep, args.small)
        finally:
            stop_wine(wine)
    for problem in bench.problems:
        print(f"!!! {problem}", file=sys.stderr)
    return 1 if bench.problems else 0


def term_offsets(path):
    """Where the expression starts in the input, and the input offset of each
    term's sign, for telling in which term an allocation was made."""
    with open(path, "rb") as f:
        text = f.read()
    start = text.find(b"\n\n") + 2
    signs = [start + i for i, c in enumerate(text[start:]) if c in b"+-"]
    return start, signs


def allocation_cell(allocations, path, terms):
    """The allocations of an evaluation: how many, the term of the last one,
    and how many per term after the first 1% of the terms."""
    if allocations is None:
        return "-", "-", "-"
    count, offsets = allocations
    if count == 0:
        return "0", "-", "0"
    _, signs = term_offsets(path)
    term_of = lambda offset: bisect.bisect_left(signs, offset) + 1
    steady_from = max(terms // 100, 1)
    if len(offsets) < count:
        return f"{count:,}", "(more than recorded)", f"{count / terms:.3g}"
    late = sum(1 for offset in offsets if term_of(offset) > steady_from)
    per_term = late / max(terms - steady_from, 1)
    return f"{count:,}", f"{term_of(offsets[-1]):,} of {terms:,}", f"{per_term:.3g}"


def report(bench, small, only):
    work, runs = bench.work, bench.runs
    generate = [sys.executable, os.path.join(ROOT, "bench", "generate.py"), work] + (["--small"] if small else [])
    names = subprocess.run(generate, check=True, capture_output=True, text=True).stdout.split()
    if only:
        names = [n for n in names if re.search(only, n) or n.startswith(("parse-", "print-"))]
    tiny = os.path.join(work, "tiny.in")
    with open(tiny, "w") as f:
        f.write(TINY_INPUT)
    empty = os.path.join(work, "empty.in")
    open(empty, "w").close()

    floors = bench.floors
    # 0 when the processor has no AVX2; the floors that use it then read "nan".
    m = dict(madd=floor_value([floors, "madd"], 3, best=max) or float("nan"),
             madd_sse2=floor_value([floors, "madd-sse2"], 3, best=max),
             chain8_ns=floor_value([floors, "chain8", "100000"], 3),
             printf_ns=floor_value([floors, "printf", str(10 ** 5 if small else 10 ** 6)], min(runs, 3),
                                   stdout_path=bench.scratch),
             scanf_ns={}, cat_in={}, eval_floor={})
    # Start-ups are short beside the noise of this machine: more runs than the rest.
    startup = {p.label: bench.median_seconds(p.argv, tiny, STARTUP_RUNS) for p in bench.all_programs()}
    cat_startup = bench.median_seconds(["cat", empty], empty, STARTUP_RUNS)
    add_rates = {}

    rows = {}
    for name in names:
        path = os.path.join(work, name + ".in")
        reference = os.path.join(work, name + ".reference")
        facts = json.load(open(os.path.join(work, name + ".json")))
        phase_times, allocations, windows = bench.time_phases(path, reference)
        bench.windows_phases[name] = windows
        if name.startswith(("product-", "parse-", "print-")) and os.path.exists(reference):
            bench.accounts[name] = bench.account(path, reference)
        with open(path, "rb") as stdin:
            planned = subprocess.run([bench.phases, "plan"], stdin=stdin, capture_output=True, text=True)
        if facts["madds"] is None:
            facts["madds"] = int(planned.stdout) if planned.returncode == 0 else 0
        elif planned.returncode == 0 and int(planned.stdout) != facts["madds"]:
            bench.problems.append(f"generate.py says {facts['madds']} planned multiply-adds for {name}, "
                                  f"the planner {planned.stdout.strip()}")
        share = bench.planning_share(path) if facts["madds"] else None
        measured = bench.alternate(path, reference, name)
        m["cat_in"][name] = bench.cat_net(path, cat_startup)
        m["scanf_ns"][name] = floor_value([floors, "scanf", path], min(runs, 3))
        cat_out = bench.cat_net(reference, cat_startup) if os.path.exists(reference) else None
        elements = facts["result_elements"]
        if facts["adds"] and elements not in add_rates:
            add_rates[elements] = floor_value([bench.phases, "add", str(elements)], 3, best=max)
        m["eval_floor"][name] = facts["madds"] / m["madd"] + (facts["adds"] / add_rates[elements] if facts["adds"] else 0)
        rows[name] = (facts, measured, phase_times, cat_out, os.path.getsize(path), share, allocations, path)

    redefine = bench.redefine_ratios(os.path.join(work, "redefine-first.in"), os.path.join(work, "redefine-last.in"))
    print_tables(bench, names, rows, m, startup, cat_startup, redefine)


def print_tables(bench, names, rows, m, startup, cat_startup, redefine):
    program = bench.program
    mine = {name: rows[name][1][program.label] for name in names}

    def net(name):
        ok = [r.seconds for r in mine[name] if r.failure is None]
        return statistics.median(ok) - (startup[program.label] or 0) if ok else None

    parse_name = next(n for n in names if n.startswith("parse-"))
    print_name = next(n for n in names if n.startswith("print-"))
    m["parse_ns"] = (net(parse_name) or 0) * 1e9 / rows[parse_name][0]["parsed"]
    m["print_ns"] = max((net(print_name) or 0) - (net(parse_name) or 0), 0.0) * 1e9 / rows[print_name][0]["printed"]

    under_wine = " (under wine: the peak is that of the wine process tree, as `floors measure` gives it)" \
        if program.wine_at is not None else ""
    print(f"matcalc: `{' '.join(program.argv)}`{under_wine}; {bench.runs} run(s) each, median wall time;")
    print("peak = maximum resident memory; live = bytes of the matrices that must be alive at once;")
    print("per item: net of the start-up below; floors from this run.")
    print("start-up on a tiny input, to be subtracted: " + ", ".join(
        f"{p.label} {startup[p.label]:.4f} s" if startup[p.label] is not None else f"{p.label} failed"
        for p in bench.all_programs()) + ".")
    if bench.baselines:
        print("program/baseline: the median of the pairwise time ratios over runs in turn (A B A B; below 1 "
              "matcalc is faster); in brackets the baseline's peak.")
    print()
    header = "| workload | time s | peak MiB | live MiB | peak/live | per item | floor |"
    rule = "|---|---:|---:|---:|---:|---|---|"
    for baseline in bench.baselines:
        header += f" matcalc/{baseline.label} |"
        rule += "---|"
    print(header)
    print(rule)
    for name in names:
        facts, measured = rows[name][0], rows[name][1]
        live_mib = facts["live"] / 2 ** 20
        cells = [name]
        if net(name) is None:
            cells += [mine[name][-1].failure, "-", f"{live_mib:.1f}", "-", "-", "-"]
        else:
            seconds = statistics.median(r.seconds for r in mine[name])
            peak_mib = max(r.peak_kib for r in mine[name]) / 1024
            item, floor = per_item(name, facts, net(name), m)
            if name == "redefine-last" and redefine[program.label] is not None:
                item += f"; last/first {redefine[program.label]:.2f} (target within {REDEFINE_TARGET})"
            # Below a MiB the process itself, not its matrices, makes the peak.
            ratio = f"{peak_mib / live_mib:.2f}" if live_mib >= 1 else "-"
            cells += [f"{seconds:.4f}", f"{peak_mib:.1f}", f"{live_mib:.1f}", ratio, item, floor]
        cells += [ratio_cell(mine[name], measured[b.label], bench) for b in bench.baselines]
        print("| " + " | ".join(cells) + " |")
    print()
    print("redefine-last/redefine-first, median of pairwise ratios: " + ", ".join(
        f"{label} {ratio:.2f}" if ratio is not None else f"{label} failed" for label, ratio in redefine.items())
        + f" (target for matcalc: within {REDEFINE_TARGET}).")
    sse2 = f"{m['madd_sse2']:.3g}/s" if m["madd_sse2"] else "n/a"
    print(f"floors: AVX2 multiply-add loop {m['madd']:.3g}/s, SSE2 {sse2}; product kernel on 8x8 "
          f"{m['chain8_ns']:.0f} ns; printf \"%d \" {m['printf_ns']:.1f} ns/number; cat start-up {cat_startup:.4f} s.")

    print()
    print("Phases of the Linux build of this tree (bench/phases.cpp on the core library), median ms; floors: "
          "reading - cat of the input into a file (net of cat's start-up) and scanf \"%d\" over it; evaluating - "
          "the planned multiply-adds at the AVX2 loop's rate plus the additions at the rate of an AVX2 "
          "sum += term of the result's size; writing - cat of the output into a file and printf per number; "
          "rest - the program's median wall time less the three phases (start-up, release, exit"
          + (", and wine" if program.wine_at is not None else "") + ").")
    print()
    if bench.windows:
        print()
        print("W/L: the Windows build's phase (bench/phases.cpp built by the preset win32-bench, timed inside its "
              "process under wine, one wineserver for the whole run) over the Linux build's, the median of the "
              f"pairwise ratios of {bench.runs} runs in turn (A B A B).")
    print()
    windows = " read W/L | eval W/L | write W/L |" if bench.windows else ""
    print("| workload | read ms | cat in ms | scanf ms | eval ms | eval floor ms | write ms | cat out ms | printf ms "
          "| rest ms |" + windows)
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|" + "---:|" * (3 if bench.windows else 0))
    for name in names:
        facts, _, phase_times, cat_out = rows[name][:4]
        scanf_ns = m["scanf_ns"][name]
        scanf = scanf_ns * facts["parsed"] * 1e-9 if scanf_ns is not None else None
        read, evaluate, write = phase_times or (None, None, None)
        wall = net(name)
        rest = wall + (startup[program.label] or 0) - sum(phase_times) if phase_times and wall is not None else None
        line = (f"| {name} | {ms(read)} | {ms(m['cat_in'][name])} | {ms(scanf)} | {ms(evaluate)} | "
                f"{ms(m['eval_floor'][name])} | {ms(write)} | {ms(cat_out)} | "
                f"{ms(m['printf_ns'] * facts['printed'] * 1e-9)} | {ms(rest)} |")
        if bench.windows:
            ratios = (bench.windows_phases.get(name) or (None, [None] * 3))[1]
            # A phase of a few microseconds gives no ratio worth printing.
            line += "".join(f" {ratio_text(r if t and t >= 1e-4 else None)} |"
                            for r, t in zip(ratios, phase_times or [None] * 3))
        print(line)
    if bench.windows:
        print()
        print("| workload | Windows read ms | Windows eval ms | Windows write ms |")
        print("|---|---:|---:|---:|")
        for name in names:
            times = (bench.windows_phases.get(name) or ([None] * 3, None))[0]
            print(f"| {name} | " + " | ".join(ms(t) for t in times) + " |")

    print_accounts(bench, names)

    print_chains(bench, names, rows)
    print_sweep(bench, names, rows)

    print()
    print("| workload | input MiB | parsed | printed | madds planned | madds left to right | additions | live MiB |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for name in names:
        facts, size = rows[name][0], rows[name][4]
        print(f"| {name} | {size / 2 ** 20:.2f} | {facts['parsed']:,} | {facts['printed']:,} | {facts['madds']:,} | "
              f"{facts['madds_left_to_right']:,} | {facts['adds']:,} | {facts['live'] / 2 ** 20:.2f} |")
    if bench.problems:
        print()
        for problem in bench.problems:
            print(f"**{problem}**")
    else:
        print()
        print("Every output equals the core library's" + (" (wine's CRLF line end read as LF)" if any(
            p.wine_at is not None for p in bench.all_programs()) else "") + "; the planned multiply-adds above "
              "are those matcalc's planner counts.")


def ratio_text(ratio):
    return f"{ratio:.2f}" if ratio is not None else "-"


# The parts of a product's run, from the figures of phases split: each a name
# and how it follows from the figures (seconds).
ACCOUNT_PARTS = [
    ("read", lambda f: f["read"]),
    ("- the runtime's refills", lambda f: f["read.refills"]),
    ("- parsing", lambda f: f["read.parse"] - f["read.refills"]),
    ("- page faults", lambda f: f["read.parse+faults"] - f["read.parse"]),
    ("- growth and the table", lambda f: f["read"] - f["read.parse+faults"]),
    ("evaluation", lambda f: f["eval"]),
    ("- the kernel on the same factors", lambda f: f["eval.kernel"] - f["eval.packing"]),
    ("- packing", lambda f: f["eval.packing"]),
    ("- the result's fresh storage", lambda f: f["eval.kernel+fresh"] - f["eval.kernel"]),
    ("- reading, planning, dispatch", lambda f: f["eval"] - f["eval.kernel+fresh"]),
    ("(the adding kernel, out += product, with its packing)", lambda f: f["eval.kernel-adding"]),
    ("write", lambda f: f["write"]),
    ("- formatting", lambda f: f["write.format"]),
    ("- the file's writes", lambda f: f["write.writes"]),
    ("- the blocks' assembly", lambda f: f["write"] - f["write.format"] - f["write.writes"]),
    ("release", lambda f: f["release"]),
    ("the run", lambda f: f["read"] + f["eval"] + f["write"] + f["release"]),
    ("beyond the kernel", lambda f: f["read"] + f["eval"] + f["write"] + f["release"] - f["eval.kernel"]
     + f["eval.packing"]),
]


def print_accounts(bench, names):
    """Where every millisecond of the product-, parse- and print- workloads goes (phases split)."""
    accounted = [n for n in names if bench.accounts.get(n)]
    if not accounted:
        return
    print()
    print("Where the time goes (bench/phases.cpp split, each figure the median of 7 rounds in one "
          f"process, then the median over {bench.runs} process(es)): the run's phases as matcalc runs them, then "
          "each part timed alone on the same input and factors - the runtime's refills (every byte through the "
          "stream's buffer), parsing into storage of the final size already touched (less the refills), the same "
          "into untouched storage (the difference: page faults), the kernel into touched storage less the packing "
          "(timed alone, same blocks), the kernel into fresh storage (the difference), the family's adding kernel "
          "(out += product, not a part of the run: for comparison), formatting into a touched "
          "buffer, the bytes written in matcalc's blocks to a fresh file; the growth, the evaluation's rest and "
          "the blocks' assembly are the phase less its parts. share = part / the run.")
    for name in accounted:
        runs = bench.accounts[name]
        linux = runs["linux"]
        windows = runs.get("windows")
        print()
        header = f"| {name} | Linux ms | share |" + (" Windows ms | share | W/L |" if windows else "")
        print(header)
        print("|---|---:|---:|" + ("---:|---:|---:|" if windows else ""))
        run_linux = statistics.median(ACCOUNT_PARTS[-2][1](f) for f in linux)
        run_windows = statistics.median(ACCOUNT_PARTS[-2][1](f) for f in windows) if windows else None
        for label, part in ACCOUNT_PARTS:
            value = statistics.median(part(f) for f in linux)
            line = f"| {label} | {ms(value)} | {100 * value / run_linux:.0f}% |"
            if windows:
                w = statistics.median(part(f) for f in windows)
                # A part too small to time alone gives no ratio worth printing.
                ratios = [part(b) / part(a) for a, b in zip(linux, windows)
                          if part(a) > 0.01 * ACCOUNT_PARTS[-2][1](a) and part(b) > 0]
                ratio = statistics.median(ratios) if ratios else None
                line += f" {ms(w)} | {100 * w / run_windows:.0f}% | {ratio_text(ratio)} |"
            print(line)
        copies = [f["copies"] for f in linux + (windows or []) if f["copies"] >= 0]
        print()
        print(f"Bytes allocated while evaluating beyond the result's storage (copies of operands would be "
              f"here): {int(max(copies)) if copies else 'not counted'}.")


def print_chains(bench, names, rows):
    """Planning's share of the evaluation and the allocations, for the workloads with products."""
    print()
    print("Planning and allocations (bench/phases.cpp on the core library): read, planned - the expression read "
          "alone and read and planned, without evaluating; eval - evaluated; share = (planned - read) / eval, "
          "medians of 7 turns; allocations - calls of malloc, calloc and realloc while evaluating, the term of the "
          "last one, and the allocations per term after the first 1% of the terms.")
    print()
    print("| workload | terms | read ms | planned ms | eval ms | planning share | allocations | last in term "
          "| per term after 1% |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for name in names:
        facts, share, allocations, path = rows[name][0], rows[name][5], rows[name][6], rows[name][7]
        if share is None:
            continue
        start, signs = term_offsets(path)
        terms = len(signs) + 1
        count, last, per_term = allocation_cell(allocations, path, terms)
        print(f"| {name} | {terms:,} | {ms(share[0])} | {ms(share[1])} | {ms(share[2])} | {100 * share[3]:.1f}% | "
              f"{count} | {last} | {per_term} |")


def print_sweep(bench, names, rows):
    """Factors per term, alternating and varied chains, beside every baseline."""
    lengths = sorted({int(n.rsplit("-", 1)[1]) for n in names if n.startswith("sweep-")})
    if not lengths:
        return
    program = bench.program
    print()
    print("Sweep of factors per term (about 640,000 factors in each workload; alternating: the 1x2 row and the "
          "2x1 column; varied: inner sizes 1-4 drawn anew each term, 2x3 results): median ms, and the median "
          "of the pairwise ratios to each baseline.")
    print()
    header = "| factors per term |"
    rule = "|---:|"
    for kind in ("alternating", "varied"):
        header += f" {kind} ms |" + "".join(f" {kind} / {b.label} |" for b in bench.baselines)
        rule += "---:|" * (1 + len(bench.baselines))
    print(header)
    print(rule)
    for length in lengths:
        cells = [str(length)]
        for kind in ("alternate", "varied"):
            name = f"sweep-{kind}-{length}"
            if name not in rows:
                cells += ["-"] * (1 + len(bench.baselines))
                continue
            measured = rows[name][1]
            mine = measured[program.label]
            ok = [r.seconds for r in mine if r.failure is None]
            cells.append(ms(statistics.median(ok)) if ok else mine[-1].failure)
            for baseline in bench.baselines:
                ratio = bench.pairwise_ratio(mine, measured[baseline.label])
                cells.append(f"{ratio:.2f}" if ratio is not None else "-")
        print("| " + " | ".join(cells) + " |")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
