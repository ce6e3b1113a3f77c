"""The palette editor over a BMP picture, opened by p at the hold: the swatch grid in each
video mode, the keys, g and p copying colours, and s writing the palette back into the file.

Expected screens come from a model of the grid and of each mode's colour path, built here
from the file's own palette; the first shot (the picture before the editor) is the backdrop
where the picture is not modelled. Shots are taken at key reads, after the editor has
restored any flash colours and raised the cursor's frame, so every editor shot shows the
true colours and raised frames; the blinking and the flashes are checked by the unit tests.
"""

import os
import resource
import signal
import struct
import tempfile
import unittest

from PIL import Image

from harness import run, run_cases
from screen_model import first_difference, shot, under_console_text
from unwritable import unwritable_file

GRID_WIDTH = 272

# --- Files ------------------------------------------------------------------------------------


def fixture_palette():
    """256 distinct 6-bit colours; the darkest is entry 18, the brightest entry 228, each
    alone with its sum."""
    return [(k >> 2, (k * 7 + 3) % 64, (k * 13 + 29) % 64) for k in range(256)]


def stored_entry(k, colour, size):
    """A file entry whose 8-bit values hold the 6-bit colour plus low bits the DAC drops, and a
    non-zero reserved byte, so that a write-back visibly rewrites both."""
    red, green, blue = ((level << 2) | ((k + shift) & 3) for level, shift in zip(colour, (0, 1, 2)))
    return bytes([blue, green, red, k | 1][:size])


def bmp(bits, width, height, pixel, colours=(), info_size=40, clr_used=0):
    """A BMP built field by field. pixel(x, y) is an index, or (r, g, b) for 24 bits."""
    entry_size = 3 if info_size == 12 else 4
    palette = b''.join(stored_entry(k, c, entry_size) for k, c in enumerate(colours))
    rows = []
    for y in reversed(range(height)):
        if bits == 24:
            row = bytes(b for x in range(width) for b in reversed(pixel(x, y)))
        elif bits == 8:
            row = bytes(pixel(x, y) for x in range(width))
        else:
            row = bytes(pixel(x, y) << 4 | pixel(x + 1, y) for x in range(0, width, 2))
        rows.append(row + bytes(-len(row) % 4))
    pixels = b''.join(rows)
    if info_size == 12:
        info = struct.pack('<IHHHH', 12, width, height, 1, bits)
    else:
        info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, bits, 0, len(pixels), 2835,
                           2835, clr_used, 0)
    offset = 14 + len(info) + len(palette)
    return struct.pack('<2sIHHI', b'BM', offset + len(pixels), 0, 0, offset) + info + palette \
        + pixels


def palette_position(data):
    info_size, = struct.unpack_from('<I', data, 14)
    return 14 + info_size


# The picture of the 8- and 4-bit files: column x shows entry x (x & 15 for 4 bits), beside
# the grid in the 640-wide modes and under and beside it in mode 13h.
EIGHT_BIT = bmp(8, 256, 200, lambda x, y: x, fixture_palette())
FOUR_BIT = bmp(4, 256, 200, lambda x, y: x & 15, fixture_palette()[:16])
TRUE_COLOUR = bmp(24, 64, 32, lambda x, y: (x * 4, y * 8, (x * y) & 255))

# --- The screen model -------------------------------------------------------------------------


def expand6(level):
    return (level << 2) | (level >> 4)


def expand5(level):
    return (level << 3) | (level >> 2)


def colour_cube():
    return [(9 * (k >> 5), 9 * ((k >> 2) & 7), 21 * (k & 3)) for k in range(256)]


# How the value an editor pixel is written with shows, by mode: through the DAC, through the
# 16 colours of mode 12h (entries 0..15 routed to them), or as a hi-colour word.
COLOUR_PATHS = {
    '256': lambda palette, i: tuple(expand6(v) for v in palette[i]),
    '16': lambda palette, i: tuple(expand6(v) for v in palette[i & 15]),
    '565': lambda palette, i: (expand5(i >> 11), expand6((i >> 5) & 63), expand5(i & 31)),
    '555': lambda palette, i: (expand5((i >> 10) & 31), expand5((i >> 5) & 31),
                               expand5(i & 31)),
}


def frame_entries(palette):
    """The first entry of the smallest and of the largest red + green + blue."""
    return min(range(256), key=lambda k: sum(palette[k])), \
        max(range(256), key=lambda k: sum(palette[k]))


def draw_grid(screen, palette, path, frames=None):
    """The 256 swatches with raised frames over `screen`, at the right edge. frames: the
    darkest and brightest entries the editor found when it started, if not of `palette`."""
    def colour(i):
        return COLOUR_PATHS[path](palette, i)

    darkest, brightest = frames or frame_entries(palette)
    left = screen.width - GRID_WIDTH
    for entry in range(256):
        x, y = left + 17 * (entry % 16), 11 * (entry // 16)
        # Boxes as (left, top, right, bottom), right and bottom excluded.
        screen.paste(colour(entry), (x, y, x + 16, y + 10))
        screen.paste(colour(brightest), (x, y, x + 16, y + 1))      # top
        screen.paste(colour(brightest), (x, y, x + 1, y + 10))      # left
        screen.paste(colour(darkest), (x, y + 10, x + 16, y + 11))  # bottom
        screen.paste(colour(darkest), (x + 16, y, x + 17, y + 10))  # right
    return screen


def eight_bit_screen(palette):
    """EIGHT_BIT with `palette` in the DAC and the grid over it, in the frame colours of the
    file's palette."""
    # The cleared screen is colour 0.
    screen = Image.new('RGB', (640, 480), COLOUR_PATHS['256'](palette, 0))
    for x in range(256):
        screen.paste(COLOUR_PATHS['256'](palette, x), (x, 0, x + 1, 200))
    return draw_grid(screen, palette, '256', frame_entries(fixture_palette()))


def edit(palette, copies):
    """The palette after copies {target: source} made in order."""
    edited = list(palette)
    for target, source in copies.items():
        edited[target] = edited[source]
    return edited


def visible_copies(palette, copies):
    """How many of the copies change a colour, each one making a new shot."""
    count = 0
    for target, source in copies.items():
        count += palette[target] != palette[source]
        palette = edit(palette, {target: source})
    return count


def open_editor(data, keys, vesa=None):
    """Shows `data` as PIC.BMP and opens the editor with p at the hold; then `keys`."""
    return run(['PIC.BMP'], files={'PIC.BMP': data}, keys=f'p {keys}', vesa=vesa)


# --- Tests ------------------------------------------------------------------------------------


class Grid(unittest.TestCase):
    def test_grid_at_the_right_edge_in_every_mode(self):
        cube = colour_cube()
        zero = [(0, 0, 0)] * 256
        file_colours = fixture_palette()
        cases = [
            # name, file, ORNU_VESA, colour path, palette in `palette`, grid's left edge
            ('8-bit in 101h', EIGHT_BIT, None, '256', file_colours, 368),
            ('8-bit in 13h', EIGHT_BIT, 'off', '256', file_colours, 48),
            ('4-bit in 12h', FOUR_BIT, None, '16', file_colours[:16] + zero[16:], 368),
            ('24-bit in 101h', TRUE_COLOUR, '101', '256', cube, 368),
            ('24-bit in 13h', TRUE_COLOUR, 'off', '256', cube, 48),
            # No palette is read for 24 bits: all entries are equal, so every frame is entry 0.
            ('24-bit in 111h', TRUE_COLOUR, None, '565', zero, 368),
            ('24-bit in 110h', TRUE_COLOUR, '110', '555', zero, 368),
        ]
        for name, data, vesa, path, palette, left in cases:
            with self.subTest(name):
                result = open_editor(data, 'Esc', vesa)
                self.assertEqual(result.code, 0, result.stderr)
                self.assertEqual(len(result.shots), 2)
                picture, grid = (shot(path_) for path_ in result.shots)
                self.assertEqual(picture.width - GRID_WIDTH, left)
                expected = draw_grid(picture.copy(), palette, path)
                self.assertIsNone(first_difference(expected, grid))

    def test_the_whole_screen_over_an_8_bit_picture(self):
        # The model the key tests below rely on.
        result = open_editor(EIGHT_BIT, 'Esc')
        self.assertIsNone(first_difference(eight_bit_screen(fixture_palette()),
                                           shot(result.shots[-1])))

    def test_esc_leaves_the_grid_on_screen(self):
        # /TS keeps the picture after the hold, so the shot at the exit would show any change
        # made after the editor's last key read. The timed hold leaves its p in the buffer:
        # the editor's first key, which puts entry 0's own colour back.
        result = run(['PIC.BMP', '/TS5'], files={'PIC.BMP': EIGHT_BIT}, keys='p Right Esc')
        self.assertEqual(result.code, 0)
        self.assertEqual(len(result.shots), 1)
        self.assertIsNone(first_difference(eight_bit_screen(fixture_palette()),
                                           shot(result.shots[-1])))


class Keys(unittest.TestCase):
    def test_keys_move_copy_and_ignore(self):
        home_keys = ['Enter', 'Home', 'F1', 'F2', 'F3', 'F4', 'F5', 'F6', 'F7', 'F9', 'F10',
                     'Alt+T', 'Ctrl+S', 'Alt+D', 'Alt+X', 'Alt+V', 'Ctrl+N']
        ignored_keys = ['F8', 'F11', 'G', 'P', 'S', 'PgDn', 'Ins', 'Del', 'Tab', 'a', 'Alt+G']
        cases = [
            # keys after the p that opens the editor, the copies {target: source} they make
            ('Right Right g Down p', {18: 2}),
            # Before any g, p puts the colour entry 0 had when the editor started.
            ('Right p', {1: 0}),
            ('p', {}),
            ('Right g Left Left p', {15: 1}),     # Left wraps inside the row
            ('Left g Right Right p', {1: 15}),    # Right wraps inside the row
            ('Down g Up Up p', {240: 16}),        # Up wraps inside the column
            ('Up g Down Down p', {16: 240}),      # Down wraps inside the column
            ('Right g End PgUp p', {16: 1}),      # End moves down, PgUp left
            ('Right g Right p Right p', {2: 1, 3: 1}),
            # A flash never reaches the keys: they act on the restored colours.
            ('shift:down wait:40', {}),
            ('shift:down alt:down wait:40 g Right p', {1: 0}),
            ('Right shift:down wait:30 shift:up wait:30 g Right p', {2: 1}),
        ]
        cases += [(f'Right Down g {key} p', {0: 17}) for key in home_keys]
        # An ignored key neither moves the cursor, nor copies, nor writes the file.
        cases += [(f'Right {key} Right p', {2: 0}) for key in ignored_keys]
        original = fixture_palette()
        for keys, copies in cases:
            with self.subTest(keys):
                result = open_editor(EIGHT_BIT, f'{keys} Esc')
                self.assertEqual(result.code, 0, result.stderr)
                self.assertEqual(result.stdout, b'')
                self.assertEqual((result.workdir / 'PIC.BMP').read_bytes(), EIGHT_BIT)
                # The first key read in the editor shows the grid before any key acted.
                self.assertIsNone(first_difference(eight_bit_screen(original),
                                                   shot(result.shots[1])))
                # The copy shows at once, in the swatch and the picture alike.
                self.assertIsNone(first_difference(
                    eight_bit_screen(edit(original, copies)),
                    shot(result.shots[-1])))
                self.assertEqual(len(result.shots), 2 + visible_copies(original, copies))


class WriteBack(unittest.TestCase):
    def written(self, data, palette, count):
        """`data` with its first `count` palette entries rewritten from `palette`."""
        position = palette_position(data)
        size = 3 if struct.unpack_from('<I', data, 14)[0] == 12 else 4
        entries = b''.join(bytes([b << 2, g << 2, r << 2, 0][:size])
                           for r, g, b in palette[:count])
        return data[:position] + entries + data[position + len(entries):]

    def test_s_rewrites_the_palette_only(self):
        colours = fixture_palette()
        sixteen = bmp(8, 256, 200, lambda x, y: x & 15, colours[:16], clr_used=16)
        cases = [
            # name, file, keys, copies, entries the file's palette holds
            ('40-byte header, unedited', EIGHT_BIT, 's', {}, 256),
            ('40-byte header, edited', EIGHT_BIT, 'Right g Right p s', {2: 1}, 256),
            ('written twice', EIGHT_BIT, 'Right g Right p s Down p s', {2: 1, 18: 1}, 256),
            ('edited after s', EIGHT_BIT, 's Right g Right p', {}, 256),
            ('12-byte header', bmp(8, 256, 200, lambda x, y: x, colours, info_size=12),
             'Right g Right p s', {2: 1}, 256),
            ('4-bit', FOUR_BIT, 'Right g Right p s', {2: 1}, 16),
            # An entry beyond the file's 16 is edited in `palette` only.
            ('clr_used 16', sixteen, 'Right g Down p Up Right Right g Left p s', {17: 1, 2: 3},
             16),
        ]
        for name, data, keys, copies, count in cases:
            with self.subTest(name):
                result = open_editor(data, f'{keys} Esc')
                self.assertEqual(result.code, 0, result.stderr)
                self.assertEqual(result.stdout, b'')
                padded = colours[:count] + [(0, 0, 0)] * (256 - count)
                expected = self.written(data, edit(padded, copies), count)
                after = (result.workdir / 'PIC.BMP').read_bytes()
                self.assertEqual(len(after), len(data))
                self.assertEqual(after, expected)

    def test_s_never_changes_the_length_of_a_truncated_file(self):
        # Only the entries that lie wholly inside the file are written; the bytes after
        # them stay as they were.
        for info_size in (40, 12):
            with self.subTest(info_size=info_size):
                data = bmp(8, 256, 200, lambda x, y: x, fixture_palette(),
                           info_size=info_size)[:100]
                position = palette_position(data)
                inside = (len(data) - position) // (3 if info_size == 12 else 4)
                result = open_editor(data, 's Esc')
                after = (result.workdir / 'PIC.BMP').read_bytes()
                self.assertEqual(len(after), len(data))
                self.assertEqual(after, self.written(data, fixture_palette(), inside))

    def test_s_without_a_palette_changes_nothing(self):
        result = open_editor(TRUE_COLOUR, 'Right p s Esc')
        self.assertEqual(result.code, 0)
        self.assertEqual(result.stdout, b'')
        self.assertEqual((result.workdir / 'PIC.BMP').read_bytes(), TRUE_COLOUR)

    def test_a_write_that_fails_under_a_file_size_limit(self):
        # 1024 bytes: the palette, at 54 to 1078, crosses the limit. The write that fails
        # is put back, so the file is as it was. The program's shots are off: they would not
        # fit either.
        def limited():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (1024, 1024))

        for keys in ('s', 'Right g Right p s'):
            with self.subTest(keys):
                result = run(['PIC.BMP'], files={'PIC.BMP': EIGHT_BIT}, keys=f'p {keys} Esc Esc',
                             env={'ORNU_SHOTS': ''}, preexec=limited)
                self.assertEqual((result.code, result.stdout), (1, b''))
                self.assertRegex(result.stderr, rb'^Cannot write the palette into PIC\.BMP: '
                                 rb'[^;\n]+; the file is as it was\.\n$')
                self.assertEqual((result.workdir / 'PIC.BMP').read_bytes(), EIGHT_BIT)

    def test_a_disk_that_fails_part_way(self):
        # Every write fails after the limit, so the part written cannot be put back either,
        # and the message says so. The palette is the only write of the run.
        position = palette_position(EIGHT_BIT)
        new = self.written(EIGHT_BIT, fixture_palette(), 256)
        cases = {f'writelimit:{limit}': (['PIC.BMP'], {'PIC.BMP': EIGHT_BIT}, 'p s Esc Esc',
                                         [f'writelimit:{limit}'])
                 for limit in (0, 1, 500, 1023)}
        results = run_cases(cases)
        for (name, result), limit in zip(results.items(), (0, 1, 500, 1023)):
            with self.subTest(name):
                outcome = b'the file is as it was' if limit == 0 else \
                    b'its palette is partly written'
                self.assertEqual((result.code, result.stdout), (1, b''))
                self.assertRegex(result.stderr, rb'^Cannot write the palette into PIC\.BMP: '
                                 rb'[^;\n]+; ' + outcome + rb'\.\n$')
                self.assertEqual(result.drive['PIC.BMP'],
                                 new[:position + limit] + EIGHT_BIT[position + limit:])

    def test_a_file_moved_onto_the_name_is_left_alone(self):
        # Another program moves a text file onto the picture's name while the editor waits
        # for its key s (the program's second key read): the name no longer leads to the
        # file shown, so nothing is written anywhere.
        text = b'Not a picture: a text file of some length.\n' * 30
        with tempfile.NamedTemporaryFile(delete=False) as moved:
            moved.write(text)
        self.addCleanup(os.unlink, moved.name)
        results = run_cases({'moved': (['PIC.BMP'], {'PIC.BMP': EIGHT_BIT}, 'p s Esc Esc',
                                       [f'replace:PIC.BMP={moved.name}@2'])})
        result = results['moved']
        self.assertEqual((result.code, result.stdout), (1, b''))
        self.assertEqual(result.stderr, b'Cannot write the palette into PIC.BMP: the name now '
                         b'leads to another file than the one shown; nothing is written.\n')
        self.assertEqual(result.drive, {'PIC.BMP': text})

    def test_a_file_that_cannot_be_opened_for_writing(self):
        path = unwritable_file(self, 'PIC.BMP', EIGHT_BIT)
        result = run([str(path)], keys='p Right g Right p s Esc')
        self.assertEqual(result.code, 1)
        self.assertEqual(result.stdout, b'\nCan\'t reopen image for palette writing\n')
        self.assertEqual(path.read_bytes(), EIGHT_BIT)
        # The program ends over the edited grid, with the message drawn over the picture on
        # the second text row, and waits for a key there.
        self.assertEqual(len(result.shots), 4)
        screen_ = shot(result.shots[-1])
        expected = under_console_text(eight_bit_screen(edit(fixture_palette(), {2: 1})), screen_,
                                      (0, 16, 8 * 39, 32))
        self.assertIsNotNone(expected, 'the message shows over the picture')
        self.assertIsNone(first_difference(expected, screen_))


if __name__ == '__main__':
    unittest.main()
