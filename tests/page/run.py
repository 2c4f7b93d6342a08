"""End-to-end cases of the page, keldrim.html, opened from disk in a browser
engine and driven through its real file input. Each file's result must
hold the exit status and the exact bytes that the native keldrim gives for
the same file under the same name.

usage: run.py ENGINE CASE PAGE KELDRIM OUT
ENGINE is chromium, firefox or webkit, or empty for a check that no engine
runs; KELDRIM is the native build; OUT is a folder for screenshots and the
browsers' own files. Runs case_CASE, or page_CASE, of cases.py. Needs
/usr/bin/python3 with selenium, and what engines.py and cases.py say.

The modules: engines.py drives the browsers (firefox.js drives Firefox for
it); fixtures.py makes the files that the cases choose, from its tables,
and what the native keldrim prints for each; harness.py opens the page and
checks its results; cases.py holds the cases; given.py what this command
line gives them.
"""

import atexit
import os
import shutil
import sys
import tempfile

import cases
import given
from harness import LIVE

if __name__ == "__main__":
    given.ENGINE, case, given.PAGE, given.KELDRIM, given.OUT = sys.argv[1:]
    # The browsers leave folders in TMPDIR, and Chromium makes a socket
    # there, whose path can't be longer than 107 bytes: they get a folder of
    # their own in /tmp, removed once they have been stopped.
    os.environ["TMPDIR"] = tempfile.mkdtemp(prefix="keldrim-page-", dir="/tmp")
    atexit.register(shutil.rmtree, os.environ["TMPDIR"], True)
    atexit.register(lambda: [engine.quit() for engine in LIVE])
    sys.exit(getattr(cases, f"case_{case}" if given.ENGINE else f"page_{case}")())
