"""The shots as files: a picture of at most 256 colours is written as an 8-bit palette PNG,
one of more as 8-bit RGB, each showing the screen the mode's colours make of the file (as
Pillow decodes it). Every chunk's CRC and the zlib stream's own check are verified with
Python's zlib, apart from Pillow, which need not look at them all."""

import struct
import unittest
import zlib

from PIL import Image

from bmp_fixtures import build_bmp, indexed, picture, pillow_bmp
from harness import run
from screen_model import expected_screen, first_difference, shot

PALETTE, RGB = 3, 2  # PNG colour types


def png_chunks(data):
    """[(type, data)] of a PNG file, each chunk's CRC checked."""
    assert data[:8] == b'\x89PNG\r\n\x1a\n', 'no PNG signature'
    chunks, at = [], 8
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack('>I', data[at + 8 + length:at + 12 + length])
        assert crc == zlib.crc32(kind + body), f'bad CRC in {kind}'
        chunks.append((kind, body))
        at += 12 + length
    return chunks


def header_and_rows(path):
    """The IHDR fields (width, height, bit depth, colour type) and the inflated rows, with
    the zlib stream's Adler-32 checked by zlib itself."""
    with open(path, 'rb') as file:
        chunks = png_chunks(file.read())
    assert chunks[0][0] == b'IHDR' and chunks[-1] == (b'IEND', b'')
    width, height, depth, colour_type = struct.unpack('>IIBB', chunks[0][1][:10])
    inflater = zlib.decompressobj()
    rows = inflater.decompress(b''.join(body for kind, body in chunks if kind == b'IDAT'))
    assert inflater.eof and not inflater.unused_data, 'the zlib stream does not end cleanly'
    return (width, height, depth, colour_type), rows


def few_colours(width, height):
    """An RGB picture of a few flat colours in bands and blocks."""
    image = Image.new('RGB', (width, height))
    image.putdata([(x * 6 // width * 50, y * 5 // height * 60, 200 if (x + y) % 16 < 8 else 0)
                   for y in range(height) for x in range(width)])
    return image


class ShotFormat(unittest.TestCase):
    def test_a_palette_png_up_to_256_colours_rgb_beyond(self):
        cases = {
            # name: (file, VESA profile, the mode it is shown in, the PNG's colour type)
            '256 colours, mode 101h': (pillow_bmp(indexed(200, 120, 256)), None, '101', PALETTE),
            '100 colours, mode 13h': (pillow_bmp(indexed(64, 40, 100)), 'off', '13', PALETTE),
            '16 colours, mode 12h': (build_bmp(indexed(64, 40, 16), 4), None, '12', PALETTE),
            '24-bit, few colours, mode 111h': (pillow_bmp(few_colours(96, 64)), None, '111',
                                               PALETTE),
            '24-bit, many colours, mode 111h': (pillow_bmp(picture(96, 64)), None, '111', RGB),
            '24-bit, many colours, mode 110h': (pillow_bmp(picture(96, 64)), '110', '110', RGB),
        }
        for name, (data, vesa, mode, colour_type) in cases.items():
            with self.subTest(name):
                result = run(['PIC.BMP'], files={'PIC.BMP': data}, vesa=vesa)
                self.assertEqual((result.code, result.stderr), (0, b''))
                self.assertEqual(len(result.shots), 1)
                (width, height, depth, kind), rows = header_and_rows(result.shots[0])
                self.assertEqual((depth, kind), (8, colour_type))
                self.assertEqual(len(rows), height * (1 + width * (1 if kind == PALETTE else 3)))
                self.assertIsNone(first_difference(expected_screen(data, mode),
                                                   shot(result.shots[0])))

    def test_screens_that_the_encoder_stores_codes_and_repeats(self):
        # A photograph-like screen of 256 colours that no run shortens, beside flat areas
        # and rows that repeat the one above: each kind of row as the encoder writes it.
        noise = Image.effect_noise((640, 240), 120).convert('RGB').quantize(256)
        page = Image.new('P', (640, 480))
        page.putpalette(noise.getpalette())
        page.paste(noise, (0, 0))
        page.paste(Image.new('P', (320, 120), 7), (0, 300))
        for name, image in {'noise and flat': page, 'noise only': noise}.items():
            with self.subTest(name):
                data = pillow_bmp(image)
                result = run(['PIC.BMP'], files={'PIC.BMP': data})
                self.assertEqual((result.code, result.stderr), (0, b''))
                (_, _, depth, kind), _ = header_and_rows(result.shots[0])
                self.assertEqual((depth, kind), (8, PALETTE))
                self.assertIsNone(first_difference(expected_screen(data, '101'),
                                                   shot(result.shots[0])))


if __name__ == '__main__':
    unittest.main()
