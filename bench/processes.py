"""What the benchmark scripts share: the bench preset's build and whole processes measured
by their wall time and peak memory."""

import os
import pathlib
import random
import shutil
import statistics
import subprocess
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = ROOT / 'build' / 'bench'


def build():
    subprocess.run(['cmake', '--preset', 'bench'], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(['cmake', '--build', '--preset', 'bench'], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)


def measure(command, cwd, env=None, timeout=None):
    """(wall seconds, peak resident KB) of one run of `command`. The peak comes from
    /usr/bin/time: a child of this big process would count its pages before the exec."""
    wall, peak, code = measure_with_code(command, cwd, env, timeout)
    if code not in (0, 1):
        raise RuntimeError(f'{command} failed')
    return wall, peak


def measure_with_code(command, cwd, env=None, timeout=None):
    """(wall seconds, peak resident KB, exit code) of one run; a run past `timeout` seconds
    is killed and reported with exit code None."""
    with tempfile.NamedTemporaryFile() as report:
        start = time.perf_counter()
        try:
            done = subprocess.run(['/usr/bin/time', '-f', '%M', '-o', report.name, *command],
                                  cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  timeout=timeout)
        except subprocess.TimeoutExpired:
            return time.perf_counter() - start, 0, None
        wall = time.perf_counter() - start
        return wall, int(pathlib.Path(report.name).read_text().split()[-1]), done.returncode


def median_run(command, cwd, runs, env=None):
    results = [measure(command, cwd, env) for _ in range(runs)]
    walls = sorted(r[0] for r in results)
    return walls[len(walls) // 2], max(r[1] for r in results)


def headless_env():
    env = {k: v for k, v in os.environ.items() if not k.startswith(('ORNU_', 'DISPLAY', 'WAYLAND'))}
    env.update(ORNU_DISPLAY='none', ORNU_KEYS='')
    return env


def batch_env(**settings):
    """Headless with no keyboard at all (no ORNU_KEYS): a key read gives Esc, a key test
    finds nothing, and a GIF show makes exactly one pass over its file."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(('ORNU_', 'DISPLAY', 'WAYLAND'))}
    env.update(ORNU_DISPLAY='none', **settings)
    return env


def spawned_run(command, env):
    """(wall seconds, exit code) of one run of `command` in the current directory, started
    with posix_spawn so that no copy of this process comes first, its output thrown away."""
    null = [(os.POSIX_SPAWN_OPEN, fd, os.devnull, os.O_RDWR, 0) for fd in (0, 1, 2)]
    start = time.perf_counter()
    pid = os.posix_spawn(shutil.which(command[0]) or command[0], command, env,
                         file_actions=null)
    _, status, _ = os.wait4(pid, 0)
    return time.perf_counter() - start, os.waitstatus_to_exitcode(status)


def alternating(commands, runs, peak_runs=3, before=None):
    """Whole processes measured side by side: `runs` rounds that each run every (command,
    env) of `commands` once, each round in an order of its own (drawn from a fixed seed):
    a run's time depends on the process before it (one that ran many threads or freed much
    memory slows the next by as much as a fifth on a virtual machine), so no command may
    always follow the same one. Per command, the median wall seconds and the peak
    resident KB over `peak_runs` further runs under /usr/bin/time. `before`, when given, is
    called with the command's number before each run, outside the time."""
    walls = [[] for _ in commands]
    order = list(range(len(commands)))
    shuffle = random.Random(1).shuffle
    for _ in range(runs):
        shuffle(order)
        for k in order:
            command, env = commands[k]
            if before is not None:
                before(k)
            wall, code = spawned_run(command, env)
            if code not in (0, 1):
                raise RuntimeError(f'{command} failed with exit code {code}')
            walls[k].append(wall)
    peaks = [max(measure(command, os.getcwd(), env)[1] for _ in range(peak_runs))
             for command, env in commands]
    return [(statistics.median(w), peak) for w, peak in zip(walls, peaks)]
