#!/usr/bin/env python3
"""Stress and fault cases that are generated rather than written out:

    stress.py [--windows] [--no-memory-limit] -- COMMAND...

large inputs (a definition of 10,000,000 numbers, 100,000 definitions, 100 MB of
input), a memory limit (Linux), standard input closed, a directory, or a pipe
left open after a malformed line (which must fail without waiting for more),
and NUL and high bytes put into, or in place of, every byte of a valid input.
Each case must end with its result, or the error message and status 100.
"""

import os
import resource
import subprocess
import sys

import run_cases

VALID = b"A = [1 2; 3 4]\nB = [5 6; 7 8]\n\nA * B - A\n"
ODD_BYTES = [0x00, 0x80, 0xA0, 0xFF]


def case(name, data, out, **extra):
    c = run_cases.Case(name, "stress.py")
    c.input = data
    c.out["all"] = out
    for key, value in extra.items():
        setattr(c, key, value)
    return c


def limit_memory():
    resource.setrlimit(resource.RLIMIT_AS, (256 << 20, 256 << 20))


def cases(platform, memory_limit):
    yield case("a definition of 10,000,000 numbers", b"A = [" + b"-7 " * 10_000_000 + b"]\nB = [3]\n\nB\n", "[3]")
    yield case("a definition of 10,000,000 numbers used in a product",
               b"A = [" + b"1 " * 10_000_000 + b"]\nC = [" + b"2;" * 9_999_999 + b"2]\n\nA * C\n", "[20000000]")
    yield case("100,000 definitions", b"".join(b"%c = [%d]\n" % (65 + i % 26, i) for i in range(100_000)) +
               b"\nA + Z\n", "[25]")
    yield case("100 MB of white space inside the brackets", b"A = [1" + b" \n" * 50_000_000 + b"2]\n\nA\n", "[1 2]")
    # The writer keeps the pipe open: the run must end on what it has read.
    for malformed in (b"A = [1 2; 3]\n", b"A = x", b"A = [1 2]\n\nA * B", b"A = [1 2]\nB = [1 2]\n\nA * B",
                      b"A = [1 2]\n\nA + A\n% "):
        yield case(f"malformed {malformed!r} on a pipe left open", malformed, "error", stdin="open pipe")
    yield case("stdin closed", b"", "error", stdin="closed")
    yield case("stdin a directory", b"", "error", stdin="directory")
    if platform == "linux" and memory_limit:
        # 20000 x 20000 elements are 1.6 GB, more than the limit allows.
        yield case("a result larger than the memory limit",
                   b"C = [" + b"1;" * 19_999 + b"1]\nR = [" + b"1 " * 20_000 + b"]\n\nC * R\n", "error",
                   start=limit_memory)
    for where in range(len(VALID) + 1):
        for byte in ODD_BYTES:
            inserted = VALID[:where] + bytes([byte]) + VALID[where:]
            yield case(f"byte {byte} inserted at {where}", inserted, "error")
            if where < len(VALID):
                replaced = VALID[:where] + bytes([byte]) + VALID[where + 1:]
                yield case(f"byte {byte} in place of byte {where}", replaced, "error")


def main(argv):
    split = argv.index("--")
    platform = "windows" if "--windows" in argv[:split] else "linux"
    command = argv[split + 1:]
    failures = []
    total = 0
    for c in cases(platform, "--no-memory-limit" not in argv[:split]):
        total += 1
        stdin = getattr(c, "stdin", None)
        if stdin is None and not hasattr(c, "start"):
            failure = run_cases.run_case(c, command, platform)
        else:
            failure = run_special(c, command, platform, stdin)
        if failure:
            failures.append(failure)
            print(failure[:3000])
    print(f"{total - len(failures)} of {total} stress cases passed ({platform}: {' '.join(command)})")
    return 1 if failures else 0


def outcome_on_open_pipe(c, command):
    """Writes the input and keeps the pipe open: the run must end on what it has read."""
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    process.stdin.write(c.input)
    process.stdin.flush()
    try:
        process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return None
    finally:
        process.stdin.close()
    got = (process.stdout.read(), process.stderr.read(), process.returncode)
    process.stdout.close()
    process.stderr.close()
    return got


def outcome_with_stdin(c, command, stdin):
    """Runs with standard input closed, a directory, or a memory limit set."""
    start = getattr(c, "start", None)
    if stdin == "closed":
        source, start = subprocess.DEVNULL, lambda: os.close(0)
    elif stdin == "directory":
        source = os.open(os.path.dirname(os.path.abspath(__file__)), os.O_RDONLY)
    else:
        source = None
    try:
        done = subprocess.run(command, input=c.input if source is None else None, stdin=source,
                              capture_output=True, preexec_fn=start, timeout=300)
    finally:
        if isinstance(source, int) and source >= 0:
            os.close(source)
    return done.stdout, done.stderr, done.returncode


def run_special(c, command, platform, stdin):
    if stdin == "open pipe":
        got = outcome_on_open_pipe(c, command)
        if got is None:
            return f"FAIL {c.name}: still waiting for more input after 60 s"
    else:
        got = outcome_with_stdin(c, command, stdin)
    return run_cases.verdict(c, run_cases.expected_outcome(c, platform), got)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
