#!/usr/bin/env python3
"""Runs the unit tests on an emulated processor and checks which forms ran:

    check_forms.py SETS -- COMMAND...

SETS are the instruction sets the emulated processor has, e.g. "plain sse2
ssse3". The unit tests print the processor's sets ("instruction sets here:
...") and each form of each module once ("form MODULE SET: ran", or "...: not
supported here, skipped"; tests/unit/forms.hpp). The run passes when the tests
pass, the processor check sees exactly SETS, every module of MODULES reported
its forms, every form of a set in SETS ran and no other did, and some form of
the widest of SETS ran, so that the widest code this processor has was proven
on it.
"""

import re
import subprocess
import sys

ORDER = ["plain", "sse2", "ssse3", "avx2", "avx512"]
FORM = re.compile(r"^form (\S+) (\S+): (ran|not supported here, skipped)$")
SETS_HERE = "instruction sets here:"
# Every module with forms of its own, as its unit tests name it: one that
# stops reporting would otherwise pass unseen.
MODULES = ["product", "reader", "small-chain", "sums", "writer"]


def main(argv):
    split = argv.index("--")
    expected = argv[0].split()
    command = argv[split + 1:]
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
    problems = []
    if run.returncode != 0:
        problems.append(f"the unit tests failed (status {run.returncode})")
    sets_lines = [line[len(SETS_HERE):].split() for line in run.stdout.splitlines() if line.startswith(SETS_HERE)]
    if sets_lines != [expected]:
        problems.append(f"the processor check saw {sets_lines}, expected {expected}")
    ran = []
    reported = set()
    for line in run.stdout.splitlines():
        match = FORM.match(line)
        if not match:
            continue
        module, form, outcome = match.groups()
        reported.add(module)
        print(line)
        if outcome == "ran":
            ran.append(form)
            if form not in expected:
                problems.append(f"{module} {form} ran on a processor without it")
        elif form in expected:
            problems.append(f"{module} {form} was skipped on a processor that has it")
    for module in MODULES:
        if module not in reported:
            problems.append(f"{module} reported no form")
    widest = max(expected, key=ORDER.index)
    if widest not in ran:
        problems.append(f"no {widest} form ran")
    if problems:
        print(run.stdout[-4000:])
    for problem in problems:
        print(problem)
    print(f"forms on {' '.join(expected)}: {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
