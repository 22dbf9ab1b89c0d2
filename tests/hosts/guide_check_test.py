#!/usr/bin/env python3
"""The guide check on a small source tree: it passes a tree whose guide quotes every
message, and names each message the guide misquotes and each message text written
outside the message table."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guide_check  # noqa: E402

TABLE = """// The messages.
NX_MESSAGE(FILE_MISSING, PROBLEM, "ERROR : File {file} is missing; nothing is read")
NX_MESSAGE(WAITING, PROGRESS, "Waiting for the engine : {seconds:5} s")
"""

SOURCE = """#include "util/messages.h"
void NXSETPROPS(TextView property, const float& value) {
    if (property.starts_with("MEMRES")) set(value);
}
constexpr int32_t STATUS_DONE = 0;
// "ERROR : in a comment is no message"
bool quoted(char c) { return c == '"' || c == '\\''; }
void tell() { SHOW_MESSAGE(MessageId::FILE_MISSING, {"x"}); }
"""

GUIDE = """| 0 | `NXLINK_STATUS_DONE` | done |

"MEMRES" keeps the engine. Messages: `ERROR : File <file> is missing; nothing
is read` and "Waiting for the engine : <n> s".
"""

HEADER = """/* "MEMRES" */
#define NXLINK_STATUS_DONE 0
"""


def write(root, path, text):
    path = os.path.join(root, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class GuideCheck(unittest.TestCase):
    def check(self, table=TABLE, source=SOURCE, guide=GUIDE):
        with tempfile.TemporaryDirectory() as root:
            write(root, "src/util/messages.def", table)
            write(root, "src/x.cpp", source)
            write(root, "docs/host-guide.md", guide)
            write(root, "include/nxlink.h", HEADER)
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                status = guide_check.main(["guide_check.py", root])
            return status, out.getvalue()

    def test_passes_a_guide_that_quotes_every_message(self):
        status, out = self.check()
        self.assertEqual(status, 0, out)
        self.assertIn("2 message texts", out)

    def test_names_each_fault(self):
        rows = [
            # a word of the message changed in the guide
            ("misquoted", dict(guide=GUIDE.replace("nothing\nis read", "nothing is written")),
             'FILE_MISSING (src/util/messages.def:2) "ERROR : File {file} is missing; nothing is read": '
             'docs/host-guide.md lacks the text "is missing; nothing is read"'),
            ("tagged literal", dict(source=SOURCE + 'const char* m = "WARNING : " "late";\n'),
             'outside src/util/messages.def (src/x.cpp:9): "WARNING : late"'),
            ("piece of a row", dict(source=SOURCE + 'TextView w = "Waiting for the engine : ";\n'),
             'outside src/util/messages.def (src/x.cpp:9): "Waiting for the engine : "'),
            ("literal shown", dict(source=SOURCE + 'void f() { SHOW_MESSAGE("Done.", PROGRESS); }\n'),
             "outside src/util/messages.def (src/x.cpp:9): SHOW_MESSAGE given a literal"),
            ("row with a quote", dict(table=TABLE + 'NX_MESSAGE(QUOTED, PROBLEM, "say \\"no\\"")\n'),
             "src/util/messages.def:4: not a row"),
            ("empty table", dict(table="// none\n"), "no message found in src/util/messages.def"),
        ]
        for case, change, expected in rows:
            with self.subTest(case):
                status, out = self.check(**change)
                self.assertEqual(status, 1, out)
                self.assertIn(expected, out)


if __name__ == "__main__":
    unittest.main()
