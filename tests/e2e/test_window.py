"""The window presenter end to end: the real binary on a private X server (Xvfb), its
window grabbed with ImageMagick's import and compared, scaled back, with the shot of the
same run, and its text screen with the console text of the run; keys sent with xdotool, and
the program's exit code and end checked; every case once on the bare server and once with a
window manager (openbox) placing and framing the window."""

import ctypes
import ctypes.util
import io
import os
import pathlib
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from harness import binary
from pcx_fixtures import picture as pcx_picture, pillow_pcx

try:
    from PIL import Image
except ImportError:  # the tests skip themselves below
    Image = None

TOOLS = ('Xvfb', 'xdotool', 'import')
MISSING = [tool for tool in TOOLS if shutil.which(tool) is None]
SCREEN = (1024, 768)
WAIT_SECONDS = 20

# What the binary gets from the test's own environment: nothing that changes what it does.
_DROPPED_PREFIXES = ('ORNU_', 'LC_', 'SDL_')
_DROPPED_NAMES = {'LANG', 'LANGUAGE', 'DISPLAY', 'WAYLAND_DISPLAY'}


# Memory that D-Bus (which SDL's video opens) and Mesa's GLX (which SDL's renderer loads)
# keep to the end of the process; a sanitizer build would call it a leak of ours.
_LEAK_SUPPRESSIONS = 'leak:libdbus-1.so\nleak:libGLX_mesa.so\n'


def child_environment(**settings):
    env = {name: value for name, value in os.environ.items()
           if not name.startswith(_DROPPED_PREFIXES) and name not in _DROPPED_NAMES}
    # The window title is matched by name, which this xdotool reads only in a plain locale.
    env.update(LANG='C', **settings)
    return env


def add_option(env, name, option):
    env[name] = env[name] + ':' + option if env.get(name) else option


def suppress_library_leaks(env, folder):
    path = pathlib.Path(folder, 'lsan.supp')
    path.write_text(_LEAK_SUPPRESSIONS)
    add_option(env, 'LSAN_OPTIONS', 'suppressions=' + str(path))
    # The report of the suppressions used would be the only text on the error stream.
    add_option(env, 'LSAN_OPTIONS', 'print_suppressions=0')
    # Mesa's driver is unloaded before the end; only the slow unwinder reaches the frames
    # of the library that loaded it.
    add_option(env, 'ASAN_OPTIONS', 'fast_unwind_on_malloc=0')


def pcx_file():
    return pillow_pcx(pcx_picture()) if Image else b''


def blocks_bmp(width=320, height=200, block=20):
    """An 8-bit BMP of square blocks, each in its own colour, so that a stretched or shifted
    picture differs from the shot in many places."""
    image = Image.new('P', (width, height))
    palette = []
    for i in range(256):
        palette += [(i * 37) & 255, (i * 91 + 60) & 255, (255 - i * 53) & 255]
    image.putpalette(palette)
    columns = width // block
    image.putdata([(y // block * columns + x // block) & 255
                   for y in range(height) for x in range(width)])
    out = io.BytesIO()
    image.save(out, 'BMP')
    return out.getvalue()


class XServer:
    """Xvfb on the first display number that is free, chosen by the server itself."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ['Xvfb', '-displayfd', str(write_end), '-screen', '0', '%dx%dx24' % SCREEN,
             '-nolisten', 'tcp'],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b''
        deadline = time.monotonic() + WAIT_SECONDS
        while not number.endswith(b'\n') and time.monotonic() < deadline:
            ready, _, _ = select.select([read_end], [], [], 0.5)
            if ready:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
        os.close(read_end)
        if not number.strip().isdigit():
            self.stop()
            raise RuntimeError('Xvfb did not start')
        self.display = ':' + number.strip().decode()

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class Viewer:
    """ornu in its window, with its console going to files and its standard input open but
    silent, as in a terminal where no one types."""

    def __init__(self, display, files, args, **settings):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix='ornu-window-'))
        self.shots = self.root / 'shots'
        self.shots.mkdir()
        work = self.root / 'work'
        work.mkdir()
        for name, content in files.items():
            (work / name).write_bytes(content)
        self.display = display
        self.env = child_environment(DISPLAY=display, ORNU_DISPLAY='window',
                                     ORNU_SHOTS=str(self.shots), **settings)
        suppress_library_leaks(self.env, self.root)
        release_held_keys(display)
        self.stdout = open(self.root / 'stdout', 'wb')
        self.stderr = open(self.root / 'stderr', 'wb')
        self.process = subprocess.Popen([binary(), *args], cwd=work, env=self.env,
                                        stdin=subprocess.PIPE, stdout=self.stdout,
                                        stderr=self.stderr)

    def tool(self, *command, check=True):
        done = subprocess.run(command, env=self.env, capture_output=True, text=True,
                              timeout=WAIT_SECONDS)
        if check and done.returncode != 0:
            raise AssertionError(f'{command} ended with {done.returncode}: {done.stderr}')
        return done.stdout

    def window(self, title='Ornu - PIC.BMP'):
        """The program's window, found by its title once it is shown."""
        pattern = '^' + title.replace('.', '\\.') + '$'
        command = ('xdotool', 'search', '--sync', '--onlyvisible', '--name', pattern)
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            try:
                done = subprocess.run(command, env=self.env, capture_output=True, text=True,
                                      timeout=WAIT_SECONDS)
            except subprocess.TimeoutExpired:
                out, err = self.console()
                raise AssertionError(f'no window {title!r}; the program: '
                                     f'{self.process.poll()}, {out[-300:]!r}, {err[-300:]!r}')
            if done.returncode == 0:
                return done.stdout.split()[0]
            # xdotool walks every window and dies on one that goes while it looks, as the
            # program's first window does when SDL makes it anew for another renderer; and a
            # server that every processor's load keeps from accepting refuses connections
            # for a moment.
            passing = ('BadWindow', "Can't open display")
            if not any(text in done.stderr for text in passing) or time.monotonic() > deadline:
                raise AssertionError(f'{command} ended with {done.returncode}: {done.stderr}')
            time.sleep(0.05)

    def title(self, window):
        return self.tool('xdotool', 'getwindowname', window, check=False).strip()

    def size(self, window):
        for line in self.tool('xdotool', 'getwindowgeometry', window).splitlines():
            if 'Geometry:' in line:
                width, height = line.split()[-1].split('x')
                return int(width), int(height)
        raise AssertionError('no geometry for window ' + window)

    def grab(self, window):
        png = subprocess.run(['import', '-window', window, 'png:-'], env=self.env,
                             capture_output=True, timeout=WAIT_SECONDS, check=True).stdout
        return Image.open(io.BytesIO(png)).convert('RGB')

    def keys(self, window, *names, check=True):
        done = subprocess.run(('xdotool', 'key', '--window', window, *names), env=self.env,
                              capture_output=True, text=True, timeout=WAIT_SECONDS)
        if done.returncode != 0:
            # Its window may have gone between a key's press and its release.
            release_held_keys(self.display)
            if check:
                raise AssertionError(f'key {names} ended with {done.returncode}: {done.stderr}')

    def first_shot(self):
        deadline = time.monotonic() + WAIT_SECONDS
        path = self.shots / 'shot-001.png'
        while not path.exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(0.1)  # written whole before the program reads its key
        return Image.open(path).convert('RGB')

    def end(self):
        """The exit code, once the program has ended by itself."""
        try:
            return self.process.wait(timeout=WAIT_SECONDS)
        finally:
            self.close()

    def console(self):
        self.stdout.flush()
        self.stderr.flush()
        return (self.root / 'stdout').read_bytes(), (self.root / 'stderr').read_bytes()

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process.stdin.close()
        self.stdout.close()
        self.stderr.close()
        shutil.rmtree(self.root, ignore_errors=True)


def picture_area(width, height):
    """Where a 4:3 picture goes in a window of that size: as large as fits, centred."""
    picture_width, picture_height = width, width * 3 // 4
    if picture_height > height:
        picture_width, picture_height = height * 4 // 3, height
    return ((width - picture_width) // 2, (height - picture_height) // 2,
            picture_width, picture_height)


def differences(grab, shot):
    """How many of the shot's pixels the grab shows in another colour, reading the grab at
    the centre of each scaled pixel of its picture area; and whether the bars are black."""
    left, top, width, height = picture_area(*grab.size)
    pixels, wanted = grab.load(), shot.load()
    wrong = 0
    for y in range(shot.height):
        grab_y = top + (2 * y + 1) * height // (2 * shot.height)
        for x in range(shot.width):
            grab_x = left + (2 * x + 1) * width // (2 * shot.width)
            if pixels[grab_x, grab_y] != wanted[x, y]:
                wrong += 1
    bars = []
    if left > 0:
        bars += [pixels[left // 2, grab.height // 2], pixels[grab.width - 1 - left // 2, 1]]
    if top > 0:
        bars += [pixels[grab.width // 2, top // 2], pixels[1, grab.height - 1 - top // 2]]
    return wrong, all(bar == (0, 0, 0) for bar in bars)


# The text screen: 80x25 cells of 8x16 pixels, 640x400, shown at 4:3. The teletype writes
# light grey (colour 7 of the text palette, DAC 2Ah) on black.
TEXT_COLUMNS, TEXT_ROWS = 80, 25
LIGHT_GREY = (170, 170, 170)
BLACK = (0, 0, 0)
# The cursor's scan lines in its cell: an underline.
CURSOR_LINES = (13, 14)


def text_screen_of(console):
    """The cells that console text written from the top left leaves on the text screen, as
    rows of characters, and where the cursor ends: tabs to the next multiple of 8."""
    rows, row = [], ''
    for char in console:
        if char == '\n':
            rows.append(row)
            row = ''
        elif char == '\t':
            row += ' ' * (8 - len(row) % 8)
        else:
            row += char
    return rows + [row], (len(rows), len(row))


def text_pixel(grab, x, y):
    """The grab's pixel at the centre of the text screen's pixel (x, y)."""
    left, top, width, height = picture_area(*grab.size)
    return grab.getpixel((left + (2 * x + 1) * width // 1280, top + (2 * y + 1) * height // 800))


def cell_colours(grab, row, column, lines=range(16)):
    return {text_pixel(grab, 8 * column + x, 16 * row + line) for line in lines for x in range(8)}


def text_faults(grab, console):
    """Where the grab does not show `console` as the text screen would: each cell with a
    character holds light grey ink on black, each blank cell is black (the cursor's cell but
    its underline); empty when it does."""
    rows, cursor = text_screen_of(console)
    faults = []
    for row in range(TEXT_ROWS):
        text = rows[row] if row < len(rows) else ''
        for column in range(TEXT_COLUMNS):
            blank = column >= len(text) or text[column] == ' '
            lines = [line for line in range(16)
                     if (row, column) != cursor or line not in CURSOR_LINES]
            colours = cell_colours(grab, row, column, lines)
            wanted = {BLACK} if blank else {BLACK, LIGHT_GREY}
            if colours != wanted:
                faults.append((row, column, text[column:column + 1], sorted(colours)))
    return faults


# Xlib's own handler ends the process on any error; a window that is already gone when the
# request reaches the server must not end the tests.
_X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(
    lambda display, error: 0)


def kill_if_running(pid):
    try:
        if os.waitpid(pid, os.WNOHANG) == (0, 0):
            os.kill(pid, 9)
            os.waitpid(pid, 0)
    except ChildProcessError:
        pass  # reaped by the test


def read_until(fd, wanted, seconds=WAIT_SECONDS):
    """What `fd` gives until `wanted` has come, or the time is up."""
    seen = b''
    deadline = time.monotonic() + seconds
    while wanted not in seen and time.monotonic() < deadline:
        if select.select([fd], [], [], 0.1)[0]:
            try:
                seen += os.read(fd, 4096)
            except OSError:
                break
    return seen


def release_held_keys(display):
    """Lets go of every key the server holds down. Where the program's window has the focus
    (under a window manager) xdotool presses and lets go of keys through the server's own
    keyboard, and it stops at a window that goes between the two: the server would hold
    the key and repeat it into the next program's window."""
    x11_library, xtest_library = ctypes.util.find_library('X11'), ctypes.util.find_library('Xtst')
    if x11_library is None or xtest_library is None:
        return
    x11, xtest = ctypes.CDLL(x11_library), ctypes.CDLL(xtest_library)
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XQueryKeymap.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                        ctypes.c_ulong]
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        return
    held = ctypes.create_string_buffer(32)  # a bit for each key code
    x11.XQueryKeymap(connection, held)
    for code in range(256):
        if held.raw[code // 8] >> (code % 8) & 1:
            xtest.XTestFakeKeyEvent(connection, code, 0, 0)
    x11.XSync(connection, 0)
    x11.XCloseDisplay(connection)


def send_close_request(display, window):
    """What a window manager sends when the user closes a window: WM_DELETE_WINDOW."""
    library = ctypes.util.find_library('X11')
    if library is None:
        raise unittest.SkipTest('libX11 is needed to ask the window to close')
    x11 = ctypes.CDLL(library)
    x11.XSetErrorHandler.argtypes = [ctypes.c_void_p]
    x11.XSetErrorHandler(ctypes.cast(_X_ERROR_HANDLER, ctypes.c_void_p))
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong),
                    ('send_event', ctypes.c_int), ('display', ctypes.c_void_p),
                    ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                    ('format', ctypes.c_int), ('data', ctypes.c_long * 5)]

    class Event(ctypes.Union):  # XEvent: 24 longs whatever the member
        _fields_ = [('client', ClientMessage), ('pad', ctypes.c_long * 24)]

    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise AssertionError('cannot reach ' + display)
    event = Event()
    event.client.type = 33  # ClientMessage
    event.client.window = int(window)
    event.client.message_type = x11.XInternAtom(connection, b'WM_PROTOCOLS', 0)
    event.client.format = 32
    event.client.data[0] = x11.XInternAtom(connection, b'WM_DELETE_WINDOW', 0)
    x11.XSendEvent(connection, int(window), 0, 0, ctypes.byref(event))
    x11.XSync(connection, 0)
    x11.XCloseDisplay(connection)


@unittest.skipIf(MISSING, 'needs ' + ', '.join(MISSING))
@unittest.skipIf(Image is None, 'needs Pillow')
class WindowPresenter(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = XServer()
        env = child_environment(DISPLAY=cls.server.display, ORNU_DISPLAY='window')
        folder = tempfile.mkdtemp(prefix='ornu-probe-')
        suppress_library_leaks(env, folder)
        probe = subprocess.run([binary(), 'NONE.BMP'], stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=WAIT_SECONDS, env=env)
        shutil.rmtree(folder, ignore_errors=True)
        if b'without SDL2' in probe.stderr:
            cls.server.stop()
            raise unittest.SkipTest('the binary was built without SDL2')

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def start(self, args=('PIC.BMP',), files=None, **settings):
        files = {'PIC.BMP': blocks_bmp()} if files is None else files
        viewer = Viewer(self.server.display, files, args, **settings)
        self.addCleanup(viewer.close)
        return viewer

    def assert_shows_text(self, viewer, window):
        """The grab shows the console text the run has written as its text screen; the first
        frames may still be on their way. Returns the grab."""
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            grab = viewer.grab(window)
            console = viewer.console()[0].decode()
            faults = text_faults(grab, console)
            if not faults or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        self.assertEqual(faults[:5], [], 'cells that differ from the console text %r' % console)
        return grab

    def assert_cursor_blinks(self, viewer, window, cursor):
        """The cursor's underline is seen on and off, as a VGA's blinks several times a second."""
        seen = set()
        deadline = time.monotonic() + WAIT_SECONDS
        while len(seen) < 2 and time.monotonic() < deadline:
            seen.add(frozenset(cell_colours(viewer.grab(window), *cursor, lines=CURSOR_LINES)))
        self.assertEqual(seen, {frozenset({LIGHT_GREY}), frozenset({BLACK})})

    def assert_shows(self, viewer, window, shot):
        """The grab matches the shot; the first frames may still be on their way."""
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            grab = viewer.grab(window)
            wrong, black_bars = differences(grab, shot)
            if (wrong == 0 and black_bars) or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        self.assertEqual(wrong, 0, 'pixels that differ from the shot in a %dx%d grab' %
                         grab.size)
        self.assertTrue(black_bars, 'the bars around the picture are not black')

    def test_picture_scaled_and_letterboxed_then_p_and_esc_end_it(self):
        # Without VESA a 256-colour picture gets mode 13h: 320x200, shown at 4:3.
        viewer = self.start(ORNU_VESA='off')
        window = viewer.window()
        shot = viewer.first_shot()
        self.assertEqual(shot.size, (320, 200))
        # The largest multiple of 320x240 that fits two-thirds of 1024x768 (682x512).
        self.assertEqual(viewer.size(window), (640, 480))
        self.assert_shows(viewer, window, shot)

        # Wider than the picture: black bars left and right. At the screen's corner, so
        # that the screen does not clip the grab.
        viewer.tool('xdotool', 'windowmove', window, '0', '0')
        viewer.tool('xdotool', 'windowsize', window, '1000', '600')
        self.assert_shows(viewer, window, shot)

        # F11 and Alt+Enter switch full screen on and off and are no keys for the program:
        # the hold, which any key ends, still waits. Without a window manager the X server
        # leaves the window's size as it is, so only the picture after the way back is
        # looked at.
        for toggle in ('F11', 'alt+Return'):
            viewer.keys(window, toggle)
            time.sleep(0.5)
            viewer.keys(window, toggle)
            self.assert_shows(viewer, window, shot)
            self.assertIsNone(viewer.process.poll(), toggle + ' reached the program')

        # p opens the palette editor and Esc leaves it, then the picture. The window goes
        # with the picture, so the tool may find it gone after the last key.
        viewer.keys(window, 'p', 'Escape', check=False)
        self.assertEqual(viewer.end(), 0)

    def test_640x480_picture_at_its_own_size_and_esc_ends_it(self):
        viewer = self.start()
        window = viewer.window()
        shot = viewer.first_shot()
        self.assertEqual(shot.size, (640, 480))
        self.assertEqual(viewer.size(window), (640, 480))
        self.assert_shows(viewer, window, shot)
        viewer.keys(window, 'Escape', check=False)
        self.assertEqual(viewer.end(), 0)

    def test_closing_the_window_gives_the_program_esc(self):
        viewer = self.start()
        window = viewer.window()
        viewer.first_shot()
        send_close_request(self.server.display, window)
        self.assertEqual(viewer.end(), 0)

    def test_closing_it_twenty_times_with_the_processor_busy(self):
        burners = [subprocess.Popen([sys.executable, '-c', 'while True: pass'])
                   for _ in range(os.cpu_count() or 2)]
        try:
            for attempt in range(20):
                with self.subTest(attempt=attempt):
                    viewer = Viewer(self.server.display, {'PIC.BMP': blocks_bmp()},
                                    ['PIC.BMP'])
                    try:
                        window = viewer.window()
                        viewer.first_shot()
                        send_close_request(self.server.display, window)
                        code = viewer.process.wait(timeout=WAIT_SECONDS)
                        self.assertEqual((code, viewer.console()[1]), (0, b''))
                    finally:
                        viewer.close()
        finally:
            for burner in burners:
                burner.kill()
                burner.wait()

    def test_ornu_scale_sets_the_first_size(self):
        for scale, size in (('1', (320, 240)), ('3', (960, 720))):
            with self.subTest(scale=scale):
                viewer = self.start(ORNU_VESA='off', ORNU_SCALE=scale)
                window = viewer.window()
                shot = viewer.first_shot()
                self.assertEqual(viewer.size(window), size)
                self.assert_shows(viewer, window, shot)
                viewer.keys(window, 'Escape', check=False)
                self.assertEqual(viewer.end(), 0)

    def test_a_pcx_shows_its_header_in_the_window_then_its_picture(self):
        viewer = self.start(['PIC.PCX'], {'PIC.PCX': pcx_file()})
        window = viewer.window('Ornu - PIC.PCX')
        # The text screen at 4:3, at the size 320x200 gets too.
        self.assertEqual(viewer.size(window), (640, 480))
        self.assert_shows_text(viewer, window)
        rows, cursor = text_screen_of(viewer.console()[0].decode())
        self.assertTrue(rows[0].startswith('Manuf=0A'), rows)
        self.assert_cursor_blinks(viewer, window, cursor)
        # The key the header waits for brings the picture, in the same window.
        viewer.keys(window, 'x')
        self.assert_shows(viewer, window, viewer.first_shot())
        viewer.keys(window, 'x', check=False)
        self.assertEqual(viewer.end(), 0)

    def test_the_usage_screens_wait_in_the_window(self):
        # No picture at all: the window opens at the first key wait, for the text screen, and
        # takes the key.
        viewer = self.start([], {})
        window = viewer.window('Ornu')
        self.assert_shows_text(viewer, window)
        first_screen = viewer.console()[0].decode()
        self.assertTrue(first_screen.endswith('press any key...\n'), first_screen)
        viewer.keys(window, 'x', check=False)
        self.assertEqual(viewer.process.wait(timeout=WAIT_SECONDS), 1)
        out, err = viewer.console()
        self.assertTrue(out.decode().startswith(first_screen))
        self.assertIn(b'/p sPlit .GIF file into separate images', out)
        self.assertIn(b'--help', err)

    def test_ts_keeps_the_window_after_the_program_until_a_key_or_the_close(self):
        # /T ends the picture by itself, and the program sets text mode: the window goes.
        viewer = self.start(['PIC.BMP', '/T1'], ORNU_VESA='off')
        viewer.window()
        self.assertEqual(viewer.end(), 0)
        for end in ('key', 'close'):
            with self.subTest(end=end):
                # /TS leaves the picture: the program has ended when the shot of its end is
                # written, and the window still shows the picture.
                viewer = self.start(['PIC.BMP', '/TS1'], ORNU_VESA='off')
                window = viewer.window()
                self.assert_shows(viewer, window, viewer.first_shot())
                self.assertIsNone(viewer.process.poll(), 'the window went with the program')
                if end == 'key':
                    viewer.keys(window, 'x', check=False)
                else:
                    send_close_request(self.server.display, window)
                self.assertEqual(viewer.process.wait(timeout=WAIT_SECONDS), 0)
                self.assertEqual(viewer.console(), (b'', b''))

    def test_several_files_in_one_window_that_closing_ends(self):
        pictures = {'A.BMP': blocks_bmp(), 'B.BMP': blocks_bmp(block=10),
                    'C.BMP': blocks_bmp(block=40)}
        viewer = Viewer(self.server.display, pictures, ['A.BMP', 'B.BMP', 'C.BMP'])
        self.addCleanup(viewer.close)
        window = viewer.window('Ornu - A.BMP')
        viewer.first_shot()
        # The key that ends the first picture brings the second, in the same window.
        viewer.keys(window, 'x')
        self.assertEqual(viewer.window('Ornu - B.BMP'), window)
        # Closing the window ends this run and every one still to come.
        send_close_request(self.server.display, window)
        self.assertEqual(viewer.process.wait(timeout=WAIT_SECONDS), 0)
        self.assertEqual(sorted(path.name for path in viewer.shots.iterdir()),
                         ['shot-001.png', 'shot-002.png'])

    def test_a_pcx_after_a_picture_shows_its_header_in_the_same_window(self):
        viewer = self.start(['A.BMP', 'B.PCX'], {'A.BMP': blocks_bmp(), 'B.PCX': pcx_file()})
        window = viewer.window('Ornu - A.BMP')
        viewer.first_shot()
        viewer.keys(window, 'x')
        self.assertEqual(viewer.window('Ornu - B.PCX'), window)
        # The text screen holds what the second run wrote: the first wrote nothing.
        self.assert_shows_text(viewer, window)
        viewer.keys(window, 'x')
        viewer.keys(window, 'x', check=False)
        self.assertEqual(viewer.end(), 0)


class WindowManager:
    """openbox on the server, which places, frames and sizes the window as a desktop does."""

    def __init__(self, display):
        env = child_environment(DISPLAY=display)
        self.process = subprocess.Popen(['openbox', '--sm-disable'], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # It manages the screen once it answers the desktop questions a bare server cannot.
        deadline = time.monotonic() + WAIT_SECONDS
        while subprocess.run(['xdotool', 'get_num_desktops'], env=env,
                             capture_output=True).returncode != 0:
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError('openbox did not start')
            time.sleep(0.05)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=WAIT_SECONDS)


@unittest.skipIf(shutil.which('openbox') is None, 'needs openbox')
class WindowPresenterOnADesktop(WindowPresenter):
    """Every window case again with a window manager between the program and the server."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.manager = WindowManager(cls.server.display)
        except RuntimeError:
            cls.server.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.manager.stop()
        super().tearDownClass()


class WindowWithoutDisplay(unittest.TestCase):
    def test_no_display_server_is_one_line_and_exit_code_1(self):
        done = subprocess.run([binary(), 'PIC.BMP'], env=child_environment(ORNU_DISPLAY='window'),
                              stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=WAIT_SECONDS)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, b'')
        lines = done.stderr.decode().splitlines()
        self.assertEqual(len(lines), 1, done.stderr)
        self.assertTrue(lines[0].startswith('ornu: ORNU_DISPLAY=window: '), lines[0])


def sdl_library_files():
    """The files SDL2's shared library is loaded from on this machine."""
    found = set()
    for folder in ('/usr/lib', '/usr/local/lib', '/lib'):
        for path in pathlib.Path(folder).glob('**/libSDL2-2.0.so*'):
            found.add(os.path.realpath(path))
    return sorted(found)


def without_sdl(command):
    """`command` in a mount namespace where SDL2's library files read as empty files."""
    mounts = ' && '.join(f'mount --bind /dev/null {path}' for path in sdl_library_files())
    return ['unshare', '-m', 'sh', '-c', mounts + ' && exec "$@"', 'sh', *command]


@unittest.skipUnless(shutil.which('unshare') and sdl_library_files(), 'needs unshare and SDL2')
class WindowWithoutSdl(unittest.TestCase):
    def setUp(self):
        probe = subprocess.run(without_sdl(['true']), capture_output=True)
        if probe.returncode != 0:
            self.skipTest('no mount namespace here: ' + probe.stderr.decode().strip())
        self.folder = tempfile.mkdtemp(prefix='ornu-nosdl-')
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        pathlib.Path(self.folder, 'PIC.BMP').write_bytes(blocks_bmp())

    def run_viewer(self, **settings):
        # A display is named, so only the missing library can keep the window from opening.
        env = child_environment(DISPLAY=':97', **settings)
        return subprocess.run(without_sdl([os.path.abspath(binary()), 'PIC.BMP']), env=env,
                              cwd=self.folder, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=WAIT_SECONDS)

    def test_the_window_asked_for_is_one_line_and_exit_code_1(self):
        done = self.run_viewer(ORNU_DISPLAY='window')
        self.assertEqual(done.returncode, 1)
        lines = done.stderr.decode().splitlines()
        self.assertEqual(len(lines), 1, done.stderr)
        self.assertTrue(lines[0].startswith('ornu: ORNU_DISPLAY=window: SDL2 cannot be loaded'),
                        lines[0])

    def test_the_default_falls_back_without_it(self):
        done = self.run_viewer()
        self.assertEqual((done.returncode, done.stderr), (0, b''))


if __name__ == '__main__':
    unittest.main()
