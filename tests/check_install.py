#!/usr/bin/env python3
"""Installs a build into a temporary prefix and runs the installed program.

    check_install.py [--windows] BUILD_DIR EXAMPLES_DIR -- [EMULATOR...]
"""

import os
import subprocess
import sys
import tempfile

import run_cases


def main(argv):
    split = argv.index("--")
    options, emulator = argv[:split], argv[split + 1:]
    windows = "--windows" in options
    build, examples = [a for a in options if a != "--windows"]
    with tempfile.TemporaryDirectory() as prefix:
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
        program = os.path.join(prefix, "bin", "matcalc-win.exe" if windows else "matcalc")
        documents = prefix if windows else os.path.join(prefix, "share", "doc", "matcalc")
        # The README's links to doc/ resolve where it is installed.
        wanted = [program, os.path.join(documents, "README.md"), os.path.join(documents, "doc", "performance.md"),
                  os.path.join(documents, "doc", "architecture.md")]
        if not windows:
            wanted.append(os.path.join(prefix, "share", "man", "man1", "matcalc.1"))
        missing = [path for path in wanted if not os.path.isfile(path)]
        if missing:
            print(f"not installed: {missing}")
            return 1
        case = run_cases.Case("installed program on the worked example", "check_install.py")
        with open(os.path.join(examples, "worked-example.in"), "rb") as f:
            case.input = f.read()
        with open(os.path.join(examples, "worked-example.expected")) as f:
            case.out["all"] = f.read().rstrip("\n")
        failure = run_cases.run_case(case, emulator + [program], "windows" if windows else "linux")
        print(failure or f"installed {program} runs the worked example")
        return 1 if failure else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
