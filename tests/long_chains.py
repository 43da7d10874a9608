#!/usr/bin/env python3
"""Long product chains, end to end:

    long_chains.py [--windows] [--no-memory-limit] [--largest SIZE] -- COMMAND...

A chain of 2^28 - 1 and 2^28 factors of `A = [1]`; runs of a 2x2 and a 10x10
letter, between other factors, long enough to be held as their powers, each
under the small memory limit; and U (W X)^k Y with U a column of 512, W a row
of 2^20, X a column of 2^20 and Y a row of 512, whose product so far U W no
32-bit build can hold, for k from 31 to 100 with 0 to 2 1x1 factors after U,
so that the window edges of a planned chain fall after a W and elsewhere.
--largest caps the chains' lengths (the Windows build under wine and the
sanitizer build take the small ones). Inputs are generated into the pipe as
they are read, and every run must give the answer (counts.py's runner).
"""

import concurrent.futures
import sys

import counts
from counts import Case, power, product, repeated, text

SIDE = 512
WIDE = 1 << 20


def chain(letters):
    """`letters` (letter, count) runs joined by '*', generated as read."""
    first = True
    for letter, count in letters:
        if first:
            yield letter
            count -= 1
            first = False
        yield from repeated(b"*" + letter, count)


def one_letter_cases(largest):
    longest = min(1 << 28, largest)
    for n in (longest - 1, longest):
        yield Case("factors of A = [1]", n, lambda n=n: text(b"A = [1]\n\n", chain([(b"A", n)]), b"\n"), "[1]",
                   small=True)


def run_cases(largest):
    """Runs of a square letter between other factors, each long enough to be
    held as its power; the answers by repeated squaring here."""
    n = min(1 << 24, largest)
    a, b = [[1, 1], [0, 1]], [[2, 0], [1, 3]]
    runs = [(b"A", n), (b"B", 1), (b"A", n + 7), (b"B", 2), (b"A", 5000)]
    value = product(product(product(product(power(a, n), b), power(a, n + 7)), power(b, 2)), power(a, 5000))
    yield Case("runs of a 2x2 letter", n, lambda: text(b"A = [1 1; 0 1]\nB = [2 0; 1 3]\n\n", chain(runs), b"\n"),
               counts.matrix_text(value), small=True)
    m = min((1 << 20) + 1, largest)
    t = [[(i * 37 + j * 11) % 7 - 3 for j in range(10)] for i in range(10)]
    u, v = [list(range(1, 11))], [[(-1) ** i * i] for i in range(10)]
    value = product(product(u, power([[e % counts.WRAP for e in row] for row in t], m)), v)
    definitions = ("T = " + counts.matrix_text(t) + "\nU = " + counts.matrix_text(u) + "\nV = " +
                   counts.matrix_text(v) + "\n\n").encode()
    yield Case("a run of a 10x10 letter", m, lambda: text(definitions, chain([(b"U", 1), (b"T", m), (b"V", 1)]), b"\n"),
               counts.matrix_text(value), small=True)


def ones(rows, cols):
    row = b"[" + b" ".join([b"1"] * cols)
    return lambda: text(row, repeated(b"; " + row[1:], rows - 1), b"]\n")


def window_edge_cases():
    definitions = (b"U = [1" + b"; 1" * (SIDE - 1) + b"]\nW = [1" + b" 0" * (WIDE - 1) + b"]\nX = [1" +
                   b"; 1" * (WIDE - 1) + b"]\nY = [1" + b" 1" * (SIDE - 1) + b"]\nO = [1]\n\n")
    for k in (31, 32, 33, 48, 64, 99, 100):
        for extra in range(3):
            factors = [(b"U", 1)] + [(b"O", 1)] * extra + [(b"W", 1), (b"X", 1)] * k + [(b"Y", 1)]
            c = Case(f"U {'O ' * extra}(W X)^{k} Y", 2 * k + 2 + extra,
                     lambda factors=factors: text(definitions, chain(factors), b"\n"), ones(SIDE, SIDE))
            c.name = f"U {'O ' * extra}(W X)^{k} Y, {2 * k + 2 + extra} factors"
            yield c


def main(argv):
    split = argv.index("--")
    options, command = argv[:split], argv[split + 1:]
    platform = "windows" if "--windows" in options else "linux"
    memory_limit = platform == "linux" and "--no-memory-limit" not in options
    largest = int(options[options.index("--largest") + 1], 0) if "--largest" in options else 1 << 28
    runs = list(one_letter_cases(largest)) + list(run_cases(largest)) + list(window_edge_cases())
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        results = list(pool.map(lambda c: counts.run(c, command, platform, memory_limit), runs))
    failures = [failure for failure, _ in results if failure]
    for _, report in results:
        print(report)
    for failure in failures:
        print(failure)
    print(f"{len(runs) - len(failures)} of {len(runs)} long chains passed ({platform}: {' '.join(command)})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
