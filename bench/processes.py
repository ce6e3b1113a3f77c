"""What the benchmark scripts share: the bench preset's build and whole processes measured
by their wall time and peak memory."""

import os
import pathlib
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
