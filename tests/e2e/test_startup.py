"""Start-up end to end: the usage text, the VESA set-up as /b reports it, and the
identification of the input file with its failures."""

import struct
import unittest

from harness import console_conventions, run

# The usage screens as the program's texts give them; the Latin p and P inside some Russian
# words belong to them. The first screen begins with two empty lines.
FIRST_SCREEN = [
    '',
    '',
    'Ornu v1.0 image viewer',
    'Вызов: Ornu Infile [/Options]',
    '',
    'Pежимы: /Lfilename - сохpанить инфоpмацию об изобpажении',
    '\t\tв файле filename',
    '\t/Fxx - создать файл .BMP (только для True Color)',
    '\t\tс обнуленными младшими xx битами',
    '\t\tдля каждой компоненты цвета',
    '\t/Mxx - создать изобpажение, состоящее из xx',
    '\t\tповтоpяющихся исходных обpазов',
    '\t/Tnnn - показывать в течение nnn секунд',
    '\t/TSnnn - то же, без очистки экрана',
    'press any key...',
]
SECOND_SCREEN = [
    '\t/d to dither Hi-Color image downto 640x480x256',
    '\t/e to use only EGA palette to dither Hi-Color image',
    '\t/x explore image parameters',
    '\t/v to disable VESA and use 320x200x256',
    '\t/s to force slow but finest palette calculations',
    '',
    '\t/b enable deBug messages',
    '\t/o cut Off non-image .GIF extensions',
    '\t/onn same as /o plus clear (zero) the nn least bits of palette',
    '\t/p sPlit .GIF file into separate images',
    '',
    'Infile - файл BMP (Windows Bitmap 1, 4, 8, 24 bit per pixel)',
    'или PCX (Paint Brush 320x200, 256 color)',
    'по умолчанию изобpажение выводится на экpан',
    'в режимах 640x480 16bit, 640x480 15bit, 640x480x256',
    'и 320x200x256 (проверяются в порядке перечисления)',
]
USAGE = ''.join(line + '\n' for line in FIRST_SCREEN + SECOND_SCREEN)
# After the usage screens, for a Linux user: where the English help is.
HINT = b"ornu: no input file; 'ornu --help' describes the command line in English.\n"


def bmp_file():
    """A 24-bit BMP of one red pixel."""
    row = bytes([0, 0, 255, 0])  # blue, green, red, padding to four bytes
    info = struct.pack('<IiiHHIIiiII', 40, 1, 1, 1, 24, 0, len(row), 2835, 2835, 0, 0)
    header = struct.pack('<2sIHHI', b'BM', 14 + len(info) + len(row), 0, 0, 14 + len(info))
    return header + info + row


def scn_file(width, signature=b'Scan1.0 '):
    """An SCN file of one row: signature, width, height, then the row's grey bytes."""
    return signature + struct.pack('<HH', width, 1) + bytes(width)


def tga_file(descriptor):
    """A raw true-colour Targa file of one 24-bit pixel."""
    header = struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, 1, 1, 24, descriptor)
    return header + bytes([255, 0, 0])


IDENTIFICATION_MESSAGES = [
    b'Input file has unknown extension.',
    b'Can`t open input file.',
    b'Input file name is longer than 4095 characters.',
    b'Not a valid .scn file',
    b'File is too wide (x>4096)',
    b'Unknown .tga flags',
    b"Not present 'BM' in header of",
]

# 300 characters: directories of 99 characters each, and a file in the last.
LONG_PATH = '/'.join(['D' * 98 + str(k) for k in range(3)]) + '/PIC.BMP'
# Longer than Linux lets a path be.
NOT_SHOWN = b'not a picture this program shows'
TOO_LONG_PATH = '/'.join(['D' * 200] * 21) + '/PIC.BMP'


class Usage(unittest.TestCase):
    def test_both_screens_with_a_key_between_them(self):
        for what, env, console, encoding in console_conventions():
            with self.subTest(what):
                result = run([], env=env, console=console)
                self.assertEqual(result.stdout, USAGE.encode(encoding))
                self.assertEqual(result.stderr, HINT)
                self.assertEqual(result.code, 1)


class VesaSetup(unittest.TestCase):
    # (ORNU_VESA or None for the default adapter, option word, granularity reported or None)
    CASES = [
        (None, '/b', 64),
        ('101:4,110:fail,111:fail', '/b', 4),
        ('101:48,110:48,111:48', '/b', 48),
        # The queries do not look at the list: an unlisted 111h still answers.
        ('110:fail,-111:16', '/b', 16),
        # With no mode listed the probe finds nothing, and no query is made.
        ('-101:16', '/b', None),
        ('off', '/b', None),
        (None, '/vb', None),
        (None, '/bv', None),
        (None, '/eb', None),
        (None, '/T5', None),
    ]

    def test_debug_message_reports_the_granularity(self):
        for vesa, word, granularity in self.CASES:
            with self.subTest(vesa=vesa, word=word):
                result = run(['PIC.BMP', word], files={'PIC.BMP': bmp_file()}, vesa=vesa)
                if granularity is None:
                    self.assertNotIn(b'VESA', result.stdout)
                else:
                    line = b'VESA detected, use 640x480, 256c, granul %d\n' % granularity
                    self.assertTrue(result.stdout.startswith(line), result.stdout[:80])


class Identification(unittest.TestCase):
    # (name on the command line, files on disk, stream, the whole output on that stream, the
    # name and the reason of the line the error stream ends with)
    FAILURES = [
        ('IMAGE.BM', {'IMAGE.BM': bmp_file()}, 'stderr', b'Input file has unknown extension.\n',
         b'IMAGE.BM', NOT_SHOWN),
        ('MISSING.BMP', {}, 'stderr', b'Can`t open input file.\n', b'MISSING.BMP',
         b'No such file or directory'),
        (TOO_LONG_PATH, {}, 'stderr', b'Can`t open input file.\n', TOO_LONG_PATH.encode(),
         b'File name too long'),
        ('BAD.SCN', {'BAD.SCN': scn_file(8, b'Scan1.0_')}, 'stdout', b'Not a valid .scn file\n',
         b'BAD.SCN', NOT_SHOWN),
        ('WIDE.SCN', {'WIDE.SCN': scn_file(4097)}, 'stdout', b'File is too wide (x>4096)\n',
         b'WIDE.SCN', NOT_SHOWN),
        ('FLAGS.TGA', {'FLAGS.TGA': tga_file(0x28)}, 'stdout', b'Unknown .tga flags\n',
         b'FLAGS.TGA', NOT_SHOWN),
        ('flags.rle', {'flags.rle': tga_file(0x01)}, 'stdout', b'Unknown .tga flags\n',
         b'flags.rle', NOT_SHOWN),
        ('nobm.bmp', {'nobm.bmp': b'MB' + bmp_file()[2:]}, 'stderr',
         b"Not present 'BM' in header of NOBM.BMP\n", b'nobm.bmp', NOT_SHOWN),
        ('X.BMP', {'X.BMP': b''}, 'stderr', b"Not present 'BM' in header of X.BMP\n", b'X.BMP',
         NOT_SHOWN),
        # .BMP comes before .GIF in the table, wherever they stand in the name.
        ('a.gif.bmp', {'A.GIF.BMP': b''}, 'stderr', b"Not present 'BM' in header of A.GIF.BMP\n",
         b'A.GIF.BMP', NOT_SHOWN),
        # A directory's name counts too: this is a Targa file.
        ('D.TGA\\P.BMP', {'D.TGA/P.BMP': tga_file(0x28)}, 'stdout', b'Unknown .tga flags\n',
         b'D.TGA/P.BMP', NOT_SHOWN),
    ]

    # (name on the command line, files on disk): each gets past identification.
    ACCEPTED = [
        ('pic.bmp', {'pic.bmp': bmp_file()}),
        (LONG_PATH, {LONG_PATH: bmp_file()}),
        ('OK.SCN', {'OK.SCN': scn_file(4096)}),
        ('RAW.TGA', {'RAW.TGA': tga_file(0x00)}),
        ('BOTTOM.TGA', {'BOTTOM.TGA': tga_file(0x08)}),
        ('TOP.RLE', {'TOP.RLE': tga_file(0x20)}),
    ]

    def test_failures_name_the_defect(self):
        # The program's own message, then on the error stream one line naming the file as
        # the disk spells it (as typed when it is missing) and why.
        for name, files, stream, message, spelled, reason in self.FAILURES:
            with self.subTest(name=name[:20]):
                result = run([name], files=files)
                line = b'ornu: %s: %s\n' % (spelled, reason)
                if stream == 'stdout':
                    self.assertEqual((result.stdout, result.stderr), (message, line))
                else:
                    self.assertEqual((result.stdout, result.stderr), (b'', message + line))
                self.assertEqual(result.code, 1)

    def test_good_files_are_accepted(self):
        for name, files in self.ACCEPTED:
            with self.subTest(name=name[:20]):
                result = run([name], files=files)
                for message in IDENTIFICATION_MESSAGES:
                    self.assertNotIn(message, result.stdout + result.stderr)


if __name__ == '__main__':
    unittest.main()
