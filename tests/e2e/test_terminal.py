"""The terminal presenter end to end: the real binary in a tmux pane of known size, the
picture read back from the pane's cells with their colours, keys sent as a person types
them, and the terminal checked to be back to normal after a normal end and after SIGTERM,
with the picture left on it when the program ends in its graphics mode (/TS)."""

import os
import pathlib
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest

from harness import binary, run

TMUX = shutil.which('tmux')
COLUMNS, ROWS = 80, 25
WAIT_SECONDS = 20

RED = (255, 0, 0)
BLUE = (0, 0, 255)
# The same colours in xterm's 256-colour cube.
RED_INDEX, BLUE_INDEX = 196, 21

# What the pane gets from the test's own environment: nothing that changes the binary.
_DROPPED_PREFIXES = ('ORNU_', 'LC_', 'TMUX')
_DROPPED_NAMES = {'LANG', 'LANGUAGE', 'DISPLAY', 'WAYLAND_DISPLAY', 'COLORTERM', 'TERM'}

# Runs the binary through a shell that writes down its process id and then becomes it,
# records the terminal's mode afterwards, and stays so that the pane can still be looked at.
# The exit status comes last and through the terminal: the pane takes in what the program
# wrote in its own time, so only once it shows the status has it taken all of that.
WRAPPER = '''\
stty -g > stty-before
sh -c 'echo $$ > pid; exec "$0" "$@"' "$ORNU_BIN" "$@"
status=$?
stty -g > stty-after
echo "exit status $status"
exec sleep 600
'''


def halves_bmp(width=320, height=200):
    """An 8-bit BMP whose left half is red and right half blue; colour 0, which the screen
    around a small picture shows, is black."""
    palette = bytearray(256 * 4)
    palette[4:8] = bytes([0, 0, 255, 0])  # index 1: blue, green, red, reserved
    palette[8:12] = bytes([255, 0, 0, 0])  # index 2
    stride = (width + 3) // 4 * 4
    row = bytes([1] * (width // 2) + [2] * (width - width // 2)).ljust(stride, b'\0')
    pixels = row * height  # every row alike, so bottom-up order does not matter
    offset = 14 + 40 + len(palette)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 8, 0, len(pixels), 2835, 2835,
                       256, 0)
    header = struct.pack('<2sIHHI', b'BM', offset + len(pixels), 0, 0, offset)
    return header + info + bytes(palette) + pixels


def parse_cells(capture):
    """The pane's rows as lists of (character, foreground, background); a colour is ('rgb',
    r, g, b), ('index', n) or None for the terminal's default."""
    rows = []
    for line in capture.split('\n')[:ROWS]:
        cells = []
        foreground = background = None
        for match in re.finditer(r'\x1b\[([0-9;:]*)m|\x1b[^m]*?[A-Za-z]|(.)', line):
            if match.group(2) is not None:
                cells.append((match.group(2), foreground, background))
                continue
            if match.group(1) is None:
                continue
            numbers = [int(n) if n else 0 for n in re.split('[;:]', match.group(1))]
            i = 0
            while i < len(numbers):
                n = numbers[i]
                if n == 0:
                    foreground = background = None
                elif n == 39:
                    foreground = None
                elif n == 49:
                    background = None
                elif n in (38, 48) and i + 1 < len(numbers):
                    if numbers[i + 1] == 2:
                        colour = ('rgb',) + tuple(numbers[i + 2:i + 5])
                        i += 4
                    else:
                        colour = ('index', numbers[i + 2])
                        i += 2
                    if n == 38:
                        foreground = colour
                    else:
                        background = colour
                i += 1
        rows.append(cells)
    return rows


def half_pixels(rows):
    """The picture as the pane shows it: {(column, half row): colour}, two half rows a cell."""
    pixels = {}
    for y, cells in enumerate(rows):
        for x, (char, foreground, background) in enumerate(cells):
            if char == '\u2580':
                upper, lower = foreground, background
            elif char == ' ':
                upper = lower = background
            else:
                continue
            for half, colour in ((0, upper), (1, lower)):
                if colour is not None:
                    pixels[(x, 2 * y + half)] = colour
    return pixels


class Pane:
    """A detached tmux session with one pane of COLUMNS x ROWS on a private server."""

    _count = 0

    def __init__(self, colorterm):
        Pane._count += 1
        self.socket = f'ornu-e2e-{os.getpid()}-{Pane._count}'
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix='ornu-tmux-'))
        self.colorterm = colorterm
        (self.dir / 'PIC.BMP').write_bytes(halves_bmp())
        (self.dir / 'wrapper.sh').write_text(WRAPPER)
        # No status line: the pane is the whole window from the start.
        (self.dir / 'tmux.conf').write_text('set -g status off\n')

    def tmux(self, *args):
        env = {name: value for name, value in os.environ.items()
               if not name.startswith(_DROPPED_PREFIXES) and name not in _DROPPED_NAMES}
        done = subprocess.run([TMUX, '-L', self.socket, '-f', str(self.dir / 'tmux.conf'),
                               *args], env=env, capture_output=True, text=True, timeout=10)
        if done.returncode != 0:
            raise AssertionError(f'tmux {args[0]}: {done.stderr.strip()}')
        return done.stdout

    def start(self, *args):
        settings = ['TERM=xterm-256color', 'ORNU_DISPLAY=terminal', 'LANG=C.UTF-8',
                    f'ORNU_BIN={os.path.abspath(binary())}']
        if self.colorterm:
            settings.append(f'COLORTERM={self.colorterm}')
        command = ['new-session', '-d', '-x', str(COLUMNS), '-y', str(ROWS),
                   '-c', str(self.dir)]
        for setting in settings:
            command += ['-e', setting]
        self.tmux(*command, 'sh', str(self.dir / 'wrapper.sh'), *args)

    def close(self):
        try:
            self.tmux('kill-server')
        except (AssertionError, subprocess.SubprocessError):
            pass
        shutil.rmtree(self.dir, ignore_errors=True)

    def history(self):
        """The cells of the normal screen with the lines scrolled off it, from the first."""
        return self.tmux('capture-pane', '-e', '-p', '-N', '-S', '-')

    def look(self):
        """The cells with their colours, and the modes: whether the alternate screen is on
        and whether the cursor shows. Both in one command, so that they come from the same
        moment, with none of the program's output taken in between."""
        text = self.tmux('capture-pane', '-e', '-p', '-N', ';',
                         'display', '-p', '#{alternate_on} #{cursor_flag}')
        screen, modes = text.rstrip('\n').rsplit('\n', 1)
        alternate, cursor = modes.split()
        return screen, (alternate == '1', cursor == '1')

    def program_pid(self):
        """The binary's process id, written by the shell that became the binary."""
        return int((self.dir / 'pid').read_text())

    def status(self):
        """The program's exit status once the wrapper has shown it, else None."""
        found = re.search(r'^exit status (\d+) *$', self.tmux('capture-pane', '-p'), re.M)
        return int(found.group(1)) if found else None

    def stty_unchanged(self):
        return (self.dir / 'stty-before').read_text() == (self.dir / 'stty-after').read_text()


def wait_for(what, condition):
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f'timed out waiting for {what}')


@unittest.skipUnless(TMUX, 'tmux is not installed')
class TerminalPresenter(unittest.TestCase):
    def open_pane(self, colorterm='truecolor', *options):
        pane = Pane(colorterm)
        self.addCleanup(pane.close)
        pane.start('PIC.BMP', *options)
        return pane

    def wait_for_picture(self, pane, red, blue):
        """Waits for the whole picture, then checks the modes seen with it. The pane takes
        the program's output in pieces as the pty passes them on, so a look may find the
        frame half drawn; none of these runs draws again, so the whole picture is there to
        stay. When it never comes, what was wrong with the last picture up is the failure."""
        fault = 'no picture came up'

        def whole():
            nonlocal fault
            screen, modes = pane.look()
            try:
                self.assert_halves(half_pixels(parse_cells(screen)), red, blue)
            except AssertionError as error:
                if modes[0]:
                    fault = error
                return None
            return modes
        try:
            modes = wait_for('the whole picture', whole)
        except AssertionError as timeout:
            raise AssertionError(f'{timeout}: {fault}') from None
        self.assertEqual(modes, (True, False), 'alternate screen on, cursor hidden')

    def assert_halves(self, pixels, red, blue, rows=ROWS):
        red_columns = [x for (x, _), colour in pixels.items() if colour == red]
        blue_columns = [x for (x, _), colour in pixels.items() if colour == blue]
        self.assertGreater(len(red_columns), 100)
        self.assertGreater(len(blue_columns), 100)
        self.assertLess(max(red_columns), min(blue_columns), 'red on the left, blue on the right')
        # The picture's cells (black ones too) fill a centred 4:3 area: cells are about
        # twice as tall as wide, so 25 rows of two half cells make 67 columns.
        columns = sorted({x for x, _ in pixels})
        half_rows = {y for _, y in pixels}
        self.assertEqual(len(half_rows), 2 * rows)
        self.assertAlmostEqual(len(columns), round(4 / 3 * 2 * rows), delta=1)
        self.assertAlmostEqual(columns[0] + columns[-1], COLUMNS - 1, delta=1)

    def assert_restored(self, pane, status):
        wait_for('the exit status', lambda: pane.status() is not None)
        self.assertEqual(pane.status(), status)
        self.assertEqual(pane.look()[1], (False, True), 'alternate screen left, cursor shown')
        self.assertTrue(pane.stty_unchanged(), 'terminal modes as before the run')

    def test_truecolour_picture_then_esc(self):
        pane = self.open_pane('truecolor')
        self.wait_for_picture(pane, ('rgb',) + RED, ('rgb',) + BLUE)
        pane.tmux('send-keys', 'Escape')
        self.assert_restored(pane, 0)

    def test_256_colours_without_colorterm(self):
        pane = self.open_pane(None)
        self.wait_for_picture(pane, ('index', RED_INDEX), ('index', BLUE_INDEX))
        pane.tmux('send-keys', 'Escape')
        self.assert_restored(pane, 0)

    def test_a_timed_hold_ends_by_itself(self):
        # What the hold costs in processor time is measured in bench/idle_hold_bench.
        pane = self.open_pane('truecolor', '/T3')
        self.wait_for_picture(pane, ('rgb',) + RED, ('rgb',) + BLUE)
        self.assert_restored(pane, 0)
        # The program set text mode at its end: nothing of the picture stays.
        self.assertEqual(half_pixels(parse_cells(pane.history())), {})

    def test_ts_leaves_the_cells_in_the_terminal(self):
        # /TS ends the program with the picture's mode still set: the cells are drawn again on
        # the normal screen, where they stay, with the last line left for what comes next.
        pane = self.open_pane('truecolor', '/TS1')
        self.assert_restored(pane, 0)
        rows = parse_cells(pane.history())
        self.assert_halves(half_pixels(rows[:ROWS - 1]), ('rgb',) + RED, ('rgb',) + BLUE,
                           rows=ROWS - 1)
        self.assertEqual(''.join(char for char, _, _ in rows[ROWS - 1]).strip(), 'exit status 0')

    def test_sigterm_restores_the_terminal(self):
        pane = self.open_pane('24bit')
        self.wait_for_picture(pane, ('rgb',) + RED, ('rgb',) + BLUE)
        os.kill(pane.program_pid(), signal.SIGTERM)
        self.assert_restored(pane, 128 + signal.SIGTERM)

    def test_sigterm_while_a_file_is_written_restores_the_terminal_and_leaves_no_file(self):
        # The listing is written from before the picture until the run ends; meanwhile it is
        # a file of its own beside the name it is to take.
        pane = self.open_pane('24bit', '/LINFO.TXT')
        self.wait_for_picture(pane, ('rgb',) + RED, ('rgb',) + BLUE)
        own = {'PIC.BMP', 'wrapper.sh', 'tmux.conf', 'stty-before', 'pid'}
        self.assertTrue(set(os.listdir(pane.dir)) - own, 'the listing being written')
        os.kill(wait_for('the program', pane.program_pid), signal.SIGTERM)
        self.assert_restored(pane, 128 + signal.SIGTERM)
        self.assertEqual(set(os.listdir(pane.dir)), own | {'stty-after'})


class TerminalRefused(unittest.TestCase):
    def test_standard_output_must_be_a_terminal(self):
        result = run(['PIC.BMP'], files={'PIC.BMP': halves_bmp()}, display='terminal')
        self.assertEqual(result.code, 1)
        self.assertEqual(result.stdout, b'')
        self.assertEqual(result.stderr, b'ornu: ORNU_DISPLAY=terminal: standard output is not a '
                                        b'terminal to draw on\n')


if __name__ == '__main__':
    unittest.main()
