"""The page (the web build) in a real browser against the native build: for the same files,
option word and keys, the canvas shows exactly the pictures the native run shoots, the
console says what the native run prints (code page 866 as Unicode), the status gives its exit
code, and the files it writes or changes are offered for download byte for byte as the native
run leaves them.

Runs given a key timeline in the page's address use the virtual clock there, as a headless
native run does; their canvas at the end is the native run's last shot. Runs typed into the
page use its real clock, and the canvas at each of the program's key reads follows the
native shots one by one. One browser session serves every case; without the web build,
chromium or selenium the tests are skipped (ORNU_WEB_REQUIRED=1 makes that a failure).
"""

import os
import pathlib
import shutil
import tempfile
import unittest

from PIL import Image

import page_driver
from bmp_fixtures import (EIGHT_BIT, TRUE_COLOUR_600, bmp, build_bmp, indexed, magick_bmp,
                          pattern, picture)
from gif_fixtures import animation, colours, frame, pillow_gif
from harness import run
from pcx_fixtures import picture as pcx_picture, pillow_pcx
from scn_fixtures import scn
from tga_fixtures import picture as tga_picture, pillow_tga

# --- Files ------------------------------------------------------------------------------------

GIF_TABLE = colours(64, seed=5)
# 640x480 at 8 bits, as a person's old scans were. For the palette editor its 256 colours
# differ from each other in the DAC's 6 bits, so that a colour copied shows wherever it goes.
DISTINCT_PALETTE = b''.join(bytes([((k * 13 + 29) % 64) << 2, ((k * 7 + 3) % 64) << 2,
                                   (k >> 2) << 2, 0]) for k in range(256))
EDITOR_BMP = bmp(8, 640, 480, pattern(640 * 480, 3), DISTINCT_PALETTE)
EDITOR_KEYS = ['p', 'Right', 'Right', 'Down', 'g', 'Left', 'Left', 'p', 'Up', 'Up', 'p', 's',
               'Esc']

TEXT_SCREEN = (640, 400)
# Selenium's names of the timeline's keys.
SELENIUM_KEYS = {'Esc': '\ue00c', 'Enter': '\ue007', 'Tab': '\ue004', 'Up': '\ue013',
                 'Down': '\ue015', 'Left': '\ue012', 'Right': '\ue014', 'F5': '\ue035',
                 'Home': '\ue011', 'End': '\ue010', 'F1': '\ue031', 'Grey+': '\ue025'}


def shot_picture(path):
    with Image.open(path) as image:
        rgb = image.convert('RGB')
        return rgb.width, rgb.height, rgb.tobytes()


def native_run(files, option, keys):
    """The native run of `files` in turn with the option word: its console and the text
    files it writes in UTF-8, as the page gives them."""
    return run([*files, *([option] if option else [])], files=files, keys=keys,
               lang='C.UTF-8', console=None)


def written_files(result, inputs):
    """{name: bytes} of the files a native run wrote or changed."""
    found = {}
    for path in result.workdir.iterdir():
        data = path.read_bytes()
        if inputs.get(path.name) != data:
            found[path.name] = data
    return found


def deduplicated(pictures):
    """Consecutive equal pictures once, as the shots are written only on a change."""
    kept = []
    for picture_now in pictures:
        if not kept or kept[-1] != picture_now:
            kept.append(picture_now)
    return kept


class PageAgainstNative(unittest.TestCase):
    page = None

    @classmethod
    def setUpClass(cls):
        why_not = page_driver.missing()
        if why_not:
            if os.environ.get('ORNU_WEB_REQUIRED') == '1':
                raise AssertionError(why_not)
            raise unittest.SkipTest(why_not)
        cls.folder = pathlib.Path(tempfile.mkdtemp(prefix='ornu-web-'))
        cls.page = page_driver.Page()

    @classmethod
    def tearDownClass(cls):
        if cls.page:
            cls.page.close()
            shutil.rmtree(cls.folder, ignore_errors=True)

    def paths_of(self, files):
        """The files on disk for the browser to choose, in a folder of their own."""
        folder = pathlib.Path(tempfile.mkdtemp(dir=self.folder))
        for name, data in files.items():
            (folder / name).write_bytes(data)
        return [folder / name for name in files]

    def assert_same_picture(self, shown, expected, what):
        self.assertEqual(shown[:2], expected[:2], f'{what}: the size')
        if shown[2] != expected[2]:
            width = shown[0]
            first = next(k for k in range(len(shown[2])) if shown[2][k] != expected[2][k]) // 3
            self.fail(f'{what}: pixel ({first % width}, {first // width}) differs')

    def assert_same_console(self, result):
        console = self.page.console()
        out, err = result.stdout.decode(), result.stderr.decode()
        if out and err:
            self.assertIn(out, console)
            self.assertIn(err, console)
        else:
            self.assertEqual(console, out + err)

    def assert_same_files(self, result, files):
        native = written_files(result, files)
        offered = self.page.downloads()
        self.assertEqual(sorted(offered), sorted(native), 'the files offered for download')
        for name, (data, changed) in offered.items():
            self.assertEqual(data, native[name], f'{name} as downloaded')
            self.assertEqual(changed, name in files, f'{name}: changed in place or written')

    def assert_same_pictures(self, result):
        """The canvas at each moment the native run shot it, then at the end."""
        shown = self.page.recorded()
        if self.page.dataset('frames') != '0':
            shown.append(self.page.canvas())
        pictures = deduplicated(p for p in shown if p[:2] != TEXT_SCREEN)  # text is never shot
        self.text_screens = [p for p in shown if p[:2] == TEXT_SCREEN]
        shots = [shot_picture(path) for path in result.shots]
        self.assertEqual(len(pictures), len(shots), 'the pictures shown')
        for number, (shown, shot) in enumerate(zip(pictures, shots), 1):
            self.assert_same_picture(shown, shot, f'picture {number}')

    # --- A key timeline in the address, the virtual clock ------------------------------------

    # (what, {name: bytes}, option word, key timeline or None)
    TIMELINE_CASES = [
        ('BMP of 1 bit', {'ONE.BMP': build_bmp(indexed(93, 41, 2), 1)}, '', None),
        ('BMP of 4 bits', {'four.bmp': build_bmp(indexed(150, 90, 16), 4)}, '', None),
        ('BMP of 8 bits', {'EIGHT.BMP': build_bmp(indexed(320, 200, 256), 8)}, '', None),
        ('BMP of 24 bits', {'TRUE.BMP': build_bmp(picture(200, 120), 24)}, '', None),
        ('BMP in RLE8', {'RLE.BMP': magick_bmp(indexed(120, 70, 200), '-type', 'Palette',
                                               '-compress', 'RLE')}, '', None),
        ('GIF animation', {'ANIM.GIF': animation(5)}, '', 'wait:40 Esc'),
        ('interlaced GIF', {'LACE.GIF': pillow_gif([frame((200, 150), GIF_TABLE)],
                                                   interlace=True)}, '', None),
        ('GIF split into its images', {'ANIM.GIF': animation(3)}, '/p', None),
        ('PCX', {'PIC.PCX': pillow_pcx(pcx_picture())}, '', None),
        ('Targa, fast palette', {'PIC.TGA': pillow_tga(tga_picture(120, 80, 3))}, '', None),
        ('Targa, slow palette', {'SLOW.TGA': pillow_tga(tga_picture(30, 10, 10))}, '/s', None),
        ('SCN brightened by the region editor', {'PIC.SCN': scn(200, 120)}, '',
         'e Right Right Down Enter Esc x'),
        ('palette editor and write-back', {'PIC.BMP': EDITOR_BMP}, '', ' '.join(EDITOR_KEYS)),
        ('BMP listing /L', {'pic.bmp': EIGHT_BIT}, '/Llist.txt', None),
        ('BMP low-bit copy /F', {'pic.bmp': TRUE_COLOUR_600}, '/F7', None),
        ('damaged GIF', {'CUT.GIF': animation(3)[:400]}, '', None),
        ('damaged BMP', {'BAD.BMP': build_bmp(indexed(40, 30, 16), 4)[:60]}, '', None),
        ('a timeline the keyboard cannot take', {'PIC.BMP': EIGHT_BIT}, '', 'p Bogus'),
        ('several files in turn', {'A.BMP': build_bmp(indexed(64, 48, 16), 4),
                                   'B.GIF': pillow_gif([frame((100, 60), GIF_TABLE)]),
                                   'C.PCX': pillow_pcx(pcx_picture(120))}, '', 'x Enter y z'),
    ]

    def test_timeline_runs_show_what_native_ones_shoot(self):
        for what, files, option, keys in self.TIMELINE_CASES:
            with self.subTest(what):
                result = native_run(files, option, keys)
                self.page.open(keys=keys, virtual_clock=True, record=True)
                self.page.choose(self.paths_of(files), option)
                self.assertEqual(self.page.wait_for_exit(), result.code, 'the exit code')
                self.assert_same_pictures(result)
                self.assert_same_console(result)
                self.assert_same_files(result, files)

    def test_a_damaged_file_gets_its_message_and_exit_1(self):
        files = {'CUT.GIF': animation(3)[:400]}
        self.page.open(virtual_clock=True)
        self.page.choose(self.paths_of(files))
        self.assertEqual(self.page.wait_for_exit(), 1)
        self.assertIn('Файл кончился', self.page.console())

    # --- Keys typed into the page, the real clock ----------------------------------------------

    def check_typed(self, files, option, keys):
        """Types `keys` into the page once the program first reads a key, then Esc at every
        read after them, as a used-up timeline gives; the pictures, the console and the files
        must be the native run's with the same keys."""
        result = native_run(files, option, ' '.join(keys))
        self.page.open(record=True)
        self.page.choose(self.paths_of(files), option)
        self.page.wait_for(lambda: self.page.status() in ('waiting for a key', 'exit 0'),
                           'the first key read')
        for key in keys:
            self.page.press(SELENIUM_KEYS.get(key, key))
        # Esc until the runs end: the key reads and tests it meets would get it natively too.
        while True:
            try:
                self.page.wait_for(lambda: self.page.status().startswith('exit'), 'the end', 0.2)
                break
            except AssertionError:
                self.page.press(SELENIUM_KEYS['Esc'])
        self.assertEqual(self.page.wait_for_exit(), result.code, 'the exit code')
        self.assert_same_pictures(result)
        self.assert_same_console(result)
        self.assert_same_files(result, files)

    def test_typed_keys_in_the_palette_editor(self):
        self.check_typed({'PIC.BMP': EDITOR_BMP}, '', EDITOR_KEYS)

    def test_typed_keys_in_the_region_editor(self):
        self.check_typed({'PIC.SCN': scn(320, 200, seed=4)}, '',
                         ['e', 'Grey+', 'Grey+', 'Right', 'Down', 'Tab', 'Up', 'Left', 'Enter',
                          'Esc', 'x'])

    def test_typed_keys_through_several_files(self):
        files = {'A.BMP': build_bmp(indexed(64, 48, 16), 4),
                 'B.GIF': pillow_gif([frame((100, 60), GIF_TABLE)]),
                 'C.PCX': pillow_pcx(pcx_picture(120))}
        self.check_typed(files, '', ['x'])

    def test_f5_goes_to_the_program_not_the_browser(self):
        self.page.open()
        self.page.driver.execute_script('window.stillHere = true')
        self.page.choose(self.paths_of({'PIC.BMP': EDITOR_BMP}))
        self.page.wait_for(lambda: self.page.status() == 'waiting for a key', 'the picture')
        self.page.press(SELENIUM_KEYS['F5'])
        self.assertEqual(self.page.wait_for_exit(), 0)
        self.assertTrue(self.page.driver.execute_script('return window.stillHere === true'))

    # --- The page itself --------------------------------------------------------------------

    def test_the_screen_is_scaled_by_whole_factors_at_4_to_3(self):
        self.page.open()
        self.page.choose(self.paths_of({'EIGHT.BMP': build_bmp(indexed(320, 200, 256), 8)}),
                         '/v')
        self.page.wait_for(lambda: self.page.status() == 'waiting for a key', 'the picture')
        width, height, style = self.page.driver.execute_script(
            "const s = document.getElementById('screen'); return [s.width, s.height,"
            " [s.style.width, s.style.height, getComputedStyle(s).imageRendering]]")
        self.assertEqual((width, height), (320, 200))
        shown_width, shown_height = (int(value.removesuffix('px')) for value in style[:2])
        self.assertEqual(shown_width % 320, 0)
        self.assertEqual(shown_height * 4, shown_width * 3)
        self.assertEqual(style[2], 'pixelated')
        self.page.press('x')
        self.assertEqual(self.page.wait_for_exit(), 0)

    def test_other_files_end_the_run_in_progress(self):
        self.page.open()
        self.page.choose(self.paths_of({'FIRST.BMP': EDITOR_BMP}))
        self.page.wait_for(lambda: self.page.status() == 'waiting for a key', 'the picture')
        self.page.choose(self.paths_of({'NEXT.BMP': build_bmp(indexed(320, 200, 256), 8)}),
                         '/v')
        self.page.wait_for(lambda: self.page.dataset('keyReads') == '1'
                           and self.page.status() == 'waiting for a key', 'the next picture')
        self.assertEqual(self.page.canvas()[:2], (320, 200))
        self.assertEqual(self.page.driver.title, 'Ornu - NEXT.BMP')
        self.page.press('x')
        self.assertEqual(self.page.wait_for_exit(), 0)

    def test_the_usage_without_files(self):
        self.check_typed({}, '', [])
        # Its screens of text on the canvas, as the PC showed them.
        self.assertTrue(self.text_screens)
        self.assertTrue(all(any(p[2]) for p in self.text_screens))

    def test_a_file_larger_than_the_page_holds_is_refused(self):
        folder = pathlib.Path(tempfile.mkdtemp(dir=self.folder))
        huge = folder / 'HUGE.BMP'
        with open(huge, 'wb') as file:
            file.truncate(300 << 20)  # sparse: nothing is written
        self.page.open()
        self.page.choose([huge])
        self.page.wait_for(lambda: self.page.status() == 'refused', 'the refusal')
        self.assertIn('HUGE.BMP: 300.0 MB is more than this page can hold', self.page.console())


if __name__ == '__main__':
    unittest.main()
