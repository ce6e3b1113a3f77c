"""BMP files for the end-to-end tests, and the screens the viewer must show for them.

Files are made at test time: by Pillow's and ImageMagick's own writers, or field by field
with struct for layouts those writers do not make. The expected screen comes from Pillow's
decoding of the same file, put through the colour path of the video mode, so that the
viewer is checked against a decoder nobody here wrote.
"""

import io
import pathlib
import shutil
import struct
import subprocess
import tempfile

from PIL import Image, ImageChops

# --- Source pictures ------------------------------------------------------------------------


def picture(width, height):
    """An RGB picture whose channels sweep their whole range in different directions."""
    image = Image.new('RGB', (width, height))
    image.putdata([(x * 255 // max(width - 1, 1), y * 255 // max(height - 1, 1), (x * y) & 255)
                   for y in range(height) for x in range(width)])
    return image


def indexed(width, height, colours):
    """A palette picture of at most `colours` colours (never grey, so Pillow keeps it 'P')."""
    return picture(width, height).quantize(colours)


# --- Writers ----------------------------------------------------------------------------------


def pillow_bmp(image):
    out = io.BytesIO()
    image.save(out, 'BMP')
    return out.getvalue()


def magick_bmp(image, *options, target='BMP3'):
    """ImageMagick's convert writing `image` as `target`, with `options` before the output."""
    convert = shutil.which('convert')
    if convert is None:
        raise RuntimeError('ImageMagick convert is needed for these fixtures')
    with tempfile.TemporaryDirectory() as folder:
        source, output = pathlib.Path(folder, 'in.png'), pathlib.Path(folder, 'out.bmp')
        image.save(source)
        subprocess.run([convert, str(source), *options, f'{target}:{output}'], check=True)
        return output.read_bytes()


def magick_compression(data):
    """The compression ImageMagick's identify reports for a BMP."""
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder, 'x.bmp')
        path.write_bytes(data)
        report = subprocess.run(['identify', '-verbose', str(path)], check=True,
                                capture_output=True, text=True).stdout
    return next(line.split(':', 1)[1].strip() for line in report.splitlines()
                if line.strip().startswith('Compression:'))


def _field(value, mask):
    """An 8-bit channel value in the bits of `mask`, keeping its top bits."""
    shift = (mask & -mask).bit_length() - 1
    bits = (mask >> shift).bit_length()
    return (value >> (8 - bits)) << shift if bits <= 8 else value << shift


def _pack(image, bits, masks):
    """The picture's rows top first, packed as `bits`-bit pixels, unpadded."""
    width, height = image.size
    data = list(image.getdata())
    rows = []
    for y in range(height):
        line = data[y * width:(y + 1) * width]
        if bits < 8:
            per_byte = 8 // bits
            row = bytearray((width + per_byte - 1) // per_byte)
            for x, value in enumerate(line):
                row[x // per_byte] |= value << (8 - bits * (x % per_byte + 1))
        elif bits == 8:
            row = bytearray(line)
        elif bits == 24:
            row = bytearray(b for r, g, b_ in line for b in (b_, g, r))
        else:
            red, green, blue = masks
            row = bytearray()
            for r, g, b in line:
                word = _field(r, red) | _field(g, green) | _field(b, blue)
                row += word.to_bytes(bits // 8, 'little')
        rows.append(bytes(row))
    return rows


def build_bmp(image, bits, info_size=40, compression=0, masks=None, masks_in_file=False,
              clr_used=None, extra_palette=0, top_down=False, aligned=True):
    """A BMP of `image` ('P' for up to 8 bits, 'RGB' above), built field by field.

    info_size: 40, or 12 for the core header (16-bit fields, 3-byte palette entries).
    masks: red, green, blue masks of 16- and 32-bit pixels (default 5:5:5 and 8:8:8);
    masks_in_file writes them behind the 40-byte header (bit fields, compression 3).
    clr_used: the header's count (default 0); extra_palette: entries stored beyond 2**bits.
    aligned=False stores rows without their padding to 4 bytes.
    """
    width, height = image.size
    if masks is None:
        masks = (0x7C00, 0x03E0, 0x001F) if bits == 16 else (0xFF0000, 0xFF00, 0xFF)
    palette = b''
    if bits <= 8:
        colours = image.getpalette()
        entry = 3 if info_size == 12 else 4
        count = (1 << bits) + extra_palette
        for k in range(count):
            r, g, b = (colours[3 * k:3 * k + 3] + [0, 0, 0])[:3]
            palette += bytes([b, g, r, 0][:entry])
    rows = _pack(image, bits, masks)
    if aligned:
        rows = [row + bytes(-len(row) % 4) for row in rows]
    if not top_down:
        rows.reverse()
    pixels = b''.join(rows)
    mask_bytes = struct.pack('<III', *masks) if masks_in_file else b''
    if info_size == 12:
        info = struct.pack('<IHHHH', 12, width, height, 1, bits)
    else:
        info = struct.pack('<IiiHHIIiiII', 40, width, -height if top_down else height, 1, bits,
                           compression, len(pixels), 2835, 2835, clr_used or 0, 0)
    offset = 14 + len(info) + len(mask_bytes) + len(palette)
    header = struct.pack('<2sIHHI', b'BM', offset + len(pixels), 0, 0, offset)
    return header + info + mask_bytes + palette + pixels


# --- The screen of a video mode ------------------------------------------------------------

# Modes by the colour path they take: '12' (16 colours from the file's palette entries
# 0..15), '12e' (/e: the BIOS EGA colours), '13' and '101' (256 colours), '110' (5:5:5),
# '111' (5:6:5).
SCREEN_SIZES = {'12': (640, 480), '12e': (640, 480), '13': (320, 200), '101': (640, 480),
                '110': (640, 480), '111': (640, 480)}

EGA_COLOURS = [(0, 0, 0), (0, 0, 42), (0, 42, 0), (0, 42, 42), (42, 0, 0), (42, 0, 42),
               (42, 21, 0), (42, 42, 42), (21, 21, 21), (21, 21, 63), (21, 63, 21),
               (21, 63, 63), (63, 21, 21), (63, 21, 63), (63, 63, 21), (63, 63, 63)]


def expand6(level):
    return (level << 2) | (level >> 4)


# EGA colour numbers by red level + 4 x green level + 16 x blue level, and the colour cube.
EGA_DITHER = [0, 0, 4, 12, 0, 0, 4, 12, 2, 2, 2, 14, 10, 10, 10, 14,
              8, 8, 4, 12, 8, 8, 4, 12, 2, 2, 10, 14, 10, 10, 10, 14,
              1, 1, 5, 13, 1, 1, 5, 13, 3, 3, 7, 13, 11, 11, 11, 15,
              9, 9, 9, 13, 9, 9, 9, 13, 11, 11, 11, 13, 11, 11, 11, 15]
CUBE = [(9 * (k >> 5), 9 * ((k >> 2) & 7), 21 * (k & 3)) for k in range(256)]


def dithered(components, target):
    """The colours that error diffusion picks for a sequence of 6-bit (red, green, blue)
    components, one running error per channel carried from pixel to pixel: EGA colour
    numbers for target 'ega', colour cube indices for 'cube'."""
    errors, picked = [0, 0, 0], []
    for colour in components:
        levels, overflowed = [], []
        for channel in range(3):
            errors[channel] = max(0, errors[channel] + colour[channel])
            shift, top = (4, 3) if target == 'ega' or channel == 2 else (3, 7)
            level = (errors[channel] + (1 << (shift - 1))) >> shift
            overflowed.append(level > top)
            levels.append(min(level, top))
        if target == 'ega':
            chosen = EGA_DITHER[levels[0] + 4 * levels[1] + 16 * levels[2]]
            shown = EGA_COLOURS[chosen]
        else:
            chosen = 32 * levels[0] + 4 * levels[1] + levels[2]
            shown = CUBE[chosen]
        for channel in range(3):
            errors[channel] = 0 if overflowed[channel] else errors[channel] - shown[channel]
        picked.append(chosen)
    return picked


def expand5(level):
    return (level << 3) | (level >> 2)


def widen(value, bits):
    """An n-bit value to 8 bits, its bits repeated downwards."""
    wide, position = 0, 8 - bits
    while position > -bits:
        wide |= value << position if position >= 0 else value >> -position
        position -= bits
    return wide & 255


def _through_table(indices, table):
    """An 'L' image of indices shown through a list of 8-bit RGB colours."""
    shown = Image.frombytes('P', indices.size, indices.tobytes())
    flat = [level for colour in table for level in colour]
    shown.putpalette(flat + [0] * (768 - len(flat)))
    return shown.convert('RGB')


def _shown_indexed(indices, colours, mode):
    colours = colours + [0] * (768 - len(colours))
    dac = [tuple(expand6(level >> 2) for level in colours[3 * k:3 * k + 3]) for k in range(256)]
    ega = [tuple(expand6(level) for level in colour) for colour in EGA_COLOURS]
    if mode == '12e':
        return _through_table(indices, [ega[k & 15] for k in range(256)])
    if mode == '12':
        return _through_table(indices, [dac[k & 15] for k in range(256)])
    return _through_table(indices, dac)


def _shown_true_colour(image, bits, mode):
    """Blue, green, red bytes through the 24-bit sources of the mode."""
    # A file of fewer bits per channel is shown from its own levels, widened to 8 bits; they
    # are taken back from Pillow's 8-bit values, whatever rounding it widened them with.
    channels = [channel.point(lambda v, n=n: widen((v * ((1 << n) - 1) + 127) // 255, n))
                if n < 8 else channel for channel, n in zip(image.split(), bits)]
    red, green, blue = channels
    if mode == '111':
        tables = [[expand5(v >> 3) for v in range(256)], [expand6(v >> 2) for v in range(256)],
                  [expand5(v >> 3) for v in range(256)]]
    elif mode == '110':
        tables = [[expand5(v >> 3) for v in range(256)]] * 3
    elif mode in ('13', '101'):
        # The colour cube: red and green in 8 levels of 9, blue in 4 of 21, 6-bit.
        tables = [[expand6(9 * (v >> 5)) for v in range(256)]] * 2 + [
            [expand6(21 * (v >> 6)) for v in range(256)]]
    elif mode == '12e':
        # The cube index, of which the planar writer keeps the low 4 bits: 2 of green, 2 of blue.
        indices = ImageChops.add(green.point(lambda v: ((v >> 5) & 3) << 2),
                                 blue.point(lambda v: v >> 6))
        return _shown_indexed(indices, [], mode)
    else:
        raise ValueError(f'true colour is never shown in mode {mode}')
    return Image.merge('RGB', [channel.point(table)
                               for channel, table in zip((red, green, blue), tables)])


def expected_screen(data, mode, bits=(8, 8, 8)):
    """The screen of `mode` after showing the BMP `data` as Pillow decodes it.

    bits: the file's bits per red, green, blue channel for true-colour files.
    """
    image = Image.open(io.BytesIO(data))
    image.load()
    # The mode set clears video memory to 0, which shows as the colour of value 0: the
    # palette's entry 0 in the indexed paths, black in the others.
    background = (0, 0, 0)
    if image.mode in ('1', 'P'):
        if image.mode == '1':
            indices, colours = image.convert('L').point(lambda v: v // 255), [0, 0, 0, 255, 255, 255]
        else:
            indices, colours = Image.frombytes('L', image.size, image.tobytes()), image.getpalette()
        shown = _shown_indexed(indices, colours, mode)
        background = _shown_indexed(Image.new('L', (1, 1)), colours, mode).getpixel((0, 0))
    elif image.mode in ('RGB', 'RGBA'):
        shown = _shown_true_colour(image.convert('RGB'), bits, mode)
    else:
        raise ValueError(f'no colour path for a Pillow {image.mode} picture')
    screen = Image.new('RGB', SCREEN_SIZES[mode], background)
    screen.paste(shown, (0, 0))
    return screen


def under_console_text(expected, shot, box):
    """`expected` with the area `box` taken from `shot`: the console text that the program
    printed over its picture stands there, drawn by the emulated BIOS. None when that area
    shows nothing but the expected picture, so that no text was drawn."""
    area = shot.crop(box)
    if ImageChops.difference(expected.crop(box), area).getbbox() is None:
        return None
    result = expected.copy()
    result.paste(area, box[:2])
    return result


def first_difference(expected, shot):
    """None when the two screens are equal, else where and how they first differ."""
    if expected.size != shot.size:
        return f'size {shot.size}, expected {expected.size}'
    box = ImageChops.difference(expected, shot).getbbox()
    if box is None:
        return None
    left, top, right, bottom = box
    for y in range(top, bottom):
        for x in range(left, right):
            if expected.getpixel((x, y)) != shot.getpixel((x, y)):
                return (f'pixel ({x}, {y}) is {shot.getpixel((x, y))}, '
                        f'expected {expected.getpixel((x, y))}')
    return f'differs in {box}'
