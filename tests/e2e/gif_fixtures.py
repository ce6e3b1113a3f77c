"""GIF files for the end-to-end tests: Pillow's writer for palette frames and the animation
of 16 colours with a comment and a loop extension that several tests show, cut and split;
builders that put a file together block by block with struct for what Pillow does not write;
and a walk over a well-formed file's blocks that gives the cut-off copy and the split files
the writers must make of it."""

import io
import struct
from dataclasses import dataclass

from PIL import Image

TRAILER = b';'
SIZE = (48, 32)  # the animation's frames


# --- Pillow's files ---------------------------------------------------------------------------


def colours(count, seed=0):
    """`count` different 8-bit colours, their components spread over the whole range."""
    return [((37 * k + seed) & 255, (101 * k + 53 + seed) & 255, (199 * k + 7 * seed) & 255)
            for k in range(count)]


def frame(size, table, shift=0):
    """A palette picture using every entry of `table`; `shift` moves its pattern, so that
    consecutive frames differ at every pixel and Pillow writes each one whole."""
    width, height = size
    image = Image.new('P', size)
    image.putpalette([level for colour in table for level in colour])
    image.putdata([(x + 3 * y + shift) % len(table) for y in range(height) for x in range(width)])
    return image


def pillow_gif(frames, **options):
    options.setdefault('interlace', False)
    out = io.BytesIO()
    frames[0].save(out, 'GIF', save_all=True, append_images=frames[1:], optimize=False,
                   **options)
    return out.getvalue()


def animation(count=3, **options):
    """`count` frames of 16 colours, a comment and a NETSCAPE loop extension."""
    table = colours(16)
    frames = [frame(SIZE, table, shift) for shift in range(count)]
    return pillow_gif(frames, loop=0, comment=b'made for the cut-off test', duration=100,
                      **options)


# --- Files block by block ------------------------------------------------------------------------


def table_bits(count):
    """The packed field's size bits for a table of at least `count` entries."""
    bits = 0
    while 2 << bits < count:
        bits += 1
    return bits


def table_bytes(table):
    bits = table_bits(len(table))
    flat = bytes(level for colour in table for level in colour)
    return flat + bytes(3 * (2 << bits) - len(flat))


def screen(width, height, table=None, signature=b'GIF89a'):
    """The header; with `table` the global colour table after it."""
    if table is None:
        return signature + struct.pack('<HHBBB', width, height, 0, 0, 0)
    packed = 0x80 | table_bits(len(table))
    return signature + struct.pack('<HHBBB', width, height, packed, 0, 0) + table_bytes(table)


def sub_blocks(data):
    """`data` in sub-blocks of up to 255 bytes, then the zero-size terminator."""
    chunks = [data[k:k + 255] for k in range(0, len(data), 255)]
    return b''.join(bytes([len(chunk)]) + chunk for chunk in chunks) + b'\0'


def pack_codes(codes, code_size):
    """LZW codes packed least significant bit first, each as wide as a decoder then reads
    it: the width grows when the next slot reaches the top slot (GIF89a, appendix F)."""
    clear, end = 1 << code_size, (1 << code_size) + 1
    width, next_slot, first = code_size + 1, clear + 2, True
    bits, count, out = 0, 0, bytearray()
    for code in codes:
        bits |= code << count
        count += width
        while count >= 8:
            out.append(bits & 255)
            bits >>= 8
            count -= 8
        if code == clear:
            width, next_slot, first = code_size + 1, clear + 2, True
        elif first:
            first = False
        elif code != end:
            next_slot += next_slot < 1 << width
            width += next_slot >= 1 << width and width < 12
    if count:
        out.append(bits)
    return bytes(out)


def lzw_literals(indices, code_size):
    """LZW codes of `indices`, each a literal: a clear code comes before the table grows so
    far that the code width would change."""
    clear, end = 1 << code_size, (1 << code_size) + 1
    run = (1 << code_size) - 2
    codes = []
    for start in range(0, len(indices), run):
        codes += [clear, *indices[start:start + run]]
    return pack_codes(codes + [end], code_size)


def image(width, height, indices, left=0, top=0, local=None, code_size=None, separator=0x2C,
          data=None):
    """An image descriptor, its local table and its data: `indices` as literal codes, or the
    code size byte and the sub-block `data` as given."""
    packed = 0x80 | table_bits(len(local)) if local else 0
    block = bytes([separator]) + struct.pack('<HHHHB', left, top, width, height, packed)
    if local:
        block += table_bytes(local)
    if code_size is None:
        code_size = max(2, table_bits(len(local)) + 1) if local else 8
    if data is None:
        data = sub_blocks(lzw_literals(list(indices), code_size))
    return block + bytes([code_size]) + data


def extension(label, *blocks):
    """An extension: introducer, label, then each of `blocks` as one sub-block, then 0."""
    return b'\x21' + bytes([label]) + b''.join(bytes([len(b)]) + b for b in blocks) + b'\0'


def control(delay=10):
    return extension(0xF9, struct.pack('<BHB', 0, delay, 0))


def application(identifier, *blocks):
    return extension(0xFF, identifier, *blocks)


# --- The walk ---------------------------------------------------------------------------------


@dataclass
class Block:
    kind: str      # 'screen', 'control', 'comment', 'netscape', 'application', 'other', 'image'
    start: int
    end: int
    tables: tuple  # (offset, length) of the colour tables inside the block
    local: tuple = None  # an image's own table as colours


def _sub_blocks_end(data, position):
    while data[position]:
        position += data[position] + 1
    return position + 1


def _table(data, offset, length):
    return [tuple(data[offset + 3 * k:offset + 3 * k + 3]) for k in range(length // 3)]


def walk(data):
    """The blocks of a well-formed GIF file up to its trailer."""
    packed = data[10]
    length = 3 << ((packed & 7) + 1) if packed & 0x80 else 0
    blocks = [Block('screen', 0, 13 + length, ((13, length),) if length else (),
                    _table(data, 13, length))]
    position = blocks[0].end
    kinds = {0xF9: 'control', 0xFE: 'comment'}
    while data[position] != TRAILER[0]:
        start = position
        if data[position] == 0x21:
            label = data[position + 1]
            kind = kinds.get(label, 'other')
            if label == 0xFF:
                kind = 'netscape' if data[position + 3:position + 11] == b'NETSCAPE' else 'application'
            blocks.append(Block(kind, start, _sub_blocks_end(data, position + 2), ()))
        else:
            packed = data[position + 9]
            length = 3 << ((packed & 7) + 1) if packed & 0x80 else 0
            table = position + 10
            end = _sub_blocks_end(data, table + length + 1)
            blocks.append(Block('image', start, end, ((table, length),) if length else (),
                                _table(data, table, length) if length else None))
        position = blocks[-1].end
    return blocks


def copy_of(data, blocks, mask=0xFF):
    """The bytes of `blocks`, their colour tables ANDed with `mask`."""
    out = bytearray()
    for block in blocks:
        piece = bytearray(data[block.start:block.end])
        for offset, length in block.tables:
            for k in range(offset - block.start, offset - block.start + length):
                piece[k] &= mask
        out += piece
    return bytes(out)


def cutoff_copy(data, mask=0xFF):
    """The cut-off copy: no comments, no application extension but NETSCAPE, nothing unknown."""
    kept = [b for b in walk(data) if b.kind in ('screen', 'control', 'netscape', 'image')]
    return copy_of(data, kept, mask) + TRAILER


def split_files(data):
    """The split files: one image each behind the header and global table, then a last file
    of only the header and global table."""
    blocks = walk(data)
    head = copy_of(data, blocks[:1])
    return [head + copy_of(data, [b]) + TRAILER for b in blocks if b.kind == 'image'] + [head]
