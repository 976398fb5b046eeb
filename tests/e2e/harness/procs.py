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


def first_cores(count):
    """The first `count` processors this test may run on, as taskset takes them: a run kept to
    some of the machine's cores (a check beside another) keeps the program there too, rather
    than on processors another run keeps busy."""
    return ",".join(str(c) for c in sorted(os.sched_getaffinity(0))[:count])
