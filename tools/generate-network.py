#!/usr/bin/env python3
"""Writes a gathering network of the given number of branches for the stand-in
engine, in the layout of standins/engine/example/FIELD.TNT: wells in groups of
about twenty on a chain of manifolds, the last manifold on a compressed export
line to one separator. Each well's branch names a well file whose stem is the
branch's own name, so the coupling connects every well.

    tools/generate-network.py 500 > /tmp/big/FIELD.TNT
"""
import sys


def network(branches):
    if branches < 3:
        raise SystemExit("a network needs at least 3 branches")
    manifolds = max(1, branches // 21)
    wells = branches - manifolds - 1
    lines = [
        "! Generated gathering network: %d wells on %d manifolds, %d branches" % (wells, manifolds, branches),
        "! (tools/generate-network.py). Units: Pa, C, sm3/s, kg/s, m.",
        "",
    ]
    for k in range(1, wells + 1):
        fluid = 1 + (k - 1) % 3
        rate = "oil=%.4f" % (0.0004 + 0.00002 * (k % 7)) if fluid == 3 else "gas=%.3f" % (0.04 + 0.01 * (k % 5))
        lines.append("source name=W%d fluid=%d %s temp=%d" % (k, fluid, rate, 55 + k % 25))
    lines.append("sink name=SEP pressure=3.0e6")
    lines.append("")
    for k in range(1, wells + 1):
        manifold = 1 + (k - 1) % manifolds
        lines.append("branch name=B-W%d file=B-W%d.WEL start=W%d end=M%d resistance=%.1e length=%d"
                     % (k, k, k, manifold, 1.0e5 + 1.0e4 * (k % 9), 800 + 50 * (k % 30)))
    for j in range(1, manifolds + 1):
        end = "M%d" % (j + 1) if j < manifolds else "X"
        lines.append("branch name=B-M%d start=M%d end=%s resistance=20 length=3000" % (j, j, end))
    lines.append("branch name=EXPORT start=X end=SEP resistance=5 compressor=1.5 length=20000 ambient=4")
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit("usage: generate-network.py BRANCHES")
    sys.stdout.write(network(int(sys.argv[1])))
