#!/usr/bin/env python3
"""Stress and fault cases that are generated rather than written out:

    stress.py [--windows] [--no-memory-limit] -- COMMAND...

large inputs (a definition of 10,000,000 numbers, 100,000 definitions, 100 MB of
input), a memory limit (Linux), a large result into a file (and one that may not
grow, on Linux), standard input closed, a directory, or a pipe
left open after a malformed line (which must fail without waiting for more),
and NUL and high bytes put into, or in place of, every byte of a valid input.
Each case must end with its result, or the error message and status 100.
"""

import sys

import run_cases

VALID = b"A = [1 2; 3 4]\nB = [5 6; 7 8]\n\nA * B - A\n"
ODD_BYTES = [0x00, 0x80, 0xA0, 0xFF]
LARGE = 1 << 20  # bytes of input from which cases run one at a time


def case(name, data, out, **extra):
    c = run_cases.Case(name, "stress.py")
    c.input = data
    c.out["all"] = out
    for key, value in extra.items():
        setattr(c, key, value)
    return c


def cases(platform, memory_limit):
    yield case("a definition of 10,000,000 numbers", b"A = [" + b"-7 " * 10_000_000 + b"]\nB = [3]\n\nB\n", "[3]")
    yield case("a definition of 10,000,000 numbers used in a product",
               b"A = [" + b"1 " * 10_000_000 + b"]\nC = [" + b"2;" * 9_999_999 + b"2]\n\nA * C\n", "[20000000]")
    yield case("100,000 definitions", b"".join(b"%c = [%d]\n" % (65 + i % 26, i) for i in range(100_000)) +
               b"\nA + Z\n", "[25]")
    yield case("100 MB of white space inside the brackets", b"A = [1" + b" \n" * 50_000_000 + b"2]\n\nA\n", "[1 2]")
    # The writer keeps the pipe open: the run must end on what it has read.
    for malformed in (b"A = [1 2; 3]\n", b"A = x", b"A = [1 2]\n\nA * B", b"A = [1 2]\nB = [1 2]\n\nA * B",
                      b"A = [1 2]\n\nA + A\n% ", b"A = [1 2]\nB = [3]\n\nA + B +", b"A = [1 2]\nB = [3]\n\nA * B *"):
        yield case(f"malformed {malformed!r} on a pipe left open", malformed, "error", stdin="open pipe")
    yield case("stdin closed", b"", "error", stdin="closed")
    yield case("stdin a directory", b"", "error", stdin="directory")
    if platform == "linux" and memory_limit:
        # 20000 x 20000 elements are 1.6 GB, more than the limit allows.
        yield case("a result larger than the memory limit",
                   b"C = [" + b"1;" * 19_999 + b"1]\nR = [" + b"1 " * 20_000 + b"]\n\nC * R\n", "error",
                   memory_limit=256 << 20)
        # Neither grows with the input: a sum holds the running sum and the
        # term being formed, and a redefined letter's elements are not kept.
        yield case("12,000 terms of 300x300 outer products under a memory limit",
                   b"C = [" + b"1;" * 299 + b"1]\nR = [" + b"1 " * 300 + b"]\n\n" + b"C * R + " * 11_999 + b"C * R\n",
                   "[" + "; ".join([" ".join(["12000"] * 300)] * 300) + "]", memory_limit=96 << 20)
        yield case("30 redefinitions of a million numbers under a memory limit",
                   b"A = [1]\n" + (b"A = [" + b"5 " * 1_000_000 + b"]\n") * 30 + b"\nA\n", "[1]",
                   memory_limit=96 << 20)
        # A run of redefinitions keeps one storage, which must be released
        # where a new definition or the end of the definitions comes. Kept,
        # the first case needs 36-40 MiB and the second 48-52; released, the
        # first needs under 20 and the second under 40.
        million4 = b"[" + b"5 " * 4_000_000 + b"]\n"
        yield case("a large redefinition, then a new large definition, under a memory limit",
                   b"A = [1]\nA = " + million4 + b"B = " + million4 + b"\nA\n", "[1]", memory_limit=28 << 20)
        yield case("a large definition and redefinition, then their sum, under a memory limit",
                   b"A = [1]\nB = " + million4 + b"A = " + million4 + b"\nB + B\n",
                   "[" + " ".join(["10"] * 4_000_000) + "]", memory_limit=46 << 20)
    # A result of 11 MB, which goes into a file in larger blocks once its
    # first block fills, and a write error in those blocks.
    outer = b"C = [" + b"100000;" * 999 + b"100000]\nR = [" + b"10000 " * 1000 + b"]\n\nC * R\n"
    outer_text = "[" + "; ".join([" ".join(["1000000000"] * 1000)] * 1000) + "]"
    yield case("a result of 11 MB into a file", outer, outer_text, stdout="file")
    if platform == "linux":
        yield case("a result of 11 MB into a file that may not grow past 8 MiB", outer, "error", stdout="file",
                   file_size_limit=8 << 20)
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
    failures, small, total = [], [], 0
    # The large inputs one after the other, so that only one is held at a time;
    # the many small ones side by side, each mostly the program's start-up.
    for c in cases(platform, "--no-memory-limit" not in argv[:split]):
        total += 1
        if len(c.input) < LARGE:
            small.append(c)
            continue
        failure = run_cases.run_case(c, command, platform)
        if failure:
            failures.append(failure)
    failures += run_cases.run_all(small, command, platform)
    for failure in failures:
        print(failure[:3000])
    print(f"{total - len(failures)} of {total} stress cases passed ({platform}: {' '.join(command)})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
