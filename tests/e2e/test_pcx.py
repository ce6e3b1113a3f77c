"""PCX pictures end to end: files made by Pillow shown in mode 13h against Pillow's decoding
through the DAC, the palette marker present and absent, rows beyond 200, the six header
lines byte for byte, and damaged files, which must end cleanly with the picture as far as
it decoded."""

import io
import struct
import unittest

from PIL import Image

from harness import run
from pcx_fixtures import picture, pillow_pcx
from screen_model import expand6, first_difference

# Manuf, hard, encod, bitpx, x1, y1, x2, y2, hres, vres, EGA palette, vmode, nplanes, bplin,
# palinfo, shres, svres, filler.
HEADER = struct.Struct('<bbbbHHHHHH48sbbHHHH54s')
FIELDS = ('Manuf', 'hard', 'encod', 'bitpx', 'x1', 'y1', 'x2', 'y2', 'hres', 'vres', 'ega',
          'vmode', 'nplanes', 'bplin', 'palinfo', 'shres', 'svres', 'filler')
PALETTE_BLOCK = 769
ROW_BYTES = 320


def with_fields(data, **fields):
    """`data` with header fields replaced."""
    values = dict(zip(FIELDS, HEADER.unpack_from(data.ljust(HEADER.size, b'\0'))))
    values.update(fields)
    return HEADER.pack(*(values[name] for name in FIELDS)) + data[HEADER.size:]


def header_lines(data):
    """The six lines of the header dump; signed bytes print as 16-bit numbers."""
    h = dict(zip(FIELDS, HEADER.unpack_from(data)))
    wide = {name: h[name] & 0xFFFF for name in ('Manuf', 'hard', 'encod', 'bitpx', 'vmode',
                                                'nplanes')}
    return ('Manuf=%02X, hard=%02X, encod=%02X, bitpx=%02X\n' % tuple(
                wide[n] for n in ('Manuf', 'hard', 'encod', 'bitpx'))
            + 'x1=%4u, y1=%4u, x2=%4u, y2=%4u\n' % (h['x1'], h['y1'], h['x2'], h['y2'])
            + 'hres=%4u, vres=%4u\n' % (h['hres'], h['vres'])
            + 'vmode=%02X, nplanes=%02X\n' % (wide['vmode'], wide['nplanes'])
            + 'bplin=%4u, palinfo=%4u\n' % (h['bplin'], h['palinfo'])
            + 'shres=%4u, svres=%4u\n' % (h['shres'], h['svres'])).encode()


def indices(data):
    """Pillow's decoding of `data` as an image of palette indices."""
    with Image.open(io.BytesIO(data)) as image:
        image.load()
        return Image.frombytes('L', image.size, image.tobytes())


def screen_of(index_image, data):
    """Mode 13h showing `index_image` at the top left, through the palette at the end of
    `data`: shifted to 6 bits behind the marker 12, else taken as it is, of which the DAC
    keeps 6 bits."""
    table = data[-PALETTE_BLOCK + 1:]
    marked = data[-PALETTE_BLOCK] == 12
    levels = [expand6(level >> 2 if marked else level & 63) for level in table]
    screen = Image.new('L', (320, 200))
    screen.paste(index_image, (0, 0))
    shown = Image.frombytes('P', screen.size, screen.tobytes())
    shown.putpalette(levels)
    return shown.convert('RGB')


def blanked(index_image, *boxes):
    """`index_image` with index 0 in each of `boxes`."""
    result = index_image.copy()
    for box in boxes:
        result.paste(0, box)
    return result


class Pictures(unittest.TestCase):
    def test_the_picture_through_the_dac(self):
        standard = pillow_pcx(picture())
        unmarked = standard[:-PALETTE_BLOCK] + b'\0' + standard[-PALETTE_BLOCK + 1:]
        tall = pillow_pcx(picture(240))
        literal = pillow_pcx(picture(literal=True))
        full_rows = 57
        cut = HEADER.size + full_rows * ROW_BYTES + 100
        narrow = with_fields(standard, x2=10)  # a line buffer of 20 bytes
        cases = {
            'marker 12': (standard, indices(standard)),
            'no marker': (unmarked, indices(standard)),
            '240 rows': (tall, indices(tall)),
            'file ends inside a row': (literal[:cut], blanked(indices(literal),
                                                              (100, full_rows, 320, full_rows + 1),
                                                              (0, full_rows + 1, 320, 200))),
            'line buffer of 20 bytes': (narrow, blanked(indices(standard), (20, 0, 320, 200))),
        }
        self.assertEqual(standard[-PALETTE_BLOCK], 12)
        for name, (data, shown) in cases.items():
            with self.subTest(name):
                result = run(['PIC.PCX'], files={'PIC.PCX': data})
                self.assertEqual(result.code, 0)
                self.assertEqual(len(result.shots), 1)
                with Image.open(result.shots[0]) as shot:
                    self.assertIsNone(first_difference(screen_of(shown, data),
                                                       shot.convert('RGB')))

    def test_the_header_lines(self):
        standard = pillow_pcx(picture())
        high = with_fields(standard, Manuf=-0x40, hard=-0x80, encod=-1, bitpx=-0x78,
                           vmode=-0x70, nplanes=-0x0F)
        for data, code in ((standard, 0), (high, 1)):
            result = run(['PIC.PCX'], files={'PIC.PCX': data})
            self.assertEqual((result.code, result.stdout), (code, header_lines(data)))
        self.assertTrue(result.stdout.startswith(b'Manuf=FFC0, hard=FF80, encod=FFFF, bitpx=FF88'))

    def test_other_kinds_print_the_header_and_are_refused(self):
        # Three planes of 8 bits, as ImageMagick writes a true-colour picture. The message
        # names the file as the disk spells it.
        data = with_fields(pillow_pcx(picture()), nplanes=3)
        for name in ('PIC.PCX', 'pic.pcx'):
            with self.subTest(name):
                result = run([name], files={name: data})
                self.assertEqual((result.code, result.stdout), (1, header_lines(data)))
                self.assertEqual(result.stderr, name.encode() + b': only PCX pictures of one plane '
                                 b'of 8 bits can be shown; this one has 3 plane(s) of 8 bit(s).\n')
                self.assertEqual(result.shots, [])


class Damaged(unittest.TestCase):
    def test_damaged_files_end_cleanly(self):
        standard = pillow_pcx(picture())
        header = standard[:HEADER.size]
        cases = {
            'empty': b'',
            '10 bytes': standard[:10],
            'header only': header,
            'shorter than the palette block': standard[:700],
            'bplin 0, 65536 rows': with_fields(standard, bplin=0, y1=1, y2=0),
            'bplin 65535': with_fields(standard, bplin=65535),
            'x2 below x1': with_fields(standard, x1=5, x2=2),
            'no line buffer': with_fields(standard, x1=7, x2=7),
            'runs of 63 past a short line buffer': with_fields(header, x2=3) + b'\xff\x07' * 900,
            'runs of length 0': header + b'\xc0\x05' * 5000,
            'a run flag as the last byte': header + b'\x01\x02\xc5',
        }
        for name, data in cases.items():
            with self.subTest(name):
                result = run(['PIC.PCX'], files={'PIC.PCX': data})
                self.assertTrue(result.stdout.startswith(b'Manuf='))
                # What is not one plane of 8 bits (a file too short to say so) is refused.
                if result.code == 1:
                    self.assertRegex(result.stderr, rb'^PIC.PCX: only PCX pictures of one plane')
                else:
                    self.assertEqual((result.code, result.stderr), (0, b''))


if __name__ == '__main__':
    unittest.main()
