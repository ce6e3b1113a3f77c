"""Hostile inputs, failing disks and hostile surroundings end to end: headers that claim
gigabytes, inputs and outputs that are not regular files, every writer on a full disk, under a
file size limit and ended by a signal, two runs writing the same names at once, closed and
failing standard streams, and tens of thousands of split files. Nothing may hang, no output
may appear half written or replace an input, and a failure ends with one line on the error
stream and exit code 1."""

import os
import pathlib
import re
import resource
import shutil
import signal
import stat
import struct
import subprocess
import tempfile
import time
import unittest

from bmp_fixtures import EIGHT_BIT, SMALL_EIGHT_BIT, TRUE_COLOUR_600, bmp, pattern
from gif_fixtures import (SIZE, TRAILER, animation, colours, frame, image, pillow_gif, screen,
                          split_files)
from harness import TIMEOUT_SECONDS, run, run_cases, start
from unwritable import make_unwritable

CANNOT_OPEN = b'Can`t open input file.\n'
# The reason comes from the C library; the rest is the program's.
WRITE_FAILURE = re.compile(rb'^Cannot write (\S+): [^\n]+; the incomplete file is removed\.\n$')


def files_in(workdir):
    return sorted(os.listdir(workdir))


class HugeClaims(unittest.TestCase):
    # Each claims gigabytes of output from a file of a few bytes: (file, option word, the
    # size the header claims, the height written, the repeated image behind its 30-byte
    # header: only what the file holds).
    CASES = {
        '57 bytes, pixel offset 7FFFFF30h': (
            bmp(24, 1, 1, b'\1\2\3', pixel_offset=0x7FFFFF30, file_size=57), '/M3',
            0x7FFFFF30, 3, lambda data: data[30:]),
        '3.6 KB, pixel offset 7F000000h': (
            bmp(24, 4, 4, pattern(3546), pixel_offset=0x7F000000, file_size=0x7F000064), '/M1',
            0x7F000064, 4, lambda data: data[30:]),
        '1 KB, file size 7DDDDDDDh': (
            bmp(24, 19, 18, pattern(970), file_size=0x7DDDDDDD), '/M3', 0x7DDDDDDD, 54,
            lambda data: data[30:54] + data[54:] * 3),
    }

    def test_the_repeated_image_has_only_the_bytes_the_file_holds(self):
        for what, (data, word, claimed, height, rest) in self.CASES.items():
            with self.subTest(what):
                result = run(['PIC.BMP', word], files={'PIC.BMP': data},
                             env={'ORNU_FREE_KB': '100000'})
                self.assertEqual((result.code, result.stdout), (0, b''))
                self.assertEqual(result.stderr, b'The header of PIC.BMP claims %d bytes and the '
                                 b'file holds %d; the repeated image has only the bytes the file '
                                 b'holds.\n' % (claimed, len(data)))
                self.assertEqual(files_in(result.workdir), ['PI!.BMP', 'PIC.BMP'])
                written = (result.workdir / 'PI!.BMP').read_bytes()
                self.assertEqual(written[30:], rest(data))
                file_size, = struct.unpack_from('<i', written, 2)
                self.assertEqual(file_size, len(written))
                self.assertEqual(struct.unpack_from('<i', written, 22)[0], height)

    def test_a_pixel_offset_that_overflows_in_32_bits(self):
        # The header of 16 bytes claims pixel data at 8000001Ch: the free-space test and the
        # writer must count without overflow (a sanitizer report fails the case).
        data = bytes.fromhex('424d00f6ffffffffff031c0000800000')
        results = run_cases({'case': (['PIC.BMP', '/M2'], {'PIC.BMP': data}, None,
                                      ['set:ORNU_FREE_KB=100000'])})
        result = results['case']
        self.assertEqual((result.code, result.stdout, result.stderr), (0, b'', b''))
        written = result.drive['PI!.BMP']
        self.assertEqual(written, data[:2] + struct.pack('<i', 30) + data[6:] + bytes(14))


class HugeFiles(unittest.TestCase):
    # Sparse files: their lengths cost no disk. Lengths are counted in 32 bits, so 2 GiB is
    # where inputs end; 4 GiB + 100 would pass for 100 bytes.
    CASES = [
        ('/F on 2 GiB', 'PIC.BMP', TRUE_COLOUR_600, ['/F7'], 2 ** 31),
        ('/M on 2 GiB + 1', 'PIC.BMP', EIGHT_BIT, ['/M2'], 2 ** 31 + 1),
        ('GIF of 4 GiB + 100', 'ANIM.GIF', animation(), [], 2 ** 32 + 100),
        ('SCN of 2 GiB', 'PIC.SCN', b'Scan1.0 \x04\x00\x02\x00' + bytes(8), [], 2 ** 31),
    ]

    def test_inputs_of_2_gib_or_more_are_refused(self):
        for what, name, data, words, length in self.CASES:
            with self.subTest(what):
                result = run([name, *words], files={name: data}, env=PLENTY,
                             setup=lambda workdir: os.truncate(workdir / name, length))
                self.assertEqual((result.code, result.stdout), (1, b''))
                self.assertEqual(result.stderr, b'Input file %s is 2 GiB or larger; only '
                                 b'smaller files are read.\n' % name.encode())
                self.assertEqual(files_in(result.workdir), [name])
                self.assertEqual(result.shots, [])

    def test_one_byte_less_is_shown(self):
        result = run(['PIC.BMP'], files={'PIC.BMP': SMALL_EIGHT_BIT},
                     setup=lambda workdir: os.truncate(workdir / 'PIC.BMP', 2 ** 31 - 1))
        self.assertEqual((result.code, result.stderr), (0, b''))
        self.assertTrue(result.shots)


class NotRegularFiles(unittest.TestCase):
    # Each would block in the open, or be read for ever, or be taken for an empty picture.
    # (name, how it is made, the reason the line after the program's message gives)
    CASES = {
        'FIFO': ('PIC.BMP', lambda path: os.mkfifo(path), b'not a regular file'),
        'directory': ('D.BMP', lambda path: os.mkdir(path), b'Is a directory'),
        'directory named .PCX': ('D.PCX', lambda path: os.mkdir(path), b'Is a directory'),
        'endless device': ('PIC.PCX', lambda path: os.symlink('/dev/urandom', path),
                           b'not a regular file'),
        'empty device': ('PIC.GIF', lambda path: os.symlink('/dev/null', path),
                         b'not a regular file'),
    }

    def test_cannot_be_opened_at_once(self):
        for what, (name, make, reason) in self.CASES.items():
            with self.subTest(what):
                result = run([name], setup=lambda workdir: make(workdir / name))
                self.assertEqual((result.code, result.stdout, result.stderr),
                                 (1, b'', CANNOT_OPEN + b'ornu: %s: %s\n' % (name.encode(), reason)))


# (what, input name, input, option word, output's name)
WRITERS = [
    ('/F', 'PIC.BMP', TRUE_COLOUR_600, '/F7', 'PIC.BM'),
    ('/M', 'PIC.BMP', EIGHT_BIT, '/M2', 'PI!.BMP'),
    ('/L', 'PIC.BMP', SMALL_EIGHT_BIT, '/LINFO.TXT', 'INFO.TXT'),
    ('/o', 'ANIM.GIF', animation(), '/o', 'ANIM.GIT'),
    ('/p', 'ANIM.GIF', animation(), '/p', 'z00z.gif'),
]
PLENTY = {'ORNU_FREE_KB': '1000000'}
PAGE = os.sysconf('SC_PAGE_SIZE')


def mount_tmpfs(folder, pages):
    """A tmpfs of `pages` pages on `folder`; False where this machine allows no mount."""
    if os.geteuid() != 0 or shutil.which('mount') is None:
        return False
    return subprocess.run(['mount', '-t', 'tmpfs', '-o', f'size={pages * PAGE}', 'tmpfs',
                           str(folder)], capture_output=True).returncode == 0


def unmount(folder):
    subprocess.run(['umount', str(folder)], check=True)


class FullDisk(unittest.TestCase):
    def check(self, result, output, files_after, input_name, data):
        self.assertEqual(result.code, 1)
        match = WRITE_FAILURE.match(result.stderr)
        self.assertIsNotNone(match, result.stderr)
        self.assertEqual(match.group(1).decode(), output)
        self.assertEqual(files_after, {input_name: data})

    def test_every_writer_on_a_tmpfs_that_the_input_fills(self):
        # A real file system with no page left beside the input: the writes, or the close
        # that flushes them, fail with ENOSPC.
        probe = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(os.rmdir, probe)
        if not mount_tmpfs(probe, 1):
            self.skipTest('no tmpfs can be mounted here')
        unmount(probe)
        for what, name, data, word, output in WRITERS:
            with self.subTest(what):
                def setup(workdir, name=name, data=data):
                    (workdir / name).unlink()
                    self.assertTrue(mount_tmpfs(workdir, -(-len(data) // PAGE)))
                    (workdir / name).write_bytes(data)
                result = run([name, word], files={name: data}, keys='wait:1000 x', env=PLENTY,
                             setup=setup)
                try:
                    after = {entry: (result.workdir / entry).read_bytes()
                             for entry in files_in(result.workdir)}
                finally:
                    unmount(result.workdir)
                self.check(result, output, after, name, data)

    def test_every_writer_on_a_disk_that_fills_while_it_writes(self):
        # Room for the input and the first hundred bytes of the output.
        cases = {what: ([name, word], {name: data}, 'wait:1000 x',
                        [f'capacity:{len(data) + 100}', 'set:ORNU_FREE_KB=1000000'])
                 for what, name, data, word, output in WRITERS}
        results = run_cases(cases)
        for what, name, data, word, output in WRITERS:
            with self.subTest(what):
                self.check(results[what], output, results[what].drive, name, data)



def run_writer(name, data, word, **options):
    """A writer's run as WRITERS gives it: a key after the picture, room on the disk."""
    options['env'] = {**PLENTY, **options.get('env', {})}
    return run([name, word], files={name: data, **options.pop('files', {})}, keys='wait:1000 x',
               **options)


class FileSizeLimit(unittest.TestCase):
    def test_every_writer_past_the_limit_reports_and_leaves_the_old_file(self):
        # Below every output's size: the write that crosses the limit fails with EFBIG instead
        # of the signal ending the process. What the output's name held before stays.
        limit = 64

        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        for what, name, data, word, output in WRITERS:
            with self.subTest(what):
                # No shots: the limit would stop the first one.
                result = run_writer(name, data, word, files={output: b'old'},
                                    env={'ORNU_SHOTS': ''}, preexec=limited)
                self.assertEqual(result.code, 1)
                match = WRITE_FAILURE.match(result.stderr)
                self.assertIsNotNone(match, result.stderr)
                self.assertEqual(match.group(1).decode(), output)
                self.assertIn(os.strerror(27).encode(), result.stderr)  # EFBIG
                after = {entry: (result.workdir / entry).read_bytes()
                         for entry in files_in(result.workdir)}
                self.assertEqual(after, {name: data, output: b'old'})


class NotRegularOutputs(unittest.TestCase):
    # Each would hang the writer (a FIFO without a reader), take its bytes for nothing (a
    # device) or cannot be a file (a directory).
    KINDS = {
        'FIFO': (os.mkfifo, stat.S_ISFIFO),
        'directory': (os.mkdir, stat.S_ISDIR),
        'full device behind a link': (lambda path: os.symlink('/dev/full', path),
                                      stat.S_ISLNK),
        'endless device behind a link': (lambda path: os.symlink('/dev/zero', path),
                                         stat.S_ISLNK),
    }

    def test_are_refused_and_never_opened(self):
        for what, name, data, word, output in WRITERS:
            for kind, (make, still) in self.KINDS.items():
                with self.subTest(what, kind=kind):
                    result = run_writer(name, data, word,
                                        setup=lambda workdir: make(workdir / output))
                    self.assertEqual((result.code, result.stdout), (1, b''))
                    self.assertEqual(result.stderr, b'Output file %s is not a regular file; '
                                     b'nothing is written.\n' % output.encode())
                    self.assertEqual(files_in(result.workdir), sorted([name, output]))
                    self.assertEqual((result.workdir / name).read_bytes(), data)
                    self.assertTrue(still(os.lstat(result.workdir / output).st_mode))

    def test_a_split_stops_at_the_first_name_taken(self):
        data = animation()
        result = run_writer('ANIM.GIF', data, '/p',
                            setup=lambda workdir: os.mkfifo(workdir / 'z01z.gif'))
        self.assertEqual(result.code, 1)
        self.assertEqual(result.stderr,
                         b'Output file z01z.gif is not a regular file; nothing is written.\n')
        self.assertEqual(files_in(result.workdir), ['ANIM.GIF', 'z00z.gif', 'z01z.gif'])
        self.assertEqual((result.workdir / 'z00z.gif').read_bytes(), split_files(data)[0])


class OutputsThroughLinks(unittest.TestCase):
    def test_a_link_stays_and_its_target_is_replaced_whole(self):
        for what, name, data, word, output in WRITERS:
            plain = run_writer(name, data, word)
            expected = (plain.workdir / output).read_bytes()
            for target_before in (b'old', None):
                with self.subTest(what, target_before=target_before):
                    def setup(workdir, target_before=target_before, output=output):
                        (workdir / 'elsewhere').mkdir()
                        if target_before is not None:
                            (workdir / 'elsewhere' / 'TARGET').write_bytes(target_before)
                        os.symlink('elsewhere/TARGET', workdir / output)

                    result = run_writer(name, data, word, setup=setup)
                    self.assertEqual((result.code, result.stderr), (0, b''))
                    self.assertEqual(os.readlink(result.workdir / output), 'elsewhere/TARGET')
                    self.assertEqual((result.workdir / 'elsewhere' / 'TARGET').read_bytes(),
                                     expected)
                    self.assertEqual(files_in(result.workdir / 'elsewhere'), ['TARGET'])
                    self.assertEqual(files_in(result.workdir),
                                     sorted(files_in(plain.workdir) + ['elsewhere']))

    def test_a_replaced_file_keeps_its_permissions(self):
        def setup(workdir):
            (workdir / 'PIC.BM').write_bytes(b'old')
            (workdir / 'PIC.BM').chmod(0o640)
        result = run(['PIC.BMP', '/F'], files={'PIC.BMP': TRUE_COLOUR_600}, setup=setup)
        self.assertEqual(result.code, 0)
        self.assertEqual((result.workdir / 'PIC.BM').read_bytes(), TRUE_COLOUR_600)
        self.assertEqual(stat.S_IMODE(os.stat(result.workdir / 'PIC.BM').st_mode), 0o640)


def wait_until(what, condition):
    deadline = time.monotonic() + TIMEOUT_SECONDS
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f'timed out waiting for {what}')
        time.sleep(0.01)


class Signals(unittest.TestCase):
    # 8 MB of pixels: the copy's progress, some 300 KB, fills the pipe that the test stops
    # reading, so the program waits in a write to it with its copy unfinished until the
    # signal comes.
    BIG = bmp(24, 2048, 1365, bytes(range(256)) * (2048 * 3 * 1365 // 256))

    def start_copy(self, files, **popen):
        """The /F copy of BIG begun: its first progress has come."""
        process, workdir = start(['PIC.BMP', '/F7'], files={'PIC.BMP': self.BIG, **files},
                                 stdout=subprocess.PIPE, **popen)
        self.addCleanup(process.stdout.close)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        self.assertTrue(process.stdout.read(100).startswith(b'\r'))
        return process, workdir

    def test_a_writer_ended_by_a_signal_leaves_no_file_behind(self):
        for sig, before in ((signal.SIGINT, None), (signal.SIGTERM, None),
                            (signal.SIGHUP, b'old')):
            with self.subTest(signal.Signals(sig).name, before=before):
                files = {} if before is None else {'PIC.BM': before}
                process, workdir = self.start_copy(files)
                process.send_signal(sig)
                self.assertEqual(process.wait(timeout=TIMEOUT_SECONDS), -sig)
                after = {entry: (workdir / entry).read_bytes() for entry in files_in(workdir)}
                self.assertEqual(after, {'PIC.BMP': self.BIG, **files})

    def test_a_hangup_ignored_from_the_start_stays_ignored(self):
        # As under nohup: the copy goes on and appears whole.
        process, workdir = self.start_copy(
            {}, preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        process.send_signal(signal.SIGHUP)
        process.stdout.read()
        self.assertEqual(process.wait(timeout=TIMEOUT_SECONDS), 0)
        cleared = bytes(value & ~7 for value in range(256))
        self.assertEqual((workdir / 'PIC.BM').read_bytes(),
                         self.BIG[:54] + self.BIG[54:].translate(cleared))


def other_animation(count):
    """`count` frames of other colours than animation()'s, so that no file of one split is
    a file of the other."""
    table = colours(16, seed=7)
    return pillow_gif([frame(SIZE, table, shift + 3) for shift in range(count)])


class SameNamesAtOnce(unittest.TestCase):
    def test_two_splits_in_one_directory_never_mix_their_files(self):
        first, second = animation(200), other_animation(200)
        first_files, second_files = split_files(first), split_files(second)
        self.assertEqual(len(first_files), len(second_files))
        self.assertTrue(all(a != b for a, b in zip(first_files, second_files)))
        workdir = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, workdir, ignore_errors=True)
        (workdir / 'FIRST.GIF').write_bytes(first)
        (workdir / 'SECOND.GIF').write_bytes(second)
        runs = [start([name, '/p'], workdir=workdir, stderr=subprocess.PIPE)[0]
                for name in ('FIRST.GIF', 'SECOND.GIF')]
        for process in runs:
            _, err = process.communicate(timeout=TIMEOUT_SECONDS)
            self.assertEqual((process.returncode, err), (0, b''))
        names = [f'z{k:02}z.gif' for k in range(len(first_files))]
        self.assertEqual(files_in(workdir), sorted(names + ['FIRST.GIF', 'SECOND.GIF']))
        for k, name in enumerate(names):
            with self.subTest(name):
                self.assertIn((workdir / name).read_bytes(), (first_files[k], second_files[k]))


IS_AN_INPUT = b'Output file %s is an input file of this command; nothing is written.'
IS_THE_INPUT = b'Output file %s is the input file itself; nothing is written.'


class OtherRunsInputs(unittest.TestCase):
    # (what, command line, files, the refusals). The split files are numbered on across the
    # runs of a command.
    CASES = [
        ('the first split file', ['A.GIF', 'Z00Z.GIF', '/p'],
         {'A.GIF': animation(), 'Z00Z.GIF': other_animation(2)}, [IS_AN_INPUT % b'Z00Z.GIF']),
        ('a later split file', ['A.GIF', 'Z02Z.GIF', '/p'],
         {'A.GIF': animation(), 'Z02Z.GIF': other_animation(2)}, [IS_AN_INPUT % b'Z02Z.GIF']),
        ('the split file of the run itself', ['Z00Z.GIF', 'A.GIF', '/p'],
         {'A.GIF': animation(), 'Z00Z.GIF': other_animation(2)}, [IS_THE_INPUT % b'Z00Z.GIF']),
        ('a repeated image', ['P8.BMP', 'P!.BMP', '/M1'],
         {'P8.BMP': EIGHT_BIT, 'P!.BMP': SMALL_EIGHT_BIT},
         [IS_AN_INPUT % b'P!.BMP', IS_THE_INPUT % b'P!.BMP']),
    ]

    def test_no_output_replaces_an_input_of_the_command(self):
        for what, args, files, refusals in self.CASES:
            with self.subTest(what):
                result = run(args, files=files, keys='wait:1000 x wait:1000 x', env=PLENTY)
                self.assertEqual(result.code, 1)
                self.assertEqual(result.stderr.splitlines(), refusals)
                for name, data in files.items():
                    self.assertEqual((result.workdir / name).read_bytes(), data)


def without(fds):
    """A preexec that closes `fds` in the child: the program starts without them."""
    def close():
        for fd in fds:
            os.close(fd)
    return close


SCN_BAD_SIGNATURE = b'Scan1.1 \x0a\x00\x0a\x00' + bytes(100)


class ClosedStandardDescriptors(unittest.TestCase):
    def test_the_programs_own_files_never_take_them(self):
        gif, picture = animation(), SMALL_EIGHT_BIT
        # What the writers write with every descriptor open.
        copy = run(['ANIM.GIF', '/ob'], files={'ANIM.GIF': gif})
        listing = run(['PIC.BMP', '/LINFO.TXT'], files={'PIC.BMP': picture})
        cases = [
            # The refusal's text would be appended to the input.
            ('>&-', ['BADSIG.SCN'], {'BADSIG.SCN': SCN_BAD_SIGNATURE}, (1,), 1, {}),
            # The /b listing would go into the copy.
            ('<&- >&-', ['ANIM.GIF', '/ob'], {'ANIM.GIF': gif}, (0, 1), 0,
             {'ANIM.GIT': (copy.workdir / 'ANIM.GIT').read_bytes()}),
            ('<&- >&- 2>&-', ['PIC.BMP', '/LINFO.TXT'], {'PIC.BMP': picture}, (0, 1, 2), 0,
             {'INFO.TXT': (listing.workdir / 'INFO.TXT').read_bytes()}),
        ]
        for what, args, files, closed, code, written in cases:
            with self.subTest(what):
                result = run(args, files=files, preexec=without(closed))
                self.assertEqual(result.code, code)
                after = {entry: (result.workdir / entry).read_bytes()
                         for entry in files_in(result.workdir)}
                self.assertEqual(after, {**files, **written})


def on_full_device():
    os.dup2(os.open('/dev/full', os.O_WRONLY), 1)


class LostStandardOutput(unittest.TestCase):
    def test_a_standard_output_that_fails_is_reported(self):
        cases = {
            # The copy's own file cannot be created, so the copy goes to the console.
            'the /F copy': (['PIC.BMP', '/F7'], {'PIC.BMP': TRUE_COLOUR_600, 'PIC.BM': b'old'}),
            'the /b listing': (['ANIM.GIF', '/b'], {'ANIM.GIF': animation()}),
            '--help': (['--help'], {}),
        }
        for what, (args, files) in cases.items():
            with self.subTest(what):
                def setup(workdir):
                    if (workdir / 'PIC.BM').exists():
                        make_unwritable(self, workdir / 'PIC.BM')
                result = run(args, files=files, setup=setup, preexec=on_full_device)
                self.assertEqual(result.code, 1)
                self.assertEqual(result.stderr,
                                 b'ornu: standard output: No space left on device\n')


class ShotsThatCannotBeWritten(unittest.TestCase):
    def test_end_the_run_and_leave_no_part_of_a_shot(self):
        # /proc takes no new file; under the limit no shot of the picture fits.
        shots = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, shots, ignore_errors=True)

        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))

        for where, preexec in (('/proc', None), (str(shots), limited)):
            with self.subTest(where):
                result = run(['PIC.BMP'], files={'PIC.BMP': EIGHT_BIT},
                             env={'ORNU_SHOTS': where}, preexec=preexec)
                self.assertEqual(result.code, 1)
                self.assertRegex(result.stderr, rb'^ornu: ORNU_SHOTS=' + re.escape(where.encode())
                                 + rb': cannot write shot-001\.png: [^\n]+\n$')
        self.assertEqual(os.listdir(shots), [])


def one_pixel_images(count, first_index=1):
    """A GIF of `count` images of one pixel, the first of colour `first_index`, the rest of
    colour 1; its header with the global table, and the images' blocks."""
    head = screen(1, 1, [(0, 0, 0), (255, 255, 255)])
    first, rest = image(1, 1, [first_index], code_size=2), image(1, 1, [1], code_size=2)
    return head + first + rest * (count - 1) + TRAILER, head, first, rest


class ManySplitFiles(unittest.TestCase):
    # Tens of thousands of files in one directory: each new name is looked up without
    # reading the directory again. What it costs is measured by bench/hostile_sizes; here
    # the runs have the time a sanitizer build on a busy machine may need.
    TIMEOUT = 10 * TIMEOUT_SECONDS

    def test_65535_images_give_65536_files(self):
        data, head, first, rest = one_pixel_images(65535)
        result = run(['MANY.GIF', '/p'], files={'MANY.GIF': data}, timeout=self.TIMEOUT)
        self.assertEqual((result.code, result.stdout, result.stderr), (0, b'', b''))
        names = files_in(result.workdir)
        self.assertEqual(len(names), 65537)
        self.assertNotIn(False, [name == 'MANY.GIF' or re.fullmatch(r'z\d\dz\.gif|z\d{3,5}z\.gif',
                                                                      name) is not None
                                 for name in names])
        for k in (0, 1, 99, 100, 9999, 10000, 65534):
            self.assertEqual((result.workdir / f'z{k:02}z.gif').read_bytes(), head + rest + TRAILER)
        self.assertEqual((result.workdir / 'z65535z.gif').read_bytes(), head)

    def test_the_split_stops_before_its_names_come_round_again(self):
        data, head, first, rest = one_pixel_images(65536, first_index=0)
        result = run(['MORE.GIF', '/p'], files={'MORE.GIF': data}, timeout=self.TIMEOUT)
        self.assertEqual(result.code, 1)
        self.assertEqual(result.stderr, b'ornu: MORE.GIF: more images than split file names; '
                         b'the split stops after z65535z.gif and z00z.gif is not written over.\n')
        self.assertEqual(len(files_in(result.workdir)), 65537)
        self.assertEqual((result.workdir / 'z00z.gif').read_bytes(), head + first + TRAILER)
        self.assertEqual((result.workdir / 'z65535z.gif').read_bytes(), head + rest + TRAILER)


if __name__ == '__main__':
    unittest.main()
