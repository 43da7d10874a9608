#!/usr/bin/env python3
"""Writes the benchmark workloads: generate.py DIR [--small]

Each workload is DIR/NAME.in, with DIR/NAME.json describing what it holds:
  parsed, printed     the numbers it parses and prints
  madds               the multiply-adds of matcalc's planned order (null: as the
                      planner counts them, for chains whose plan this script does
                      not reproduce)
  madds_left_to_right the multiply-adds of every chain formed left to right
  adds                the element additions and subtractions of its sums
  result_elements     the elements of the result (the size of every term of a sum)
  live                the bytes of matrices that must be alive at once
  items, item         the count the per-item figure divides by, and what it counts
"""

import json
import os
import random
import sys


def matrix_text(name, rows, cols, rng, low=-1000, high=1000):
    row_texts = (" ".join(str(rng.randint(low, high)) for _ in range(cols)) for _ in range(rows))
    return f"{name} = [" + "; ".join(row_texts) + "]\n"


def facts(parsed, printed, live, items, item, madds=0, madds_left_to_right=None, adds=0, result_elements=0):
    return dict(parsed=parsed, printed=printed, madds=madds,
                madds_left_to_right=madds if madds_left_to_right is None else madds_left_to_right,
                adds=adds, result_elements=result_elements or printed, live=live, items=items, item=item)


def power_products(k):
    """Products that raising to the k-th power by repeated squaring takes."""
    return k.bit_length() - 1 + bin(k).count("1") - 1


def planned_uniform_chain(letters, side):
    """Multiply-adds of matcalc's plan for a chain of square factors of one size:
    left to right over the whole chain, with every run of one letter at least 4
    long raised to its power by squaring."""
    products = 0
    t = 0
    while t < len(letters):
        run = 1
        while t + run < len(letters) and letters[t + run] == letters[t]:
            run += 1
        taken = run if run >= 4 else 1
        products += power_products(run) if run >= 4 else 0
        products += 1 if t > 0 else 0
        t += taken
    return products * side ** 3


def alternating_terms(terms, length, rng, row="[3 -5]", column="[7; 2]"):
    """`terms` chains of `length` factors alternating the row A and the column
    B (by default 1x2 and 2x1), joined by random signs, and their
    multiply-adds left to right."""
    chain = "*".join("AB"[t % 2] for t in range(length))
    text = f"A = {row}\nB = {column}\n\n" + chain + "".join(rng.choice("+-") + chain for _ in range(terms - 1)) + "\n"
    rows, inner = row.count(";") + 1, column.count(";") + 1
    # Products alternate rows x inner x rows (onto B) and rows x rows x inner (onto A).
    madds = sum(rows * inner * rows if t % 2 else rows * rows * inner for t in range(1, length))
    return text, terms * madds


# The varied chains' factors: letter (r - 1) * side + (c - 1) is an r x c
# matrix, for sizes up to `side` (4, the largest small product, by default).
VARIED_SIDE = 4


def varied_letter(rows, cols, side):
    return chr(ord("A") + (rows - 1) * side + cols - 1)


def varied_terms(terms, shortest, longest, rng, side=VARIED_SIDE):
    """`terms` chains of `shortest` to `longest` factors from 2x? to ?x3, the
    inner sizes 1 to `side` drawn anew for every term, and their multiply-adds
    left to right."""
    text = "".join(matrix_text(varied_letter(r, c, side), r, c, rng, -9, 9)
                   for r in range(1, side + 1) for c in range(1, side + 1)) + "\n"
    chains = []
    left_to_right = 0
    for _ in range(terms):
        length = rng.randint(shortest, longest)
        sizes = [2] + [rng.randint(1, side) for _ in range(length - 1)] + [3]
        chains.append("*".join(varied_letter(sizes[t], sizes[t + 1], side) for t in range(length)))
        left_to_right += sum(2 * sizes[t] * sizes[t + 1] for t in range(1, length))
    text += chains[0] + "".join(rng.choice("+-") + c for c in chains[1:]) + "\n"
    return text, left_to_right


# The sweep of factors per term: about this many factors in every workload,
# across the planner's thresholds (two factors, the exact limit of 64).
SWEEP_FACTORS = 640000
SWEEP_LENGTHS = (2, 3, 4, 5, 6, 8, 10, 12, 16, 20, 24, 32, 40, 48, 56, 63, 64, 65, 70)


def workloads(small):
    n_mul = 128 if small else 1024
    n_mul_half = 64 if small else 512
    n_print = 200 if small else 2000
    n_outer = 256 if small else 4096
    n_sum = 100 if small else 1000
    n_long = 1000 if small else 100000
    n_redefine = 1000 if small else 100000
    n_shadows, shadow_side = (8, 100) if small else (80, 1000)
    outer_side, outer_terms = (30, 120) if small else (300, 12000)
    n_apply = 100 if small else 1000
    n_power = 20 if small else 200
    dot_terms, dot_length = (1000, 100) if small else (100000, 1000)
    rng = random.Random(7)

    def mul(n, numbers):
        text = matrix_text("A", n, n, numbers) + matrix_text("B", n, n, numbers) + "\nA * B\n"
        return text, facts(2 * n ** 2, n ** 2, 3 * 4 * n ** 2, n ** 3, "madd", madds=n ** 3)

    def print_back():
        text = matrix_text("A", n_print, n_print, rng, -2147483648, 2147483647) + "\nA\n"
        return text, facts(n_print ** 2, n_print ** 2, 4 * n_print ** 2, n_print ** 2, "number printed")

    # Full-range results of about 3.9 and 4.5 MB, just under and just past the
    # 4 MiB of text still to come from which a result goes into a file in the
    # larger blocks; numbers of their own, so that the workloads after them
    # stay as they were.
    def print_near_larger_blocks(n):
        text = matrix_text("A", n, n, random.Random(n), -2147483648, 2147483647) + "\nA\n"
        return text, facts(n ** 2, n ** 2, 4 * n ** 2, n ** 2, "number printed")

    def parse_only():
        text = matrix_text("A", n_print, n_print, rng, -2147483648, 2147483647) + "Z = [0]\n\nZ\n"
        return text, facts(n_print ** 2 + 1, 1, 4 * n_print ** 2, n_print ** 2 + 1, "number parsed")

    def outer():
        text = matrix_text("R", 1, n_outer, rng) + matrix_text("C", n_outer, 1, rng) + "\nC * R\n"
        return text, facts(2 * n_outer, n_outer ** 2, 4 * n_outer ** 2, n_outer ** 2, "number printed",
                           madds=n_outer ** 2)

    def sum_of_six():
        text = "".join(matrix_text(name, n_sum, n_sum, rng) for name in "ABC") + "\nA + B - C + A - B + C\n"
        # The three definitions and the running sum.
        return text, facts(3 * n_sum ** 2, n_sum ** 2, 4 * 4 * n_sum ** 2, 5 * n_sum ** 2, "element added",
                           adds=5 * n_sum ** 2)

    def long_chain():
        text = "".join(matrix_text(name, 8, 8, rng, -3, 3) for name in "ABCDEFGH") + "\n"
        letters = [rng.choice("ABCDEFGH") for _ in range(n_long)]
        text += "*".join(letters) + "\n"
        # The definitions, the product so far and the one being formed.
        return text, facts(8 * 64, 64, 10 * 256, n_long, "factor", madds=planned_uniform_chain(letters, 8),
                           madds_left_to_right=(n_long - 1) * 512)

    def long_sum():
        text = "".join(matrix_text(name, 8, 8, rng) for name in "ABCDEFGH") + "\n"
        text += rng.choice("ABCDEFGH") + "".join(rng.choice("+-") + rng.choice("ABCDEFGH") for _ in range(n_long - 1)) + "\n"
        # Terms are folded into the sum as they are read: the definitions and the sum.
        return text, facts(8 * 64, 64, 9 * 256, n_long, "term", adds=(n_long - 1) * 64)

    def redefine(last):
        # Only the first definition of a letter counts: the lookup of B, defined
        # after 100,000 redefinitions of A, must cost what the lookup of A does.
        text = "A = [1]\n" * n_redefine + "B = [2]\n\n" + " + ".join(["B" if last else "A"] * n_redefine) + "\n"
        return text, facts(n_redefine + 1, 1, 3 * 4, n_redefine, "term", adds=n_redefine - 1)

    def shadowed():
        # One body for every redefinition: a fresh random one each would take
        # longer to write than matcalc takes to read.
        body = "; ".join(" ".join(str(rng.randint(0, 9)) for _ in range(shadow_side)) for _ in range(shadow_side))
        text = "A = [1]\n" + f"A = [{body}]\n" * n_shadows + "\nA\n"
        # The entry and the redefinition being read, whose elements go with its line.
        parsed = 1 + n_shadows * shadow_side ** 2
        return text, facts(parsed, 1, 4 + 4 * shadow_side ** 2, parsed, "number parsed")

    def outer_sum():
        text = (matrix_text("C", outer_side, 1, rng) + matrix_text("R", 1, outer_side, rng) + "\n"
                + "+".join(["C*R"] * outer_terms) + "\n")
        cells = outer_side ** 2
        # The running sum and the product being formed, beside the two factors.
        return text, facts(2 * outer_side, cells, 4 * (2 * cells + 2 * outer_side), outer_terms, "term",
                           madds=outer_terms * cells, adds=(outer_terms - 1) * cells)

    def apply_four():
        text = matrix_text("A", n_apply, n_apply, rng) + matrix_text("V", n_apply, 1, rng) + "\nA*A*A*A*V\n"
        # A, V and two vectors of the chain from the right.
        return text, facts(n_apply ** 2 + n_apply, n_apply, 4 * (n_apply ** 2 + 3 * n_apply), 4 * n_apply ** 2,
                           "madd", madds=4 * n_apply ** 2, madds_left_to_right=3 * n_apply ** 3 + n_apply ** 2)

    def power_of_64():
        text = matrix_text("G", n_power, n_power, rng, -3, 3) + "\n" + "*".join(["G"] * 64) + "\n"
        # G, the square so far and the next square.
        return text, facts(n_power ** 2, n_power ** 2, 3 * 4 * n_power ** 2, 6 * n_power ** 3, "madd",
                           madds=6 * n_power ** 3, madds_left_to_right=63 * n_power ** 3)

    def dots():
        text = (matrix_text("R", 1, dot_length, rng) + matrix_text("C", dot_length, 1, rng) + "\n"
                + "+".join(["R*C"] * dot_terms) + "\n")
        return text, facts(2 * dot_length, 1, 4 * (2 * dot_length + 2), dot_terms, "term",
                           madds=dot_terms * dot_length, adds=dot_terms - 1)

    def alternating(terms, length):
        terms = max(terms // 100, 10) if small else terms
        text, madds = alternating_terms(terms, length, rng)
        return text, facts(4, length % 2 + 1, 8 * 4, terms * length, "factor of a term", madds=madds,
                           adds=(terms - 1) * (length % 2 + 1), result_elements=length % 2 + 1)

    def varied(terms, shortest, longest, side=VARIED_SIDE):
        terms = max(terms // 100, 10) if small else terms
        text, left_to_right = varied_terms(terms, shortest, longest, rng, side)
        factors = text.count("*") + terms
        # The definitions, the sum and a chain's intermediates.
        parsed = (side * (side + 1) // 2) ** 2
        return text, facts(parsed, 6, 4 * (parsed + 6 + 2 * side * side), factors, "factor of a term", madds=None,
                           madds_left_to_right=left_to_right, adds=(terms - 1) * 6, result_elements=6)

    def alternating_past_small(terms, length):
        # Rows of 5: no product of the chain is small, every one just past it.
        terms = max(terms // 100, 10) if small else terms
        row = "[" + "; ".join(" ".join(str(rng.randint(-9, 9)) for _ in range(4)) for _ in range(5)) + "]"
        column = "[" + "; ".join(" ".join(str(rng.randint(-9, 9)) for _ in range(5)) for _ in range(4)) + "]"
        text, madds = alternating_terms(terms, length, rng, row, column)
        result = 25 if length % 2 == 0 else 20
        return text, facts(40, result, 4 * (40 + 3 * 25), terms * length, "factor of a term", madds=madds,
                           adds=(terms - 1) * result, result_elements=result)

    def applied_small(terms):
        # A 4x4 matrix applied three times to a column, term after term: the
        # chains that go right to left.
        terms = max(terms // 100, 10) if small else terms
        text = (matrix_text("P", 4, 4, rng, -9, 9) + matrix_text("M", 4, 1, rng, -9, 9) + "\n" + "P*P*P*M"
                + "".join(rng.choice("+-") + "P*P*P*M" for _ in range(terms - 1)) + "\n")
        return text, facts(20, 4, 4 * (20 + 4 + 2 * 16), terms * 4, "factor of a term", madds=terms * 3 * 16,
                           madds_left_to_right=terms * (2 * 64 + 16), adds=(terms - 1) * 4, result_elements=4)

    sweep = {}
    for length in SWEEP_LENGTHS:
        terms = SWEEP_FACTORS // length
        sweep[f"sweep-alternate-{length}"] = lambda t=terms, k=length: alternating(t, k)
        sweep[f"sweep-varied-{length}"] = lambda t=terms, k=length: varied(t, k, k)

    return {
        f"product-{n_mul}": lambda: mul(n_mul, rng),
        # Numbers of its own, so that the workloads after it stay as they were.
        f"product-{n_mul_half}": lambda: mul(n_mul_half, random.Random(512)),
        f"parse-{n_print}": parse_only,
        f"print-{n_print}": print_back,
        "print-600": lambda: print_near_larger_blocks(600),
        "print-640": lambda: print_near_larger_blocks(640),
        f"outer-{n_outer}": outer,
        f"sum6-{n_sum}": sum_of_six,
        f"chain-{n_long}x8": long_chain,
        f"terms-{n_long}x8": long_sum,
        "redefine-first": lambda: redefine(False),
        "redefine-last": lambda: redefine(True),
        f"shadowed-{n_shadows}": shadowed,
        f"outer-sum-{outer_terms}": outer_sum,
        f"apply4-{n_apply}": apply_four,
        f"power64-{n_power}": power_of_64,
        f"dots-{dot_terms}": dots,
        "alternate-20000x64": lambda: alternating(20000, 64),
        "alternate-80000x16": lambda: alternating(80000, 16),
        "alternate-160000x8": lambda: alternating(160000, 8),
        "varied-50000": lambda: varied(50000, 2, 24),
        "applied-100000x4": lambda: applied_small(100000),
        "varied5-50000": lambda: varied(50000, 2, 24, 5),
        "alternate54-100000x8": lambda: alternating_past_small(100000, 8),
        **sweep,
    }


def main():
    # An option where the folder belongs (`generate.py --help`) would become a
    # folder of that name, hundreds of megabytes of inputs in the work tree.
    if len(sys.argv) < 2 or sys.argv[1].startswith("-") or any(a != "--small" for a in sys.argv[2:]):
        raise SystemExit(__doc__)
    directory = sys.argv[1]
    small = "--small" in sys.argv[2:]
    os.makedirs(directory, exist_ok=True)
    for name, make in workloads(small).items():
        text, workload_facts = make()
        with open(os.path.join(directory, name + ".in"), "w") as f:
            f.write(text)
        with open(os.path.join(directory, name + ".json"), "w") as f:
            json.dump(workload_facts, f)
        print(name)


if __name__ == "__main__":
    main()
