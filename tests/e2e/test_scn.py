"""The SCN viewer and its region filters end to end: pictures at every scale compared with a
picture drawn by a model of the viewer's rules; filter runs whose file afterwards is
compared byte for byte with a model of the editor and the filters applied to the file as
it was; the failures of a file that cannot be read or written; damaged files."""

import re
import resource
import struct
import unittest

from PIL import Image

from harness import run, run_cases
from scn_fixtures import scn
from screen_model import EGA_COLOURS, expand6, first_difference, shot
from unwritable import unwritable_file


def signed16(value):
    value &= 0xFFFF
    return value - 0x10000 if value & 0x8000 else value


# --- The viewer's drawing -------------------------------------------------------------------

class Screen:
    """The screen as the viewer's rules draw it: file pixel (x, y) of the rows drawn at (x >> s,
    y >> s), the last one written staying, nothing cleared between drawings."""

    def __init__(self, data, size, ega=False):
        self.width, self.height = struct.unpack_from('<HH', data, 8)
        self.pixels = data[12:]
        self.size = size
        self.ega = ega
        self.values = {}
        self.buffer = bytearray(4096)

    def draw(self, scale):
        rows, y = signed16(self.height), 0
        while True:
            count, rows = rows, signed16(rows - 1)
            if count >> scale <= 0:
                return
            row = self.pixels[y * self.width:(y + 1) * self.width]
            self.buffer[:len(row)] = row  # a short read keeps the rest of the row before
            for x in range(self.width):
                at = (x >> scale, y >> scale)
                if at[0] < self.size[0] and at[1] < self.size[1]:
                    self.values[at] = self.buffer[x]
            y += 1

    def colour(self, value):
        if self.ega:
            return tuple(expand6(level) for level in EGA_COLOURS[value & 15])
        grey = expand6(value >> 2)
        return grey, grey, grey

    def image(self, inverted=()):
        image = Image.new('RGB', self.size, (0, 0, 0))
        for at, value in self.values.items():
            image.putpixel(at, self.colour(value ^ 0xFF if at in inverted else value))
        for at in inverted:
            if at not in self.values:
                image.putpixel(at, self.colour(0xFF))
        return image


# --- The editor and the filters -------------------------------------------------------------

class Editor:
    """The rectangle editor's rules: corners, the active corner, the step, moves refused at
    the screen's limits, swaps that toggle the active corner."""

    def __init__(self, screen_size):
        self.x1, self.y1, self.x2, self.y2 = 10, 10, 50, 50
        self.active, self.step = 1, 4
        self.width, self.height = screen_size

    def normalise(self):
        if self.x1 > self.x2:
            self.x1, self.x2 = self.x2, self.x1
            self.active ^= 1
        if self.y1 > self.y2:
            self.y1, self.y2 = self.y2, self.y1
            self.active ^= 1

    def press(self, key):
        """Returns the filter kind a key runs, 'leave', or None."""
        self.normalise()
        x, y = ('x2', 'y2') if self.active else ('x1', 'y1')
        if key == 'Esc':
            return 'leave'
        if key in ('Enter', 'F1', 'F2'):
            return {'Enter': 0, 'F1': 1, 'F2': 2}[key]
        if key == 'Tab':
            self.active ^= 1
        elif key in ('Up', 'Left'):
            name = y if key == 'Up' else x
            if getattr(self, name) - self.step > 0:
                setattr(self, name, getattr(self, name) - self.step)
        elif key in ('Down', 'Right'):
            name, limit = (y, self.height) if key == 'Down' else (x, self.width)
            if getattr(self, name) + self.step < limit:
                setattr(self, name, getattr(self, name) + self.step)
        elif key == 'Grey+':
            self.step = min(self.step + 1, 10)
        elif key == 'Grey-':
            self.step = max(self.step - 1, 1)
        return None


def brighten(run_, rows, length):
    return bytearray(min(255, 16 * v // 12) for v in run_)


def average(run_, rows, length):
    b = bytearray(run_)
    for p in range((rows - 1) * length):
        fourth = b[p + length + 1] if p + length + 1 < rows * length else b[p]
        b[p] = (b[p] + b[p + 1] + b[p + length] + fourth) >> 2
    return b


def level(run_, rows, length):
    b, p = bytearray(run_), 0
    while p < (rows - 1) * length:
        if abs(b[p] - b[p + 1]) <= 1:
            b[p] = b[p + 1]
            p += 2
        else:
            p += 1
    return b


FILTERS = [brighten, average, level]


def filter_chunks(data, editor, scale, kind):
    """The chunks a filter run reads and writes, as (file offsets of its rows, length,
    filtered bytes), in order; the rectangle shifted into file coordinates and clipped to
    the image's rows that the file holds whole."""
    width, height = struct.unpack_from('<HH', data, 8)
    x1, y1, x2, y2 = (signed16(v << scale) for v in (editor.x1, editor.y1, editor.x2, editor.y2))
    rows_in_file = (len(data) - 12) // width if width else 0
    x2 = min(x2, width - 1)
    y2 = min(y2, min(height, rows_in_file) - 1)
    if x1 > x2 or y1 > y2:
        return []
    length, rows = x2 - x1 + 1, y2 - y1 + 1
    per_chunk = 64000 // length
    pos, chunks = 12 + y1 * width + x1, []
    while rows > 0:
        n = min(per_chunk, rows)
        offsets = [pos + j * width for j in range(n)]
        run_ = b''.join(data[o:o + length] for o in offsets)
        chunks.append((offsets, length, FILTERS[kind](run_, n, length)))
        rows -= n
        pos += n * width
    return chunks


def apply_chunks(data, chunks, rows_written=None):
    """The file with the chunks' rows written back, or only the first `rows_written`."""
    out = bytearray(data)
    written = 0
    for offsets, length, filtered in chunks:
        for j, offset in enumerate(offsets):
            if rows_written is not None and written == rows_written:
                return bytes(out)
            out[offset:offset + length] = filtered[j * length:(j + 1) * length]
            written += 1
    return bytes(out)


def edited(data, keys, screen_size=(640, 480), scale=0):
    """The file after the editor got `keys` (names as the key timeline has them)."""
    editor = Editor(screen_size)
    for key in keys:
        kind = editor.press(key)
        if kind == 'leave':
            return data
        if kind is not None:
            editor.normalise()
            return apply_chunks(data, filter_chunks(data, editor, scale, kind))
    raise AssertionError('the editor was not left')


def in_process(cases):
    """Runs {name: (data, keys, faults)} on PIC.SCN in one process."""
    return run_cases({name: (['PIC.SCN'], {'PIC.SCN': data}, keys, faults)
                      for name, (data, keys, faults) in cases.items()})


# --- The tests ------------------------------------------------------------------------------

class Viewer(unittest.TestCase):
    def test_every_scale_then_back_to_the_first(self):
        profiles = {'VESA': (None, [], (640, 480), False), 'no VESA': ('off', [], (320, 200), False),
                    'EGA': (None, ['/e'], (640, 480), True)}
        data = scn(700, 500, seed=1)
        for name, (vesa, options, size, ega) in profiles.items():
            with self.subTest(name):
                result = run(['PIC.SCN', *options], files={'PIC.SCN': data},
                             keys='z z z z x', vesa=vesa)
                self.assertEqual(result.code, 1)
                model = Screen(data, size, ega)
                expected = []
                for scale in (0, 1, 2, 3, 0):
                    model.draw(scale)
                    expected.append(model.image())
                self.assertEqual(len(result.shots), len(expected))
                for k, (picture, path) in enumerate(zip(expected, result.shots)):
                    self.assertIsNone(first_difference(picture, shot(path)), f'drawing {k}')

    def test_row_counts_at_each_scale(self):
        # Height 1 shows its row at scale 0 only; height 8 shows row 0 alone at scale 3;
        # a height of 32768 counts as negative and draws nothing.
        for height in (1, 8, 32768):
            with self.subTest(height=height):
                pixels = scn(40, min(height, 8), seed=2)[12:]
                data = b'Scan1.0 ' + struct.pack('<HH', 40, height) + pixels
                result = run(['PIC.SCN'], files={'PIC.SCN': data}, keys='z z z x')
                self.assertEqual(result.code, 1)
                model = Screen(data, (640, 480))
                expected = []
                for scale in range(4):
                    model.draw(scale)
                    expected.append(model.image())
                shots = [shot(path) for path in result.shots]
                self.assertIsNone(first_difference(expected[-1], shots[-1]))
                if height == 8:
                    # Scale 3 draws file row 0 alone, over the picture of the scales before.
                    # The last pixel written of each group of 8 stays: x = 7.
                    self.assertEqual(model.values[(0, 0)], pixels[7])

    def test_any_other_key_ends_with_exit_code_1_and_shift_p_is_another_key(self):
        result = run(['PIC.SCN'], files={'PIC.SCN': scn(20, 10)}, keys='P')
        self.assertEqual((result.code, result.stdout, result.stderr), (1, b'', b''))
        self.assertEqual(len(result.shots), 1)

    def test_the_palette_editor_then_a_new_drawing(self):
        data = scn(200, 100, seed=3)
        result = run(['PIC.SCN'], files={'PIC.SCN': data}, keys='p Esc x')
        self.assertEqual(result.code, 1)
        model = Screen(data, (640, 480))
        model.draw(0)
        # The grid stays at the top right, where the picture does not reach.
        final = shot(result.shots[-1])
        self.assertIsNone(first_difference(model.image().crop((0, 0, 200, 100)),
                                           final.crop((0, 0, 200, 100))))
        self.assertNotEqual(final.getpixel((639 - 100, 50)), (0, 0, 0))

    def test_the_outline_is_drawn_by_inverting_all_but_its_bottom_right_pixel(self):
        data = scn(100, 80, bytes([40]) * 8000)
        result = run(['PIC.SCN'], files={'PIC.SCN': data}, keys='e Esc x')
        self.assertEqual(result.code, 1)
        model = Screen(data, (640, 480))
        model.draw(0)
        # Each edge inverts its pixels once; the top-left corner, on two edges, is inverted
        # twice and shows as it was, and the bottom-right one is on none.
        counts = {}
        for at in [(x, y) for x in range(10, 50) for y in (10, 50)] + \
                  [(x, y) for y in range(10, 50) for x in (10, 50)]:
            counts[at] = counts.get(at, 0) + 1
        edge = {at for at, count in counts.items() if count % 2}
        self.assertNotIn((50, 50), edge)
        self.assertNotIn((10, 10), edge)
        outlined, erased = shot(result.shots[1]), shot(result.shots[-1])
        self.assertIsNone(first_difference(model.image(inverted=edge), outlined))
        self.assertIsNone(first_difference(model.image(), erased))


class Filters(unittest.TestCase):
    def check(self, data, keys, scale_keys=(), size=(640, 480), scale=0, vesa=None):
        timeline = ' '.join([*scale_keys, 'e', *keys])
        result = run_cases({'case': (['PIC.SCN'], {'PIC.SCN': data}, timeline)}, vesa=vesa)['case']
        self.assertEqual((result.code, result.stderr), (1, b''))
        expected = edited(data, keys, size, scale)
        self.assertEqual(len(result.drive['PIC.SCN']), len(data))
        self.assertEqual(result.drive['PIC.SCN'], expected)
        return expected

    def test_esc_leaves_the_file_as_it_was(self):
        data = scn(100, 80, seed=4)
        self.assertEqual(self.check(data, ['Right', 'Down', 'Esc']), data)

    def test_enter_brightens_the_starting_rectangle(self):
        data = scn(100, 80, seed=5)
        after = self.check(data, ['Enter'])
        for y in range(80):
            for x in range(100):
                at = 12 + y * 100 + x
                inside = 10 <= x <= 50 and 10 <= y <= 50
                self.assertEqual(after[at], min(255, 16 * data[at] // 12) if inside else data[at])

    def test_each_filter_at_scales_0_and_2_after_moves(self):
        data = scn(400, 300, seed=6)
        moves = ['Grey+', 'Right', 'Right', 'Down', 'Tab', 'Left', 'Up', 'Grey-', 'Grey-', 'Left']
        for key in ('Enter', 'F1', 'F2'):
            for scale in (0, 2):
                with self.subTest(key, scale=scale):
                    self.check(data, moves + [key], ['z'] * scale, scale=scale)

    def test_corners_crossed_swap_and_toggle_the_active_corner(self):
        data = scn(200, 150, seed=7)
        # The active corner (x2) goes left past x1: the corners swap and x1 is now the
        # active one, so Left and Right go on moving the same vertical edge and Up moves the
        # other horizontal one (y1). Then y1 goes down past y2, and they swap back.
        crossing = ['Left'] * 11 + ['Left', 'Right', 'Up', 'Up'] + ['Down'] * 13 + ['Right']
        for key in ('Enter', 'F1', 'F2'):
            with self.subTest(key):
                self.check(data, crossing + [key])

    def test_a_wide_rectangle_is_filtered_in_chunks_of_whole_rows(self):
        # x 1..639 and y 1..479: 639 bytes a row, 100 rows a chunk, so rows 99, 199, ... of
        # the rectangle stay unfiltered by filters 1 and 2.
        data = scn(700, 500, seed=8)
        keys = ['Grey+'] * 6 + ['Right'] * 58 + ['Down'] * 42 + ['Grey-'] * 9 + ['Right'] * 9 + \
               ['Down'] * 9 + ['Tab'] + ['Left'] * 9 + ['Up'] * 9
        editor = Editor((640, 480))
        for key in keys:
            editor.press(key)
        editor.normalise()
        self.assertEqual((editor.x1, editor.y1, editor.x2, editor.y2), (1, 1, 639, 479))
        for key in ('F1', 'F2'):
            with self.subTest(key):
                after = self.check(data, keys + [key])
                for row in (99, 199, 299, 399, 478):
                    at = 12 + (1 + row) * 700 + 1
                    self.assertEqual(after[at:at + 639], data[at:at + 639], f'row {row}')

    def test_rectangles_past_the_image_change_only_the_image(self):
        cases = {
            'narrow and short': scn(30, 20, seed=9),
            'beyond at scale 3': scn(60, 60, seed=10),
            'pixel data shorter than the header says': scn(80, 70, seed=11)[:12 + 80 * 30 + 17],
            'width 0': scn(0, 40),
        }
        for name, data in cases.items():
            for key in ('Enter', 'F1', 'F2'):
                with self.subTest(name, key=key):
                    scale = 3 if 'scale 3' in name else 0
                    self.check(data, ['Right', 'Down', key], ['z'] * scale, scale=scale)


FAILED = b'; the file holds only whole rows, filtered or as they were.\n'


class Failures(unittest.TestCase):
    def test_a_disk_failing_inside_a_row_is_named_by_offset(self):
        # The disk takes 20 bytes of the row, then nothing more, not even that row's own
        # bytes back: the message says how far the rectangle is filtered.
        data = scn(100, 80, seed=12)
        editor = Editor((640, 480))
        chunks = filter_chunks(data, editor, 0, 1)
        for rows_written in (0, 5):
            with self.subTest(rows_written=rows_written):
                limit = 41 * rows_written + 20
                result = in_process({'case': (data, 'e F1', [f'writelimit:{limit}'])})['case']
                self.assertEqual(result.code, 1)
                message = re.fullmatch(rb'Cannot filter PIC\.SCN: a row could not be written; '
                                       rb'the rectangle is filtered up to offset (\d+), the rest '
                                       rb'is as it was\.\n', result.stderr)
                self.assertIsNotNone(message, result.stderr)
                whole = apply_chunks(data, chunks)
                expected = bytearray(apply_chunks(data, chunks, rows_written))
                row = chunks[0][0][rows_written]
                expected[row:row + 20] = whole[row:row + 20]
                self.assertEqual(result.drive['PIC.SCN'], bytes(expected))
                offset = int(message[1])
                self.assertTrue(row < offset <= row + 20)
                self.assertEqual(expected[offset:], data[offset:])

    def test_a_file_size_limit_inside_a_row_leaves_whole_rows(self):
        # The limit ends the write of row 239 of the rectangle (1, 1)-(639, 477) at offset
        # 153599; the part written is put back, so the file holds only whole rows.
        data = scn(640, 480, seed=13)
        keys = ['Grey+'] * 6 + ['Right'] * 58 + ['Down'] * 42 + ['Grey-'] * 9 + ['Right'] * 9 + \
               ['Down'] * 7 + ['Tab'] + ['Left'] * 9 + ['Up'] * 9
        editor = Editor((640, 480))
        for key in keys:
            editor.press(key)
        editor.normalise()
        self.assertEqual((editor.x1, editor.y1, editor.x2, editor.y2), (1, 1, 639, 477))
        limit = 150 * 1024

        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        # No shots: the limit would stop the first one.
        result = run(['PIC.SCN'], files={'PIC.SCN': data}, keys=' '.join(['e', *keys, 'Enter']),
                     preexec=limited, env={'ORNU_SHOTS': ''})
        self.assertEqual(result.code, 1)
        self.assertEqual(result.stderr,
                         b'Cannot filter PIC.SCN: a row could not be written' + FAILED)
        chunks = filter_chunks(data, editor, 0, 0)
        whole_rows = sum(1 for offsets, length, _ in chunks for offset in offsets
                         if offset + length <= limit)
        self.assertEqual(whole_rows, 238)
        self.assertEqual((result.workdir / 'PIC.SCN').read_bytes(),
                         apply_chunks(data, chunks, whole_rows))

    def test_a_file_cut_while_shown(self):
        # x 1..620, y 1..250: 620 bytes a row, chunks of 103 rows. The file is cut inside the
        # second chunk while the editor waits: the first chunk is written, nothing after it.
        data = scn(640, 300, seed=13)
        keys = ['Grey+'] * 6 + ['Right'] * 57 + ['Down'] * 20 + ['Tab', 'Grey-', 'Grey-',
                'Grey-', 'Grey-', 'Grey-', 'Grey-', 'Grey-', 'Grey-', 'Grey-'] + ['Left'] * 9 + \
               ['Up'] * 9
        editor = Editor((640, 480))
        for key in keys:
            editor.press(key)
        editor.normalise()
        self.assertEqual((editor.x1, editor.y1, editor.x2, editor.y2), (1, 1, 620, 250))
        cut = 12 + 150 * 640
        timeline = ' '.join(['e', *keys, 'F2'])
        result = in_process({'case': (data, timeline, [f'truncate:PIC.SCN={cut}@{len(keys) + 2}'])})
        result = result['case']
        self.assertEqual(result.code, 1)
        self.assertEqual(result.stderr, b'Cannot filter PIC.SCN: a row could not be read' + FAILED)
        chunks = filter_chunks(data, editor, 0, 2)
        self.assertEqual(result.drive['PIC.SCN'], apply_chunks(data, chunks, 103)[:cut])

    def test_a_read_only_file_is_shown_and_scaled_but_never_filtered(self):
        data = scn(120, 90, seed=14)
        path = unwritable_file(self, 'PIC.SCN', data)
        result = run([str(path)], keys='z z e Enter')
        self.assertEqual(result.code, 1)
        self.assertEqual(result.stderr,
                         f'Cannot filter {path}: it is open for reading only'.encode()
                         + FAILED)
        self.assertEqual(path.read_bytes(), data)
        model = Screen(data, (640, 480))
        for scale in (0, 1, 2):
            model.draw(scale)
        self.assertIsNone(first_difference(model.image(), shot(result.shots[2])))


class DamagedFiles(unittest.TestCase):
    def test_each_ends_cleanly(self):
        keys = 'z z z z e Right Enter e F1 e Down F2 z e Tab Up Up Enter'
        cases = {}
        for name, data in {
                'no pixels': scn(30, 20)[:12],
                'short pixel data': scn(30, 20)[:100],
                'height 0': scn(30, 0),
                'width 0': scn(0, 30),
                'width 4096': scn(4096, 3),
                'height 65535': scn(10, 5)[:10] + b'\xff\xff' + scn(10, 5)[12:],
                'height 32767': scn(10, 5)[:10] + b'\xff\x7f' + scn(10, 5)[12:],
                'width 4096, height 65535': scn(4096, 2)[:10] + b'\xff\xff' + scn(4096, 2)[12:],
        }.items():
            cases[name] = (data, keys, [])
        for name, result in in_process(cases).items():
            with self.subTest(name):
                self.assertEqual((result.code, result.stderr), (1, b''))
                self.assertEqual(len(result.drive['PIC.SCN']), len(cases[name][0]))


if __name__ == '__main__':
    unittest.main()
