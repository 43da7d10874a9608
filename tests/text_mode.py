#!/usr/bin/env python3
"""Compares the Windows build's own text mode with the runtime's:

    text_mode.py PROBES OWN RUNTIME -- EMULATOR...

OWN is the Windows executable, RUNTIME the same sources built to keep the C
runtime's text mode on standard input, both run by EMULATOR (wine). Every probe
of PROBES (its header says how they are written) runs three ways: from a file,
through a pipe written at once, and through a pipe that pauses after every CR
and Ctrl-Z. Standard output, standard error and the status must be the same
byte for byte, and on the pausing pipe OWN must have ended before the last piece
was written wherever RUNTIME had: it never waits for more input than the
runtime's text mode does.
"""

import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_cases import unescape  # noqa: E402

PAUSE = 0.25  # seconds: long enough for the reader to have read all before it
# A loaded machine can keep a program that has read all it needs from ending
# within PAUSE: where only the runtime's ended early, own is tried again with
# this pause before the difference counts.
LONG_PAUSE = 5.0
TO = re.compile(r"\{to (\d+)\}")


def expand(text, where):
    """The input TEXT describes: escapes, then {to N} filled with spaces."""
    out = bytearray()
    position = 0
    for match in TO.finditer(text):
        out += unescape(text[position:match.start()], where)
        target = int(match.group(1))
        if target < len(out):
            raise SystemExit(f"{where}: {{to {target}}} after byte {len(out)}")
        out += b" " * (target - len(out))
        position = match.end()
    out += unescape(text[position:], where)
    return bytes(out)


def position_in(text, at):
    return re.sub(r"@([+-]\d+)?", lambda m: str(at + int(m.group(1) or 0)), text)


def read_probes(path):
    probes, positions, sequences = [], [], []
    with open(path, encoding="utf-8") as table:
        for number, raw in enumerate(table, 1):
            line = raw.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            where = f"{path}:{number}"
            key, _, value = line.partition(":")
            value = value.strip()
            if key == "at":
                positions = [int(p) for p in value.split()]
            elif key == "seq":
                sequences = value.split()
            elif key in ("probe", "sweep"):
                name, sep, text = value.partition("|")
                if not sep:
                    raise SystemExit(f"{where}: expected 'NAME | TEXT'")
                name, text = name.strip(), text.strip()
                if key == "probe":
                    probes.append((f"{name} ({where})", expand(text, where)))
                    continue
                for at in positions:
                    for seq in sequences:
                        filled = position_in(text, at).replace("{seq}", seq)
                        probes.append((f"{name}, {seq} at {at} ({where})", expand(filled, where)))
            else:
                raise SystemExit(f"{where}: unknown key '{key}'")
    return probes


def pieces_of(data):
    """The input cut after every CR and Ctrl-Z."""
    return [piece for piece in re.split(rb"(?<=[\r\x1a])", data) if piece]


def from_file(command, data):
    with tempfile.TemporaryFile() as file:
        file.write(data)
        file.seek(0)
        done = subprocess.run(command, stdin=file, capture_output=True, timeout=120)
    return done.stdout, done.stderr, done.returncode


def from_pipe(command, data):
    done = subprocess.run(command, input=data, capture_output=True, timeout=120)
    return done.stdout, done.stderr, done.returncode


def from_pausing_pipe(command, data, pause=PAUSE):
    """The outcome, and whether the program had ended before the last piece."""
    pieces = pieces_of(data)
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=out, stderr=err)
        ended_early = False
        for index, piece in enumerate(pieces):
            if index:
                time.sleep(pause)
            if index == len(pieces) - 1 and len(pieces) > 1:
                ended_early = process.poll() is not None
            try:
                process.stdin.write(piece)
                process.stdin.flush()
            except BrokenPipeError:
                ended_early = True
                break
        try:
            process.stdin.close()
        except BrokenPipeError:
            pass
        process.wait(timeout=120)
        out.seek(0)
        err.seek(0)
        return (out.read(), err.read(), process.returncode), ended_early


def check(probe, own, runtime):
    name, data = probe
    problems = []
    for way, run in (("file", from_file), ("pipe", from_pipe)):
        got, want = run(own, data), run(runtime, data)
        if got != want:
            problems.append(f"{way}: own {got!r:.300}, runtime {want!r:.300}")
    (got, own_early), (want, runtime_early) = from_pausing_pipe(own, data), from_pausing_pipe(runtime, data)
    if got != want:
        problems.append(f"pausing pipe: own {got!r:.300}, runtime {want!r:.300}")
    if runtime_early and not own_early:
        (got, own_early) = from_pausing_pipe(own, data, LONG_PAUSE)
    if runtime_early and not own_early:
        problems.append("pausing pipe: the runtime's text mode ended before the last piece, own waited for it")
    if problems:
        return f"FAIL {name}: input {data[:120]!r}{'...' if len(data) > 120 else ''}\n  " + "\n  ".join(problems)
    return None


def main(argv):
    if "--" not in argv or argv.index("--") != 3:
        raise SystemExit(__doc__)
    table, own, runtime = argv[:3]
    emulator = argv[4:]
    probes = read_probes(table)
    with concurrent.futures.ThreadPoolExecutor(min(8, os.cpu_count() or 1)) as pool:
        failures = [f for f in pool.map(lambda p: check(p, emulator + [own], emulator + [runtime]), probes) if f]
    for failure in failures:
        print(failure)
    print(f"{len(probes) - len(failures)} of {len(probes)} probes alike as a file, a pipe and a pausing pipe")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
