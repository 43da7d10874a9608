#!/usr/bin/env python3
"""Checks that the modules of src/ include each other only downwards:

    layers.py SRC_DIR

Each module (NAME.hpp and NAME.cpp) stands on one layer below; a file may
include its own header and the headers of modules on lower layers, never one
on its own layer or above. A module missing from the list fails the check too,
so that a new file is placed on purpose.
"""

import os
import re
import sys

LAYERS = [
    ["main"],
    ["driver"],
    ["definitions", "evaluator"],
    ["matrix_table", "chain", "input", "output"],
    ["small_stretch"],
    ["small_stretch_avx2"],
    ["number_reader_scalar", "number_reader_ssse3", "number_reader_avx2", "number_reader_avx512",
     "matrix_text", "stream_mode", "number_writer_avx512"],
    ["number_writer_avx2"],
    ["number_texts_avx2"],
    ["number_blocks_avx2"],
    ["number_chunks", "number_writer_plain", "number_layouts"],
    ["number_text", "stream_buffer"],
    ["matrix"],
    ["product", "elementwise"],
    ["product_portable", "product_sse2", "product_avx2", "product_avx512"],
    ["product_shape"],
    ["product_packing"],
    ["product_tiles"],
    ["product_ops_avx512"],
    ["product_ops_portable", "product_ops_sse2", "product_ops_avx2"],
    ["product_scalar", "product_config", "product_small"],
    ["vector_target", "avx512_intrinsics"],
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)\.hpp"', re.MULTILINE)


def main(argv):
    src = argv[0]
    layer_of = {name: depth for depth, names in enumerate(LAYERS) for name in names}
    problems = []
    for file in sorted(os.listdir(src)):
        module, ext = os.path.splitext(file)
        if ext not in (".hpp", ".cpp"):
            continue
        if module not in layer_of:
            problems.append(f"{file}: module '{module}' is on no layer")
            continue
        with open(os.path.join(src, file), encoding="utf-8") as f:
            for included in INCLUDE.findall(f.read()):
                if included == module:
                    continue
                if included not in layer_of:
                    problems.append(f"{file}: includes '{included}.hpp', which is on no layer")
                elif layer_of[included] <= layer_of[module]:
                    problems.append(f"{file}: includes '{included}.hpp', which is not below it")
    for problem in problems:
        print(problem)
    print(f"layering: {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
