#!/usr/bin/env python3
"""Runs every examples/NAME.in and compares with examples/NAME.expected.

    run_examples.py [--windows] EXAMPLES_DIR -- COMMAND...

NAME.expected holds what the run writes: the result line, or the error
message, which is then expected on standard error with status 100.
"""

import os
import sys

import run_cases


def main(argv):
    split = argv.index("--")
    options, command = argv[:split], argv[split + 1:]
    platform = "windows" if "--windows" in options else "linux"
    directory = [a for a in options if a != "--windows"][0]
    names = sorted(f[:-3] for f in os.listdir(directory) if f.endswith(".in"))
    failures = 0
    for name in names:
        case = run_cases.Case(name, os.path.join(directory, name + ".in"))
        with open(os.path.join(directory, name + ".in"), "rb") as f:
            case.input = f.read()
        with open(os.path.join(directory, name + ".expected"), "rb") as f:
            expected = f.read()
        line = expected.decode().rstrip("\n")
        case.out["all"] = "error" if expected == run_cases.ERROR_MESSAGE else line
        failure = run_cases.run_case(case, command, platform)
        if failure:
            failures += 1
            print(failure)
    print(f"{len(names) - failures} of {len(names)} examples passed ({platform})")
    return 1 if failures or not names else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
