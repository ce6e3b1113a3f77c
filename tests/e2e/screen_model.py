"""The screens the end-to-end tests expect, modelled apart from the program: the size of each
video mode, the BIOS EGA colours, the 6-bit DAC and 5-bit hi-colour expansions, the colour
cube and the error diffusion to it or to the EGA colours, and the screen of a mode after a
BMP file as Pillow decodes it; with the tools that hold a shot against such a screen:
reading the shot, taking in the console text the BIOS drew over the picture, and finding
where two screens first differ."""

import io

from PIL import Image, ImageChops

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


# --- Shots ----------------------------------------------------------------------------------


def shot(path):
    with Image.open(path) as image:
        return image.convert('RGB')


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
