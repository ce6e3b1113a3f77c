"""GIF files end to end: the first picture of files of every table size against Pillow's
decoding, interlaced rows in stored order, later frames by a key timeline, the /b listing,
the split files and the cut-off copy decoded again by Pillow and compared byte for byte, the
refusal to write over the input, and damaged files, which must end cleanly.

Files come from Pillow's writer, or are built block by block with struct for what Pillow
does not write (a table of two entries, unknown extensions, damaged streams).
"""

import io
import random
import struct
import unittest
from dataclasses import dataclass

from PIL import Image, ImageSequence

from gif_fixtures import (SIZE, TRAILER, animation, application, colours, control, copy_of,
                          cutoff_copy, extension, frame, image, pack_codes, pillow_gif, screen,
                          split_files, sub_blocks, walk)
from harness import run, run_cases
from screen_model import (EGA_COLOURS, dithered, expand6, first_difference, shot,
                          under_console_text)
from unwritable import make_unwritable

# --- Screens ------------------------------------------------------------------------------------

SCREEN_SIZES = {'12': (640, 480), '13': (320, 200), '101': (640, 480)}


def shown(colour):
    """An 8-bit file colour as the DAC shows it: 6 bits, expanded back to 8."""
    return tuple(expand6(level >> 2) for level in colour)


def stored_rows(height):
    """The rows of an interlaced image in the order the file stores them (GIF89a, appendix E)."""
    return [*range(0, height, 8), *range(4, height, 8), *range(2, height, 4), *range(1, height, 2)]


def image_boxes(data):
    """The (left, top, right, bottom) of each image of `data`, from its descriptor."""
    boxes = []
    for block in walk(data):
        if block.kind == 'image':
            left, top, width, height = struct.unpack_from('<HHHH', data, block.start + 1)
            boxes.append((left, top, left + width, top + height))
    return boxes


def pillow_frames(data):
    """Pillow's frames of `data` as RGB, each cut to its image's box."""
    with Image.open(io.BytesIO(data)) as file:
        return [f.convert('RGB').crop(box)
                for f, box in zip(ImageSequence.Iterator(file), image_boxes(data))]


def as_stored(picture):
    """An interlaced image's rows in the order the file stores them."""
    rows = picture.copy()
    for y, source in enumerate(stored_rows(picture.height)):
        rows.paste(picture.crop((0, source, picture.width, source + 1)), (0, y))
    return rows


def expected_screen(picture, mode, background, interlaced=False, place=(0, 0)):
    """The screen of `mode` after an image: the cleared screen in colour 0 of the table in
    force, the image's colours through the DAC at the place its descriptor gives, its rows
    as stored; what lies beyond the screen is cut off."""
    if interlaced:
        picture = as_stored(picture)
    result = Image.new('RGB', SCREEN_SIZES[mode], shown(background))
    result.paste(picture.point(lambda level: expand6(level >> 2)), place)
    return result


# --- The cases ---------------------------------------------------------------------------------

END_OF_FILE = 'Файл кончился\n'.encode('cp866')
DECODER_FAILS = b'Decoder fails.\n'

FOUR = [(0x87, 0x10, 0x20), (0xFF, 0xFE, 0x01), (0x33, 0x44, 0x55), (0x00, 0x80, 0xC0)]
PATTERN = [(x + y) % 4 for y in range(4) for x in range(8)]


# Every kind of block the reader knows, and one it does not, around two images.
EVERYTHING = (screen(8, 4, FOUR)
              + application(b'NETSCAPE2.0', b'\x01\x00\x00')
              + application(b'ANIMEXTS1.0', b'\x01\x00\x00')
              + extension(0xFE, b'first', b'second comment block')
              + extension(0x01, bytes(12), b'plain text')
              + control()
              + image(8, 4, PATTERN, local=[(0x87, 1, 2), (3, 4, 5), (6, 7, 8), (9, 10, 11)])
              + control()
              + image(8, 4, PATTERN[::-1])
              + TRAILER)


def one_image(code_size, data, width=8):
    """A file of one image of the four colours with the code size and data given."""
    return screen(8, 4, FOUR) + image(width, 4, (), code_size=code_size, data=data) + TRAILER


def first_picture(data):
    return pillow_frames(data)[0]


@dataclass
class Picture:
    data: bytes
    mode: str
    vesa: str = None
    interlaced: bool = False
    reference: bytes = None  # the file Pillow decodes instead, for what Pillow refuses


def picture_cases():
    two = [(0, 0, 0), (250, 130, 10)]
    wide = pillow_gif([frame((400, 30), colours(256))])
    unusual_separator = screen(8, 4, FOUR) + image(8, 4, PATTERN, separator=0x00) + TRAILER
    usual_separator = screen(8, 4, FOUR) + image(8, 4, PATTERN) + TRAILER
    return {
        '2 entries': Picture(screen(24, 10, two) + image(24, 10, [k % 3 % 2 for k in range(240)],
                                                         code_size=2) + TRAILER, '12'),
        '16 entries': Picture(pillow_gif([frame(SIZE, colours(16))]), '12'),
        '17 entries': Picture(pillow_gif([frame(SIZE, colours(17))]), '101'),
        '256 entries': Picture(pillow_gif([frame(SIZE, colours(256))]), '101'),
        '256 entries without VESA, wider than the screen': Picture(wide, '13', vesa='off'),
        'interlaced': Picture(pillow_gif([frame(SIZE, colours(256))], interlace=True), '101',
                              interlaced=True),
        'placed at 50, 20': Picture(screen(80, 40, FOUR) + image(8, 4, PATTERN, left=50, top=20)
                                    + TRAILER, '12'),
        'comment and loop extensions': Picture(animation(), '12'),
        'every kind of block': Picture(EVERYTHING, '12'),
        'separator 00h': Picture(unusual_separator, '12', reference=usual_separator),
        # Both end at their terminator: the same picture as without them.
        'empty comment and application extensions': Picture(
            screen(8, 4, FOUR) + extension(0xFE) + extension(0xFF) + image(8, 4, PATTERN)
            + TRAILER, '12', reference=usual_separator),
    }


class Pictures(unittest.TestCase):
    def test_the_first_picture_as_pillow_decodes_it(self):
        for name, case in picture_cases().items():
            with self.subTest(name):
                # An empty timeline: Esc at the first key test, after the first image.
                result = run(['ANIM.GIF'], files={'ANIM.GIF': case.data}, vesa=case.vesa,
                             keys='')
                self.assertEqual(result.code, 0, result.stdout)
                self.assertTrue(result.shots)
                expected = frame_screens(case.reference or case.data, case.mode,
                                         case.interlaced)[0]
                self.assertIsNone(first_difference(expected, shot(result.shots[0])))

    def test_each_image_at_its_place(self):
        # The images of one screen stay on it; the last reaches past its right and bottom
        # edges and is cut there.
        places = [(0, 0), (100, 50), (300, 200), (635, 476)]
        data = screen(640, 480, FOUR)
        for k, (left, top) in enumerate(places):
            data += image(10, 10, [(x + y + k) % 4 for y in range(10) for x in range(10)],
                          left=left, top=top)
        data += TRAILER
        # No keyboard: one pass over the file, and a shot at the closing key read.
        result = run(['ANIM.GIF'], files={'ANIM.GIF': data})
        self.assertEqual(result.code, 0, result.stdout)
        expected = Image.new('RGB', SCREEN_SIZES['12'], shown(FOUR[0]))
        for picture, box in zip(pillow_frames(data), image_boxes(data)):
            expected.paste(picture.point(lambda level: expand6(level >> 2)), box[:2])
        self.assertIsNone(first_difference(expected, shot(result.shots[-1])))

    def test_an_unknown_extension_is_announced_and_passed_over(self):
        result = run(['ANIM.GIF'], files={'ANIM.GIF': EVERYTHING})
        self.assertEqual(result.stdout, b'Unknown extension block: 21 01 0C\n')


def frame_screens(data, mode, interlaced=False):
    """The screen after each image, cleared in colour 0 of the table in force for it."""
    blocks = walk(data)
    images = [b for b in blocks if b.kind == 'image']
    return [expected_screen(picture, mode, (block.local or blocks[0].local)[0], interlaced,
                            box[:2])
            for picture, block, box in zip(pillow_frames(data), images, image_boxes(data))]


class Animation(unittest.TestCase):
    def test_a_key_after_a_while_shows_a_later_frame(self):
        data = animation(count=4)
        result = run(['ANIM.GIF'], files={'ANIM.GIF': data}, keys='wait:40 x')
        self.assertEqual(result.code, 0)
        last = shot(result.shots[-1])
        later = [first_difference(screen_, last) is None
                 for screen_ in frame_screens(data, '12')]
        self.assertFalse(later[0])
        self.assertTrue(any(later[1:]))

    def test_debug_keys_step_through_the_images_and_a_local_table(self):
        # Tall enough that each picture shows below the listing lines that the BIOS draws
        # over it in 8x16 cells: three lines before the second prompt, the trailer's after
        # the second picture.
        size = (48, 120)
        first = frame(size, colours(256))
        second = frame(size, colours(256, seed=90), shift=1)
        data = pillow_gif([first, second])
        self.assertEqual([b.local is not None for b in walk(data) if b.kind == 'image'],
                         [False, True])
        result = run(['ANIM.GIF', '/b'], files={'ANIM.GIF': data}, keys='Enter wait:100 Enter wait:100 x')
        self.assertEqual(result.code, 0)
        self.assertEqual(len(result.shots), 2)
        for expected, path, lines in zip(frame_screens(data, '101'), result.shots, (3, 1)):
            screen_ = shot(path)
            expected = under_console_text(expected, screen_, (0, 0, 640, 16 * lines))
            self.assertIsNotNone(expected, 'the listing shows over the picture')
            self.assertIsNone(first_difference(expected, screen_))


class Debug(unittest.TestCase):
    DATA = screen(4, 2, FOUR[:2]) + control() + image(4, 2, [0, 1, 1, 0, 1, 0, 0, 1],
                                                         code_size=2) + TRAILER

    def test_the_listing(self):
        image_at = 13 + 6 + 8
        trailer_at = len(self.DATA) - 1
        expected = ('GIF89a\nx=4 y=2, cmap=0x80, back=0x00, zero=0\n'
                    'palette\n87 10 20 FF FE 01 \n'
                    'Separator 21 \'!\' at 13\n'
                    f'Separator 2C \',\' at {image_at:X}\n'
                    f'{image_at:8X}: IMG sep=2C left=0 top=0 width=4 height=2 lmap=0x00\n'
                    f'Separator 3B \';\' at {trailer_at:X}\n').encode()
        result = run(['ANIM.GIF', '/b'], files={'ANIM.GIF': self.DATA}, keys='Enter wait:100 x',
                     vesa='off')
        self.assertEqual((result.code, result.stdout), (0, expected))

    def test_esc_at_the_prompt_leaves_the_copy_without_its_trailer(self):
        result = run(['ANIM.GIF', '/bo'], files={'ANIM.GIF': self.DATA}, keys='Esc', vesa='off')
        self.assertEqual(result.code, 0)
        descriptor_end = 13 + 6 + 8 + 10
        self.assertEqual((result.workdir / 'ANIM.GIT').read_bytes(), self.DATA[:descriptor_end])


class Failures(unittest.TestCase):
    def test_messages(self):
        cases = {
            'code size 0': (one_image(0, b'\x02\x00\x00\x00'), DECODER_FAILS),
            'code size 1': (one_image(1, b'\x02\x00\x00\x00'), DECODER_FAILS),
            'code size 12': (one_image(12, b'\x02\x00\x00\x00'), DECODER_FAILS),
            'the end at the code size': (screen(8, 4, FOUR) + image(8, 4, PATTERN)[:10],
                                         DECODER_FAILS),
            'no trailer': (EVERYTHING[:-1], END_OF_FILE),
            'a comment without its end': (screen(8, 4, FOUR) + b'\x21\xfe\x03abc\x05xy',
                                          END_OF_FILE),
            'an empty file': (b'', END_OF_FILE),
        }
        for name, (data, message) in cases.items():
            with self.subTest(name):
                result = run(['ANIM.GIF'], files={'ANIM.GIF': data}, keys='wait:1000 x')
                self.assertEqual((result.code, result.stdout[-len(message):]), (1, message))


def damaged_files():
    """Truncations of a file with every kind of block, and streams no encoder writes."""
    rng = random.Random(5)
    files = {f'truncated to {n}': EVERYTHING[:n] for n in range(len(EVERYTHING))}
    for seed in range(6):
        noise = bytes(rng.randrange(256) for _ in range(600))
        size = (2, 5, 8)[seed % 3]
        files[f'noise, code size {size}, {seed}'] = one_image(size, sub_blocks(noise))
    # Every code is the next slot, so each string is the last one and one more pixel: chains
    # a thousand long, across the code widths 3 to 11.
    chain = pack_codes([4, 0, *range(6, 1100), 5], 2)
    files['long chains'] = one_image(2, sub_blocks(chain), width=640)
    # Codes above the next slot, from the first code on.
    ahead = pack_codes([4, 3, *range(200, 300), 5], 8)
    files['codes above the next slot'] = one_image(8, sub_blocks(ahead))
    files['width 65535'] = screen(8, 4, FOUR) + image(65535, 1, PATTERN * 20) + TRAILER
    files['width 0'] = screen(8, 4, FOUR) + image(0, 4, PATTERN) + TRAILER
    files['sub-block sizes past the end'] = one_image(8, b'\xff\x01\x02')
    files['table larger than the file'] = screen(8, 4, colours(256))[:300]
    return files


class Damaged(unittest.TestCase):
    def test_damaged_files_end_cleanly(self):
        cases = {}
        for name, data in damaged_files().items():
            for options in ([], ['/o'], ['/p']):
                if options and name.startswith('truncated') and len(data) % 5:
                    continue  # the write modes on a sample of the truncations
                cases[name, *options] = (['ANIM.GIF', *options], {'ANIM.GIF': data},
                                         'wait:200 x')
        for (name, *options), result in run_cases(cases).items():
            with self.subTest(name, options=options):
                self.assertIn(result.code, (0, 1), result.stderr)
                if result.code:
                    self.assertTrue(result.stdout.endswith((END_OF_FILE, DECODER_FAILS)),
                                    result.stdout[-80:])


def files_of(result):
    return {path.name: path.read_bytes() for path in result.workdir.iterdir()}


class Writer(unittest.TestCase):
    def test_split_files(self):
        data = animation()
        result = run(['ANIM.GIF', '/p'], files={'ANIM.GIF': data}, keys='wait:1000 x')
        self.assertEqual(result.code, 0)
        expected = split_files(data)
        self.assertEqual(files_of(result), {'ANIM.GIF': data, **{
            f'Z{k:02}Z.GIF': content for k, content in enumerate(expected)}})
        frames = pillow_frames(data)
        for k in range(len(frames)):
            split = files_of(result)[f'Z{k:02}Z.GIF']
            self.assertIsNone(first_difference(frames[k], first_picture(split)))

    def test_cutoff_copies(self):
        cases = {
            'Pillow, /o': (animation(), '/o', 0xFF),
            'every kind of block, /o2': (EVERYTHING, '/o2', 0xFC),
        }
        for name, (data, option, mask) in cases.items():
            with self.subTest(name):
                result = run(['ANIM.GIF', option], files={'ANIM.GIF': data}, keys='wait:1000 x')
                self.assertEqual(result.code, 0)
                copy = (result.workdir / 'ANIM.GIT').read_bytes()
                self.assertEqual(copy, cutoff_copy(data, mask))
        comments = sum(b.end - b.start for b in walk(animation()) if b.kind == 'comment')
        copy = cutoff_copy(animation())
        self.assertEqual(len(copy), len(animation()) - comments)
        for expected, got in zip(pillow_frames(animation()), pillow_frames(copy)):
            self.assertIsNone(first_difference(expected, got))
        masked = cutoff_copy(EVERYTHING, 0xFC)
        self.assertEqual((EVERYTHING[13], masked[13]), (0x87, 0x84))

    def test_the_cut_off_copy_replaces_the_whole_last_character(self):
        # Names are UTF-8: the t takes the place of both bytes of the Ü.
        data = animation()
        result = run(['ANIM.GIFÜ', '/o'], files={'ANIM.GIFÜ': data}, keys='wait:1000 x')
        self.assertEqual(result.code, 0)
        self.assertEqual(sorted(files_of(result)), ['ANIM.GIFT', 'ANIM.GIFÜ'])
        self.assertEqual(files_of(result)['ANIM.GIFT'], cutoff_copy(data))

    def test_a_new_pass_after_the_palette_editor_writes_a_second_copy(self):
        data = animation()
        first_image = next(k for k, b in enumerate(walk(data)) if b.kind == 'image')
        kept = [b for b in walk(data)[:first_image + 1]
                if b.kind in ('screen', 'control', 'netscape', 'image')]
        once = copy_of(data, kept) + TRAILER
        result = run(['ANIM.GIF', '/o'], files={'ANIM.GIF': data}, keys='p')
        self.assertEqual(result.code, 0)
        self.assertEqual((result.workdir / 'ANIM.GIT').read_bytes(), once + once)

    def test_the_input_is_never_written_over(self):
        for name, option in (('ANIM.GIFT', '/o'), ('anim.gift', '/o3'), ('Z00Z.GIF', '/p')):
            with self.subTest(name):
                data = animation()
                result = run([name, option], files={name: data})
                self.assertEqual(result.code, 1)
                # One wording and one stream with the BMP tools' refusal.
                self.assertRegex(result.stderr,
                                 rb'^Output file \S+ is the input file itself; nothing is written\.\n$')
                self.assertEqual(files_of(result), {name: data})

    def test_an_output_file_that_cannot_be_created(self):
        # The name is taken by a file that cannot be opened for writing; it stays as it was.
        for option, blocked in (('/o', 'ANIM.GIT'), ('/p', 'Z00Z.GIF'), ('/p', 'Z01Z.GIF')):
            with self.subTest(option, blocked=blocked):
                result = run(['ANIM.GIF', option], files={'ANIM.GIF': animation(),
                                                          blocked: b'old'},
                             setup=lambda workdir: make_unwritable(self, workdir / blocked))
                self.assertEqual((result.code, result.stdout), (1, b'Output error\n'))
                self.assertEqual((result.workdir / blocked).read_bytes(), b'old')


# --- Dithering to the EGA colours (/d with /e) --------------------------------------------------

def ega_dithered(indices, table):
    """The EGA colours that error diffusion picks for `indices` of the 8-bit `table`."""
    return dithered([tuple(level >> 2 for level in table[index]) for index in indices], 'ega')


class EgaDithering(unittest.TestCase):
    GLOBAL = [(0x80, 0x80, 0x80), (0xFF, 0x40, 0x00), (0x10, 0x90, 0xF0), (0x00, 0x00, 0x00)]
    LOCAL = [(0x20, 0xC0, 0x60), (0xF0, 0xF0, 0x30), (0x70, 0x00, 0xA0), (0xFF, 0xFF, 0xFF)]

    def check(self, data, table, indices, width):
        result = run(['PIC.GIF', '/de'], files={'PIC.GIF': data})
        self.assertEqual(result.code, 0, result.stdout)
        expected = Image.new('RGB', (640, 480), (0, 0, 0))
        for k, colour in enumerate(ega_dithered(indices, table)):
            expected.putpixel((k % width, k // width),
                              tuple(expand6(v) for v in EGA_COLOURS[colour]))
        # The mode set of the dithering comes after the image's own: the picture is the last
        # shot, taken at the final key read.
        self.assertIsNone(first_difference(expected, shot(result.shots[-1])))

    def test_the_indices_follow_the_global_table(self):
        indices = [(x * 7 + y) % 4 for y in range(3) for x in range(16)]
        data = screen(16, 3, self.GLOBAL) + image(16, 3, indices) + TRAILER
        self.check(data, self.GLOBAL, indices, 16)

    def test_an_image_with_its_own_table_follows_that_table(self):
        indices = [(x * 5 + 2 * y) % 4 for y in range(3) for x in range(16)]
        data = screen(16, 3, self.GLOBAL) + image(16, 3, indices, local=self.LOCAL) + TRAILER
        self.check(data, self.LOCAL, indices, 16)


if __name__ == '__main__':
    unittest.main()
