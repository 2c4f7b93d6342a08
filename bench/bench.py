#!/usr/bin/env python3
"""Measures what one run of keldrim costs as a whole process, beside
/bin/true, the least a process can do: instructions under callgrind (the
loader included, and the same on a busy machine), median wall time over many
runs, and median peak resident memory. Every run has an empty environment:
the loader of a dynamic program such as /bin/true reads all of it, so the
caller's would change the counts. It runs keldrim on the 3603-byte sample
image and on a 4 GiB sparse image with the same first bytes, and exits 1 if
keldrim costs more than 1.3 times /bin/true's instructions or the large
image more than 1.05 times the small one's; --limit=RATIO sets another limit
than 1.3. With --instructions it counts instructions only, which is quick and
the same on every run: the check that the tests run.

usage: bench.py [--instructions] [--limit=RATIO] [KELDRIM] [RUNS]
       (build/default/keldrim, 2000 runs)
"""

import ctypes
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SAMPLE = os.path.join(ROOT, "sample", "sample.nes")
ENV = {}
VALGRIND = shutil.which("valgrind") or sys.exit("valgrind not found: install the Debian package valgrind")


def instructions(cmd):
    """Instructions that callgrind counts for one run of cmd."""
    run = subprocess.run(
        [VALGRIND, "--tool=callgrind", "--callgrind-out-file=/dev/null"] + cmd,
        env=ENV, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=False)
    return int(re.search(r"Collected : (\d+)", run.stderr).group(1))


def wall(cmd, runs):
    """Median wall time of a run of cmd, in microseconds."""
    times = []
    with open(os.devnull, "wb") as null:
        for _ in range(runs):
            start = time.perf_counter()
            pid = os.posix_spawn(cmd[0], cmd, ENV,
                                 file_actions=[(os.POSIX_SPAWN_DUP2, null.fileno(), 1)])
            os.waitpid(pid, 0)
            times.append((time.perf_counter() - start) * 1e6)
    return statistics.median(times)


PTRACE_TRACEME, PTRACE_CONT, PTRACE_SETOPTIONS, PTRACE_O_TRACEEXIT = 0, 7, 0x4200, 0x40


def peak_rss(cmd):
    """Peak resident memory of one run of cmd, in KiB. The kernel's own
    figure for a child counts the memory of the process that it was forked
    from, so the run is stopped as it exits and asked for its own peak."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
    pid = os.fork()
    if pid == 0:
        fd = os.open(os.devnull, os.O_WRONLY)
        os.dup2(fd, 1)
        libc.ptrace(PTRACE_TRACEME, 0, None, None)
        os.execve(cmd[0], cmd, ENV)
    os.waitpid(pid, 0)  # stopped at the exec
    libc.ptrace(PTRACE_SETOPTIONS, pid, None, PTRACE_O_TRACEEXIT)
    libc.ptrace(PTRACE_CONT, pid, None, None)
    os.waitpid(pid, 0)  # stopped at the exit
    with open(f"/proc/{pid}/status", encoding="ascii") as status:
        peak = int(re.search(r"VmHWM:\s+(\d+)", status.read()).group(1))
    libc.ptrace(PTRACE_CONT, pid, None, None)
    os.waitpid(pid, 0)
    return peak


def rss(cmd):
    """Median peak resident memory of 21 runs of cmd, in KiB: where the
    loader places the libraries changes it from run to run."""
    return statistics.median(peak_rss(cmd) for _ in range(21))


def main():
    args = sys.argv[1:]
    only_instructions = args[:1] == ["--instructions"]
    if only_instructions:
        args = args[1:]
    limit = 1.3
    if args and args[0].startswith("--limit="):
        limit = float(args.pop(0)[len("--limit="):])
    keldrim = os.path.abspath(args[0] if args
                              else os.path.join(ROOT, "build", "default", "keldrim"))
    runs = int(args[1]) if len(args) > 1 else 2000
    with tempfile.TemporaryDirectory() as tmp:
        large = os.path.join(tmp, "large.nes")
        with open(SAMPLE, "rb") as src, open(large, "wb") as dst:
            dst.write(src.read())
            dst.truncate(4 << 30)
        cases = [("/bin/true", ["/bin/true"]),
                 ("keldrim, 3603 bytes", [keldrim, SAMPLE]),
                 ("keldrim, 4 GiB sparse", [keldrim, large])]
        print(f"{'command':24} {'instructions':>12} {'x true':>7}"
              + ("" if only_instructions else f" {'median wall':>12} {'peak RSS':>9}"))
        counts = []
        for name, cmd in cases:
            count = instructions(cmd)
            counts.append(count)
            print(f"{name:24} {count:12,} {count / counts[0]:7.3f}"
                  + ("" if only_instructions
                     else f" {wall(cmd, runs):9.0f} us {rss(cmd):5} KiB"))
    true, small, big = counts
    ok = small <= limit * true and big <= 1.05 * small
    print(f"small image {small / true:.3f}x /bin/true (at most {limit}), "
          f"4 GiB image {big / small:.3f}x small (at most 1.05): "
          + ("met" if ok else "NOT met"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
