"""TGA files for the end-to-end tests: headers packed field by field, Pillow's writer,
pictures of random or sweeping colours, 16-bit files built by hand with their 5-bit
components, and the small file of each kind where the damaged-file cases and the truncation
sweep start."""

import io
import random
import struct

from PIL import Image


def header(width, height, bits, image_type, descriptor=0, id_length=0, map_type=0,
           map_first=0, map_length=0, map_bits=0):
    return struct.pack('<BBBHHBHHHHBB', id_length, map_type, image_type, map_first, map_length,
                       map_bits, 0, 0, width, height, bits, descriptor)


def pillow_tga(image, **options):
    out = io.BytesIO()
    image.save(out, format='TGA', **options)
    return out.getvalue()


def picture(width, height, seed, colours=None):
    """An RGB picture; `colours` limits it to that many colours, chosen at random."""
    rng = random.Random(seed)
    table = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(colours or 0)]
    image = Image.new('RGB', (width, height))
    image.putdata([table[rng.randrange(len(table))] if table else
                   ((x * 37 + y * 11) % 256, (x * 5 + y * 29) % 256, (x * y + 3 * x) % 256)
                   for y in range(height) for x in range(width)])
    return image


def sixteen_bit_tga(width, height, seed, run_length=False, descriptor=0):
    """A 16-bit picture by hand, and its rows of 5-bit (red, green, blue), top row first."""
    rng = random.Random(seed)
    five = [[tuple(rng.randrange(32) for _ in range(3)) for _ in range(width)]
            for _ in range(height)]
    words = []
    for row in (five if descriptor == 0x20 else five[::-1]):
        # Bit 15 is set on about half the pixels: it does not count.
        words += [r << 10 | g << 5 | b | (0x8000 if (r + g) & 1 else 0) for r, g, b in row]
    if run_length:
        # Raw packets of 5 pixels, which cross the rows of 23.
        body, k = b'', 0
        while k < len(words):
            chunk = words[k:k + 5]
            body += bytes([len(chunk) - 1]) + b''.join(struct.pack('<H', w) for w in chunk)
            k += len(chunk)
    else:
        body = b''.join(struct.pack('<H', w) for w in words)
    data = header(width, height, 16, 10 if run_length else 2, descriptor) + body
    return data, five


def damaged_bases():
    """Small files of each layout, where the damaged cases and the truncation sweep start."""
    source = picture(21, 9, 14)
    return {
        'raw 24-bit': pillow_tga(source),
        'run-length 32-bit': pillow_tga(source.convert('RGBA'), compression='tga_rle'),
        'palette': pillow_tga(source.quantize(30)),
        'grey': pillow_tga(source.convert('L')),
        '16-bit run-length': sixteen_bit_tga(13, 5, 15, True)[0],
    }
