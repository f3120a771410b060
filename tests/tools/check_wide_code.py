"""Checks a linked program of the portable build: every function the linker
could have shared between code paths (a global or weak symbol) outside the
AVX2 and AVX-512 copies holds only baseline x86-64 instructions. A hit means
code built for a wider instruction set can run on a CPU without it.

    check_wide_code.py PROGRAM [OBJDUMP [NM]]
"""

import bisect
import re
import subprocess
import sys

WIDE_COPIES = ("isa_avx2", "isa_avx512")
# Instructions beyond x86-64: AVX and AVX-512 (VEX and EVEX forms all start
# with v; mask registers), BMI, LZCNT, MOVBE, POPCNT and the SSSE3 and SSE4
# ones a compiler emits. tzcnt is left out: at baseline GCC writes rep bsf,
# which older CPUs run as bsf.
WIDE = re.compile(
    r"^(v\w+|k(mov|and|or|xor|not|shift|test|unpck|add)\w*|andn|bextr|blsi|blsmsk|blsr|bzhi|mulx|pdep|pext|rorx|"
    r"sarx|shlx|shrx|lzcnt|movbe|popcnt|pshufb|palignr|pabs[bwd]|psign[bwd]|phadd\w+|phsub\w+|pmaddubsw|pmulhrsw|"
    r"pblendvb|pblendw|blendv?p[sd]|round[sp][sd]|pmulld|pmuldq|pmin[su][bdw]|pmax[su][bdw]|ptest|pextr[bdq]|"
    r"pinsr[bdq]|pmov[sz]x\w+|packusdw|pcmpeqq|pcmpgtq|dpp[sd]|insertps|extractps|mpsadbw|crc32|pcmp[ei]str[im])$"
)


def main():
    program = sys.argv[1]
    objdump = sys.argv[2] if len(sys.argv) > 2 else "objdump"
    nm = sys.argv[3] if len(sys.argv) > 3 else "nm"
    # Address ranges of the functions that could be shared: global or weak.
    shared = []
    for line in subprocess.run([nm, "-C", "-S", "--defined-only", program], capture_output=True, text=True,
                               check=True).stdout.splitlines():
        fields = line.split(" ", 3)
        if len(fields) == 4 and fields[2] in ("T", "W") and not any(c in fields[3] for c in WIDE_COPIES):
            start = int(fields[0], 16)
            shared.append((start, start + int(fields[1], 16), fields[3]))
    shared.sort()
    starts = [s for s, _, _ in shared]
    hits = {}
    disassembly = subprocess.run([objdump, "-d", "--no-show-raw-insn", program], capture_output=True, text=True,
                                 check=True).stdout
    for line in disassembly.splitlines():
        parts = line.split("\t")
        if len(parts) < 2 or not parts[1].split():
            continue
        if not WIDE.match(parts[1].split()[0]):
            continue
        address = int(parts[0].strip().rstrip(":"), 16)
        i = bisect.bisect_right(starts, address) - 1
        if i >= 0 and shared[i][0] <= address < shared[i][1]:
            hits.setdefault(shared[i][2], parts[1].strip())
    for name, instruction in sorted(hits.items()):
        print(f"{name}: {instruction}")
    if hits:
        print(f"{len(hits)} shared functions outside the wide copies use wide instructions")
        return 1
    print(f"{len(shared)} shared functions checked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
