"""Hostile inputs and failing disks end to end: headers that claim gigabytes, inputs that are
not regular files, and every writer on a full disk. Nothing may hang, nothing may be left
half written, and each ends with one line on the error stream and exit code 1."""

import os
import pathlib
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

from bmp_fixtures import EIGHT_BIT, SMALL_EIGHT_BIT, TRUE_COLOUR_600, bmp, pattern
from gif_fixtures import animation
from harness import run, run_cases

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
    CASES = {
        'FIFO': ('PIC.BMP', lambda path: os.mkfifo(path)),
        'directory': ('D.BMP', lambda path: os.mkdir(path)),
        'directory named .PCX': ('D.PCX', lambda path: os.mkdir(path)),
        'endless device': ('PIC.PCX', lambda path: os.symlink('/dev/urandom', path)),
        'empty device': ('PIC.GIF', lambda path: os.symlink('/dev/null', path)),
    }

    def test_cannot_be_opened_at_once(self):
        for what, (name, make) in self.CASES.items():
            with self.subTest(what):
                result = run([name], setup=lambda workdir: make(workdir / name))
                self.assertEqual((result.code, result.stdout, result.stderr),
                                 (1, b'', CANNOT_OPEN))


# (what, input name, input, option word, output's name)
WRITERS = [
    ('/F', 'PIC.BMP', TRUE_COLOUR_600, '/F7', 'PIC.BM'),
    ('/M', 'PIC.BMP', EIGHT_BIT, '/M2', 'PI!.BMP'),
    ('/L', 'PIC.BMP', SMALL_EIGHT_BIT, '/LINFO.TXT', 'INFO.TXT'),
    ('/o', 'ANIM.GIF', animation(), '/o', 'ANIM.GIT'),
    ('/p', 'ANIM.GIF', animation(), '/p', 'Z00Z.GIF'),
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
        self.assertEqual(match.group(1).decode().upper(), output)  # DOS names
        self.assertEqual(files_after, {input_name: data})

    def test_every_writer_on_a_device_that_is_always_full(self):
        # The output's name leads to the kernel's full device: every write fails for real.
        for what, name, data, word, output in WRITERS:
            with self.subTest(what):
                result = run([name, word], files={name: data}, keys='wait:1000 x', env=PLENTY,
                             setup=lambda workdir: os.symlink('/dev/full', workdir / output))
                after = {entry: (result.workdir / entry).read_bytes()
                         for entry in files_in(result.workdir)}
                self.check(result, output, after, name, data)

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


if __name__ == '__main__':
    unittest.main()
