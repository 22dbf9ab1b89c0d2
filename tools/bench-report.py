#!/usr/bin/env python3
"""Runs the benchmarks behind the library's speed targets and prints each
figure beside its target, with the command that reproduces it.

Usage: tools/bench-report.py [--build DIR] [--rounds N]

The benchmarks are built first in a release tree without sanitizers (DIR,
build/bench by default). Ratios and differences are taken within one run of a
benchmark, so that both sides of a figure see the same machine; with
--rounds N each figure is measured N times and its best and worst are shown.
Figures on a file system: "ext4" is the build tree's own disk, "tmpfs"
/dev/shm. A loaded machine gives worse figures: the load is printed first.
"""
import argparse
import json
import os
import shlex
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def build(tree):
    subprocess.run(["cmake", "-S", ROOT, "-B", tree, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DNXLINK_SANITIZE=OFF", "-DNXLINK_BENCHMARKS=ON", "-DNXLINK_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", tree], check=True, stdout=subprocess.DEVNULL)


def run(tree, program, pattern, tmpdir=None):
    """One run of one benchmark program: its results by name (a repeated
    benchmark by its "min" aggregate)."""
    command = [os.path.join(tree, "bin", program), "--benchmark_filter=" + pattern, "--benchmark_format=json"]
    env = dict(os.environ)
    if tmpdir:
        os.makedirs(tmpdir, exist_ok=True)
        env["TMPDIR"] = tmpdir
    done = subprocess.run(command, check=True, capture_output=True, text=True, env=env)
    results = {}
    # A filter that matches nothing prints no report at all.
    for entry in json.loads(done.stdout or '{"benchmarks": []}')["benchmarks"]:
        name = entry.get("run_name", entry["name"])
        if entry.get("run_type") == "aggregate" and entry.get("aggregate_name") != "min":
            continue
        results[name] = entry
    shown = ("TMPDIR=%s " % tmpdir if tmpdir else "") + " ".join(shlex.quote(c) for c in command[:2])
    return results, shown


def counter(results, name, key):
    for run_name, entry in results.items():
        if run_name == name or run_name.startswith(name + "/"):
            return float(entry[key])
    raise KeyError("%s has no %s" % (name, key))


def figures(tree, ext4, tmpfs):
    """Each figure: its name, its target as text, whether a value meets it,
    and how to measure it (a value and the command)."""

    def cycle(root):
        def measure():
            shm = 1 if root == "tmpfs" else 0
            results, shown = run(tree, "cycle_files_benchmark", "cycle_files/generated500:1/shm:%d" % shm)
            return counter(results, "cycle_files/generated500:1/shm:%d" % shm, "ratio"), shown
        return measure

    def nxcalc_minus_engine(folder, resident):
        def measure():
            pattern = "calculations/generated500:0/resident:%d/runner:[02]" % resident
            results, shown = run(tree, "engine_run_benchmark", pattern, folder)
            base = "calculations/generated500:0/resident:%d/runner:" % resident
            return counter(results, base + "2", "median_ms") - counter(results, base + "0", "median_ms"), shown
        return measure

    def resident_beyond_batch(folder):
        def measure():
            results, shown = run(tree, "engine_run_benchmark", "calculations/generated500:0/resident:[01]/runner:[02]",
                                 folder)
            extra = [counter(results, "calculations/generated500:0/resident:%d/runner:2" % r, "median_ms") -
                     counter(results, "calculations/generated500:0/resident:%d/runner:0" % r, "median_ms")
                     for r in (0, 1)]
            return extra[1] - extra[0], shown
        return measure

    def readers(name):
        def measure():
            results, shown = run(tree, "reader_benchmark", name + "|RawReadOfTheSameFiles")
            return counter(results, name, "times_raw"), shown
        return measure

    def nxget_well():
        results, shown = run(tree, "results_benchmark", "NxgetAtEveryTap/first_id:3001/new_calculations:0")
        return counter(results, "NxgetAtEveryTap/first_id:3001/new_calculations:0", "us_per_tap"), shown

    def recording(key):
        def measure():
            results, shown = run(tree, "record_benchmark", "Recording500", ext4)
            return counter(results, "Recording500", key), shown
        return measure

    at_most = lambda limit: (lambda value: value <= limit)
    return [
        ("cycle file work / floor, 500 branches, ext4", "<= 1.10x", at_most(1.10), cycle("ext4"), "%.2fx"),
        ("cycle file work / floor, 500 branches, tmpfs", "<= 1.10x", at_most(1.10), cycle("tmpfs"), "%.2fx"),
        ("example batch NXCALC - engine alone, ext4", "<= +3 ms", at_most(3.0),
         nxcalc_minus_engine(ext4, 0), "%+.1f ms"),
        ("example batch NXCALC - engine alone, tmpfs", "<= +1 ms", at_most(1.0),
         nxcalc_minus_engine(tmpfs, 0), "%+.1f ms"),
        ("example resident NXCALC beyond batch, ext4", "<= 0 ms", at_most(0.0),
         resident_beyond_batch(ext4), "%+.1f ms"),
        ("example resident NXCALC beyond batch, tmpfs", "<= 0 ms", at_most(0.0),
         resident_beyond_batch(tmpfs), "%+.1f ms"),
        ("readers / plain read, synthetic", "<= 1.6x", at_most(1.6), readers("ReadersOnFullNetwork"), "%.2fx"),
        ("readers / plain read, engine output", "<= 1.6x", at_most(1.6), readers("ReadersOnEngineOutput"), "%.2fx"),
        ("NXGET of a well", "<= 0.5 us", at_most(0.5), nxget_well, "%.2f us"),
        ("recording, 500 branches, time per calculation (ext4)", "<= +10 ms", at_most(10.0),
         recording("added_ms"), "%+.1f ms"),
        ("recording, 500 branches, the library's own time per calculation", "<= +10 ms", at_most(10.0),
         recording("library_added_ms"), "%+.1f ms"),
        ("recording, 500 branches, disk per calculation", "<= 1 MB", at_most(1.0), recording("disk_MB_per_calc"), "%.2f MB"),
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--rounds", type=int, default=1)
    options = parser.parse_args()
    build(options.build)
    ext4 = os.path.join(options.build, "bench-files")
    tmpfs = "/dev/shm/nxlink-bench"
    print("load average: %.1f %.1f %.1f on %d cores" % (os.getloadavg() + (os.cpu_count(),)))
    rows, missed = [], 0
    for name, target, meets, measure, form in figures(options.build, ext4, tmpfs):
        values, shown = [], ""
        for _ in range(options.rounds):
            try:
                value, shown = measure()
            except (KeyError, subprocess.CalledProcessError) as failure:
                shown = "not measured: %s" % failure
                break
            values.append(value)
        if values:
            low, high = min(values), max(values)
            figure = form % low if low == high else (form % low) + " to " + (form % high)
            verdict = "met" if meets(high) else ("met at best" if meets(low) else "MISSED")
        else:
            figure, verdict = "-", "MISSED"
        missed += verdict != "met"
        rows.append((name, figure, target, verdict, shown))
    width = max(len(row[0]) for row in rows)
    for name, figure, target, verdict, shown in rows:
        print("%-*s  %-22s %-10s %-12s %s" % (width, name, figure, target, verdict, shown))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
