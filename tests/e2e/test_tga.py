"""The Targa reader end to end: files written by Pillow and ImageMagick and built by hand,
each picture's last shot compared with Pillow's decoding through the 6-bit DAC (8-bit
kinds) or through a palette made by an independent model of the palette creation
(true-colour kinds); the header dump, the messages, the slow method's progress and Esc,
dithering, and damaged files through the in-process runner."""

import io
import random
import shutil
import struct
import subprocess
import tempfile
import pathlib
import unittest

from PIL import Image

import tga_model
from harness import run, run_cases
from screen_model import EGA_COLOURS, CUBE, dithered, expand6, first_difference, shot
from tga_fixtures import damaged_bases, header, picture, pillow_tga, sixteen_bit_tga

MAGICK = shutil.which('convert')


def magick_tga(image, *options):
    with tempfile.TemporaryDirectory() as folder:
        source, target = pathlib.Path(folder, 'in.png'), pathlib.Path(folder, 'out.tga')
        image.save(source)
        subprocess.run([MAGICK, str(source), *options, str(target)], check=True)
        return target.read_bytes()


def decoded(data):
    """Pillow's picture as rows of (red, green, blue), top row first."""
    with Image.open(io.BytesIO(data)) as image:
        rgb = image.convert('RGB')
        return [[rgb.getpixel((x, y)) for x in range(rgb.width)] for y in range(rgb.height)]


def file_order(rows, descriptor):
    """The pixels in the order the file stores them."""
    ordered = rows if descriptor == 0x20 else rows[::-1]
    return [pixel for row in ordered for pixel in row]


def screen_of(rows, size=(640, 480), background=(0, 0, 0)):
    """The screen with the picture's rows (8-bit colours) at its top left."""
    screen = Image.new('RGB', size, background)
    for y, row in enumerate(rows[:size[1]]):
        for x, colour in enumerate(row[:size[0]]):
            screen.putpixel((x, y), colour)
    return screen


def shown(colour6):
    return tuple(expand6(level) for level in colour6)


def through_dac(rows):
    return [[shown(tuple(level >> 2 for level in colour)) for colour in row] for row in rows]


def view(data, *options, keys=None, vesa=None, name='PIC.TGA'):
    return run([name, *options], files={name: data}, keys=keys, vesa=vesa)


def expected_true_colour(rows, descriptor, palette_of, sixteen_bit=False, key_rows=None):
    """The screen and the colour count a true-colour picture gives: its keys counted in file
    order, a palette made by `palette_of` (model), each pixel shown through its key's entry.
    `key_rows` are the pixels as the keys see them (the 5-bit components of 16-bit ones)."""
    key_rows = key_rows or rows
    store = tga_model.keys_of(file_order(key_rows, descriptor), sixteen_bit)
    made = palette_of(store)
    palette, slots = made[0], made[1]
    screen_rows = [[shown(palette[slots[tga_model.key_of(p, sixteen_bit)]]) for p in row]
                   for row in key_rows]
    background = shown(palette[0]) if palette else (0, 0, 0)
    return screen_of(screen_rows, background=background), len(store), made


class EightBit(unittest.TestCase):
    def test_pillow_palette_and_grey_pictures(self):
        source = picture(70, 40, 1)
        for name, data in {'palette': pillow_tga(source.quantize(200)),
                           'grey': pillow_tga(source.convert('L'))}.items():
            with self.subTest(name):
                rows = through_dac(decoded(data))
                result = view(data)
                self.assertEqual((result.code, result.stdout), (0, b'256 colors used\n'))
                # The screen around the picture shows entry 0.
                if name == 'grey':
                    background = (0, 0, 0)
                else:
                    with Image.open(io.BytesIO(data)) as image:
                        background = shown(tuple(v >> 2 for v in image.getpalette()[:3]))
                self.assertIsNone(first_difference(screen_of(rows, background=background),
                                                   shot(result.shots[-1])))

    def test_grey_in_mode_13h_fills_the_screen(self):
        data = pillow_tga(picture(320, 200, 2).convert('L'))
        result = view(data, vesa='off')
        self.assertEqual(result.code, 0)
        self.assertIsNone(first_difference(screen_of(through_dac(decoded(data)), (320, 200)),
                                           shot(result.shots[-1])))

    def colour_mapped(self, entry_bits, entries, first=0, id_field=b'', descriptor=0):
        """A 16x8 colour-mapped picture by hand, its map of `entries` (r, g, b) 8-bit or 5-bit
        colours starting at index `first`."""
        width, height = 16, 8
        indices = [(first + (x + 3 * y) % len(entries)) for y in range(height) for x in range(width)]
        if entry_bits in (15, 16):
            table = b''.join(struct.pack('<H', r << 10 | g << 5 | b) for r, g, b in entries)
        else:
            table = b''.join(bytes([b, g, r] + ([0x5A] if entry_bits == 32 else []))
                             for r, g, b in entries)
        data = (header(width, height, 8, 1, descriptor, len(id_field), 1, first, len(entries),
                       entry_bits) + id_field + table + bytes(indices))
        stored = [indices[y * width:(y + 1) * width] for y in range(height)]
        ordered = stored if descriptor == 0x20 else stored[::-1]
        return data, ordered

    def test_hand_made_colour_maps(self):
        rng = random.Random(3)
        eight = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(20)]
        five = [tuple(rng.randrange(32) for _ in range(3)) for _ in range(20)]
        cases = {
            '24-bit entries': (24, eight, 0, b'', 0),
            '32-bit entries': (32, eight, 0, b'', 0),
            'a map of 20 from entry 16': (24, eight, 16, b'', 0),
            'an id field of 10 bytes, top-down': (24, eight, 0, b'0123456789', 0x20),
            '15-bit entries': (15, five, 0, b'', 0),
            '16-bit entries': (16, five, 5, b'', 8),
        }
        for name, (bits, entries, first, id_field, descriptor) in cases.items():
            with self.subTest(name):
                data, rows = self.colour_mapped(bits, entries, first, id_field, descriptor)
                if bits in (15, 16):
                    colours = [shown(tuple(level << 1 for level in e)) for e in entries]
                else:
                    colours = [shown(tuple(level >> 2 for level in e)) for e in entries]
                result = view(data)
                self.assertEqual((result.code, result.stdout), (0, b'256 colors used\n'))
                background = colours[0] if first == 0 else (0, 0, 0)
                expected = screen_of([[colours[i - first] for i in row] for row in rows],
                                     background=background)
                self.assertIsNone(first_difference(expected, shot(result.shots[-1])))

    def test_an_id_field_puts_the_map_and_the_pixels_behind_it(self):
        # A 256-entry 24-bit map behind an id field of 10 bytes: the map at 28, the pixels
        # at 796.
        entries = [(k, 255 - k, (7 * k) % 256) for k in range(256)]
        data, rows = self.colour_mapped(24, entries, 0, b'abcdefghij')
        self.assertEqual(data[28:31], bytes([0, 255, 0]))
        self.assertEqual(len(data), 796 + 16 * 8)
        result = view(data)
        colours = [shown(tuple(level >> 2 for level in e)) for e in entries]
        expected = screen_of([[colours[i] for i in row] for row in rows], background=colours[0])
        self.assertIsNone(first_difference(expected, shot(result.shots[-1])))


def merges_printed(stdout, colours):
    """How many times the slow method printed its two counters of three digits."""
    framing = len(b'Creating palette...\n') + len(f'{colours} colors used\n')
    return (len(stdout) - framing) // len(b'%3d %3d' % (0, 0))


class TrueColour(unittest.TestCase):
    def check(self, data, rows, descriptor, options=(), palette_of=tga_model.fast_palette,
              sixteen_bit=False, key_rows=None, keys=None):
        expected, count, made = expected_true_colour(rows, descriptor, palette_of, sixteen_bit,
                                                     key_rows)
        result = view(data, *options, keys=keys)
        self.assertEqual(result.code, 0, result.stdout[-200:])
        self.assertTrue(result.stdout.startswith(b'Creating palette...\n'))
        self.assertTrue(result.stdout.endswith(f'{count} colors used\n'.encode()))
        self.assertIsNone(first_difference(expected, shot(result.shots[-1])))
        return result, made

    def test_files_pillow_writes(self):
        source = picture(90, 50, 4)
        for name, (data, descriptor) in {
                'raw 24-bit': (pillow_tga(source), 0),
                'raw 24-bit, top-down': (pillow_tga(source, orientation=1), 0x20),
                'run-length 24-bit': (pillow_tga(source, compression='tga_rle'), 0),
                'raw 32-bit': (pillow_tga(source.convert('RGBA')), 8),
                'run-length 32-bit': (pillow_tga(source.convert('RGBA'), compression='tga_rle'), 8),
                'few colours, run-length': (pillow_tga(picture(90, 50, 5, colours=40),
                                                       compression='tga_rle'), 0),
        }.items():
            with self.subTest(name):
                self.assertEqual(data[17], descriptor)
                self.check(data, decoded(data), descriptor)

    @unittest.skipUnless(MAGICK, 'ImageMagick is not installed')
    def test_files_imagemagick_writes(self):
        source = picture(60, 30, 6)
        for name, options in {'raw': (), 'run-length': ('-compress', 'RLE')}.items():
            with self.subTest(name):
                data = magick_tga(source, *options)
                self.check(data, decoded(data), data[17])

    def test_an_rle_file_of_type_2_and_a_tga_file_of_type_10_read_alike(self):
        source = picture(40, 20, 7)
        raw, packed = pillow_tga(source), pillow_tga(source, compression='tga_rle')
        self.assertEqual((raw[2], packed[2]), (2, 10))
        for name, data in (('PIC.RLE', raw), ('PIC.TGA', packed)):
            with self.subTest(name):
                expected, count, _ = expected_true_colour(decoded(data), 0, tga_model.fast_palette)
                result = view(data, name=name)
                self.assertEqual(result.code, 0)
                self.assertIsNone(first_difference(expected, shot(result.shots[-1])))

    def test_hand_made_16_bit_pixels(self):
        for name, run_length, descriptor in (('raw', False, 0), ('packets over rows', True, 0x20)):
            with self.subTest(name):
                data, five = sixteen_bit_tga(23, 11, 8, run_length, descriptor)
                self.check(data, five, descriptor, sixteen_bit=True)

    def test_any_fourth_byte_shows_as_the_24_bit_pixel(self):
        source = picture(30, 10, 9)
        rows = decoded(pillow_tga(source))
        pixels = file_order(rows, 0)
        rng = random.Random(1)
        data = header(30, 10, 32, 2, 8) + b''.join(bytes([b, g, r, rng.randrange(256)])
                                                    for r, g, b in pixels)
        self.check(data, rows, 8)

    def test_run_packets_carry_over_rows(self):
        # 12 pixels a row; a run of 128 covers ten rows and more, then raw packets.
        width, height = 12, 14
        colours = [(200, 10, 30), (5, 250, 60), (90, 90, 240)]
        body = bytes([0xFF, 30, 10, 200])  # a run of 128 pixels of the first colour
        pixels = [colours[0]] * 128
        for k in range(width * height - 128):
            colour = colours[1 + k % 2]
            body += bytes([0x00, colour[2], colour[1], colour[0]])
            pixels.append(colour)
        data = header(width, height, 24, 10, 0x20) + body
        rows = [pixels[y * width:(y + 1) * width] for y in range(height)]
        self.check(data, rows, 0x20)

    def test_each_pass_starts_from_the_first_packet(self):
        # 20x1, top-down: the last packet crosses the image's end, and the part the counting
        # pass left of it must not come first in the drawing.
        a, b, c, d = (0x1E, 0xC8, 0x0A), (0x78, 0x14, 0xFA), (1, 2, 3), (250, 128, 7)
        bgr = lambda colour: bytes(colour[::-1])
        head = header(20, 1, 24, 10, 0x20)
        cases = {
            'a run across the end': (head + bytes([0x8E]) + bgr(a) + bytes([0x89]) + bgr(b),
                                     [a] * 15 + [b] * 5),
            'a raw packet across the end': (
                head + bytes([0x0E]) + bgr(a) * 15 + bytes([0x09]) + bgr(b) * 10,
                [a] * 15 + [b] * 5),
            # At the end of the file a header reads as FFh: a run of 128 of the last pixel.
            'a file cut short': (head + bytes([0x89]) + bgr(a) + bytes([0x02]) + bgr(b) + bgr(c)
                                 + bgr(d), [a] * 10 + [b, c] + [d] * 8),
        }
        for name, (data, pixels) in cases.items():
            with self.subTest(name):
                self.check(data, [pixels], 0x20)

    def test_the_slow_method(self):
        source = picture(30, 10, 10)  # 300 pixels of about 270 keys
        data = pillow_tga(source)
        rows = decoded(data)
        result, made = self.check(data, rows, 0, ('/s',), tga_model.slow_palette,
                                  keys='wait:100000 x')
        merges = made[2]
        self.assertTrue(merges)
        # The counters after every merge, drawn over mode 13h and written to the console.
        counters = b''.join(b'%3d %3d' % (left, limit) for _, _, left, limit in merges)
        self.assertEqual(result.stdout, b'Creating palette...\n' + counters
                         + f'{len(tga_model.keys_of(file_order(rows, 0)))} colors used\n'.encode())
        # The progress screen, shot when the display mode replaces it: the last pair merged
        # side by side at the top left, the counters from column 10 on.
        progress = shot(result.shots[0])
        self.assertEqual(progress.size, (320, 200))
        store = tga_model.keys_of(file_order(rows, 0))
        kept, merged, _, _ = merges[-1]
        self.assertEqual(progress.getpixel((10, 10)), shown(store[kept]))
        self.assertEqual(progress.getpixel((35, 10)), shown(store[merged]))
        self.assertEqual(progress.getpixel((22, 10)), (0, 0, 0))
        self.assertTrue(any(progress.getpixel((x, y)) != (0, 0, 0)
                            for x in range(80, 144) for y in range(8)), 'the counters')

    def test_the_progress_field_shows_no_stale_digit(self):
        # 4096 colour keys: the count to merge starts with four digits and ends with fewer,
        # and the cell where its fourth digit stood must then be blank again.
        pixels = [bytes([(k & 15) << 4, ((k >> 4) & 15) << 4, (k >> 8) << 4]) for k in range(4096)]
        data = header(64, 64, 24, 2, 0x20) + b''.join(pixels)
        result = view(data, '/s', keys='wait:100000 x', name='S4096.TGA')
        self.assertEqual(result.code, 0)
        self.assertTrue(result.stdout.startswith(b'Creating palette...\n3839 '))
        self.assertRegex(result.stdout, rb'  0 [ \d]{3}4096 colors used\n$')
        progress = shot(result.shots[0])
        self.assertEqual(progress.size, (320, 200))
        cell = lambda column: [progress.getpixel((x, y)) for x in range(8 * column, 8 * column + 8)
                               for y in range(8)]
        self.assertTrue(any(p != (0, 0, 0) for column in range(10, 17) for p in cell(column)))
        self.assertEqual(set(cell(17)), {(0, 0, 0)})

    def test_esc_stops_the_slow_method_after_the_current_merge(self):
        source = picture(30, 10, 10)
        data = pillow_tga(source)
        rows = decoded(data)
        result = view(data, '/s', keys='wait:5 Esc')
        self.assertEqual(result.code, 0)
        store = tga_model.keys_of(file_order(rows, 0))
        done = merges_printed(result.stdout, len(store))
        full = len(tga_model.slow_merges(store)[0])
        self.assertLess(done, full)
        expected, _, _ = expected_true_colour(
            rows, 0, lambda s: tga_model.slow_palette(s, esc_after=done))
        self.assertIsNone(first_difference(expected, shot(result.shots[-1])))

    def test_another_key_stays_for_the_key_wait(self):
        data = pillow_tga(picture(30, 10, 10))
        result = view(data, '/s', keys='wait:5 x')
        self.assertEqual(result.code, 0)
        store = tga_model.keys_of(file_order(decoded(data), 0))
        self.assertEqual(merges_printed(result.stdout, len(store)),
                         len(tga_model.slow_merges(store)[0]))

    def test_dithering(self):
        source = picture(40, 12, 11)
        data = pillow_tga(source)
        rows = decoded(data)
        components = [tuple(level >> 2 for level in p) for p in file_order(rows, 0)]
        height = len(rows)
        for option, target, size in (('/d', 'cube', (640, 480)), ('/de', 'ega', (640, 480))):
            with self.subTest(option):
                picked = dithered(components, target)
                # Converted in file order: the bottom row first.
                stored_rows = [picked[k * 40:(k + 1) * 40] for k in range(height)][::-1]
                table = EGA_COLOURS if target == 'ega' else CUBE
                expected = screen_of([[shown(table[c]) for c in row] for row in stored_rows], size)
                result = view(data, option)
                self.assertEqual(result.code, 0)
                count = len(tga_model.keys_of(file_order(rows, 0)))
                self.assertTrue(result.stdout.endswith(f'{count} colors used\n'.encode()))
                self.assertIsNone(first_difference(expected, shot(result.shots[-1])))


DUMP = ('Skip={} ColorMap type={:X}h Image type={:X}h\n'
        'ColorMap begin={:X}h length={:X}h flags={:X}h\n'
        'X={} Y={}\n'
        'Bit per pixel={} flags={:X}h\n')


class Header(unittest.TestCase):
    def test_explore_prints_the_header_and_sets_no_mode(self):
        data = header(300, 200, 24, 2, 0x20, 3) + b'abc' + bytes(300 * 200 * 3)
        result = view(data, '/x')
        self.assertEqual(result.code, 1)
        self.assertEqual(result.stdout, DUMP.format(3, 0, 2, 0, 0, 0, 300, 200, 24, 0x20).encode())
        self.assertEqual(result.shots, [])

    def test_unsupported_kinds_are_refused_with_the_dump(self):
        source = picture(20, 10, 12)
        cases = {
            'Pillow run-length palette (type 9)': pillow_tga(source.quantize(16),
                                                             compression='tga_rle'),
            'Pillow run-length grey (type 11)': pillow_tga(source.convert('L'),
                                                          compression='tga_rle'),
            '24 bits in type 1': header(20, 10, 24, 1, 0, 0, 1, 0, 2, 24) + bytes(606),
            '8 bits in type 2': header(20, 10, 8, 2) + bytes(200),
            'grey with a map entry size': header(20, 10, 8, 3, 0, 0, 0, 0, 0, 24) + bytes(200),
        }
        for name, data in cases.items():
            for options in ([], ['/x']):
                with self.subTest(name, options=options):
                    result = view(data, *options)
                    fields = struct.unpack_from('<BBBHHBHHHHBB', data)
                    dump = DUMP.format(fields[0], fields[1], fields[2], fields[3], fields[4],
                                       fields[5], fields[8], fields[9], fields[10], fields[11])
                    self.assertEqual(result.code, 1)
                    self.assertEqual(result.stdout,
                                     b'Sorry, Unknown .TGA or .RLE file format:\n' + dump.encode())
                    self.assertEqual(result.shots, [])

    def test_descriptors_other_than_00_08_20_are_refused(self):
        data = pillow_tga(picture(8, 8, 13).convert('RGBA'), orientation=1)
        self.assertEqual(data[17], 0x28)
        result = view(data)
        self.assertEqual((result.code, result.stdout), (1, b'Unknown .tga flags\n'))


def damaged_cases():
    bases = damaged_bases()
    cases = {}
    for name, data in bases.items():
        for cut in range(0, len(data), max(1, len(data) // 60)):
            cases[f'{name} cut at {cut}'] = (data[:cut], [])
        for width, height in ((65535, 65535), (0, 9), (21, 0), (65535, 3), (3, 65535)):
            cases[f'{name} {width}x{height}'] = (data[:12] + struct.pack('<HH', width, height)
                                                 + data[16:], [])
        cases[f'{name} id length 255'] = (bytes([255]) + data[1:], [])
        cases[f'{name} map length 65535'] = (data[:5] + b'\xff\xff' + data[7:], [])
        cases[f'{name} map from 65535'] = (data[:3] + b'\xff\xff' + data[5:], [])
        cases[f'{name}, slow'] = (data, ['/s'])
        cases[f'{name}, dithered'] = (data, ['/de'])
    # Run packets that promise more than the file holds, and runs past the end of the image.
    cases['a run past the end'] = (header(4, 4, 24, 10) + bytes([0xFF, 1, 2, 3]), [])
    cases['a raw packet past the end'] = (header(4, 4, 24, 10) + bytes([0x7F, 1, 2]), [])
    cases['huge, one run'] = (header(65535, 65535, 16, 10) + bytes([0xFF, 1, 2]), ['/s'])
    return cases


class DamagedFiles(unittest.TestCase):
    def test_each_ends_cleanly(self):
        cases = {name: (['PIC.TGA', *options], {'PIC.TGA': data}, None)
                 for name, (data, options) in damaged_cases().items()}
        for name, result in run_cases(cases).items():
            with self.subTest(name):
                self.assertEqual(result.stderr, b'')
                if result.code == 1:
                    self.assertTrue(result.stdout.startswith(
                        (b'Sorry, Unknown .TGA or .RLE file format:\n', b'Unknown .tga flags\n')),
                        result.stdout[:80])
                else:
                    self.assertEqual(result.code, 0)
                    self.assertTrue(result.stdout.endswith(b' colors used\n'), result.stdout[-80:])


if __name__ == '__main__':
    unittest.main()
