"""Small fixtures of the other end-to-end tests, cut at every byte, through their readers in
one process (under the sanitizers in the sanitizer build). Every run must end by itself with
exit code 0, or with 1 and its reader's message for a file it cannot show. The GIF file with
every kind of block is swept in test_gif already."""

import re
import unittest

import bmp_fixtures
import gif_fixtures
import pcx_fixtures
import scn_fixtures
import tga_fixtures
from harness import run_cases

END_OF_FILE = 'Файл кончился\n'.encode('cp866')
# The line that names a file identification refuses (NAME a regex).
REFUSED = rb'ornu: %s: not a picture this program shows\n'


def fixtures():
    """{DOS name: ({what: file}, the failure's console (stdout + stderr) as a regex,
    whether the reader always ends with 1)}"""
    return {
        'PIC.BMP': (bmp_fixtures.damaged_bases(), rb"Not present 'BM' in header of PIC\.BMP\n"
                    + REFUSED % b'PIC\\.BMP', False),
        'PIC.TGA': (tga_fixtures.damaged_bases(),
                    rb'Sorry, Unknown \.TGA or \.RLE file format:\n(.*\n){4}', False),
        'ANIM.GIF': ({'Pillow animation': gif_fixtures.animation()},
                     rb'(Unknown extension block: .*\n)?(' + re.escape(END_OF_FILE)
                     + rb'|Decoder fails\.\n)', False),
        'PIC.PCX': ({'runs': pcx_fixtures.pillow_pcx(pcx_fixtures.picture(8)),
                     'literal': pcx_fixtures.pillow_pcx(pcx_fixtures.picture(8, literal=True))},
                    rb'(.*\n){6}PIC\.PCX: only PCX pictures of one plane of 8 bits can be '
                    rb'shown; this one has \d+ plane\(s\) of \d+ bit\(s\)\.\n', False),
        # The viewer always ends with 1.
        'PIC.SCN': ({'37 x 23': scn_fixtures.scn(37, 23)},
                    rb'(Not a valid \.scn file\n' + REFUSED % b'PIC\\.SCN' + rb')?', True),
    }


class Truncation(unittest.TestCase):
    def test_every_cut_of_every_fixture_ends_cleanly(self):
        for name, (files, failure, always_failing) in fixtures().items():
            cases = {(what, cut): ([name], {name: data[:cut]}, None)
                     for what, data in files.items() for cut in range(len(data))}
            results = run_cases(cases)
            for (what, cut), result in results.items():
                console = result.stdout + result.stderr
                failed = re.fullmatch(failure, console) is not None
                if result.code == 1 and failed:
                    continue
                with self.subTest(name, what=what, cut=cut):
                    self.assertEqual(result.code, 0, console)
                    self.assertFalse(always_failing)
                    self.assertEqual(result.stderr, b'')


if __name__ == '__main__':
    unittest.main()
