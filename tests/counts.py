#!/usr/bin/env python3
"""Every count the input controls, pushed to its ends:

    counts.py [--windows] [--no-memory-limit] [--largest SIZE] [--only TEXT] [--pending] -- COMMAND...

factors in a chain (one letter, two alternating letters, a column and a row
whose product planning reorders), terms in a sum, definitions, redefinitions of
one letter, rows and numbers in a definition, digits of a number, and blanks and
line breaks before an operator and inside brackets, each at 2^16, 2^24, 2^28
and the largest size this build is asked to take in (--largest caps them all;
the Windows build under wine and the sanitizer build run the small sizes only;
--pending runs the cases marked PENDING too).

Each input is generated into the program's pipe as it is read, never held
whole; its output is compared as it arrives. A run must give the answer, or,
only where the case allows it because a 32-bit process cannot hold what must
be held, the error message and status 100. A signal, an abort, a hang or any
other outcome fails the case. Counts that hold nothing per item run under a
memory limit (Linux).
"""

import concurrent.futures
import os
import subprocess
import sys
import threading
import time
import zlib

ERROR_MESSAGE = b"Error: Chybny vstup!\n"
CHUNK = 1 << 20
WRAP = 1 << 32
# Address space for a run that holds nothing per item: the program, its
# buffers and a few small matrices.
SMALL_MEMORY = 64 << 20
# Where nothing is held per item, the count past every 32-bit counter.
PAST_32_BITS = (1 << 32) + 1
# The most elements one block of a 32-bit process holds (2^29 - 1 by the byte
# size a pointer difference can hold), less the slack its growth may need.
MOST_ELEMENTS = (1 << 29) - (1 << 20)
# Factors a 32-bit process holds with room to spare, 4 bytes each: 1.5 GiB.
MANY_FACTORS = 3 << 27

# Cases known to fail, run only with --pending: name -> why. None today.
PENDING = {}


def signed(value):
    value %= WRAP
    return value - WRAP if value >= 1 << 31 else value


def repeated(unit, count):
    """`unit` `count` times, in chunks of about CHUNK bytes."""
    per_chunk = max(1, CHUNK // len(unit))
    block = unit * per_chunk
    whole, rest = divmod(count, per_chunk)
    for _ in range(whole):
        yield block
    if rest:
        yield unit * rest


def text(*parts):
    """bytes as they are, and generators as they go."""
    for part in parts:
        if isinstance(part, bytes):
            yield part
        else:
            yield from part


def matrix_text(rows):
    return "[" + "; ".join(" ".join(str(signed(e)) for e in row) for row in rows) + "]"


def product(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(len(b))) % WRAP for j in range(len(b[0]))] for i in range(len(a))]


def power(m, exponent):
    result = [[int(i == j) for j in range(len(m))] for i in range(len(m))]
    while exponent:
        if exponent & 1:
            result = product(result, m)
        m = product(m, m)
        exponent >>= 1
    return result


class Case:
    """An input made as it is written, the output it must give (a line, or
    chunks of text for a long one), whether the message is allowed instead,
    and whether the run must fit a small memory."""

    def __init__(self, count, size, chunks, answer, may_fail=False, small=False):
        self.name = f"{count} at {size_label(size)}"
        self.size = size
        self.chunks = chunks
        self.answer = answer
        self.may_fail = may_fail
        self.small = small


def size_label(size):
    for label, value in (("2^32+1", PAST_32_BITS), ("2^29-2^20", MOST_ELEMENTS), ("3*2^27", MANY_FACTORS)):
        if size == value:
            return label
    exponent = size.bit_length() - 1
    return f"2^{exponent}" if size == 1 << exponent else str(size)


def chain_cases(n):
    """Chains of n factors: one letter, two letters in turn, and a column and a
    row whose products in the literal order are 8x8 where the planned ones are 1x1."""
    a = 3
    yield Case("factors of one letter", n,
               lambda: text(b"A = [3]\n\nA", repeated(b"*A", n - 1), b"\n"),
               matrix_text([[pow(a, n, WRAP)]]), small=True)
    left, right = [[1, 1], [0, 1]], [[1, 0], [1, 1]]
    value = power(product(left, right), n // 2)
    if n % 2:
        value = product(value, left)
    yield Case("alternating factors", n,
               lambda: text(b"A = [1 1; 0 1]\nB = [1 0; 1 1]\n\nA", repeated(b"*B*A", (n - 1) // 2),
                            b"*B" if n % 2 == 0 else b"", b"\n"),
               matrix_text(value))
    column, row = list(range(1, 9)), [1, 1, 0, 0, 0, 0, 0, 2]
    inner = sum(c * r for c, r in zip(column, row))
    pairs = n // 2
    scale = pow(inner, pairs - 1, WRAP)
    yield Case("reordered factors", 2 * pairs,
               lambda: text(b"C = [1; 2; 3; 4; 5; 6; 7; 8]\nR = [1 1 0 0 0 0 0 2]\n\nC*R", repeated(b"*C*R", pairs - 1),
                            b"\n"),
               matrix_text([[scale * c * r for r in row] for c in column]))


def count_cases(n):
    yield Case("terms of a sum", n, lambda: text(b"A = [3]\n\nA", repeated(b"+A", n - 1), b"\n"),
               matrix_text([[3 * n]]), small=True)
    letters = [bytes([65 + i]) for i in range(26)]
    block = b"".join(b"%s = [%d]\n" % (letter, i + 1) for i, letter in enumerate(letters))
    lines = block.splitlines(keepends=True)
    # Each letter's first definition counts: 1 to 26, or none past n.
    total = sum(i + 1 for i in range(min(n, 26)))
    used = b"+".join(letters[:min(n, 26)])
    yield Case("definitions", n,
               lambda: text(repeated(block, n // 26), b"".join(lines[:n % 26]), b"\n", used, b"\n"),
               matrix_text([[total]]), small=True)
    yield Case("redefinitions of one letter", n,
               lambda: text(b"A = [5]\n", repeated(b"A=[1 2;3 4]\n", n - 1), b"\nA\n"), "[5]", small=True)
    yield Case("digits of a number", n,
               lambda: text(b"A = [-", repeated(b"0", n - 1), b"7]\n\nA\n"), "[-7]", small=True)
    for where, before, after, answer in (("before an operator", b"A = [1]\n\nA", b"+A\n", "[2]"),
                                         ("inside brackets", b"A = [1", b"2]\n\nA\n", "[1 2]")):
        yield Case(f"blanks {where}", n, lambda b=before, a=after: text(b, repeated(b" \t", n // 2),
                                                                              b" " * (n % 2), a),
                   answer, small=True)
        yield Case(f"line breaks {where}", n, lambda b=before, a=after: text(b, repeated(b"\n", n), a),
                   answer, small=True)


def held_cases(n):
    """A definition of n numbers in one row, and of n rows of one number,
    printed back whole."""
    yield Case("numbers in a definition", n, lambda: text(b"A = [", repeated(b"1 ", n), b"]\n\nA\n"),
               lambda: text(b"[1", repeated(b" 1", n - 1), b"]\n"))
    yield Case("rows in a definition", n, lambda: text(b"A = [1", repeated(b";1", n - 1), b"]\n\nA\n"),
               lambda: text(b"[1", repeated(b"; 1", n - 1), b"]\n"))


def cases(largest):
    sizes = [s for s in (1 << 16, 1 << 24, 1 << 28) if s <= largest]
    for n in sizes:
        yield from chain_cases(n)
        yield from count_cases(n)
        yield from held_cases(n)
    if largest >= PAST_32_BITS:
        # Nothing is held per item: past every 32-bit count. A chain of one
        # letter is one run, however long.
        for c in chain_cases(PAST_32_BITS):
            if c.name.startswith("factors of one letter"):
                yield c
        for c in count_cases(PAST_32_BITS):
            # Terms and definitions take too long at this size; 2^28 has
            # shown that they hold nothing per item.
            if not c.name.startswith(("terms", "definitions", "redefinitions")):
                yield c
    if largest >= MOST_ELEMENTS:
        # As many elements as one block of a 32-bit process holds. Chains
        # of two letters hold their factors 4 bytes each: 1.5 GiB of them
        # must be answered, 2 GiB may be more than the process can hold
        # beside what their growth and their run need.
        yield from held_cases(MOST_ELEMENTS)
        for size, may_fail in ((MANY_FACTORS, False), (MOST_ELEMENTS, True)):
            for c in chain_cases(size):
                if not c.name.startswith("factors of one letter"):
                    c.may_fail = may_fail
                    yield c


class Checker:
    """Compares output as it arrives: a line exactly, long text by its
    length and checksum."""

    def __init__(self, answer, windows):
        self.windows = windows
        if callable(answer):
            self.length, self.crc = 0, 0
            for chunk in answer():
                chunk = self.platform_text(chunk)
                self.length += len(chunk)
                self.crc = zlib.crc32(chunk, self.crc)
        else:
            line = self.platform_text(answer.encode() + b"\n")
            self.length, self.crc = len(line), zlib.crc32(line)

    def platform_text(self, chunk):
        return chunk.replace(b"\n", b"\r\n") if self.windows else chunk


def drain(stream, keep, into):
    length, crc, head = 0, 0, b""
    while True:
        chunk = stream.read(CHUNK)
        if not chunk:
            break
        length += len(chunk)
        crc = zlib.crc32(chunk, crc)
        if len(head) < keep:
            head += chunk[:keep - len(head)]
    into.extend([length, crc, head])


def feed(stream, chunks, into):
    written = 0
    try:
        for chunk in chunks:
            stream.write(chunk)
            written += len(chunk)
        stream.close()
    except (BrokenPipeError, OSError):
        # The program may end before the whole input when it fails.
        pass
    into.append(written)


def run(case, command, platform, memory_limit):
    limit = SMALL_MEMORY if case.small and memory_limit else None
    launch = command
    if limit:
        # A shell sets the limit: a preexec_fn may deadlock in a threaded parent.
        launch = ["sh", "-c", f'ulimit -v {limit >> 10}; exec "$@"', "sh"] + command
    want = Checker(case.answer, platform == "windows")
    started = time.monotonic()
    process = subprocess.Popen(launch, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               bufsize=0)
    out, err, written = [], [], []
    threads = [threading.Thread(target=drain, args=(process.stdout, 300, out)),
               threading.Thread(target=drain, args=(process.stderr, 2000, err)),
               threading.Thread(target=feed, args=(process.stdin, case.chunks(), written))]
    for t in threads:
        t.start()
    try:
        process.wait(timeout=600)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    for t in threads:
        t.join()
    seconds = time.monotonic() - started
    status = process.returncode
    message = ERROR_MESSAGE.replace(b"\n", b"\r\n") if platform == "windows" else ERROR_MESSAGE
    answered = status == 0 and out[:2] == [want.length, want.crc] and err[0] == 0
    refused = status == 100 and out[0] == 0 and err[2] == message
    report = (f"{case.name}: status {status}, {out[0]} bytes out {out[2][:80]!r}, "
              f"stderr {err[2][:200]!r}, {written[0]} bytes in, {seconds:.1f} s"
              + (f", under {limit >> 20} MiB" if limit else ""))
    if answered or (refused and case.may_fail):
        return None, report
    return f"FAIL {report}", report


def main(argv):
    split = argv.index("--")
    options, command = argv[:split], argv[split + 1:]
    platform = "windows" if "--windows" in options else "linux"
    memory_limit = platform == "linux" and "--no-memory-limit" not in options
    largest = max(PAST_32_BITS, MOST_ELEMENTS)
    if "--largest" in options:
        largest = int(options[options.index("--largest") + 1], 0)
    only = options[options.index("--only") + 1] if "--only" in options else ""
    chosen = [c for c in cases(largest) if only in c.name]
    pending = {} if "--pending" in options else PENDING
    skipped = [c for c in chosen if c.name in pending]
    runs = [c for c in chosen if c.name not in pending]
    # The longest first, so that they overlap the many short ones; few at a
    # time, since the held cases take up to 3 GiB each.
    runs.sort(key=lambda c: -c.size)
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        results = list(pool.map(lambda c: run(c, command, platform, memory_limit), runs))
    failures = [failure for failure, _ in results if failure]
    for _, report in results:
        print(report)
    for c in skipped:
        print(f"SKIPPED {c.name}: {PENDING[c.name]}")
    for failure in failures:
        print(failure)
    print(f"{len(runs) - len(failures)} of {len(runs)} count cases passed, {len(skipped)} skipped "
          f"({platform}: {' '.join(command)})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
