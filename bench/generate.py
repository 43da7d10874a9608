#!/usr/bin/env python3
"""Writes the benchmark workloads: generate.py DIR [--small]

Each workload is DIR/NAME.in, with DIR/NAME.json describing what it holds:
the numbers it parses, the numbers it prints, the multiply-adds it performs
and the bytes of matrices that must be alive at once.
"""

import json
import os
import random
import sys


def matrix_text(name, rows, cols, rng, low=-1000, high=1000):
    row_texts = (" ".join(str(rng.randint(low, high)) for _ in range(cols)) for _ in range(rows))
    return f"{name} = [" + "; ".join(row_texts) + "]\n"


def workloads(small):
    n_mul = 128 if small else 1024
    n_print = 200 if small else 2000
    n_outer = 256 if small else 4096
    n_sum = 100 if small else 1000
    n_long = 1000 if small else 100000
    rng = random.Random(7)

    def mul():
        text = matrix_text("A", n_mul, n_mul, rng) + matrix_text("B", n_mul, n_mul, rng) + "\nA * B\n"
        return text, dict(parsed=2 * n_mul ** 2, printed=n_mul ** 2, madds=n_mul ** 3,
                          live=3 * 4 * n_mul ** 2)

    def print_back():
        text = matrix_text("A", n_print, n_print, rng, -2147483648, 2147483647) + "\nA\n"
        return text, dict(parsed=n_print ** 2, printed=n_print ** 2, madds=0, live=4 * n_print ** 2)

    def parse_only():
        text = matrix_text("A", n_print, n_print, rng, -2147483648, 2147483647) + "Z = [0]\n\nZ\n"
        return text, dict(parsed=n_print ** 2 + 1, printed=1, madds=0, live=4 * n_print ** 2)

    def outer():
        text = matrix_text("R", 1, n_outer, rng) + matrix_text("C", n_outer, 1, rng) + "\nC * R\n"
        return text, dict(parsed=2 * n_outer, printed=n_outer ** 2, madds=n_outer ** 2,
                          live=4 * n_outer ** 2)

    def sum_of_six():
        text = "".join(matrix_text(name, n_sum, n_sum, rng) for name in "ABC") + "\nA + B - C + A - B + C\n"
        # All six terms stay alive until the end of the expression, beside the table.
        return text, dict(parsed=3 * n_sum ** 2, printed=n_sum ** 2, madds=0, live=9 * 4 * n_sum ** 2)

    def long_chain():
        text = "".join(matrix_text(name, 8, 8, rng, -3, 3) for name in "ABCDEFGH") + "\n"
        text += "*".join(rng.choice("ABCDEFGH") for _ in range(n_long)) + "\n"
        return text, dict(parsed=8 * 64, printed=64, madds=(n_long - 1) * 512, live=10 * 256)

    def long_sum():
        text = "".join(matrix_text(name, 8, 8, rng) for name in "ABCDEFGH") + "\n"
        text += rng.choice("ABCDEFGH") + "".join(rng.choice("+-") + rng.choice("ABCDEFGH") for _ in range(n_long - 1)) + "\n"
        return text, dict(parsed=8 * 64, printed=64, madds=0, live=(8 + n_long) * 256)

    return {
        f"product-{n_mul}": mul,
        f"parse-{n_print}": parse_only,
        f"print-{n_print}": print_back,
        f"outer-{n_outer}": outer,
        f"sum6-{n_sum}": sum_of_six,
        f"chain-{n_long}x8": long_chain,
        f"terms-{n_long}x8": long_sum,
    }


def main():
    directory = sys.argv[1]
    small = "--small" in sys.argv[2:]
    os.makedirs(directory, exist_ok=True)
    for name, make in workloads(small).items():
        text, facts = make()
        with open(os.path.join(directory, name + ".in"), "w") as f:
            f.write(text)
        with open(os.path.join(directory, name + ".json"), "w") as f:
            json.dump(facts, f)
        print(name)


if __name__ == "__main__":
    main()
