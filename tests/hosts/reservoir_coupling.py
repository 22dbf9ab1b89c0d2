#!/usr/bin/env python3
"""The reservoir simulator flow coupled through the library: runs hosts/opm's deck and checks its coupling.csv.

Usage: reservoir_coupling.py --source TREE --engine ENGINE --library LIBRARY --work FOLDER
Fails, saying why, when flow is not installed.
"""

import argparse
import filecmp
import os
import sys

# The last steps, in which the limit applied must have settled on the network's answer.
SETTLED_STEPS = 3
SETTLED_GAP = 0.02
# flow holds a limited well's THP to its limit within its own tolerance, psi.
LIMIT_HELD = 0.05


def number(row, column):
    return float(row[column]) if row[column] else None


def check(rows):
    """The problems found in the coupling's table; none when it is sound."""
    problems = []
    if not rows:
        return ["coupling.csv has no rows"]
    steps = sorted({int(r["step"]) for r in rows})
    for r in rows:
        where = "step %s %s: " % (r["step"], r["well"])
        for status in ("set_status", "calculation_status", "get_status"):
            if r[status] != "0":
                problems.append(where + "%s %s" % (status, r[status]))
        for rate in ("oil_rate_stb_per_day", "gas_rate_mscf_per_day", "water_rate_stb_per_day"):
            if number(r, rate) is None or number(r, rate) < 0.0:
                problems.append(where + "%s is %r" % (rate, r[rate]))
        if number(r, "oil_rate_stb_per_day") > number(r, "oil_target_stb_per_day") * (1.0 + 1e-6):
            problems.append(where + "oil rate %s above the target %s" % (r["oil_rate_stb_per_day"],
                                                                         r["oil_target_stb_per_day"]))
        if r["control"] == "THP" and abs(number(r, "thp_psia") - number(r, "thp_limit_psia")) > LIMIT_HELD:
            problems.append(where + "held at its THP limit, but its THP %s is not the limit applied %s"
                            % (r["thp_psia"], r["thp_limit_psia"]))
    limited = sorted({r["well"] for r in rows if r["control"] == "THP"})
    if not limited:
        problems.append("no well was ever held at its THP limit: the network never bound")
    for well in limited:
        series = [r for r in rows if r["well"] == well]
        first = next(k for k, r in enumerate(series) if r["control"] == "THP")
        held = series[first:]
        if any(r["control"] != "THP" for r in held):
            problems.append("%s: released from its THP limit after step %s" % (well, held[0]["step"]))
        rates = [number(r, "oil_rate_stb_per_day") for r in held]
        if any(later > earlier * (1.0 + 1e-6) for earlier, later in zip(rates, rates[1:])):
            problems.append("%s: its rate rises while it is limited: %s" % (well, rates))
        if len(rates) > 1 and not rates[-1] < rates[0]:
            problems.append("%s: its rate does not decline once limited: %s" % (well, rates))
        for r in series:
            if int(r["step"]) > steps[-1] - SETTLED_STEPS:
                limit, answer = number(r, "thp_limit_psia"), number(r, "network_pressure_psia")
                if abs(limit - answer) > SETTLED_GAP * answer:
                    problems.append("step %s %s: the limit applied %g psia is more than %g %% from the network's "
                                    "%g psia" % (r["step"], well, limit, 100 * SETTLED_GAP, answer))
    return problems


def main():
    parser = argparse.ArgumentParser()
    for option in ("--source", "--engine", "--library", "--work"):
        parser.add_argument(option, required=True)
    options = parser.parse_args()
    sys.path.insert(0, os.path.join(options.source, "hosts", "opm"))
    import coupling_plot
    import run_coupling

    status, message = run_coupling.run(options.engine, options.work, options.library)
    if status != 0:
        print("FAILED: " + message)
        return 1
    rows = coupling_plot.read_rows(os.path.join(options.work, "coupling.csv"))
    problems = check(rows)
    # NXEND at the last step put the network model back and removed its backup.
    model = os.path.join(options.work, "network", "GATHER.TNT")
    original = os.path.join(options.source, "hosts", "opm", "network", "GATHER.TNT")
    if not filecmp.cmp(model, original, shallow=False):
        problems.append("the network model was not put back as it was")
    if os.path.exists(os.path.join(options.work, "network", "GATHER.TNB")):
        problems.append("the network model's backup is left: NXEND was not called")
    for problem in problems:
        print("FAILED: " + problem)
    if problems:
        return 1
    print("%d rows checked; limited wells: %s" % (len(rows),
                                                 ", ".join(sorted({r["well"] for r in rows if r["control"] == "THP"}))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
