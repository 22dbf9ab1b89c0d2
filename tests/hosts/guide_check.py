#!/usr/bin/env python3
"""Keeps the host guide true to the library: every NXSETPROPS property, every
status and every message text the library defines must be in the guide (and the
properties and statuses in the header too).

Usage: guide_check.py SOURCE_DIR
Reads the message table SOURCE_DIR/src/util/messages.def as data, the rest of
SOURCE_DIR/src, SOURCE_DIR/docs/host-guide.md and SOURCE_DIR/include/nxlink.h.
Names each text the guide lacks and where the library defines it, and each
message text written in src/ outside the message table.
"""

import os
import re
import sys

TAGS = ("ERROR", "WARNING")
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')


def without_comments(code):
    """The code with its comments blanked out, string literals kept, line numbers kept."""
    out, i, n = [], 0, len(code)
    while i < n:
        c = code[i]
        if c == '"' or c == "'":
            j = i + 1
            while j < n and code[j] != c:
                j += 2 if code[j] == "\\" else 1
            out.append(code[i:j + 1])
            i = j + 1
        elif code.startswith("//", i):
            j = code.find("\n", i)
            i = n if j < 0 else j
        elif code.startswith("/*", i):
            j = code.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", code[i:j]))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def sources(root):
    for folder, _, files in os.walk(os.path.join(root, "src")):
        for name in sorted(files):
            if name.endswith((".cpp", ".h")):
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8") as f:
                    yield os.path.relpath(path, root), without_comments(f.read())


MESSAGE_TABLE = os.path.join("src", "util", "messages.def")
ROW = re.compile(r'NX_MESSAGE\((\w+), (\w+), "([^"\\]*)"\)$')
PLACEHOLDER = re.compile(r"\{[^{}]*\}")


def message_table(root):
    """(line, name, text) of each row of the message table, and the lines it could not read."""
    rows, unread = [], []
    with open(os.path.join(root, MESSAGE_TABLE), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("//"):
                continue
            row = ROW.match(line)
            if row:
                rows.append((number, row.group(1), row.group(3)))
            else:
                unread.append("%s:%d: not a row NX_MESSAGE(NAME, CODES, \"text\"): %s" % (MESSAGE_TABLE, number, line))
    return rows, unread


def fixed_pieces(text):
    """The parts of a message text between its placeholders."""
    return [piece.strip() for piece in PLACEHOLDER.split(text)]


def needles(text):
    """The fixed pieces the guide must hold: those with a word in them besides the tag."""
    return [piece for piece in fixed_pieces(text)
            if re.search(r"[A-Za-z]{2}", piece.replace("ERROR :", "").replace("WARNING :", ""))]


def string_literals(code):
    """(line, value) of each string literal of the code, adjacent literals joined, character
    literals passed over."""
    i, n, line = 0, len(code), 1
    joined, joined_line, joined_end = None, 0, 0
    while i < n:
        c = code[i]
        if c == "\n":
            line += 1
        if c not in "\"'":
            i += 1
            continue
        j = i + 1
        while j < n and code[j] != c:
            j += 2 if code[j] == "\\" else 1
        if c == '"':
            value = bytes(code[i + 1:j], "utf-8").decode("unicode_escape")
            if joined is not None and code[joined_end:i].strip() == "":
                joined += value
            else:
                if joined is not None:
                    yield joined_line, joined
                joined, joined_line = value, line
            joined_end = j + 1
        line += code[i:j + 1].count("\n")
        i = j + 1
    if joined is not None:
        yield joined_line, joined


def literals_outside_table(root, rows):
    """(where, literal) for each string literal of src/ that is a message text or a piece of
    one: a literal that begins with a tag or holds a fixed piece of the table."""
    pieces = {piece for _, _, text in rows for piece in fixed_pieces(text) if len(piece) >= 10}
    for path, code in sources(root):
        for line, value in string_literals(code):
            if value.lstrip().startswith(TAGS) or any(piece in value for piece in pieces):
                yield "%s:%d" % (path, line), value


def messages_given_as_text(root):
    """Where src/ hands SHOW_MESSAGE a literal rather than a message of the table."""
    for path, code in sources(root):
        for call in re.finditer(r'\bSHOW_MESSAGE\s*\(\s*"', code):
            yield "%s:%d" % (path, code[:call.start()].count("\n") + 1)


def properties(root):
    """The names NXSETPROPS recognises: the literals in the body of its definition."""
    found = []
    for path, code in sources(root):
        for match in re.finditer(r"\bvoid\s+(?:\w+::)?NXSETPROPS\s*\([^)]*\)\s*(?:noexcept\s*)?\{", code):
            depth, i = 1, match.end()
            while depth and i < len(code):
                depth += {"{": 1, "}": -1}.get(code[i], 0)
                i += 1
            body = code[match.end():i]
            line = code[:match.start()].count("\n") + 1
            found += [("%s:%d" % (path, line), name) for name in LITERAL.findall(body)]
    return found


def statuses(root):
    """The library's statuses with their values: a value given as the header's
    macro of the same name is the header's value (None when it has none)."""
    with open(os.path.join(root, "include", "nxlink.h"), encoding="utf-8") as f:
        header_values = dict(re.findall(r"#define\s+NXLINK_STATUS_([A-Z_]+)\s+(\d+)", f.read()))
    found = []
    for path, code in sources(root):
        for name, value in re.findall(r"\bSTATUS_([A-Z_]+)\s*=\s*(NXLINK_STATUS_[A-Z_]+|\d+)", code):
            if value.startswith("NXLINK_STATUS_"):
                value = header_values.get(name) if value == "NXLINK_STATUS_" + name else None
            found.append((path, name, value))
    return found


def version_claims(root, guide):
    """The version table against the build: the project's version, and the DLL's resource as
    cmake/nxlink.rc.in makes it (numbers with a fourth part 0, texts the version itself). A tree
    without the build's files (the check's own tests) has nothing to hold the table to."""
    if not os.path.exists(os.path.join(root, "cmake", "nxlink.rc.in")):
        return []
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"project\(\w+ VERSION (\d+\.\d+\.\d+)", f.read())
    with open(os.path.join(root, "cmake", "nxlink.rc.in"), encoding="utf-8") as f:
        resource = f.read()
    if not found:
        return ["no project(... VERSION x.y.z) in CMakeLists.txt"]
    version = found.group(1)
    wrong = []
    if '`NXLINK_VERSION` ("%s")' % version not in guide:
        wrong.append('version: docs/host-guide.md does not give NXLINK_VERSION as "%s"' % version)
    numbers = "@PROJECT_VERSION_MAJOR@,@PROJECT_VERSION_MINOR@,@PROJECT_VERSION_PATCH@,0"
    if ("PRODUCTVERSION " + numbers) not in resource or '"ProductVersion", "@PROJECT_VERSION@"' not in resource:
        wrong.append("version: cmake/nxlink.rc.in no longer makes the resource the guide describes")
    if "PRODUCTVERSION %s.0" % version not in guide or 'ProductVersion "%s"' % version not in guide:
        wrong.append('version: docs/host-guide.md does not say PRODUCTVERSION %s.0 and ProductVersion "%s"'
                     % (version, version))
    return wrong


def benchmark_claims(root, guide):
    """Every benchmark the guide names, and its command, is one of bench/ (when the tree has it)."""
    if not os.path.exists(os.path.join(root, "bench", "CMakeLists.txt")):
        return []
    with open(os.path.join(root, "bench", "CMakeLists.txt"), encoding="utf-8") as f:
        built = set(re.findall(r"add_executable\((\w+_benchmark) ", f.read()))
    named = set(re.findall(r"\b(\w+_benchmark)\b", guide))
    return ["benchmark %s: named in docs/host-guide.md, not built by bench/CMakeLists.txt" % name
            for name in sorted(named - built)]


def normalised(text):
    return " ".join(text.split())


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = argv[1]
    with open(os.path.join(root, "docs", "host-guide.md"), encoding="utf-8") as f:
        guide_lines = f.read().splitlines()
    guide = normalised(" ".join(guide_lines))
    with open(os.path.join(root, "include", "nxlink.h"), encoding="utf-8") as f:
        header = f.read()

    missing = []
    found_properties = properties(root)
    if not found_properties:
        missing.append("no NXSETPROPS property found in src/: the check no longer knows where they are")
    for where, name in found_properties:
        if '"%s"' % name not in guide:
            missing.append('property "%s" (%s): docs/host-guide.md lacks "%s"' % (name, where, name))
        if '"%s"' % name not in header:
            missing.append('property "%s" (%s): include/nxlink.h lacks "%s"' % (name, where, name))

    found_statuses = statuses(root)
    if not found_statuses:
        missing.append("no STATUS_ constant found in src/")
    for where, name, value in found_statuses:
        macro = "NXLINK_STATUS_" + name
        if value is None:
            missing.append("status %s (%s): not the value of %s in include/nxlink.h" % (name, where, macro))
            continue
        # A row of the guide's status table: "| value | `NXLINK_STATUS_NAME` | ..."
        if not any(re.match(r"\|\s*%s\s*\|" % value, line) and macro in line for line in guide_lines):
            missing.append("status %s = %s (%s): docs/host-guide.md has no table row \"| %s | `%s` | ...\""
                           % (name, value, where, value, macro))
        if not re.search(r"#define\s+%s\s+%s\b" % (macro, value), header):
            missing.append("status %s = %s (%s): include/nxlink.h lacks #define %s %s" % (name, value, where, macro,
                                                                                       value))

    rows, unread = message_table(root)
    missing += unread
    if not rows:
        missing.append("no message found in %s" % MESSAGE_TABLE)
    for number, name, text in rows:
        for needle in needles(text):
            if normalised(needle) not in guide:
                missing.append('message %s (%s:%d) "%s": docs/host-guide.md lacks the text "%s"'
                               % (name, MESSAGE_TABLE, number, text, needle))
    for where, literal in literals_outside_table(root, rows):
        missing.append('message text outside %s (%s): "%s"' % (MESSAGE_TABLE, where, literal))
    for where in messages_given_as_text(root):
        missing.append("message text outside %s (%s): SHOW_MESSAGE given a literal" % (MESSAGE_TABLE, where))

    missing += version_claims(root, guide)
    missing += benchmark_claims(root, guide)

    if missing:
        print("The host guide or the header does not say what the library does:")
        for item in missing:
            print("  " + item)
        return 1
    print("docs/host-guide.md names %d properties, %d statuses and %d message texts of src/"
          % (len(found_properties), len(found_statuses), len(rows)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
