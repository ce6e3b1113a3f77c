"""PCX files for the end-to-end tests: a 320-pixel-wide picture of 256 colours, with runs
for the encoder or with every pixel stored as one byte, and Pillow's writer for it."""

import io

from PIL import Image


def picture(height=200, literal=False):
    """A 320-pixel-wide picture of 256 colours. Its rows have runs for the encoder, or with
    `literal` no two equal neighbours and no index of C0h or more, so that every pixel is
    stored as one byte."""
    image = Image.new('P', (320, height))
    image.putpalette([level for k in range(256) for level in (k, 255 - k, (7 * k) & 255)])
    if literal:
        image.putdata([(x + 5 * y) % 192 for y in range(height) for x in range(320)])
    else:
        image.putdata([(x // 7 + 3 * y) % 256 for y in range(height) for x in range(320)])
    return image


def pillow_pcx(image):
    out = io.BytesIO()
    image.save(out, 'PCX')
    return out.getvalue()
