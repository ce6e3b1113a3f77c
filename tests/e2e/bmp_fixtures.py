"""BMP files for the end-to-end tests: source pictures, files written by Pillow's and
ImageMagick's own writers or built field by field with struct for layouts those writers do
not make, the fixed files of the derivative tools (/F, /M, /L) and of the hostile inputs,
and the small file of each layout where the damaged-file cases and the truncation sweep
start. The screens the viewer must show for them are modelled in screen_model."""

import io
import pathlib
import shutil
import struct
import subprocess
import tempfile

from PIL import Image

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


# --- Fixed files of the derivative tools ----------------------------------------------------


def bmp(bits, width, height, pixels, palette=b'', clr_used=0, pixel_offset=None,
        file_size=None, reserved=(0, 0)):
    """A BMP with a 40-byte info header; offsets and sizes follow from the parts unless given."""
    if pixel_offset is None:
        pixel_offset = 54 + len(palette)
    if file_size is None:
        file_size = 54 + len(palette) + len(pixels)
    file_header = struct.pack(
        '<2sihhi',
        b'BM',          # signature
        file_size,      # file size as the header says
        *reserved,      # reserved1, reserved2 (listed as signed numbers)
        pixel_offset)   # where the pixel data starts
    info = struct.pack(
        '<IiiHHIIiiII',
        40,             # info header size
        width, height,  # pixels per row, rows (bottom-up)
        1, bits,        # planes, bits per pixel
        0,              # uncompressed
        len(pixels),    # image size
        2835, 2835,     # pixels per metre
        clr_used,       # palette entries, 0: all that the bit count allows
        0)              # important colours
    return file_header + info + palette + pixels


def core_bmp(width, height, pixels):
    """A 24-bit BMP with a 12-byte (OS/2) info header: its fields are 16-bit."""
    file_header = struct.pack('<2sihhi', b'BM', 26 + len(pixels), 0, 0, 26)
    info = struct.pack('<IHHHH', 12, width, height, 1, 24)  # size, width, height, planes, bits
    return file_header + info + pixels


def pattern(count, step=37):
    return bytes((i * step + 11) & 0xFF for i in range(count))


def sample_palette(entries=256):
    """Blue, green, red, reserved; entry 0 is blue 10h, green 20h, red 30h."""
    return b'\x10\x20\x30\x00' + b''.join(bytes([k, k // 2, 255 - k, 0])
                                          for k in range(1, entries))


def header_field(data, offset):
    return struct.unpack_from('<i', data, offset)[0]


# 91 x 2 pixels stored without row alignment: 546 pixel bytes, 600 bytes in all.
TRUE_COLOUR_600 = bmp(24, 91, 2, pattern(546))
assert len(TRUE_COLOUR_600) == 600
# 640 x 100 at 8 bits: pixel data at 1078, file size 65078.
EIGHT_BIT = bmp(8, 640, 100, pattern(64000, 7), sample_palette())
assert header_field(EIGHT_BIT, 10) == 1078 and len(EIGHT_BIT) == 65078
SMALL_EIGHT_BIT = bmp(8, 4, 2, pattern(8), sample_palette(), reserved=(7, -2))
SMALL_TRUE_COLOUR = bmp(24, 3, 2, pattern(24))
CORE_TRUE_COLOUR = core_bmp(3, 2, pattern(24))


# --- Where the damaged files start ----------------------------------------------------------


def damaged_bases():
    """Small files of each layout, where the damaged cases and the truncation sweep start."""
    small = picture(37, 23)
    return {
        '8-bit': build_bmp(indexed(37, 23, 200), 8),
        '1-bit': build_bmp(indexed(37, 23, 2), 1),
        '24-bit': build_bmp(small, 24),
        '16-bit fields': build_bmp(small, 16, compression=3, masks=(0xF800, 0x07E0, 0x1F),
                                   masks_in_file=True),
        'V5 32-bit': magick_bmp(small, '-define', 'bmp:subtype=ARGB8888', '-alpha', 'on',
                                target='BMP'),
        'RLE8': magick_bmp(indexed(37, 23, 200), '-type', 'Palette', '-compress', 'RLE'),
        'core 8-bit': build_bmp(indexed(37, 23, 200), 8, info_size=12),
    }
