"""SCN files for the end-to-end tests: the signature, the width and height, then the grey
bytes of the pixels, as given or drawn at random from a seed."""

import random
import struct


def scn(width, height, pixels=None, seed=0):
    """An SCN file; `pixels` None gives a picture whose neighbours all differ."""
    if pixels is None:
        rng = random.Random(seed)
        pixels = bytes(rng.randrange(256) for _ in range(width * height))
    return b'Scan1.0 ' + struct.pack('<HH', width, height) + bytes(pixels)
