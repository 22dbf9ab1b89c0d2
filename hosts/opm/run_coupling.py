#!/usr/bin/env python3
"""Runs flow on SPE1NET.DATA coupled to its gathering network, and draws the result.

Usage: run_coupling.py --engine ENGINE --out FOLDER [--library LIBRARY] [--relaxation FACTOR]
The network model is copied into FOLDER/network (the library writes beside
it); flow writes its own output into FOLDER/flow and its console into
FOLDER/flow.log; the coupling writes FOLDER/coupling.csv, drawn as
FOLDER/coupling.svg. Exit status: 0 done, 1 flow or the coupling failed,
2 flow is not installed or the arguments are wrong.
"""

import argparse
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DECK = os.path.join(HERE, "SPE1NET.DATA")
sys.path.insert(0, HERE)
import coupling_plot  # noqa: E402

FLOW_MISSING = ("flow (OPM Flow) is not installed: the reservoir coupling needs it. "
                "Install it with tools/install-deps.sh (Debian package libopm-simulators-bin).")


def run(engine, out, library=None, relaxation=None, flow="flow"):
    """Runs the coupled deck; returns (exit status, message)."""
    program = shutil.which(flow)
    if program is None:
        return 2, FLOW_MISSING
    if os.path.exists(out):
        shutil.rmtree(out)
    os.makedirs(out)
    network = os.path.join(out, "network")
    shutil.copytree(os.path.join(HERE, "network"), network)
    environment = dict(os.environ)
    environment.update({
        "COUPLING_ENGINE": os.path.abspath(engine),
        "COUPLING_NETWORK": os.path.join(os.path.abspath(network), "GATHER.TNT"),
        "COUPLING_CSV": os.path.join(os.path.abspath(out), "coupling.csv"),
    })
    if library:
        environment["NXLINK_LIBRARY"] = os.path.abspath(library)
    if relaxation is not None:
        environment["COUPLING_RELAXATION"] = str(relaxation)
    log_path = os.path.join(out, "flow.log")
    with open(log_path, "w") as log:
        finished = subprocess.run([program, DECK, "--output-dir=" + os.path.join(out, "flow")], env=environment,
                                  stdout=log, stderr=subprocess.STDOUT, check=False)
    table = environment["COUPLING_CSV"]
    if finished.returncode != 0 or not os.path.exists(table):
        with open(log_path, errors="replace") as log:
            tail = "".join(log.readlines()[-25:])
        return 1, "flow failed (exit status %d); the end of %s:\n%s" % (finished.returncode, log_path, tail)
    coupling_plot.write_plot(table, os.path.join(out, "coupling.svg"))
    return 0, "done"


def summary(out):
    """What a person looks at first: the files, and which wells the network held back."""
    rows = coupling_plot.read_rows(os.path.join(out, "coupling.csv"))
    held = sorted({r["well"] for r in rows if r["control"] == "THP"})
    failed = [r for r in rows if r["calculation_status"] != "0"]
    lines = ["coupled %d report steps of %s wells" % (len({r["step"] for r in rows}),
                                                       len({r["well"] for r in rows}))]
    lines.append("held at their THP limit by the network: " + (", ".join(held) if held else "none"))
    if failed:
        lines.append("network calculations not done: %d (see calculation_status)" % len(failed))
    for name in ("coupling.csv", "coupling.svg", "flow.log", "network"):
        lines.append("  %-13s %s" % (name, os.path.join(out, name)))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--engine", required=True, help="the network engine program")
    parser.add_argument("--out", required=True, help="the output folder (made anew)")
    parser.add_argument("--library", help="the NXLINK library (else the nxlink module looks for it)")
    parser.add_argument("--relaxation", type=float, help="the relaxation factor of the THP limit (0.5)")
    options = parser.parse_args()
    status, message = run(options.engine, options.out, options.library, options.relaxation)
    if status != 0:
        print("run_coupling.py: " + message, file=sys.stderr)
        return status
    print(summary(options.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
