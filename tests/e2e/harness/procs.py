"""Ending the processes a test or benchmark started."""
import os
import subprocess


def stop(proc, timeout=5):
    """Asks the process to end and kills it when it has not within `timeout` seconds; either
    way it is reaped, so no zombie outlives the test."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def sanitizer_settings():
    """A sanitizer run's settings (scripts/sanitize.sh: where reports go, what is the
    system's), for a process whose environment is made anew: the program, or a test tool
    built here, on a desktop that runs it as its own user."""
    return {name: os.environ[name] for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS")
            if name in os.environ}


def first_cores(count):
    """The first `count` processors this test may run on, as taskset takes them: a run kept to
    some of the machine's cores (a check beside another) keeps the program there too, rather
    than on processors another run keeps busy."""
    return ",".join(str(c) for c in sorted(os.sched_getaffinity(0))[:count])
