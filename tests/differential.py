#!/usr/bin/env python3
"""Differential test of two builds on generated inputs.

    differential.py [--seed N] [--count N] [--jobs N] [--windows-second] FIRST... -- SECOND...

Generates valid and nearly valid inputs (random shapes, values near the 32-bit
bounds, blanks and line breaks wherever the grammar allows them, then a few
small mutations) and runs both commands on each. They must give the same
standard output, standard error and status; with --windows-second the second
command's carriage return and line feed pairs are read as line feeds. Inputs
hold no carriage return and no Ctrl-Z, which the Windows runtime's text mode
translates by design. The first difference is printed with its input.
"""

import concurrent.futures
import random
import subprocess
import sys

BOUNDS = [0, 1, -1, 2, 7, -7, 10, 65535, 65536, -65536, 2147483647, -2147483648, 2147483646, -2147483647,
          46341, -46341, 2147483648, -2147483649, 4294967296, 99999999999]
BLANKS = [" ", "\t", "  ", " \t"]
NUMBER_SPACE = [" ", "\t", "\n", "\v", "\f", "  ", " \n "]
MUTATION_BYTES = list(b"AZaz09+-*=[];, \t\n\v\f") + [0, 0xFF, 0x80, 0xA0, 0xC3]


def maybe(rng, p, text):
    return text if rng.random() < p else ""


def number(rng):
    value = rng.choice(BOUNDS) if rng.random() < 0.4 else rng.randint(-999, 999)
    text = str(value)
    if rng.random() < 0.1:
        text = ("-" if value < 0 else "+" if rng.random() < 0.5 else "") + "0" * rng.randint(1, 3) + str(abs(value))
    elif value >= 0 and rng.random() < 0.1:
        text = "+" + text
    return text


def definition(rng, name, rows, cols):
    row_texts = []
    for _ in range(rows):
        cells = [number(rng) for _ in range(cols)]
        # Numbers need white space between them, except before a sign.
        row_texts.append("".join((rng.choice(NUMBER_SPACE) if (i and not c.startswith(("-", "+"))) or rng.random() < 0.3
                                  else "") + c for i, c in enumerate(cells)))
    if rng.random() < 0.1:
        row_texts[-1] += rng.choice([" -", "+", " - "])
    body = (maybe(rng, 0.3, rng.choice(NUMBER_SPACE)) + ";").join(row_texts) + maybe(rng, 0.3, rng.choice(NUMBER_SPACE))
    return (maybe(rng, 0.2, rng.choice(BLANKS)) + name + maybe(rng, 0.5, rng.choice(BLANKS)) + "=" +
            maybe(rng, 0.5, rng.choice(BLANKS)) + "[" + body + "]" + maybe(rng, 0.2, rng.choice(BLANKS)) + "\n")


def expression(rng, names, others):
    names = names or others or ["A"]
    others = others or names
    terms = rng.randint(1, 6)
    text = maybe(rng, 0.2, rng.choice(BLANKS))
    for t in range(terms):
        factors = rng.randint(1, 4) if rng.random() < 0.5 else 1
        for f in range(factors):
            if f:
                text += maybe(rng, 0.1, "\n") + maybe(rng, 0.3, rng.choice(BLANKS)) + "*" + maybe(rng, 0.3, rng.choice(BLANKS))
            pick = rng.random()
            text += rng.choice(names) if pick < 0.9 else rng.choice(others) if pick < 0.97 else rng.choice("QXYa1")
        if t + 1 < terms:
            text += maybe(rng, 0.1, "\n") + maybe(rng, 0.3, rng.choice(BLANKS)) + rng.choice("+-") + \
                maybe(rng, 0.3, rng.choice(BLANKS))
    return text + rng.choice(["", "\n", "\n\n", " \n", "\t"])


def generate(rng):
    shapes = {}
    text = ""
    # Square matrices of one size can be added and multiplied in any order.
    size = rng.randint(1, 4)
    common = (size, size) if rng.random() < 0.7 else (rng.randint(1, 4), rng.randint(1, 4))
    for _ in range(rng.randint(0, 5) if rng.random() < 0.1 else rng.randint(1, 5)):
        name = rng.choice("ABCDEFGHZ") if rng.random() < 0.97 else rng.choice(["a", "AB", "1", ""])
        shape = common if rng.random() < 0.8 else (rng.randint(1, 4), rng.randint(1, 4))
        if rng.random() < 0.3:
            shape = (common[1], rng.randint(1, 4))  # fits a product after a common one
        shapes.setdefault(name, shape)
        text += definition(rng, name, *shape)
    text += rng.choice(["\n", "\n", " \t\n", "\n\n"])
    letters = [n for n in shapes if len(n) == 1 and n.isupper()]
    fitting = [n for n in letters if shapes[n] == common and common[0] == common[1]]
    data = bytearray((text + expression(rng, fitting, letters)).encode())
    for _ in range(rng.choice([0, 0, 0, 0, 0, 1, 1, 2, 3])):
        where = rng.randrange(len(data) + 1)
        action = rng.random()
        if action < 0.4 and where < len(data):
            del data[where]
        elif action < 0.7:
            data.insert(where, rng.choice(MUTATION_BYTES))
        elif where < len(data):
            data[where] = rng.choice(MUTATION_BYTES)
    return bytes(data)


def outcome(command, data, windows):
    try:
        done = subprocess.run(command, input=data, capture_output=True, timeout=120)
    except subprocess.TimeoutExpired:
        return b"", b"(still running after 120 s)", None
    out, err = done.stdout, done.stderr
    if windows:
        out, err = out.replace(b"\r\n", b"\n"), err.replace(b"\r\n", b"\n")
    return out, err, done.returncode


def main(argv):
    if "--" not in argv:
        raise SystemExit(__doc__)
    options = {"--seed": 1, "--count": 2000, "--jobs": 4}
    args = argv[:argv.index("--")]
    second = argv[argv.index("--") + 1:]
    windows = "--windows-second" in args
    args = [a for a in args if a != "--windows-second"]
    while args and args[0] in options:
        options[args[0]] = int(args[1])
        args = args[2:]
    first = args
    rng = random.Random(options["--seed"])
    inputs = [generate(rng) for _ in range(options["--count"])]
    kinds = {"success": 0, "failure": 0}

    def compare(data):
        a = outcome(first, data, False)
        b = outcome(second, data, windows)
        return data, a, b

    with concurrent.futures.ThreadPoolExecutor(options["--jobs"]) as pool:
        for data, a, b in pool.map(compare, inputs):
            if a != b:
                print(f"DIFFERENCE on input {data!r}\n  first:  {a!r}\n  second: {b!r}")
                return 1
            kinds["success" if a[2] == 0 else "failure"] += 1
    print(f"{len(inputs)} inputs (seed {options['--seed']}): the same outcome from both, "
          f"{kinds['success']} successes and {kinds['failure']} failures")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
