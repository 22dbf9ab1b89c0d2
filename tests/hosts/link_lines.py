#!/usr/bin/env python3
"""Builds and runs the host guide's link lines against an installed tree.

Every fenced block of docs/host-guide.md that follows a line
"<!-- tested: NAME -->" is run as a shell script in a fresh folder holding the
bundled hosts (host.c, host.f90, host.py), with the guide's example paths
replaced: /opt/nxlink by the installed tree, /data/field by a fresh copy of
the example network, /opt/engine/oxr by the installed stand-in engine. A
Linux block runs its host itself; after a Windows block the host.exe it built
runs under Wine, from a folder holding it, NXLINK.dll and mixreg.dll alone. Each host must report a calculation done. Blocks of the
other platform are left out; a platform's test fails when the guide has none.

Usage: link_lines.py --guide FILE --build DIR --hosts DIR --example DIR --work DIR
                     --platform linux|windows [--run-environment NAME=VALUE ...]
--run-environment is given to the programs the blocks run (the lines that
start ./host or python3), not to the compilers: a sanitizer's runtime.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

# What the guide says to copy beside a Windows host's program.
WINDOWS_DLLS = ("NXLINK.dll", "mixreg.dll")

BLOCK = re.compile(r"^<!-- tested: ([a-z0-9-]+) -->\n```[a-z]*\n(.*?)^```", re.M | re.S)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def run(command, cwd, env=None, shell=False):
    done = subprocess.run(command, cwd=cwd, env=env, shell=shell, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          universal_newlines=True)
    return done.returncode, done.stdout


def main():
    parser = argparse.ArgumentParser()
    for option in ("--guide", "--build", "--hosts", "--example", "--work", "--platform"):
        parser.add_argument(option, required=True)
    parser.add_argument("--run-environment", nargs="*", default=[])
    args = parser.parse_args()
    windows = args.platform == "windows"

    with open(args.guide, encoding="utf-8") as f:
        blocks = [(name, body) for name, body in BLOCK.findall(f.read())
                  if name.startswith(args.platform + "-")]
    if not blocks:
        print("the guide has no tested %s link lines" % args.platform)
        return 1

    shutil.rmtree(args.work, ignore_errors=True)
    prefix = os.path.join(args.work, "prefix")
    code, output = run(["cmake", "--install", args.build, "--prefix", prefix], cwd=None)
    if code:
        print("cmake --install failed:\n" + output)
        return 1
    engine = os.path.join(prefix, "libexec", "nxlink", "OXR.EXE" if windows else "oxr")
    run_environment = dict(item.split("=", 1) for item in args.run_environment)

    failed = []
    for name, body in blocks:
        folder = os.path.join(args.work, name)
        model = os.path.join(folder, "field")
        os.makedirs(model)
        shutil.copy(os.path.join(args.example, "FIELD.TNT"), model)
        for source, copy in (("c/example_host.c", "host.c"), ("fortran/example_host.f90", "host.f90"),
                             ("python/example_host.py", "host.py")):
            shutil.copy(os.path.join(args.hosts, source), os.path.join(folder, copy))
        script = body.replace("/opt/nxlink", prefix).replace("/opt/engine/oxr", engine).replace("/data/field", model)
        lines = []
        for line in script.splitlines():
            # The programs the block runs, not its compilers, get the run environment.
            if run_environment and re.match(r"^(\S+=\S+ )*(\./host|python3) ", line):
                line = " ".join("%s=%s" % item for item in run_environment.items()) + " " + line
            lines.append(line.replace("python3 ", sys.executable + " ", 1) if " host.py " in line else line)
        script = "set -ex\n" + "\n".join(lines) + "\n"
        code, output = run(["sh", "-c", script], cwd=folder)
        if code == 0 and windows:
            # From a folder holding nothing but what the guide says to copy beside the program.
            alone = os.path.join(folder, "alone")
            os.makedirs(alone)
            for program in ["host.exe"] + [os.path.join(prefix, "bin", name) for name in WINDOWS_DLLS]:
                shutil.copy(os.path.join(folder, program), alone)
            env = {name: value for name, value in os.environ.items() if name != "WINEPATH"}
            code, ran = run(["wine", "host.exe", windows_path(engine), windows_path(model), "FIELD.TNT"], cwd=alone,
                            env=env)
            output += ran
        ok = code == 0 and "calculation status 0" in output
        print("== %s: %s\n%s" % (name, "done" if ok else "FAILED", output))
        if not ok:
            failed.append(name)
    if failed:
        print("the guide's link lines that fail: " + ", ".join(failed))
        return 1
    print("every %s link line of the guide builds a host that couples the example: %s"
          % (args.platform, ", ".join(name for name, _ in blocks)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
