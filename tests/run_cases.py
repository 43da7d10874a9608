#!/usr/bin/env python3
"""Runs end-to-end case tables against one build of matcalc.

    run_cases.py [--windows] TABLE... -- COMMAND...

COMMAND is the program to run, with whatever runs it in front (an emulator).
Each table holds cases like

    case: worked example
    in:   A = [1 2; 3 4]\\nB = [5 6; 7 8]\\n\\nA * B - A\\n
    out:  [18 20; 40 46]

`in:` lines are written with escapes (\\n \\r \\t \\v \\f \\0 \\\\ \\s for a space,
\\xHH for any byte) and concatenated; nothing else of the line is part of the
input, so an input without a final line break simply does not end in \\n.
`in.repeat: N TEXT` adds TEXT (escaped the same way) N times.
`out:` is the one line expected on standard output (several `out:` lines, and
`out.repeat: N TEXT` for TEXT N times, TEXT escaped as in `in:`, are concatenated), with status 0 and nothing on
standard error; `out: error` expects the error message on standard error, status
100 and nothing on standard output. `out.linux:` and `out.windows:` replace
`out:` on that platform, and `skip` there leaves the case out on it. `args:`
gives command-line arguments; `stdout: full` sends standard output to /dev/full
and `stdout: closed` starts the program with it closed (standard output is then
not compared); `stdout: file` sends it to a fresh regular file, whose contents
are compared unless the case expects the error. On Windows every line break
written is expected as a carriage return and line feed.
"""

import concurrent.futures
import os
import shlex
import subprocess
import sys
import tempfile

ERROR_MESSAGE = b"Error: Chybny vstup!\n"
ESCAPES = {"n": b"\n", "r": b"\r", "t": b"\t", "v": b"\v", "f": b"\f",
           "0": b"\0", "\\": b"\\", "s": b" "}


def unescape(text, where):
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        code = text[i + 1:i + 2]
        if code == "x":
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        elif code in ESCAPES:
            out += ESCAPES[code]
            i += 2
        else:
            raise SystemExit(f"{where}: unknown escape \\{code}")
    return bytes(out)


class Case:
    def __init__(self, name, where):
        self.name = name
        self.where = where
        self.input = b""
        self.out = {}
        self.args = []
        self.stdout = "captured"  # or "full", "closed", "file"
        self.stdin = "input"  # or "closed", "directory", "open pipe"
        self.memory_limit = None  # bytes of address space
        self.file_size_limit = None  # bytes a file may grow to (a write past it fails)

    def expected(self, platform):
        line = self.out.get(platform, self.out.get("all"))
        if line is None:
            raise SystemExit(f"{self.where}: case '{self.name}' has no expected output")
        if line == "error":
            return b"", ERROR_MESSAGE, 100
        return line.encode("utf-8") + b"\n", b"", 0


def read_table(path):
    cases = []
    with open(path, encoding="utf-8") as table:
        for number, raw in enumerate(table, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            where = f"{path}:{number}"
            key, sep, value = line.partition(":")
            value = value.strip()
            if not sep:
                raise SystemExit(f"{where}: expected 'key: value'")
            if key == "case":
                cases.append(Case(value, where))
                continue
            if not cases:
                raise SystemExit(f"{where}: '{key}' before the first case")
            case = cases[-1]
            if key == "in":
                case.input += unescape(value, where)
            elif key == "in.repeat":
                count, _, text = value.partition(" ")
                case.input += unescape(text.strip(), where) * int(count)
            elif key == "stdout" and value in ("full", "closed", "file"):
                case.stdout = value
            elif key in ("out", "out.linux", "out.windows"):
                platform = key[4:] or "all"
                case.out[platform] = case.out.get(platform, "") + value
            elif key == "out.repeat":
                count, _, text = value.partition(" ")
                case.out["all"] = case.out.get("all", "") + unescape(text.strip(), where).decode() * int(count)
            elif key == "args":
                case.args = shlex.split(value)
            else:
                raise SystemExit(f"{where}: unknown key '{key}'")
    return cases


def expected_outcome(case, platform):
    """(stdout, stderr, status) the case expects, as the platform writes them."""
    want_out, want_err, want_status = case.expected(platform)
    if platform == "windows":
        want_out = want_out.replace(b"\n", b"\r\n")
        want_err = want_err.replace(b"\n", b"\r\n")
    if case.stdout not in ("captured", "file"):
        want_out = b""
    return want_out, want_err, want_status


def verdict(case, want, got):
    """None when `got` is what the case wants, else a report of the difference."""
    if got == want:
        return None
    return (f"FAIL {case.name} ({case.where})\n"
            f"  input:    {case.input[:300]!r}\n"
            f"  expected: status {want[2]}, stdout {want[0][:300]!r}, stderr {want[1]!r}\n"
            f"  actual:   status {got[2]}, stdout {got[0][:300]!r}, stderr {got[1][:2000]!r}")


def launch(case, command):
    """The command line that starts COMMAND the way the case asks: with standard
    streams closed or a memory limit set by a shell in front of it, since a
    preexec_fn may deadlock the child of a process that runs threads."""
    setup, redirections = [], ""
    if case.memory_limit:
        setup.append(f"ulimit -v {case.memory_limit >> 10}")
    if case.file_size_limit:
        # With its signal ignored, a write past the limit fails (EFBIG) instead
        # of ending the program. Shells count 512 or 1024 bytes a block, so the
        # limit is between half of file_size_limit and all of it.
        setup += ["trap '' XFSZ", f"ulimit -f {case.file_size_limit >> 10}"]
    if case.stdin == "closed":
        redirections += " <&-"
    if case.stdout == "closed":
        redirections += " >&-"
    if not setup and not redirections:
        return command + case.args
    return ["sh", "-c", "; ".join(setup + [f'exec "$@"{redirections}']), "sh"] + command + case.args


def outcome_on_open_pipe(case, command):
    """Writes the input and keeps the pipe open: the run must end on what it has read."""
    process = subprocess.Popen(launch(case, command), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    process.stdin.write(case.input)
    process.stdin.flush()
    try:
        process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return b"", b"(still waiting for more input after 60 s)", None
    finally:
        process.stdin.close()
    got = (process.stdout.read(), process.stderr.read(), process.returncode)
    process.stdout.close()
    process.stderr.close()
    return got


def outcome(case, command):
    """(stdout, stderr, status) of one run of COMMAND on the case."""
    if case.stdin == "open pipe":
        return outcome_on_open_pipe(case, command)
    opened = []
    stdin, stdout = None, subprocess.PIPE
    if case.stdin == "closed":
        stdin = subprocess.DEVNULL
    elif case.stdin == "directory":
        stdin = os.open(os.path.dirname(os.path.abspath(__file__)), os.O_RDONLY)
        opened.append(stdin)
    if case.stdout == "full":
        stdout = os.open("/dev/full", os.O_WRONLY)
        opened.append(stdout)
    elif case.stdout == "closed":
        stdout = None
    elif case.stdout == "file":
        stdout = tempfile.TemporaryFile()
    try:
        done = subprocess.run(launch(case, command), input=case.input if stdin is None else None, stdin=stdin,
                              stdout=stdout, stderr=subprocess.PIPE, timeout=300)
        if case.stdout == "file":
            stdout.seek(0)
            written = stdout.read()
            return written if done.returncode == 0 else b"", done.stderr, done.returncode
        return done.stdout or b"", done.stderr, done.returncode
    except subprocess.TimeoutExpired:
        return b"", b"(timed out)", None
    finally:
        for fd in opened:
            os.close(fd)
        if case.stdout == "file":
            stdout.close()


def run_case(case, command, platform):
    return verdict(case, expected_outcome(case, platform), outcome(case, command))


def run_all(cases, command, platform):
    """Runs the cases side by side; returns the reports of those that fail, in order."""
    workers = min(8, os.cpu_count() or 1)
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        return [f for f in pool.map(lambda c: run_case(c, command, platform), cases) if f]


def main(argv):
    if "--" not in argv:
        raise SystemExit(__doc__)
    split = argv.index("--")
    options, command = argv[:split], argv[split + 1:]
    platform = "windows" if "--windows" in options else "linux"
    tables = [a for a in options if a != "--windows"]
    cases = [case for table in tables for case in read_table(table)
             if case.out.get(platform) != "skip"]
    failures = run_all(cases, command, platform)
    for failure in failures:
        print(failure)
    print(f"{len(cases) - len(failures)} of {len(cases)} cases passed ({platform}: {' '.join(command)})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
