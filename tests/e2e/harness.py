"""Runs the real binary on the emulated PC for end-to-end tests. run() starts ORNU_BIN in a
fresh working directory with the given files in it, a clean environment with only the
emulated PC's settings, and a directory for shots, all of it removed when the tests end;
start() does the same without waiting, for runs side by side or signals sent meanwhile;
run_cases() runs a long table of cases in one process instead: the program itself, built
into ORNU_CASES_BIN, on a fresh emulated PC for each case, with its files in memory. The
console conventions a user may run the program under are listed here too, with the KOI8-R
locale that one of them needs.

In a sanitizer build every report counts, however a test starts the binary. The asan
preset's options end a process at its first report with SIGABRT, which no test expects. A
run whose error stream holds a report, or that ended so, fails at once. AddressSanitizer's
reports, leaks among them, also go into files here (the tests' environment names the place
and every child inherits it): any at all fails the test module when it ends, even where no
test looked at the run that made it. (GCC's UndefinedBehaviorSanitizer writes to the error
stream whatever it is told; its SIGABRT is what shows where that is not read.)"""

import atexit
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field

TIMEOUT_SECONDS = 20

_root = pathlib.Path(tempfile.mkdtemp(prefix='ornu-e2e-'))
atexit.register(shutil.rmtree, _root, ignore_errors=True)

_reports = _root / 'sanitizer-reports'
_reports.mkdir()
for _variable in ('ASAN_OPTIONS', 'UBSAN_OPTIONS'):
    _options = os.environ.get(_variable)
    os.environ[_variable] = (_options + ':' if _options else '') + f'log_path={_reports}/report'
_reports_seen = set()


_REPORT = re.compile(rb'runtime error:|ERROR: (Address|Leak)Sanitizer|SUMMARY: \w+Sanitizer')


def sanitizer_reports_of(code, stderr):
    """What shows that a run made a sanitizer report: the reports written to files since the
    last call, the error stream when it holds one, or the abort that ended it; '' when none."""
    texts = new_sanitizer_reports()
    if _REPORT.search(stderr) or code == -signal.SIGABRT:
        texts += f'(ended with {code})\n' + stderr.decode(errors='replace')[-4000:]
    return texts


def new_sanitizer_reports():
    """The text of the sanitizer reports written since the last call; '' when none."""
    texts = []
    for path in sorted(_reports.iterdir()):
        if path.name not in _reports_seen:
            _reports_seen.add(path.name)
            texts.append(path.read_text(errors='replace'))
    return ''.join(texts)


def _fail_on_reports():
    """At the end of the tests: a report anywhere fails them, whatever unittest found."""
    texts = [path.read_text(errors='replace') for path in sorted(_reports.iterdir())]
    if texts:
        sys.stderr.write('Sanitizer reports of the binaries these tests ran:\n' + ''.join(texts))
        sys.stderr.flush()
        shutil.rmtree(_root, ignore_errors=True)
        os._exit(1)


atexit.register(_fail_on_reports)

# Host settings that would change what the binary does or how it speaks.
_DROPPED_PREFIXES = ('ORNU_', 'LC_')
_DROPPED_NAMES = {'LANG', 'LANGUAGE', 'DISPLAY', 'WAYLAND_DISPLAY'}


@dataclass
class Run:
    code: int
    stdout: bytes
    stderr: bytes
    shots: list = field(default_factory=list)  # PNG paths, in the order they were written
    workdir: pathlib.Path = None                # where the run wrote its files
    drive: dict = None                          # in-process runs: {DOS name: bytes} afterwards


def binary():
    path = os.environ.get('ORNU_BIN')
    if not path:
        raise RuntimeError('ORNU_BIN must name the ornu binary')
    return path


def run(args=(), files=None, keys=None, vesa=None, ticks=None, lang='C', display='none',
        env=None, setup=None, console='cp866', preexec=None, timeout=TIMEOUT_SECONDS):
    """Runs `ornu *args` and returns its Run.

    files: {relative path: bytes} created in the working directory first (folders too).
    keys, vesa, ticks: ORNU_KEYS, ORNU_VESA, ORNU_TICKS; None leaves the platform default.
    console: ORNU_CONSOLE, by default the program's own bytes, which most tests compare;
    None: the texts in the locale's character set, as a user gets them.
    env: further variables, set last.
    setup: called with the working directory once the files are there, for what `files`
    cannot make (FIFOs, links).
    preexec: called in the child before the binary starts, for limits and signal settings.
    timeout: seconds before the run counts as hung; more only for runs known to be long.
    """
    workdir, shots_dir, child_env = _prepare(files, keys, vesa, ticks, lang, display, env,
                                             setup, console)
    done = subprocess.run([binary(), *args], cwd=workdir, env=child_env,
                          stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=timeout, preexec_fn=preexec)
    reports = sanitizer_reports_of(done.returncode, done.stderr)
    if reports:
        raise AssertionError(f'ornu {" ".join(map(str, args))}: a sanitizer report:\n{reports}')
    shots = sorted(str(path) for path in shots_dir.glob('shot-*.png'))
    return Run(done.returncode, done.stdout, done.stderr, shots, workdir)


def start(args=(), files=None, keys=None, workdir=None, env=None, **popen):
    """Starts `ornu *args` as run() would, without waiting, and returns (the Popen, the
    working directory). workdir: an existing one to share with another run; popen: the
    arguments of subprocess.Popen (stdout, stderr, ...), DEVNULL where not given."""
    own_workdir, _, child_env = _prepare(files, keys, None, None, 'C', 'none', env, None,
                                         'cp866', workdir)
    options = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    options.update(popen)
    return subprocess.Popen([binary(), *args], cwd=own_workdir, env=child_env,
                            **options), own_workdir


def _prepare(files, keys, vesa, ticks, lang, display, env, setup, console, workdir=None):
    """The working directory with its files, a directory for shots, and the environment."""
    workdir = workdir or pathlib.Path(tempfile.mkdtemp(dir=_root))
    shots_dir = pathlib.Path(tempfile.mkdtemp(dir=_root))
    for name, content in (files or {}).items():
        path = workdir / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)
    if setup is not None:
        setup(workdir)

    child_env = {name: value for name, value in os.environ.items()
                 if not name.startswith(_DROPPED_PREFIXES) and name not in _DROPPED_NAMES}
    child_env.update(LANG=lang, ORNU_DISPLAY=display, ORNU_SHOTS=str(shots_dir))
    for name, value in (('ORNU_KEYS', keys), ('ORNU_VESA', vesa), ('ORNU_TICKS', ticks),
                        ('ORNU_CONSOLE', console)):
        if value is not None:
            child_env[name] = str(value)
    child_env.update(env or {})
    return workdir, shots_dir, child_env


_koi8r = []


def koi8r_locale():
    """LANG and LOCPATH of a Russian locale in KOI8-R, built once for the tests with
    localedef; None where the machine cannot build it."""
    if not _koi8r:
        folder = _root / 'locales'
        folder.mkdir(exist_ok=True)
        done = subprocess.run(['localedef', '-i', 'ru_RU', '-f', 'KOI8-R',
                               str(folder / 'ru_RU.KOI8-R')], capture_output=True)
        ok = done.returncode in (0, 1) and (folder / 'ru_RU.KOI8-R').is_dir()
        _koi8r.append({'LANG': 'ru_RU.KOI8-R', 'LOCPATH': str(folder)} if ok else None)
    return _koi8r[0]


def console_conventions():
    """(what, environment, ORNU_CONSOLE, the encoding the program's texts then come in)."""
    cases = [('C: no Cyrillic, so UTF-8', {'LANG': 'C'}, None, 'utf-8'),
             ('POSIX', {'LANG': 'POSIX'}, None, 'utf-8'),
             ('C.UTF-8', {'LANG': 'C.UTF-8'}, None, 'utf-8'),
             ('ORNU_CONSOLE=cp866', {'LANG': 'C.UTF-8'}, 'cp866', 'cp866')]
    koi8r = koi8r_locale()
    if koi8r:
        cases.append(('KOI8-R', koi8r, None, 'koi8-r'))
    return cases


def run_cases(cases, vesa=None, ticks=None):
    """Runs each case in one process and returns {name: Run} with the code, the console
    bytes and the files of the drive afterwards.

    cases: {name: (args, files, keys)} as for run(), keys None leaving ORNU_KEYS unset; or
    {name: (args, files, keys, faults)} with faults a list of manifest fields such as
    'capacity:2000', 'writelimit:100', 'truncate:PIC.SCN=500@2' or 'replace:PIC.BMP=PATH@2'
    (the bytes of PATH moved onto the name before the second key read).
    The process must end cleanly: a sanitizer's report fails the whole table, naming the
    case that was running.
    """
    workdir = pathlib.Path(tempfile.mkdtemp(dir=_root))
    lines = []
    for number, (name, (args, files, keys, *faults)) in enumerate(cases.items()):
        fields = [str(number)] + (faults[0] if faults else [])
        for file_number, (dos_name, content) in enumerate(files.items()):
            path = workdir / f'{number}-{file_number}'
            path.write_bytes(content)
            fields.append(f'file:{dos_name}={path}')
        for variable, value in (('ORNU_KEYS', keys), ('ORNU_VESA', vesa), ('ORNU_TICKS', ticks)):
            if value is not None:
                fields.append(f'set:{variable}={value}')
        fields += [f'arg:{word}' for word in args]
        lines.append('\t'.join(fields))
    manifest = workdir / 'manifest'
    manifest.write_text('\n'.join(lines) + '\n')

    path = os.environ.get('ORNU_CASES_BIN')
    if not path:
        raise RuntimeError('ORNU_CASES_BIN must name the ornu_cases binary')
    child_env = {name: value for name, value in os.environ.items()
                 if not name.startswith(_DROPPED_PREFIXES) and name not in _DROPPED_NAMES}
    done = subprocess.run([path, str(manifest)], env=child_env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=TIMEOUT_SECONDS * 20)
    names = list(cases)
    reports = new_sanitizer_reports()
    if done.returncode != 0 or reports:
        started = [line for line in done.stderr.splitlines() if line.startswith(b'case ')]
        running = names[int(started[-1][5:])] if started else None
        raise AssertionError(f'ornu_cases ended with {done.returncode} in case {running!r}:\n'
                             + done.stderr.decode(errors='replace')[-4000:] + reports)
    results = {}
    for line in done.stdout.decode().splitlines():
        number, code, out, err, files = line.split('\t')
        drive = dict((name, bytes.fromhex(content)) for name, content in
                     (entry.split(':') for entry in files.split(',') if entry))
        results[names[int(number)]] = Run(int(code), bytes.fromhex(out), bytes.fromhex(err),
                                          drive=drive)
    return results
