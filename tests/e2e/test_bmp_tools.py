"""The BMP derivatives end to end: the low-bit clearing copy of /F, the repeated image of /M
with its free-space test, the listing of /L, and the refusal of an output that would be the
input file itself. Expected files are built here from the fixtures' bytes."""

import os
import pathlib
import pty
import re
import select
import shutil
import struct
import tempfile
import time
import unittest

from bmp_fixtures import (CORE_TRUE_COLOUR, EIGHT_BIT, SMALL_EIGHT_BIT, SMALL_TRUE_COLOUR,
                          TRUE_COLOUR_600, bmp, header_field, pattern, sample_palette)
from harness import binary, console_conventions, run
from unwritable import make_unwritable

# The program's texts; the Latin p inside some Russian words belongs to them.
LISTING_LABELS = [
    'Имя файла         %s\n',
    'Сигнатуpа файла   %c%c\n',
    'Длина файла (DOS) %ld.\n',
    'Pезеpв            %d, %d\n',
    'Pасст.до обpаза   %ld.\n',
    'Шиpина каpтинки   %ld.\n',
    'Высота каpтинки   %ld.\n',
    'Цветовых планов   %d.\n',
    'Бит               %d.\n',
]
FREE_SPACE_MESSAGE = ('\nВаши желания pасходятся с возможностями\n'
                      '        Вашего диска, кpатность уменьшена до 1\n')

FREE_KB_PLENTY = {'ORNU_FREE_KB': '1000000'}


def files_in(result):
    return sorted(path.name for path in result.workdir.iterdir())


def run_on_a_terminal(test, args, files, display):
    """Runs `ornu *args` with a pseudo terminal as its standard streams, on ORNU_DISPLAY
    `display` (the terminal drawing cells, without asking) and no keyboard but an empty
    timeline. Returns the exit code and what the terminal got, escape sequences left out."""
    workdir = pathlib.Path(tempfile.mkdtemp(prefix='ornu-pty-'))
    test.addCleanup(shutil.rmtree, workdir, ignore_errors=True)
    for name, content in files.items():
        (workdir / name).write_bytes(content)
    env = {'PATH': os.environ.get('PATH', '/usr/bin:/bin'), 'TERM': 'xterm-256color',
           'LANG': 'C', 'ORNU_CONSOLE': 'cp866', 'ORNU_DISPLAY': display,
           'ORNU_TERMINAL': 'cells', 'ORNU_KEYS': ''}
    env.update({name: value for name, value in os.environ.items() if name.endswith('SAN_OPTIONS')})
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(workdir)
        os.execve(binary(), [binary(), *args], env)
    output = b''
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        if not select.select([fd], [], [], 0.1)[0]:
            continue
        try:
            data = os.read(fd, 4096)
        except OSError:  # the program has ended and closed the terminal
            break
        if not data:
            break
        output += data
    os.close(fd)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status), re.sub(rb'\x1b(\[[0-9;?]*[A-Za-z]|[=>])', b'',
                                                        output)


class LowBitCopy(unittest.TestCase):
    # (what, input file, option word, the mask's bits cleared, or None when refused)
    CASES = [
        ('/F7', TRUE_COLOUR_600, '/F7', 7),
        ('/F3', TRUE_COLOUR_600, '/F3', 3),
        ('/F256 keeps every bit', TRUE_COLOUR_600, '/F256', 0),
        ('pixel offset below 30', bmp(24, 91, 2, pattern(546), pixel_offset=20), '/F7', 7),
        ('pixel offset past the end', bmp(24, 91, 2, pattern(546), pixel_offset=900), '/F7', 7),
        ('core header', CORE_TRUE_COLOUR, '/F255', 255),
        # The bit count's low byte is the file's last: the copy has no byte more.
        ('shorter than the header record', TRUE_COLOUR_600[:29], '/F7', 7),
        ('8 bits are refused', SMALL_EIGHT_BIT, '/F3', None),
    ]

    @staticmethod
    def expected(data, mask):
        """The copy and the progress: bytes from the pixel data on (never before 30) have the
        mask cleared, and the count is shown after each byte that makes it 256 n + 1."""
        start = max(30, min(header_field(data, 10), len(data)))
        copy = data[:start] + bytes(b & ~mask & 0xFF for b in data[start:])
        progress = b''.join(b'\r%d' % count for count in range(start + 1, len(data) + 1)
                            if count & 0xFF == 1)
        return copy, progress

    def test_copies(self):
        for what, data, word, mask in self.CASES:
            with self.subTest(what):
                result = run(['PIC.BMP', word], files={'PIC.BMP': data})
                self.assertEqual(result.stderr, b'')
                if mask is None:
                    self.assertEqual(result.stdout, b'Not a TrueColor image !')
                    self.assertEqual(result.code, 1)
                    self.assertEqual(files_in(result), ['PIC.BMP'])
                    continue
                copy, progress = self.expected(data, mask)
                self.assertEqual(result.stdout, progress)
                self.assertEqual(result.code, 0)
                self.assertEqual(files_in(result), ['PIC.BM', 'PIC.BMP'])
                self.assertEqual((result.workdir / 'PIC.BM').read_bytes(), copy)
                self.assertEqual(result.shots, [])

    def test_on_a_terminal_the_last_line_is_ended(self):
        # The progress (and the refusal) end without a line end: on a terminal one is added
        # at the end, so that the shell's prompt starts a line of its own. The terminal turns
        # the line end into CR LF.
        cases = [
            ('/F progress', TRUE_COLOUR_600, '/F7', b'\r257\r513\r\n'),
            ('8 bits are refused', SMALL_EIGHT_BIT, '/F3', b'Not a TrueColor image !\r\n'),
        ]
        for what, data, word, console in cases:
            for display in ('none', 'terminal'):
                with self.subTest(what, display=display):
                    code, output = run_on_a_terminal(self, ['PIC.BMP', word],
                                                     {'PIC.BMP': data}, display)
                    self.assertEqual(output, console)
                    self.assertEqual(code, 0 if word == '/F7' else 1)

    def test_the_600_byte_file_shows_two_counts(self):
        result = run(['pic.bmp', '/F7'], files={'pic.bmp': TRUE_COLOUR_600})
        self.assertEqual(result.stdout, b'\r257\r513')

    def test_a_copy_that_cannot_be_created_goes_to_the_console_as_it_is(self):
        # PIC.BM cannot be opened for writing, so the copy cannot be created. Its bytes reach
        # the console unchanged whatever the locale's character set, the progress among them.
        expected = bytearray(TRUE_COLOUR_600[:54])
        for count in range(55, 601):
            expected.append(TRUE_COLOUR_600[count - 1] & ~7)
            if count & 0xFF == 1:
                expected += b'\r%d' % count
        self.assertTrue(any(byte >= 0x80 for byte in expected))
        for convention, env, console, _ in console_conventions():
            with self.subTest(convention):
                result = run(['PIC.BMP', '/F7'], files={'PIC.BMP': TRUE_COLOUR_600,
                                                        'PIC.BM': b'old'},
                             setup=lambda workdir: make_unwritable(self, workdir / 'PIC.BM'),
                             env=env, console=console)
                self.assertEqual(result.stdout, bytes(expected))
                self.assertEqual((result.code, result.stderr), (0, b''))
                self.assertEqual((result.workdir / 'PIC.BM').read_bytes(), b'old')


def repeated(data, count, height_offset=22, height_format='<i'):
    """The repeated image as its writer builds it: the header with the new height and the size
    written, the bytes the file holds between the header and the pixel data, then `count` times
    the pixel bytes that the header's sizes give, as far as the file holds them."""
    file_size, pixel_offset = header_field(data, 2), header_field(data, 10)
    between = data[30:max(30, pixel_offset)]
    pixels = data[pixel_offset:file_size] if pixel_offset >= 0 else b''
    header = bytearray(data[:30])
    struct.pack_into('<i', header, 2, 30 + len(between) + count * len(pixels))
    height = struct.unpack_from(height_format, data, height_offset)[0]
    struct.pack_into(height_format, header, height_offset, height * count)
    return bytes(header) + between + pixels * count


def with_file_size(data, file_size):
    return data[:2] + struct.pack('<i', file_size) + data[6:]


class RepeatedImage(unittest.TestCase):
    # (what, input name, input file, option word, output name, its expected bytes)
    CASES = [
        ('/M1 copies the file', 'pic.bmp', EIGHT_BIT, '/M1', 'pi!.bmp', EIGHT_BIT),
        ('file size claims 40000 bytes less', 'PIC.BMP', with_file_size(EIGHT_BIT, 25078),
         '/M2', 'PI!.BMP', repeated(with_file_size(EIGHT_BIT, 25078), 2)),
        ('file size below the pixel offset', 'PIC.BMP', with_file_size(EIGHT_BIT, 1000), '/M2',
         'PI!.BMP', repeated(with_file_size(EIGHT_BIT, 1000), 2)),
        ('core header', 'PIC.BMP', CORE_TRUE_COLOUR, '/M2', 'PI!.BMP',
         repeated(CORE_TRUE_COLOUR, 2, height_offset=20, height_format='<H')),
        ('A.BMP gives !.BMP', 'A.BMP', SMALL_TRUE_COLOUR, '/M3', '!.BMP',
         repeated(SMALL_TRUE_COLOUR, 3)),
        # The pixel data starts inside the header record, and the copies repeat it from there.
        ('pixel offset below 30', 'PIC.BMP', bmp(24, 3, 2, pattern(24), pixel_offset=20),
         '/M2', 'PI!.BMP', repeated(bmp(24, 3, 2, pattern(24), pixel_offset=20), 2)),
        ('pixel offset below 0', 'PIC.BMP', bmp(24, 3, 2, pattern(24), pixel_offset=-4),
         '/M2', 'PI!.BMP', repeated(bmp(24, 3, 2, pattern(24), pixel_offset=-4), 2)),
    ]

    def test_three_copies_of_the_picture(self):
        result = run(['PIC.BMP', '/M3'], files={'PIC.BMP': EIGHT_BIT}, env=FREE_KB_PLENTY)
        self.assertEqual((result.code, result.stdout, result.stderr), (0, b'', b''))
        written = (result.workdir / 'PI!.BMP').read_bytes()
        self.assertEqual(header_field(written, 22), 300)
        self.assertEqual(header_field(written, 2), 193078)
        self.assertEqual(written[2:22], EIGHT_BIT[2:22].replace(
            struct.pack('<i', 65078), struct.pack('<i', 193078), 1))
        self.assertEqual(written[26:1078], EIGHT_BIT[26:1078])
        self.assertEqual(written[1078:], EIGHT_BIT[1078:] * 3)

    def test_other_files(self):
        for what, name, data, word, output, expected in self.CASES:
            with self.subTest(what):
                result = run([name, word], files={name: data}, env=FREE_KB_PLENTY)
                self.assertEqual((result.code, result.stdout, result.stderr), (0, b'', b''))
                self.assertEqual(files_in(result), sorted([name, output]))
                self.assertEqual((result.workdir / output).read_bytes(), expected)
                self.assertEqual((result.workdir / name).read_bytes(), data)

    # (what, input file, option word, what the header claims)
    CLAIMS = [
        ('file size claims 40000 bytes more', with_file_size(EIGHT_BIT, 105078), '/M2',
         105078),
        ('pixel offset past the end', bmp(8, 4, 2, pattern(8), sample_palette(),
                                          pixel_offset=2000), '/M3', 2000),
        ('pixel offset past the end, file size before it',
         bmp(8, 4, 2, pattern(8), sample_palette(), pixel_offset=2000, file_size=60), '/M2',
         2000),
    ]

    def test_only_the_bytes_the_file_holds_when_its_header_claims_more(self):
        for what, data, word, claimed in self.CLAIMS:
            with self.subTest(what):
                result = run(['PIC.BMP', word], files={'PIC.BMP': data}, env=FREE_KB_PLENTY)
                self.assertEqual((result.code, result.stdout), (0, b''))
                self.assertEqual(result.stderr.decode(), (
                    f'The header of PIC.BMP claims {claimed} bytes and the file holds '
                    f'{len(data)}; the repeated image has only the bytes the file holds.\n'))
                written = (result.workdir / 'PI!.BMP').read_bytes()
                self.assertEqual(written, repeated(data, int(word[2:])))
                self.assertEqual(header_field(written, 2), len(written))

    def test_too_little_free_space_writes_the_picture_once(self):
        result = run(['PIC.BMP', '/M3'], files={'PIC.BMP': EIGHT_BIT},
                     env={'ORNU_FREE_KB': '100'})
        self.assertEqual(result.stdout, FREE_SPACE_MESSAGE.encode('cp866'))
        self.assertEqual((result.code, result.stderr), (0, b''))
        self.assertTrue(result.shots, 'the picture is shown after the message')
        self.assertEqual((result.workdir / 'PI!.BMP').read_bytes(), EIGHT_BIT)


def listing(name, data, palette_entries):
    palette = data[54:54 + 4 * palette_entries]
    lines = ['%02x %02x %02x \n' % (palette[k + 2], palette[k + 1], palette[k])
             for k in range(0, len(palette), 4)]
    signature, file_size, reserved1, reserved2, pixel_offset = struct.unpack_from('<2sihhi', data)
    width, height, planes, bits = struct.unpack_from('<iihh', data, 18)
    values = [(name,), tuple(signature.decode()), (file_size,), (reserved1, reserved2),
              (pixel_offset,), (width,), (height,), (planes,), (bits,)]
    return ''.join(lines) + ''.join(label % value for label, value in zip(LISTING_LABELS, values))


class Listing(unittest.TestCase):
    # (what, input file, palette entries listed)
    CASES = [
        ('8 bits, clr_used 0', SMALL_EIGHT_BIT, 256),
        ('24 bits', SMALL_TRUE_COLOUR, 0),
    ]

    def test_to_a_file_in_the_console_convention(self):
        for what, data, entries in self.CASES:
            for convention, env, console, encoding in console_conventions():
                with self.subTest(what, convention=convention):
                    result = run(['pic.bmp', '/LINFO.TXT'], files={'pic.bmp': data}, env=env,
                                 console=console)
                    self.assertEqual((result.code, result.stdout, result.stderr), (0, b'', b''))
                    self.assertEqual((result.workdir / 'INFO.TXT').read_bytes(),
                                     listing('PIC.BMP', data, entries).encode(encoding))
                    self.assertTrue(result.shots)

    def test_the_palette_line_of_an_entry(self):
        self.assertTrue(listing('X', SMALL_EIGHT_BIT, 256).startswith('30 20 10 \n'))

    def test_without_a_name_to_the_console(self):
        result = run(['PIC.BMP', '/L'], files={'PIC.BMP': SMALL_EIGHT_BIT})
        self.assertEqual(result.stdout, listing('PIC.BMP', SMALL_EIGHT_BIT, 256).encode('cp866'))
        self.assertEqual((result.code, result.stderr), (0, b''))

    def test_on_a_terminal_a_listing_that_ends_its_line_gets_no_other(self):
        code, output = run_on_a_terminal(self, ['PIC.BMP', '/L'], {'PIC.BMP': SMALL_EIGHT_BIT},
                                         'none')
        expected = listing('PIC.BMP', SMALL_EIGHT_BIT, 256).encode('cp866')
        self.assertEqual(output, expected.replace(b'\n', b'\r\n'))
        self.assertEqual(code, 0)


class DerivedNames(unittest.TestCase):
    # Names are UTF-8: the character a derived name replaces or drops goes with all its bytes.
    # (what, input name, input, option word, output name, its expected bytes)
    CASES = [
        ('/M, two-byte fifth character', 'ÄÖ.bmp', SMALL_TRUE_COLOUR, '/M2', 'Ä!.bmp',
         repeated(SMALL_TRUE_COLOUR, 2)),
        ('/M, the first character', 'Ä.bmp', SMALL_TRUE_COLOUR, '/M2', '!.bmp',
         repeated(SMALL_TRUE_COLOUR, 2)),
        ('/F, two-byte last character', 'PIC.BMPÖ', TRUE_COLOUR_600, '/F7', 'PIC.BMP',
         LowBitCopy.expected(TRUE_COLOUR_600, 7)[0]),
        ('/F, three-byte last character', 'PIC.BMP€', TRUE_COLOUR_600, '/F7', 'PIC.BMP',
         LowBitCopy.expected(TRUE_COLOUR_600, 7)[0]),
    ]

    def test_whole_characters(self):
        for what, name, data, word, output, expected in self.CASES:
            with self.subTest(what):
                result = run([name, word], files={name: data}, env=FREE_KB_PLENTY)
                self.assertEqual((result.code, result.stderr), (0, b''))
                self.assertEqual(files_in(result), sorted([name, output]))
                self.assertEqual((result.workdir / output).read_bytes(), expected)


class InputAsOutput(unittest.TestCase):
    # (what, input name on the command line, file on disk, option word, name in the message)
    CASES = [
        # The trailing separator names the same file; without its last character it is
        # the input's own name.
        ('/F', 'PIC.BMP\\', 'PIC.BMP', '/F7', 'PIC.BMP'),
        ('/M on !.BMP', '!.BMP', '!.BMP', '/M2', '!.BMP'),
        ('/M on a name without a fifth character from its end', '.BMP', '.BMP', '/M2', '.BMP'),
        # The message names the file as the disk spells it, whatever the spelling typed.
        ('/L', 'PIC.BMP', 'PIC.BMP', '/Lpic.BMP', 'PIC.BMP'),
        ('/F on a name spelled otherwise on the disk', 'PIC.BMP\\', 'Pic.bmp', '/F7', 'Pic.bmp'),
    ]

    def test_nothing_is_written(self):
        for what, name, on_disk, word, named in self.CASES:
            with self.subTest(what):
                result = run([name, word], files={on_disk: TRUE_COLOUR_600}, env=FREE_KB_PLENTY)
                self.assertEqual(result.code, 1)
                self.assertEqual(result.stdout, b'')
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertIn(named.encode(), lines[0])
                self.assertEqual(files_in(result), [on_disk])
                self.assertEqual((result.workdir / on_disk).read_bytes(), TRUE_COLOUR_600)


if __name__ == '__main__':
    unittest.main()
