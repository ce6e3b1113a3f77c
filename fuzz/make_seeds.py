"""Writes the seed corpus of every fuzz target into DIR/<target>/, from the files the
end-to-end tests make (Pillow's and ImageMagick's writers, and files built field by field),
each with the leading bytes its target reads as the way to run it.

    /usr/bin/python3 fuzz/make_seeds.py DIR
"""

import pathlib
import struct
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / 'tests' / 'e2e'))

import bmp_fixtures  # noqa: E402
import gif_fixtures  # noqa: E402
import pcx_fixtures  # noqa: E402
import scn_fixtures  # noqa: E402
import tga_fixtures  # noqa: E402
import test_bmp  # noqa: E402  (its table of pictures)
import test_gif  # noqa: E402  (its table of pictures)

# How many ways of running each target picks from its first byte (the tables of its source).
VARIANTS = {'bmp_fuzz': 10, 'pcx_fuzz': 3, 'gif_fuzz': 9, 'tga_fuzz': 7}

# scn_fuzz's keys by their index in its table.
SCN_KEYS = ['z', 'p', 'e', 'Up', 'Down', 'Left', 'Right', 'Tab', 'Grey+', 'Grey-', 'Enter',
            'F1', 'F2', 'Esc', 'g', 's']


def pictures():
    bmp = dict(bmp_fixtures.damaged_bases())
    bmp.update((name, case.data) for name, case in test_bmp.CASES.items()
               if len(case.data) <= 8192)
    gif = {name: case.data for name, case in test_gif.picture_cases().items()
           if len(case.data) <= 8192}
    gif.update(everything=test_gif.EVERYTHING, animation=gif_fixtures.animation())
    pcx = {'runs': pcx_fixtures.pillow_pcx(pcx_fixtures.picture(8)),
           'literal': pcx_fixtures.pillow_pcx(pcx_fixtures.picture(8, literal=True))}
    tga = dict(tga_fixtures.damaged_bases())
    tga['16-bit raw, top down'] = tga_fixtures.sixteen_bit_tga(13, 5, 3, descriptor=0x20)[0]
    scn = {'37 x 23': scn_fixtures.scn(37, 23), '300 x 9': scn_fixtures.scn(300, 9, seed=1)}
    return {'bmp_fuzz': bmp, 'gif_fuzz': gif, 'pcx_fuzz': pcx, 'tga_fuzz': tga, 'PIC.SCN': scn}


def scn_seeds(files):
    timelines = [[], ['z', 'z'], ['e', 'Enter'], ['e', 'Tab', 'Down', 'Right', 'F1'],
                 ['e', 'Grey+', 'Down', 'F2', 'Esc', 'z'], ['p', 'Right', 'g', 'p', 'Esc']]
    seeds = {}
    for what, data in files.items():
        for number, keys in enumerate(timelines):
            for faults in (0, 0x10, 0x20):
                head = bytes([len(keys) | faults] + [SCN_KEYS.index(key) for key in keys])
                seeds[f'{what} keys {number} faults {faults:02x}'] = head + data
    return seeds


# writers_fuzz's ways by the file each reads, in the order of its table.
WRITER_WAYS = ['bmp_fuzz'] * 8 + ['gif_fuzz'] * 4 + ['PIC.SCN'] * 7
# Its faults (the drive's, the cut): none that bites, a disk full half way, writes failing
# from the first, the input cut to half before the first key read.
WRITER_FAULTS = [(0xFC, 0), (0x80, 0), (0x03, 0), (0xFC, 0x20)]


def writers_seeds(files):
    scn = dict(files['PIC.SCN'], **{'70 x 66': scn_fixtures.scn(70, 66, seed=2)})
    chosen = {'bmp_fuzz': ['8-bit', '24-bit', 'core 8-bit', '16-bit fields'],
              'gif_fuzz': ['animation', 'everything'], 'PIC.SCN': list(scn)}
    seeds = {}
    for way, kind in enumerate(WRITER_WAYS):
        for what in chosen[kind]:
            data = scn[what] if kind == 'PIC.SCN' else files[kind][what]
            for drive, cut in WRITER_FAULTS:
                head = bytes([way, drive, cut])
                seeds[f'{what} way {way} faults {drive:02x} {cut:02x}'] = head + data
    return seeds


def identify_seeds(files):
    def line(*words, content=b''):
        return b'\0'.join(word.encode() for word in words) + b'\0' + content
    return {
        'no arguments': b'',
        'bmp /L': line('pic.bmp', '/Lout.txt', content=files['bmp_fuzz']['8-bit']),
        'gif /o2': line('A.GIF', '/o2', content=files['gif_fuzz']['animation']),
        'tga /x': line('X.TGA', '/x', content=files['tga_fuzz']['palette']),
        'rle /s': line('X.RLE', '/sd', content=files['tga_fuzz']['run-length 32-bit']),
        'pcx /v': line('P.PCX', '/v', content=files['pcx_fuzz']['runs']),
        'scn': line('DIR\\S.SCN', content=files['PIC.SCN']['37 x 23']),
        'unknown kind': line('NOTE.TXT', '/M3', content=b'text'),
        'three words': line('B.BMP', '/T5', '/F1', content=files['bmp_fuzz']['24-bit']),
    }


SETTINGS = {
    'editor keys': 'p Right g Right p s Esc\n101,110,111\n0\n4096\nnone\nsixel',
    'shift and waits': 'wait:5 shift:down alt:down Down alt:up shift:up Esc\noff\n0x1800AF\n1\n',
    'raw words': 'Alt+X Ctrl+C 0x1970 F12 Grey+ Grey- Grey* Space\n-101:4,110:fail\n\n\nwindow',
    'bad values': 'Nokey\n999\n0x1800B0\n-1\nvga\nvt100',
}


def terminal_seeds():
    # Picture and terminal sizes, the piece size, the colours, how many answer bytes (a
    # quarter of them), a cell size for a terminal that tells none; then answers, pixels.
    answers = {
        'kitty and sixel': b'\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[?62;4;22c',
        'keys between': b'a\x1b[A\x1b_Gi=31;ENOTSUPPORTED:x\x1b\\b\x1b[?1;2cx\x1b',
        'nothing': b'',
    }
    seeds = {}
    for what, answer in answers.items():
        for head in (bytes([63, 47, 47, 23, 2, 31, 0, 0x9F]), bytes([95, 95, 30, 10, 6, 8, 0, 7])):
            padded = answer + bytes(-len(answer) % 4)
            head = head[:6] + bytes([len(padded) // 4]) + head[7:]
            seeds[f'{what} {head[0]}'] = head + padded + bytes(range(64))
    return seeds


def lzw_seeds():
    def raster(width, code_size, stream):
        return struct.pack('<H', width) + bytes([code_size]) + gif_fixtures.sub_blocks(stream)
    return {
        'literals': raster(8, 2, gif_fixtures.lzw_literals(list(test_gif.PATTERN), 2)),
        'long chains': raster(640, 2, gif_fixtures.pack_codes([4, 0, *range(6, 1100), 5], 2)),
        'codes ahead': raster(8, 8, gif_fixtures.pack_codes([256, 3, *range(300, 320), 257], 8)),
        'eight bits': raster(48, 8, gif_fixtures.lzw_literals([k * 7 % 256 for k in range(1536)], 8)),
    }


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = pathlib.Path(sys.argv[1])
    files = pictures()
    seeds = {target: {f'{what} variant {v}': bytes([v]) + data
                      for what, data in files[target].items() for v in range(count)}
             for target, count in VARIANTS.items()}
    # The writers' variants again on a disk that fills.
    for target, what in (('bmp_fuzz', '24-bit'), ('gif_fuzz', 'animation')):
        seeds[target].update((f'{what} variant {v}, disk full',
                              bytes([0x80 | v]) + files[target][what])
                             for v in range(VARIANTS[target]))
    seeds['scn_fuzz'] = scn_seeds(files['PIC.SCN'])
    seeds['writers_fuzz'] = writers_seeds(files)
    seeds['identify_fuzz'] = identify_seeds(files)
    seeds['settings_fuzz'] = {what: text.encode() for what, text in SETTINGS.items()}
    seeds['gif_lzw_fuzz'] = lzw_seeds()
    seeds['terminal_fuzz'] = terminal_seeds()
    for target, entries in seeds.items():
        folder = root / target
        folder.mkdir(parents=True, exist_ok=True)
        for number, (what, data) in enumerate(sorted(entries.items())):
            (folder / f'seed-{number:03}').write_bytes(data)
        print(f'{target}: {len(entries)} seeds')


if __name__ == '__main__':
    main()
