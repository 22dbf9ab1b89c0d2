#!/usr/bin/env python3
"""Checks that the built library carries the project's version: natively its
SONAME (the major version) and file name, with the unversioned link for the
linker beside it; on Windows the DLL's version resource.

Usage: library_version.py linux|windows LIBRARY VERSION
"""

import os
import struct
import subprocess
import sys


def check_linux(library, version):
    major = version.split(".")[0]
    faults = []
    real = os.path.realpath(library)
    if os.path.basename(real) != "libnxlink.so." + version:
        faults.append("the library file is %s, not libnxlink.so.%s" % (os.path.basename(real), version))
    dynamic = subprocess.run(["readelf", "-d", real], stdout=subprocess.PIPE, universal_newlines=True).stdout
    if "Library soname: [libnxlink.so.%s]" % major not in dynamic:
        faults.append("the SONAME is not libnxlink.so.%s:\n%s" % (major, dynamic))
    folder = os.path.dirname(real)
    for link in ("libnxlink.so." + major, "libnxlink.so"):
        if os.path.realpath(os.path.join(folder, link)) != real:
            faults.append("%s does not lead to %s" % (link, os.path.basename(real)))
    return faults


def check_windows(library, version):
    with open(library, "rb") as f:
        image = f.read()
    at = image.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        return ["%s has no version resource" % library]
    most, least = struct.unpack("<II", image[at + 8:at + 16])
    found = "%d.%d.%d" % (most >> 16, most & 0xFFFF, least >> 16)
    faults = [] if found == version else ["the file version is %s, the project's %s" % (found, version)]
    for name in ("FileVersion", "ProductVersion"):
        entry = (name + "\0").encode("utf-16-le")
        start = image.find(entry)
        text = image[start + len(entry):start + len(entry) + 64].decode("utf-16-le", "ignore").lstrip("\0")
        if start < 0 or not text.startswith(version + "\0"):
            faults.append("the version resource's %s is not %s" % (name, version))
    return faults


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    platform, library, version = argv[1:]
    faults = (check_windows if platform == "windows" else check_linux)(library, version)
    for fault in faults:
        print(fault)
    if not faults:
        print("%s carries version %s" % (library, version))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
