#!/usr/bin/env python3
"""Keeps the host guide true to the library: every NXSETPROPS property, every
status and every message text the library's sources define must be in the
guide (and the properties and statuses in the header too).

Usage: guide_check.py SOURCE_DIR
Reads SOURCE_DIR/src, SOURCE_DIR/docs/host-guide.md and SOURCE_DIR/include/nxlink.h;
names each text that is missing and where the library defines it.
"""

import os
import re
import sys

TAGS = ("ERROR : ", "WARNING : ")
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


def statements(code):
    """(line, [literal, ...]) for each statement, adjacent literals joined. A statement ends at
    ';' or at a brace outside parentheses: an initializer list inside a call belongs to it."""
    line, start, depth, i, n = 1, 0, 0, 0, len(code)
    while i <= n:
        c = code[i] if i < n else ";"
        if c == '"' or c == "'":
            j = i + 1
            while j < n and code[j] != c:
                j += 2 if code[j] == "\\" else 1
            i = j + 1
            continue
        if c == "(":
            depth += 1
        elif c == ")":
            depth = max(depth - 1, 0)
        elif c == ";" or (c in "{}" and depth == 0):
            text = code[start:i]
            literals, last_end = [], None
            for literal in LITERAL.finditer(text):
                value = bytes(literal.group(1), "utf-8").decode("unicode_escape")
                if last_end is not None and text[last_end:literal.start()].strip() == "":
                    literals[-1] += value  # "a" "b" is one literal
                else:
                    literals.append(value)
                last_end = literal.end()
            if literals:
                yield line + text[:len(text) - len(text.lstrip())].count("\n"), literals
            line += code[start:i + 1].count("\n")
            start = i + 1
        i += 1


def sources(root):
    for folder, _, files in os.walk(os.path.join(root, "src")):
        for name in sorted(files):
            if name.endswith((".cpp", ".h")):
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8") as f:
                    yield os.path.relpath(path, root), without_comments(f.read())


def message_texts(root):
    """(where, the message as written, the texts the guide must hold): the fixed text of a
    message, or of one assembled from parts (a tag, a name, a reason) each fixed part that
    holds a word, up to any printf conversion."""
    for path, code in sources(root):
        for line, literals in statements(code):
            for k, literal in enumerate(literals):
                if not literal.startswith(TAGS):
                    continue
                parts = [literal.split("%", 1)[0].rstrip()]
                parts += [part.split("%", 1)[0].strip() for part in literals[k + 1:]]
                needles = [part for part in parts if re.search(r"[A-Za-z]{2}", part.replace(
                    "ERROR :", "").replace("WARNING :", ""))]
                if needles:
                    yield "%s:%d" % (path, line), " ... ".join(literals[k:]), needles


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
    return [(path, name, value) for path, code in sources(root)
            for name, value in re.findall(r"\bSTATUS_([A-Z_]+)\s*=\s*(\d+)", code)]


def version_claims(root, guide):
    """The version table against the build: the project's version, and the DLL's resource as
    cmake/nxlink.rc.in makes it (numbers with a fourth part 0, texts the version itself)."""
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
    """Every benchmark the guide names, and its command, is one of bench/."""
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
        # A row of the guide's status table: "| value | `NXLINK_STATUS_NAME` | ..."
        if not any(re.match(r"\|\s*%s\s*\|" % value, line) and macro in line for line in guide_lines):
            missing.append("status %s = %s (%s): docs/host-guide.md has no table row \"| %s | `%s` | ...\""
                           % (name, value, where, value, macro))
        if not re.search(r"#define\s+%s\s+%s\b" % (macro, value), header):
            missing.append("status %s = %s (%s): include/nxlink.h lacks #define %s %s" % (name, value, where, macro,
                                                                                       value))

    texts = list(message_texts(root))
    if not texts:
        missing.append("no ERROR/WARNING message found in src/")
    for where, whole, needles in texts:
        for needle in needles:
            if normalised(needle) not in guide:
                missing.append('message (%s) "%s": docs/host-guide.md lacks the text "%s"' % (where, whole, needle))

    missing += version_claims(root, guide)
    missing += benchmark_claims(root, guide)

    if missing:
        print("The host guide or the header does not say what the library does:")
        for item in missing:
            print("  " + item)
        return 1
    print("docs/host-guide.md names %d properties, %d statuses and %d message texts of src/"
          % (len(found_properties), len(found_statuses), len(texts)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
