#!/usr/bin/env python3
"""A small Python host: one coupling step of the example network through the nxlink module.

Usage: example_host.py ENGINE MODEL_DIRECTORY MODEL_FILE
The module finds the library itself (NXLINK_LIBRARY names it, if need be). An
installed module is used when there is one, else python/nxlink.py of this tree.
Exit status 0 when the calculation was done and the compressor answered.
"""

import os
import sys

sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python"))
import nxlink  # noqa: E402


def main(argv):
    if len(argv) != 4:
        print("usage: example_host.py ENGINE MODEL_DIRECTORY MODEL_FILE", file=sys.stderr)
        return 2
    engine, directory, model = argv[1:]
    print("NXLINK %s (module %s)" % (nxlink.__version__, nxlink.__file__))
    lib = nxlink.Library()
    # Waits woken by what they wait for, not fixed polls of about 2 s a calculation; NXINI keeps it.
    lib.NXSETPROPS("FASTWAIT", 1)
    lib.NXSETENGINEPATH(engine)
    lib.NXINI(directory, model)

    well = lib.NXTAPID("W1", nxlink.WELL)
    print("well W1 tap %d status %d" % well)
    print("tap %d is %s" % (well.tap_id, lib.NXTAPNAME(well.tap_id)))
    answer = lib.NXSET(well.tap_id, temperature=340.0, gas_rate=1.5)
    print("NXSET W1 status %d" % answer.status)

    calculation = lib.NXCALC()
    print("calculation status %d" % calculation)
    state = lib.NXGET(well.tap_id)
    print("NXGET W1 status %d pressure %g Pa temperature %g K gas %g sm3/s"
          % (state.status, state.pressure, state.temperature, state.gas_rate))
    power = lib.NXCOMP("EXPORT")
    print("compressor EXPORT %.1f W status %d" % power)
    lib.NXEND()
    return 0 if calculation == nxlink.DONE and well.tap_id and power.status == nxlink.DONE and power.power > 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
