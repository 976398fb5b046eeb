"""The test command's ctest step on a small made-up project: a test that needed its
second run is listed with its first failure, and ctest's closing lines and exit code
stay what CI reads."""
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import textwrap
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
RUN = ROOT / "scripts" / "run_ctest.py"

# Fails the first time it runs in a build folder, then passes: a race that a second run hides.
FLAKY = """if [ -e ran-{name} ]; then echo fine; else touch ran-{name}; {said}; exit 1; fi"""
PYTEST_SAID = ("echo 'test_x.py::test_menu'; echo '    app.choose(x, \"Log Out\")'; "
               "echo 'E   AssertionError: the menu never highlighted Log Out'; "
               "echo 'FAILED test_x.py::test_menu - AssertionError'")
GTEST_SAID = ("echo '[ RUN      ] Capture.Times'; echo 'Capture.cpp:244: Failure'; "
              "echo 'The difference between a and b is 5.4'; echo '[  FAILED  ] Capture.Times (3 ms)'")


def project(tests, properties=""):
    """A build folder whose ctest runs `tests`: name -> shell command; `properties` is
    CMake text added after them (set_tests_properties)."""
    tmp = tempfile.mkdtemp()
    src = pathlib.Path(tmp, "src")
    src.mkdir()
    body = "".join(f"add_test(NAME {name} COMMAND sh -c [=[{cmd}]=])\n" for name, cmd in tests.items())
    (src / "CMakeLists.txt").write_text(textwrap.dedent("""\
        cmake_minimum_required(VERSION 3.20)
        project(made_up NONE)
        enable_testing()
        """) + body + properties)
    build = pathlib.Path(tmp, "build")
    subprocess.run(["cmake", "-S", src, "-B", build], check=True, capture_output=True)
    return build


def run(build, strict=False):
    env = dict(os.environ)
    env.pop("QN_FLAKY", None)
    if strict:
        env["QN_FLAKY"] = "fail"
    r = subprocess.run([sys.executable, RUN, "--output-on-failure", "-j", "3", "--repeat", "until-pass:2"],
                       cwd=build, env=env, capture_output=True, text=True)
    return r.returncode, r.stdout.splitlines()


class RunCtest(unittest.TestCase):
    def test_a_test_that_needed_its_second_run_is_listed_with_its_first_failure(self):
        build = project({"menu_walk": FLAKY.format(name="menu", said=PYTEST_SAID), "capture_times": FLAKY.format(name="capture", said=GTEST_SAID),
                         "steady": "echo ok"})
        code, out = run(build)
        self.assertEqual(code, 0, "\n".join(out))
        first = next(i for i, l in enumerate(out) if l.startswith("FLAKY"))
        text = "\n".join(out[first:])
        self.assertIn("FLAKY: menu_walk (first run: Failed", text)
        self.assertIn("    E   AssertionError: the menu never highlighted Log Out", text)
        self.assertIn("    FAILED test_x.py::test_menu - AssertionError", text)
        self.assertIn("FLAKY: capture_times (first run: Failed", text)
        self.assertIn("    Capture.cpp:244: Failure", text)
        self.assertIn("    The difference between a and b is 5.4", text)
        self.assertNotIn("steady", text[:text.index("100% tests passed")])
        # The block comes after ctest's run, and ctest's closing lines once more after it:
        # they are the last lines CI reads.
        closing = [i for i, l in enumerate(out) if l == "100% tests passed, 0 tests failed out of 3"]
        self.assertEqual(len(closing), 2, out)
        self.assertLess(closing[0], first)
        self.assertLess(first, closing[1])
        self.assertTrue(out[-1].startswith("Total Test time"), out[-3:])

        # Asked to, the run fails.
        for ran in build.glob("ran-*"):
            ran.unlink()
        code, out = run(build, strict=True)
        self.assertEqual(code, 1)
        self.assertIn("100% tests passed, 0 tests failed out of 3", out)

    def test_a_clean_run_and_a_failing_one_keep_ctests_words_and_exit_code(self):
        build = project({"steady": "echo ok", "broken": "echo 'E   assert 1 == 2'; exit 1"})
        code, out = run(build, strict=True)
        self.assertNotEqual(code, 0)
        # A test that failed both times is ctest's own failure, not a flaky one.
        self.assertFalse([l for l in out if l.startswith("FLAKY")], out)
        self.assertIn("50% tests passed, 1 tests failed out of 2", out)
        self.assertEqual(out.count("50% tests passed, 1 tests failed out of 2"), 1)

        build = project({"steady": "echo ok"})
        code, out = run(build, strict=True)
        self.assertEqual(code, 0)
        self.assertFalse([l for l in out if l.startswith("FLAKY")], out)

    def test_the_slowest_end_to_end_files_are_listed_against_their_cost_before_the_closing_lines(self):
        tests = {f"e2e_{i}": f"sleep {i / 2}" for i in range(1, 8)}
        tests["unit_long"] = "sleep 5"
        properties = ("set_tests_properties(" + " ".join(tests) + " PROPERTIES LABELS e2e)\n"
                      "set_tests_properties(unit_long PROPERTIES LABELS unit)\n"
                      "set_tests_properties(e2e_7 PROPERTIES COST 1.5)\n")
        code, out = run(project(tests, properties))
        self.assertEqual(code, 0, "\n".join(out))
        listed = [l for l in out if l.startswith("SLOWEST: e2e_")]
        # The five longest first runs as ctest measured them, longest first (on a busy
        # machine a shorter sleep can take longer than a longer one); a unit test is no
        # file of its own.
        measured = {m.group(1): float(m.group(2)) for m in
                    (re.search(r"Test\s+#\d+: (e2e_\d+) \.+\s+Passed\s+([\d.]+) sec", l) for l in out) if m}
        self.assertEqual(len(measured), 7, out)
        longest = sorted(measured, key=lambda name: -measured[name])[:5]
        self.assertEqual([l.split(":")[1].strip() for l in listed], longest, out)
        for line in listed:
            if line.startswith("SLOWEST: e2e_7:"):
                self.assertRegex(line, r"^SLOWEST: e2e_7: \d+ s \(Passed\), COST 2 s \(\d+\.\dx\)$")
            else:
                self.assertTrue(line.endswith("no COST"), listed)
        closing = [i for i, l in enumerate(out) if l == "100% tests passed, 0 tests failed out of 8"]
        self.assertEqual(len(closing), 2, out)
        self.assertLess(closing[0], out.index(listed[0]))
        self.assertLess(out.index(listed[-1]), closing[1])
        self.assertTrue(out[-1].startswith("Total Test time"), out[-3:])


if __name__ == "__main__":
    unittest.main()
