#!/usr/bin/env python3
"""Runs ctest with the arguments given and shows its output as it comes; a test that
failed and then passed on its second run (--repeat until-pass:2) is never silent.

ctest says "100% tests passed" and exits 0 when a test's second run passed, and its
first failure shows only somewhere in the scroll. After ctest ends, this lists every
such test with its first failure's message (a FLAKY block), then prints ctest's own
closing lines again, so that they stay the last lines a reader or CI sees.

It also lists the five end-to-end files (tests labelled e2e) whose first run took
longest, each against its COST: a run whose start was slow shows it in every run,
not only in a fresh-clone check.

The exit code is ctest's. With QN_FLAKY=fail a run with such a test fails too (exit 1).
"""
import json
import os
import re
import signal
import subprocess
import sys

# "12/741 Test #715: e2e_test_onboarding ....   Passed   26.61 sec" (the count is left
# out for a second run), "***Failed", "***Timeout", "***Exception: SegFault", "Not Run".
RESULT = re.compile(r"^\s*(?:\d+/\d+\s+)?Test\s+#\d+:\s+(\S+)\s+\.*\s*(.*?)\s+([\d.]+)\s+sec\s*$")
START = re.compile(r"^\s+Start\s+\d+:")
CLOSING = re.compile(r"^\d+% tests passed, \d+ tests? failed out of \d+")
MAX_LINES = 20
MAX_WIDTH = 300
SLOWEST = 5


def attempts(output):
    """test name -> [(status, seconds, the lines it printed)] in the order they ran."""
    runs = {}
    current = None
    for line in output:
        m = RESULT.match(line)
        if m:
            name, status, seconds = m.group(1), m.group(2).lstrip("*").strip(), m.group(3)
            current = []
            runs.setdefault(name, []).append((status, seconds, current))
        elif START.match(line) or CLOSING.match(line):
            current = None
        elif current is not None:
            current.append(line)
    return runs


def message(printed):
    """The lines of a failed run's output that say what failed: pytest's assertion
    lines, GoogleTest's failures, or else the last lines it printed."""
    lines = [l.rstrip("\n") for l in printed]
    picked = [l for l in lines if l.startswith(("E ", "FAILED ", "ERROR "))]
    if not picked:
        for i, l in enumerate(lines):
            if ": Failure" in l or l.startswith("[  FAILED  ]"):
                picked += lines[i:i + 6] if ": Failure" in l else [l]
    if not picked:
        picked = [l for l in lines if l.strip()][-MAX_LINES:]
    seen, out = set(), []
    for l in picked:
        if l.strip() and l not in seen:
            seen.add(l)
            out.append(l if len(l) <= MAX_WIDTH else l[:MAX_WIDTH] + " ...")
    return out[:MAX_LINES]


def flaky(runs):
    """(name, first failed status, its seconds, its message) of every test whose last
    run passed after a run that did not."""
    found = []
    for name, tries in runs.items():
        if len(tries) > 1 and tries[-1][0] == "Passed":
            status, seconds, printed = next(t for t in tries if t[0] != "Passed")
            found.append((name, status, seconds, message(printed)))
    return found


def report(found, strict):
    out = ["", f"FLAKY: {len(found)} test(s) failed and then passed on their second run. "
           "Each has found a race, in the program or in the test: fix it."]
    for name, status, seconds, said in found:
        out.append(f"FLAKY: {name} (first run: {status}, {seconds} s)")
        out += ["    " + l for l in said] or ["    (it printed nothing)"]
    out.append("FLAKY: this run counts as a failure (QN_FLAKY=fail)." if strict else
               "FLAKY: ctest counts the second run; the run is not clean until the list above is empty.")
    out.append("")
    return out


def costs():
    """name -> COST (or None) of every test labelled e2e, as ctest lists them here."""
    try:
        listed = subprocess.run(["ctest", "--show-only=json-v1"], capture_output=True, text=True, check=True)
        tests = json.loads(listed.stdout).get("tests", [])
    except (OSError, subprocess.CalledProcessError, ValueError):
        return {}
    found = {}
    for test in tests:
        props = {p.get("name"): p.get("value") for p in test.get("properties", [])}
        if "e2e" in (props.get("LABELS") or []):
            found[test["name"]] = props.get("COST")
    return found


def slowest(runs, cost):
    """Lines naming the e2e tests whose first run took longest, against their COST."""
    first = [(float(tries[0][1]), name, tries[0][0]) for name, tries in runs.items() if name in cost]
    if not first:
        return []
    out = ["", f"SLOWEST: the {min(SLOWEST, len(first))} end-to-end files whose first run took longest:"]
    for seconds, name, status in sorted(first, reverse=True)[:SLOWEST]:
        c = cost[name]
        against = f", COST {c:.0f} s ({seconds / c:.1f}x)" if c else ", no COST"
        out.append(f"SLOWEST: {name}: {seconds:.0f} s ({status}){against}")
    out.append("")
    return out


def main(args):
    proc = subprocess.Popen(["ctest", *args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, errors="replace", bufsize=1)
    # Ctrl+C reaches ctest too, which stops its tests and says what became of them:
    # its words are still shown.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    output = []
    for line in proc.stdout:
        sys.stdout.write(line)
        sys.stdout.flush()
        output.append(line)
    code = proc.wait()
    runs = attempts(output)
    found = flaky(runs)
    strict = os.environ.get("QN_FLAKY") == "fail"
    after = (report(found, strict) if found else []) + slowest(runs, costs() if runs else {})
    if not after:
        return code
    closing = max((i for i, l in enumerate(output) if CLOSING.match(l)), default=len(output))
    sys.stdout.write("\n".join(after) + "\n")
    sys.stdout.writelines(output[closing:])
    sys.stdout.flush()
    return code or (1 if strict and found else 0)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
