"""Pictures as pixels in terminals that take them, end to end: the real binary on a pseudo
terminal whose size in pixels is set, its kitty graphics payload decoded with Python's own
base64, zlib and Pillow, its sixel image decoded by ImageMagick, each compared with the
run's shot scaled the same way; how the program finds out what the terminal can do; and a
real xterm with sixel graphics under Xvfb."""

import base64
import fcntl
import io
import os
import pathlib
import pty
import re
import select
import shutil
import struct
import subprocess
import tempfile
import termios
import time
import unittest
import zlib

from PIL import Image

from bmp_fixtures import build_bmp, indexed, picture
from harness import binary

WAIT_SECONDS = 20
# 140 x 50 cells of 10 x 20 pixels: room for 640x480 twice over, and 320x200 (at 4:3) four
# times over, with the last row left free.
TERMINAL = (50, 140, 1400, 1000)
QUERY_END = b'\x1b[c'

PICTURES = {
    # (file, ORNU_VESA): the mode it gets
    '13h': (build_bmp(indexed(320, 200, 200), 8), 'off'),
    '12h': (build_bmp(indexed(640, 480, 16), 4), None),
    '101h': (build_bmp(indexed(640, 480, 200), 8), None),
    '111h': (build_bmp(picture(640, 480), 24), None),
}


def child_environment(**settings):
    env = {'PATH': os.environ.get('PATH', '/usr/bin:/bin'), 'TERM': 'xterm-256color',
           'LANG': 'C.UTF-8', 'ORNU_DISPLAY': 'terminal'}
    for name in ('ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS'):
        if name in os.environ:
            env[name] = os.environ[name]
    env.update(settings)
    return env


class PtyRun:
    """ornu on a pseudo terminal of the given size; the test plays the terminal."""

    def __init__(self, args, folder, size=TERMINAL, **settings):
        self.output = b''
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(folder)
            os.execve(binary(), [binary(), *args], child_environment(**settings))
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack('HHHH', *size))

    def read_until(self, wanted, seconds=WAIT_SECONDS):
        deadline = time.monotonic() + seconds
        while wanted not in self.output and time.monotonic() < deadline:
            if not self.read_for(0.05):
                break
        return wanted in self.output

    def read_for(self, seconds):
        """Reads what comes for `seconds`; False once the program has closed the terminal."""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return True
            if select.select([self.fd], [], [], left)[0]:
                try:
                    data = os.read(self.fd, 1 << 16)
                except OSError:
                    return False
                if not data:
                    return False
                self.output += data

    def alive(self):
        return os.waitpid(self.pid, os.WNOHANG) == (0, 0)

    def end(self):
        """The exit code, once the program has ended by itself and its output is all read."""
        deadline = time.monotonic() + WAIT_SECONDS
        while self.read_for(0.05) and time.monotonic() < deadline:
            pass
        os.close(self.fd)
        _, status = os.waitpid(self.pid, 0)
        return os.waitstatus_to_exitcode(status)

    def finish(self, key=b'x'):
        """Types `key` and returns the exit code once the program has ended."""
        os.write(self.fd, key)
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            self.read_for(0.05)
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.read_for(0.1)
                os.close(self.fd)
                return os.waitstatus_to_exitcode(status)
        os.kill(self.pid, 9)
        os.waitpid(self.pid, 0)
        os.close(self.fd)
        raise AssertionError('the program did not end')


def kitty_image(output):
    """The last picture the output sends by the kitty graphics protocol."""
    image, chunks, last = None, [], None
    for control, payload in re.findall(rb'\x1b_G([^;\x1b]*);([^\x1b]*)\x1b\\', output):
        keys = dict(part.split(b'=') for part in control.split(b','))
        if b'a' in keys:
            chunks, image = [payload], keys
        else:
            chunks.append(payload)
        if keys.get(b'm') == b'0' and image and image.get(b'a') == b'T':
            data = base64.b64decode(b''.join(chunks))
            size = int(image[b's']), int(image[b'v'])
            if image.get(b'f') == b'100':
                last = Image.open(io.BytesIO(data)).convert('RGB')
                assert last.size == size
            else:
                assert image.get(b'f') == b'24' and image.get(b'o') == b'z'
                last = Image.frombytes('RGB', size, zlib.decompress(data))
    return last


def sixel_image(output):
    """The last sixel image of the output, as ImageMagick reads it."""
    images = re.findall(rb'\x1bP[0-9;]*q.*?\x1b\\', output, re.DOTALL)
    if not images:
        return None
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder, 'picture.six')
        path.write_bytes(images[-1])
        png = subprocess.run(['convert', f'six:{path}', 'png:-'], capture_output=True,
                             check=True).stdout
    return Image.open(io.BytesIO(png)).convert('RGB')


def scaled(shot, size):
    """The shot scaled to `size` the way the program scales: nearest, 320x200 at 4:3."""
    width, height = size
    pixels = shot.load()
    out = Image.new('RGB', size)
    out.putdata([pixels[x * shot.width // width, y * shot.height // height]
                 for y in range(height) for x in range(width)])
    return out


def largest_difference(expected, got):
    return max(max(abs(a - b) for a, b in zip(p, q))
               for p, q in zip(expected.getdata(), got.getdata()))


class Pictures(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix='ornu-pixels-'))
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def show(self, mode, drawing):
        data, vesa = PICTURES[mode]
        (self.folder / 'PIC.BMP').write_bytes(data)
        shots = self.folder / f'shots-{mode}-{drawing}'
        shots.mkdir()
        settings = {'ORNU_TERMINAL': drawing, 'ORNU_SHOTS': str(shots)}
        if vesa:
            settings['ORNU_VESA'] = vesa
        run = PtyRun(['PIC.BMP'], self.folder, **settings)
        self.assertTrue(run.read_until(b'\x1b[?2026l'), run.output[:200])
        while not (shots / 'shot-001.png').exists() and run.alive():
            run.read_for(0.05)
        run.read_for(0.2)
        self.assertEqual(run.finish(), 0)
        return run.output, Image.open(shots / 'shot-001.png').convert('RGB')

    def test_kitty_pixel_for_pixel_in_every_mode(self):
        for mode in PICTURES:
            with self.subTest(mode):
                output, shot = self.show(mode, 'kitty')
                image = kitty_image(output)
                self.assertEqual(image.size, (1280, 960))
                self.assertEqual(largest_difference(scaled(shot, image.size), image), 0)
                # Removed on the way out.
                self.assertIn(b'\x1b_Ga=d,d=I,i=1', output)

    def test_sixel_in_the_colours_of_the_picture(self):
        for mode in PICTURES:
            with self.subTest(mode):
                output, shot = self.show(mode, 'sixel')
                image = sixel_image(output)
                self.assertEqual(image.size, (1280, 960))
                difference = largest_difference(scaled(shot, image.size), image)
                if mode == '111h':
                    # Reduced to 8 x 8 x 4 levels: recognisable, not exact.
                    self.assertLess(difference, 90)
                else:
                    # Colours as percentages: within the rounding.
                    self.assertLessEqual(difference, 2)

    def test_ts_draws_the_picture_again_on_the_normal_screen_to_stay(self):
        # /TS ends the program in the picture's mode. Once the alternate screen is left, the
        # picture is drawn from the cursor's line over as many new lines as it covers (960
        # pixels in cells of 20: 48), and the cursor goes below it, for the shell's prompt.
        data, vesa = PICTURES['13h']
        (self.folder / 'PIC.BMP').write_bytes(data)
        kept_by_drawing = {}
        for drawing, decode in (('kitty', kitty_image), ('sixel', sixel_image)):
            with self.subTest(drawing):
                shots = self.folder / f'shots-ts-{drawing}'
                shots.mkdir()
                run = PtyRun(['PIC.BMP', '/TS1'], self.folder, ORNU_TERMINAL=drawing,
                             ORNU_VESA=vesa, ORNU_SHOTS=str(shots))
                self.assertEqual(run.end(), 0)
                left = run.output.rindex(b'\x1b[?1049l')
                self.assertGreater(left, 0, 'the picture was up before')
                kept = kept_by_drawing[drawing] = run.output[left:]
                self.assertTrue(kept.startswith(b'\x1b[?1049l\x1b[?25h' + b'\r\n' * 48 +
                                                b'\x1b[48A'), kept[:120])
                self.assertIn(b'\x1b[48B\r', kept)
                image = decode(kept)
                shot = Image.open(shots / 'shot-001.png').convert('RGB')
                self.assertEqual(image.size, (1280, 960))
                self.assertLessEqual(largest_difference(scaled(shot, image.size), image), 2)
        # kitty's image has no number, so that no picture after it replaces or deletes it.
        control = re.search(rb'\x1b_G([^;]*);', kept_by_drawing['kitty'])
        self.assertNotIn(b'i=', control.group(1))
        self.assertNotIn(b'a=d', kept_by_drawing['kitty'])

    def test_sent_once_and_again_at_the_new_size_after_a_resize(self):
        (self.folder / 'PIC.BMP').write_bytes(PICTURES['101h'][0])
        run = PtyRun(['PIC.BMP'], self.folder, ORNU_TERMINAL='kitty')
        self.assertTrue(run.read_until(b'm=0;'))
        run.read_for(0.5)
        # A picture that does not change is not sent again.
        self.assertEqual(run.output.count(b'\x1b_Ga=T'), 1)
        self.assertEqual(kitty_image(run.output).size, (1280, 960))
        before = len(run.output)
        # 70 x 26 cells of 10 x 20: room for the picture once.
        fcntl.ioctl(run.fd, termios.TIOCSWINSZ, struct.pack('HHHH', 26, 70, 700, 520))
        deadline = time.monotonic() + 5
        while (b'm=0;' not in run.output[before:] and time.monotonic() < deadline and
               run.read_for(0.05)):
            pass
        after = run.output[before:]
        self.assertIn(b'\x1b[2J', after)
        self.assertEqual(kitty_image(after).size, (640, 480))
        self.assertEqual(run.finish(), 0)


class Detection(unittest.TestCase):
    """The program asks; the test answers as a terminal would, or does not."""

    ANSWERS = {
        'kitty': b'\x1b_Gi=31;OK\x1b\\\x1b[?62;22c',
        'sixel': b'\x1b[?62;4;6;22c',
        'cells': None,
    }
    SIGNS = {'kitty': b'\x1b_Ga=T', 'sixel': b'\x1bP0;1;0q', 'cells': '\u2580'.encode()}

    def test_the_answer_chooses_the_drawing_and_is_no_key(self):
        folder = pathlib.Path(tempfile.mkdtemp(prefix='ornu-detect-'))
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        (folder / 'PIC.BMP').write_bytes(PICTURES['101h'][0])
        for drawing, answer in self.ANSWERS.items():
            with self.subTest(drawing):
                run = PtyRun(['PIC.BMP'], folder, TERM='xterm-256color')
                self.assertTrue(run.read_until(QUERY_END))
                asked = time.monotonic()
                if answer:
                    os.write(run.fd, answer)
                self.assertTrue(run.read_until(self.SIGNS[drawing], seconds=5), run.output[-300:])
                # Without an answer the cells come within the wait, not much later.
                self.assertLess(time.monotonic() - asked, 2.0)
                for other, sign in self.SIGNS.items():
                    if other != drawing:
                        self.assertNotIn(sign, run.output)
                # The answer was no key: the picture still waits for one.
                run.read_for(0.5)
                self.assertTrue(run.alive())
                self.assertEqual(run.finish(), 0)

    def test_inside_tmux_the_cells_without_asking(self):
        folder = pathlib.Path(tempfile.mkdtemp(prefix='ornu-detect-'))
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        (folder / 'PIC.BMP').write_bytes(PICTURES['101h'][0])
        run = PtyRun(['PIC.BMP'], folder, TERM='tmux-256color', TMUX='/tmp/tmux-0/default,1,0')
        self.assertTrue(run.read_until(self.SIGNS['cells']))
        self.assertNotIn(QUERY_END, run.output)
        self.assertEqual(run.finish(), 0)


TOOLS = ('Xvfb', 'xterm', 'import')


@unittest.skipIf([tool for tool in TOOLS if shutil.which(tool) is None],
                 'needs ' + ', '.join(TOOLS))
class RealXterm(unittest.TestCase):
    def setUp(self):
        from test_window import XServer
        self.server = XServer()
        self.addCleanup(self.server.stop)
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix='ornu-xterm-'))
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        (self.folder / 'PIC.BMP').write_bytes(PICTURES['13h'][0])
        (self.folder / 'shots').mkdir()
        self.env = dict(child_environment(), DISPLAY=self.server.display)

    def start_xterm(self, option_word='', stay=False):
        """xterm as a VT340 with sixel graphics running ornu on PIC.BMP, whose exit code goes
        to the file `code`; with `stay` the shell first hides the cursor (it would stand
        below a picture left on the screen) and then stays. Returns the xterm's window."""
        folder = self.folder
        lines = [f'cd {folder}',
                 f'ORNU_VESA=off ORNU_DISPLAY=terminal ORNU_SHOTS={folder}/shots '
                 f'{os.path.abspath(binary())} PIC.BMP {option_word} 2> {folder}/err',
                 'code=$?']
        if stay:
            lines.append("printf '\\033[?25l'")
        lines.append(f'echo $code > {folder}/code')
        if stay:
            lines.append('exec sleep 600')
        script = folder / 'run.sh'
        script.write_text('\n'.join(lines) + '\n')
        xterm = subprocess.Popen(
            ['xterm', '-ti', 'vt340', '-xrm', 'XTerm*decTerminalID: vt340',
             '-xrm', 'XTerm*numColorRegisters: 256', '-xrm', 'XTerm*sixelScrolling: true',
             # The key the test types comes as a sent event.
             '-xrm', 'XTerm*allowSendEvents: true',
             '-bg', 'black', '-fg', 'white', '-geometry', '100x40+0+0', '-title', 'ornu-xterm',
             '-e', 'sh', str(script)], env=self.env, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: xterm.poll() is None and (xterm.kill(), xterm.wait()))
        self.xterm = xterm
        return subprocess.run(['xdotool', 'search', '--sync', '--name', '^ornu-xterm$'],
                              env=self.env, capture_output=True, text=True,
                              timeout=WAIT_SECONDS).stdout.split()[0]

    def wait_for(self, path):
        deadline = time.monotonic() + WAIT_SECONDS
        while not path.exists() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertTrue(path.exists(), f'no {path.name}')

    def assert_shows_shot(self, window):
        """The xterm shows the shot as one image, scaled by a whole factor of 320x240 (mode
        13h at 4:3), and nothing else; it may still be on its way."""
        shot = Image.open(self.folder / 'shots' / 'shot-001.png').convert('RGB')
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            grab = Image.open(io.BytesIO(subprocess.run(
                ['import', '-window', window, 'png:-'], env=self.env, capture_output=True,
                check=True).stdout)).convert('RGB')
            # Cut to what is not background.
            box = grab.point(lambda v: 255 if v > 0 else 0).convert('L').getbbox()
            region = grab.crop(box) if box else grab
            shape = (region.width % 320, region.height * 4 - region.width * 3)
            difference = None
            if box and region.width >= shot.width and shape == (0, 0):
                difference = largest_difference(scaled(shot, region.size), region)
            if (difference is not None and difference <= 3) or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        self.assertEqual(shape, (0, 0), f'not a whole factor of 320x240: {region.size}')
        self.assertLessEqual(difference, 3)

    def test_xterm_shows_the_picture_of_the_shot(self):
        window = self.start_xterm()
        # The shot is written at the key read; the picture is up by then. A key ends it.
        self.wait_for(self.folder / 'shots' / 'shot-001.png')
        self.assert_shows_shot(window)
        subprocess.run(['xdotool', 'type', '--window', window, 'x'], env=self.env)
        self.xterm.wait(timeout=WAIT_SECONDS)
        self.assertEqual((self.folder / 'code').read_text().strip(), '0',
                         (self.folder / 'err').read_text())

    def test_xterm_keeps_the_picture_of_ts_after_the_program(self):
        # The program has ended once its code is written; the picture stays in the terminal.
        window = self.start_xterm('/TS1', stay=True)
        self.wait_for(self.folder / 'code')
        self.assertEqual((self.folder / 'code').read_text().strip(), '0',
                         (self.folder / 'err').read_text())
        self.assert_shows_shot(window)


if __name__ == '__main__':
    unittest.main()
