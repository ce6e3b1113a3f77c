"""BMP pictures end to end: every depth and layout the reader knows, under every adapter
profile, against Pillow's decoding of the same file; damaged files, which must end cleanly;
and the /TS hold."""

import struct
import unittest
from dataclasses import dataclass

from PIL import Image

from bmp_fixtures import (build_bmp, damaged_bases, indexed, magick_bmp, magick_compression,
                          picture, pillow_bmp)
from harness import run, run_cases
from screen_model import expected_screen, first_difference

# Adapter profiles: ORNU_VESA, the option word, and the mode each kind of picture goes to.
PROFILES = {
    'default': (None, None, {'16c': '12', '256c': '101', 'true': '111'}),
    '110 only': ('110', None, {'16c': '12', '256c': '101', 'true': '110'}),
    'no VESA': ('off', None, {'16c': '12', '256c': '13', 'true': '13'}),
    '/e': (None, '/e', {'16c': '12e', '256c': '12e', 'true': '12e'}),
    '4 KB windows': ('101:4,110:4,111:4', None, {'16c': '12', '256c': '101', 'true': '111'}),
    # Each mode's window moves in its own units; one whose query fails moves in 64 KB.
    'a granularity per mode': ('101:8,110:2,111:fail', None,
                               {'16c': '12', '256c': '101', 'true': '111'}),
    '111h unanswered, 110h unlisted': ('111:fail,-110:2', None,
                                       {'16c': '12', '256c': '101', 'true': '111'}),
}


@dataclass
class Case:
    data: bytes
    kind: str                # '16c' (1 and 4 bits), '256c' (8 bits) or 'true' (16, 24, 32)
    layout: tuple            # info_size, bit_count, compression and height's sign, as stored
    bits: tuple = (8, 8, 8)  # bits per red, green, blue channel of true-colour files
    reference: bytes = None  # the file Pillow decodes instead, for layouts Pillow refuses
    profiles: tuple = tuple(PROFILES)


def layout_of(data):
    info_size, = struct.unpack_from('<I', data, 14)
    if info_size == 12:
        bit_count, = struct.unpack_from('<H', data, 24)
        return 12, bit_count, 0, 1
    height, _, bit_count, compression = struct.unpack_from('<iHHI', data, 22)
    return info_size, bit_count, compression, -1 if height < 0 else 1


def make_cases():
    small = picture(37, 23)
    colours2, colours16, colours200 = (indexed(37, 23, n) for n in (2, 16, 200))
    alpha = small.copy()
    alpha.putalpha(128)
    palette_options = ('-type', 'Palette', '-compress', 'None')
    fields_565 = (0xF800, 0x07E0, 0x001F)
    wide_profiles = ('default', 'no VESA')
    return {
        '1-bit, Pillow': Case(pillow_bmp(small.convert('1')), '16c', (40, 1, 0, 1)),
        '1-bit, two colours': Case(build_bmp(colours2, 1), '16c', (40, 1, 0, 1)),
        '4-bit, ImageMagick': Case(magick_bmp(colours16, *palette_options), '16c', (40, 4, 0, 1)),
        '8-bit, Pillow': Case(pillow_bmp(colours200), '256c', (40, 8, 0, 1)),
        '24-bit, Pillow': Case(pillow_bmp(small), 'true', (40, 24, 0, 1)),
        'RLE8, ImageMagick': Case(magick_bmp(colours200, '-type', 'Palette', '-compress', 'RLE'),
                                  '256c', (40, 8, 1, 1)),
        'V5 8-bit': Case(magick_bmp(colours200, *palette_options, target='BMP'), '256c',
                         (124, 8, 0, 1)),
        'V5 24-bit': Case(magick_bmp(small, target='BMP'), 'true', (124, 24, 0, 1)),
        'V5 5:6:5': Case(magick_bmp(small, '-define', 'bmp:subtype=RGB565', target='BMP'), 'true',
                         (124, 16, 3, 1), bits=(5, 6, 5)),
        'V5 5:5:5': Case(magick_bmp(small, '-define', 'bmp:subtype=RGB555', target='BMP'), 'true',
                         (124, 16, 3, 1), bits=(5, 5, 5)),
        'V5 32-bit with alpha': Case(magick_bmp(alpha, '-define', 'bmp:subtype=ARGB8888',
                                                target='BMP'), 'true', (124, 32, 3, 1)),
        '16-bit 5:5:5': Case(build_bmp(small, 16), 'true', (40, 16, 0, 1), bits=(5, 5, 5)),
        '16-bit 5:6:5 fields': Case(build_bmp(small, 16, compression=3, masks=fields_565,
                                              masks_in_file=True), 'true', (40, 16, 3, 1),
                                    bits=(5, 6, 5)),
        '32-bit': Case(build_bmp(small, 32), 'true', (40, 32, 0, 1)),
        '32-bit fields': Case(build_bmp(small, 32, compression=3, masks_in_file=True), 'true',
                              (40, 32, 3, 1)),
        'top-down 8-bit': Case(build_bmp(colours200, 8, top_down=True), '256c', (40, 8, 0, -1)),
        'top-down 24-bit': Case(build_bmp(small, 24, top_down=True), 'true', (40, 24, 0, -1)),
        'core 1-bit': Case(build_bmp(colours2, 1, info_size=12), '16c', (12, 1, 0, 1)),
        'core 4-bit': Case(build_bmp(colours16, 4, info_size=12), '16c', (12, 4, 0, 1)),
        'core 8-bit': Case(build_bmp(colours200, 8, info_size=12), '256c', (12, 8, 0, 1)),
        'core 24-bit': Case(build_bmp(small, 24, info_size=12), 'true', (12, 24, 0, 1)),
        # Rows stored without their padding: the row size shrinks to the real length.
        'unaligned 24-bit rows': Case(build_bmp(small, 24, aligned=False), 'true', (40, 24, 0, 1),
                                      reference=build_bmp(small, 24)),
        # More entries than `palette` holds: the first 256 are read.
        '300 palette entries': Case(build_bmp(colours200, 8, clr_used=300, extra_palette=44),
                                    '256c', (40, 8, 0, 1), reference=build_bmp(colours200, 8)),
        'large 8-bit': Case(pillow_bmp(indexed(700, 500, 256)), '256c', (40, 8, 0, 1)),
        'large 24-bit': Case(pillow_bmp(picture(700, 500)), 'true', (40, 24, 0, 1)),
        'tall 8-bit': Case(pillow_bmp(indexed(330, 300, 64)), '256c', (40, 8, 0, 1)),
        # Row sizes beyond 16 bits: 24 x width above 32736, and width x 3 + 48 above 65535.
        'wide 8-bit': Case(pillow_bmp(indexed(70000, 3, 64)), '256c', (40, 8, 0, 1),
                           profiles=wide_profiles),
        'wide 24-bit': Case(pillow_bmp(picture(11000, 3)), 'true', (40, 24, 0, 1),
                            profiles=wide_profiles),
        'wider 24-bit': Case(pillow_bmp(picture(22000, 2)), 'true', (40, 24, 0, 1),
                             profiles=wide_profiles),
    }


CASES = make_cases()


def show(data, word=None, vesa=None, keys=None):
    return run(['PIC.BMP'] + ([word] if word else []), files={'PIC.BMP': data}, vesa=vesa,
               keys=keys)


def first_shot(result):
    return Image.open(result.shots[0]).convert('RGB')


class Pictures(unittest.TestCase):
    def test_fixtures_have_the_layouts_they_stand_for(self):
        for name, case in CASES.items():
            with self.subTest(name):
                self.assertEqual(layout_of(case.data), case.layout)
        self.assertEqual(magick_compression(CASES['RLE8, ImageMagick'].data), 'RLE')

    def test_first_shot_is_the_decoded_picture_through_the_modes_colours(self):
        for name, case in CASES.items():
            for profile in case.profiles:
                vesa, word, modes = PROFILES[profile]
                with self.subTest(name, profile=profile):
                    result = show(case.data, word, vesa)
                    self.assertEqual(result.code, 0, result.stderr)
                    self.assertTrue(result.shots)
                    expected = expected_screen(case.reference or case.data, modes[case.kind],
                                               case.bits)
                    self.assertIsNone(first_difference(expected, first_shot(result)))


# --- Damaged files --------------------------------------------------------------------------


def with_field(data, offset, form, *values):
    return data[:offset] + struct.pack(form, *values) + data[offset + struct.calcsize(form):]


def rle8_file(codes):
    """An 8-bit 37x23 file whose pixel data is `codes`."""
    base = build_bmp(indexed(37, 23, 200), 8)
    offset, = struct.unpack_from('<I', base, 10)
    return with_field(base[:offset], 30, '<I', 1) + codes


def damaged_cases():
    bases = damaged_bases()
    cases = {}
    for name, data in bases.items():
        offset, = struct.unpack_from('<I', data, 10)
        for cut in sorted({2, 10, 14, 18, 22, 26, 30, 34, 46, 50, 54, 58, 62, 66, 100,
                           offset - 1, offset, offset + 1, (offset + len(data)) // 2,
                           len(data) - 1}):
            cases[f'{name} cut at {cut}'] = data[:cut]
        for value in (0x7FFFFFFF, -0x80000000, -1, 0, 65536, 70000, 10923, 21846):
            cases[f'{name} width {value}'] = with_field(data, 18, '<i', value)
        for value in (0x7FFFFFFF, -0x80000000, 0x8000, 0xFFFF, 0x10000, -1, 0, -32768):
            cases[f'{name} height {value}'] = with_field(data, 22, '<i', value)
        cases[f'{name} huge both'] = with_field(with_field(data, 18, '<i', 0x7FFFFFFF), 22,
                                                '<i', 0x7FFF)
        for value in (0, 0x7FFFFFFF, -1, len(data) + 100):
            cases[f'{name} pixel offset {value}'] = with_field(data, 10, '<i', value)
        for value in (0, 13, 64, 108, 124, 0xFFFFFFFF):
            cases[f'{name} info size {value}'] = with_field(data, 14, '<I', value)
    for name in ('8-bit', '1-bit', '24-bit'):
        for value in (0xFFFFFFFF, 0x7FFF, 0x8000, 0x10000, 300, 257):
            cases[f'{name} clr_used {value}'] = with_field(bases[name], 46, '<I', value)
        for value in (0, 2, 3, 15, 64, 0x8000, 0xFFFF):
            cases[f'{name} bit count {value}'] = with_field(bases[name], 28, '<H', value)
        for value in (1, 2, 3, 0xFFFFFFFF):
            cases[f'{name} compression {value}'] = with_field(bases[name], 30, '<I', value)
    for value in (0, 2, 64, 0xFFFF):
        cases[f'core bit count {value}'] = with_field(bases['core 8-bit'], 24, '<H', value)
    for width, height in ((0xFFFF, 0xFFFF), (0, 5), (5, 0)):
        cases[f'core {width}x{height}'] = with_field(bases['core 8-bit'], 18, '<HH', width,
                                                     height)
    for masks in ((0, 0, 0), (0xFFFFFFFF,) * 3, (0x80000001, 0x00F000F0, 0x0F0F0F0F)):
        fields = bases['16-bit fields']
        cases[f'16-bit masks {masks}'] = fields[:54] + struct.pack('<III', *masks) + fields[66:]
    # RLE8 data that ends inside each code, and runs that reach far off the screen.
    for codes in (b'\x05', b'\x00', b'\x00\x02', b'\x00\x02\x01', b'\x00\x05\x01\x02',
                  b'\x00\x03\x01\x02\x03', b'\x03\x07\x00\x00', b'\x00\x01\x05\x07',
                  b'\xff\x07' * 600, b'\x00\x00' * 70000 + b'\x05\x09'):
        cases[f'RLE8 data {codes[:8]!r} ({len(codes)} bytes)'] = rle8_file(codes)
    cases['RLE8 top-down'] = with_field(bases['RLE8'], 22, '<i', -23)
    return cases


class DamagedFiles(unittest.TestCase):
    def test_each_ends_cleanly(self):
        cases = {name: (['PIC.BMP'], {'PIC.BMP': data}, None)
                 for name, data in damaged_cases().items()}
        for name, result in run_cases(cases).items():
            with self.subTest(name):
                self.assertEqual(result.code, 0, result.stderr[-2000:])
                self.assertEqual(result.stderr, b'')

    def test_a_file_too_short_for_the_signature_is_refused(self):
        result = show(b'B')
        self.assertEqual(result.code, 1)
        self.assertEqual(result.stderr, b"Not present 'BM' in header of PIC.BMP\n"
                         b"ornu: PIC.BMP: not a picture this program shows\n")

    def test_rle8_coordinates_do_not_wrap_onto_the_screen(self):
        # A run past x = 65535, then one that a 16-bit x would put back at x = 5; and 65536
        # ends of line, after which a 16-bit y would be back on the bottom row.
        cases = {
            'x': b'\xff\x07' * 257 + b'\x06\x07' + b'\x05\x09',
            'y': b'\x00\x00' * 65536 + b'\x05\x09',
        }
        plain = first_shot(show(rle8_file(b'\xff\x07' * 257 + b'\x06\x07')))
        empty = first_shot(show(rle8_file(b'\x00\x01')))
        for name, codes in cases.items():
            with self.subTest(name):
                result = show(rle8_file(codes))
                self.assertEqual(result.code, 0)
                self.assertIsNone(first_difference(plain if name == 'x' else empty,
                                                   first_shot(result)))


class Hold(unittest.TestCase):
    def test_ts_leaves_the_picture_on_screen_to_the_end(self):
        case = CASES['8-bit, Pillow']
        result = show(case.data, '/TS3', keys='wait:1000 a')
        self.assertEqual(result.code, 0)
        # No key was read and no mode set: the one shot is the one taken at the exit.
        self.assertEqual(len(result.shots), 1)
        expected = expected_screen(case.data, PROFILES['default'][2][case.kind])
        self.assertIsNone(first_difference(expected, first_shot(result)))


if __name__ == '__main__':
    unittest.main()
