#!/usr/bin/env python3
"""Runs the host guide's pip recipe for the installed tree, online or offline,
in a fresh virtual environment, and the Python host with the module it
installed: the module must find the tree's library by itself (no
NXLINK_LIBRARY, no loader path), and NXLINK_LIBRARY must still override it.

Usage: pip_recipes.py --recipe offline|online --build DIR --work DIR --example DIR
                      --host FILE [--run-environment NAME=VALUE ...]
The online recipe needs a package index: without one it exits 77 (skipped),
saying why. --run-environment is given to the host (a sanitizer's runtime).
"""

import argparse
import os
import shutil
import subprocess
import sys

SKIPPED = 77
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable

# The guide's recipes, run as written but for the tree's and the venv's paths.
RECIPES = {
    "offline": [[PYTHON, "-m", "venv", "--system-site-packages", "{venv}"],
                ["{venv}/bin/pip", "install", "--no-build-isolation", "--no-index", "{tree}/share/nxlink/python"]],
    "online": [[PYTHON, "-m", "venv", "{venv}"],
               ["{venv}/bin/pip", "install", "{tree}/share/nxlink/python"]],
}


def run(command, env=None):
    done = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          universal_newlines=True)
    return done.returncode, done.stdout


def index_reachable(work):
    """Whether the package index answers: setuptools fetched from it alone, quickly."""
    code, output = run([PYTHON, "-m", "pip", "download", "--isolated", "--no-deps", "--timeout", "5", "--retries",
                        "0", "-d", os.path.join(work, "probe"), "setuptools"])
    return code == 0, output.strip().splitlines()[-1:] if output.strip() else ["no answer"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--recipe", choices=sorted(RECIPES), required=True)
    for option in ("--build", "--work", "--example", "--host"):
        parser.add_argument(option, required=True)
    parser.add_argument("--run-environment", nargs="*", default=[])
    args = parser.parse_args()

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    if args.recipe == "online":
        reachable, why = index_reachable(args.work)
        if not reachable:
            print("skipped: no package index reachable for the online recipe (pip download setuptools: %s)"
                  % " ".join(why))
            return SKIPPED

    tree = os.path.join(args.work, "prefix")
    code, output = run(["cmake", "--install", args.build, "--prefix", tree])
    if code:
        print("cmake --install failed:\n" + output)
        return 1
    venv = os.path.join(args.work, "venv")
    for step in RECIPES[args.recipe]:
        command = [part.format(venv=venv, tree=tree) for part in step]
        code, output = run(command)
        print("$ " + " ".join(command) + "\n" + output)
        if code:
            print("the %s recipe failed" % args.recipe)
            return 1

    model = os.path.join(args.work, "model")
    os.makedirs(model)
    shutil.copy(os.path.join(args.example, "FIELD.TNT"), model)
    engine = os.path.join(tree, "libexec", "nxlink", "oxr")
    env = {name: value for name, value in os.environ.items() if name not in ("NXLINK_LIBRARY", "LD_LIBRARY_PATH",
                                                                            "PYTHONPATH")}
    env.update(item.split("=", 1) for item in args.run_environment)
    python = os.path.join(venv, "bin", "python")
    code, output = run([python, args.host, engine, model, "FIELD.TNT"], env=env)
    print(output)
    if code or "calculation status 0" not in output or venv not in output:
        print("the host did not couple the example with the module the recipe installed")
        return 1

    # The variable still decides, and alone.
    env["NXLINK_LIBRARY"] = os.path.join(args.work, "no-such-library.so")
    code, output = run([python, "-c", "import nxlink; nxlink.Library()"], env=env)
    if code == 0 or "no-such-library.so (NXLINK_LIBRARY=" not in output or "recorded at its installation" in output:
        print("NXLINK_LIBRARY did not override the recorded library:\n" + output)
        return 1
    print("the %s recipe installs a module that finds the tree's library, NXLINK_LIBRARY overriding it"
          % args.recipe)
    return 0


if __name__ == "__main__":
    sys.exit(main())
