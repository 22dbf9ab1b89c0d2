#!/usr/bin/env python3
"""Keeps the library's folders in their floors: a source of src/ includes only
headers of its own folder, of a folder on a lower floor and the host's header
(include/); no folder includes one that it must never reach, whatever the
floors say; and only the platform layer includes the operating system's
headers. Names each include that breaks a rule, with its file and line.

Usage: check-layout.py [SOURCE_DIR]   (the project's folder by default)
"""

import os
import re
import sys

# From the top down; a folder may include the folders below it.
FLOORS = [
    "interface",  # exports, start-up, the worker
    "fluids",  # the host's values on the way in and the solved state on the way out
    "cycle",  # one calculation cycle and the two line queues it writes out
    "engine",  # running, waiting for and stopping the engine
    "readers",  # the engine's solution and profile files
    "model record",  # the network's lists; the recording
    "config",  # the few process-wide settings and the files beside the model
    "util",  # texts, file units, tokens, messages
    "platform api",  # the one door to the operating system; the exports' description
]
# Pairs that stay apart although the floors would allow them: the host's values
# reach the engine only through the cycle's queues.
NEVER = {("fluids", "engine")}
# The operating system's own headers: the platform layer's alone.
SYSTEM_HEADERS = re.compile(r"^(windows\.h|unistd\.h|fcntl\.h|dirent\.h|signal\.h|pthread\.h|dlfcn\.h|sys/.*)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def floor_of():
    floors = {}
    for level, folders in enumerate(reversed(FLOORS), start=1):
        for folder in folders.split():
            floors[folder] = level
    return floors


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    src = os.path.join(root, "src")
    floors = floor_of()
    problems = []
    for folder in sorted(os.listdir(src)):
        if os.path.isdir(os.path.join(src, folder)) and folder not in floors:
            problems.append("src/%s/: on no floor (tools/check-layout.py names the floors)" % folder)
    for directory, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h", ".def")):
                continue
            path = os.path.join(directory, name)
            where = os.path.relpath(path, root)
            folder = os.path.relpath(path, src).split(os.sep)[0]
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, start=1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    quoted, header = match.group(1) == '"', match.group(2)
                    if not quoted:
                        if folder != "platform" and SYSTEM_HEADERS.match(header):
                            problems.append("%s:%d: <%s> outside src/platform/" % (where, number, header))
                        continue
                    if "/" not in header:
                        continue  # the host's header, beside no folder of src/
                    target = header.split("/")[0]
                    if target == folder or target not in floors or folder not in floors:
                        continue
                    if (folder, target) in NEVER:
                        problems.append('%s:%d: "%s": %s/ never includes %s/' % (where, number, header, folder, target))
                    elif floors[target] >= floors[folder]:
                        problems.append('%s:%d: "%s": %s/ (floor %d) includes a folder on floor %d' %
                                        (where, number, header, folder, floors[folder], floors[target]))
    if problems:
        print("The sources leave their floors:")
        for problem in problems:
            print("  " + problem)
        return 1
    print("layout: every include of src/ points down a floor")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
