"""Runs Orca unchanged with its debug log written out line by line, so that a
test reads each spoken line as soon as it is spoken (Orca itself buffers it).

usage: orca-logged.py LOG [ORCA-ARGUMENT...]
Orca refuses to start while another Orca of the same user runs; a test on a
display and a session bus of its own counts only its own, so an Orca on the
desktop of whoever runs the tests is left alone and does not stop it.
"""

import builtins
import runpy
import sys

LOG = sys.argv[1]
ORCA = "/usr/bin/orca"

real_open = builtins.open


def line_buffered(file, mode="r", *args, **kwargs):
    if file == LOG and "w" in mode:
        return real_open(file, mode, buffering=1, encoding="utf-8", errors="replace")
    return real_open(file, mode, *args, **kwargs)


builtins.open = line_buffered
sys.argv = [ORCA, "--debug-file", LOG] + sys.argv[2:]
launcher = runpy.run_path(ORCA, run_name="orca_launcher")
main = launcher["main"]
main.__globals__["otherOrcas"] = lambda: []
sys.exit(main())
