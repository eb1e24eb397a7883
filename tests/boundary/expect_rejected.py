#!/usr/bin/env python3
"""Passes when check_pe.py rejects FILE and names REASON among its findings.

Usage: expect_rejected.py CHECKER REASON FILE
"""
import subprocess
import sys

checker, reason, path = sys.argv[1:4]
run = subprocess.run([sys.executable, checker, path], capture_output=True, text=True)
sys.stdout.write(run.stdout + run.stderr)
if run.returncode == 0:
    print("expected %s to be rejected, but the check passed it" % path)
    sys.exit(1)
if reason not in run.stderr:
    print("rejected, but not for %r" % reason)
    sys.exit(1)
print("rejected as expected (%s)" % reason)
