"""Drives the web build's page in a real browser: serves the site on 127.0.0.1 from a thread,
starts Debian's chromium headless through chromedriver (python3-selenium), chooses files the
way a person does (the file input), types keys, and reads back the canvas (getImageData), the
console, the status and the files offered for download. The end-to-end test of the page and
bench/web_bench share it.

The site comes from ORNU_WEB_SITE (else build/web/site of this checkout), chromium and
chromedriver from ORNU_CHROMIUM and ORNU_CHROMEDRIVER (else the PATH). missing() tells what
is not there, so that a caller can skip."""

import base64
import functools
import http.server
import os
import pathlib
import shutil
import tempfile
import threading
import time
import urllib.parse

TIMEOUT_SECONDS = 20
POLL_SECONDS = 0.01

# Without these, headless chromium reaches out to the network for updates, sync and the
# like; on a machine without a network those attempts fail noisily and slow it down.
CHROMIUM_FLAGS = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                  '--disable-background-networking', '--disable-component-update',
                  '--disable-sync', '--window-size=1400,1000']


def site_dir():
    default = pathlib.Path(__file__).resolve().parents[2] / 'build' / 'web' / 'site'
    return pathlib.Path(os.environ.get('ORNU_WEB_SITE') or default)


def _program(variable, *names):
    given = os.environ.get(variable)
    if given:
        return given if os.access(given, os.X_OK) else None
    return next((found for found in map(shutil.which, names) if found), None)


def chromium():
    return _program('ORNU_CHROMIUM', 'chromium', 'chromium-browser')


def chromedriver():
    return _program('ORNU_CHROMEDRIVER', 'chromedriver')


def missing():
    """Why the page cannot be driven here, or None."""
    if not (site_dir() / 'index.html').is_file():
        return (f'no web build in {site_dir()} '
                '(cmake --preset web && cmake --build --preset web)')
    try:
        import selenium  # noqa: F401
    except ImportError:
        return 'no selenium for this python (Debian package python3-selenium)'
    if chromium() is None:
        return 'no chromium (Debian package chromium, or ORNU_CHROMIUM)'
    if chromedriver() is None:
        return 'no chromedriver (Debian package chromium-driver, or ORNU_CHROMEDRIVER)'
    return None


def _picture(width, height, text):
    rgba = base64.b64decode(text)
    rgb = bytearray(len(rgba) // 4 * 3)
    rgb[0::3], rgb[1::3], rgb[2::3] = rgba[0::4], rgba[1::4], rgba[2::4]
    return width, height, bytes(rgb)


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


# Reads the canvas's pixels and hands them over as base64, in pieces that btoa takes.
_CANVAS_SCRIPT = '''
const screen = document.getElementById('screen');
const data = screen.getContext('2d').getImageData(0, 0, screen.width, screen.height).data;
let text = '';
for (let at = 0; at < data.length; at += 0x8000) {
  text += String.fromCharCode.apply(null, data.subarray(at, at + 0x8000));
}
return [screen.width, screen.height, btoa(text)];
'''

# Keeps the canvas as it is at each of the program's key reads and before each mode set that
# replaces a picture: the moments a native run shoots.
_RECORD_SCRIPT = '''
const screen = document.getElementById('screen');
window.recordedPictures = [];
const take = () => window.recordedPictures.push([screen.width, screen.height,
    screen.getContext('2d').getImageData(0, 0, screen.width, screen.height).data]);
screen.addEventListener('keyread', take);
screen.addEventListener('modeset', take);
'''

_RECORDED_SCRIPT = '''
return window.recordedPictures.map(([width, height, data]) => {
  let text = '';
  for (let at = 0; at < data.length; at += 0x8000) {
    text += String.fromCharCode.apply(null, data.subarray(at, at + 0x8000));
  }
  return [width, height, btoa(text)];
});
'''

# The files offered for download: each link's name, its note and its bytes as base64.
_DOWNLOADS_SCRIPT = '''
const done = arguments[arguments.length - 1];
const items = [...document.querySelectorAll('#files li')];
Promise.all(items.map(async item => {
  const link = item.querySelector('a');
  const bytes = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
  let text = '';
  for (let at = 0; at < bytes.length; at += 0x8000) {
    text += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
  }
  return [link.download, item.textContent.includes('changed'), btoa(text)];
})).then(done, error => done(String(error)));
'''


class Page:
    """One browser session on the served site, for as many loads of the page as wanted."""

    def __init__(self):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service

        handler = functools.partial(_QuietHandler, directory=str(site_dir()))
        self._server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
        threading.Thread(target=self._server.serve_forever, daemon=True).start()
        self.profile = tempfile.mkdtemp(prefix='ornu-chromium-')
        options = webdriver.ChromeOptions()
        options.binary_location = chromium()
        for flag in CHROMIUM_FLAGS + [f'--user-data-dir={self.profile}']:
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument('--no-sandbox')  # chromium refuses root with its sandbox
        try:
            self.driver = webdriver.Chrome(service=Service(chromedriver()), options=options)
        except Exception:
            self._server.shutdown()
            raise
        self.base = f'http://127.0.0.1:{self._server.server_port}/index.html'

    def close(self):
        try:
            self.driver.quit()
        finally:
            self._server.shutdown()
            self._server.server_close()
            shutil.rmtree(self.profile, ignore_errors=True)

    # --- Loading and choosing ------------------------------------------------------------

    def open(self, keys=None, virtual_clock=False, record=False):
        """Loads the page, with a key timeline and the virtual clock in its address; with
        `record`, the canvas is kept at every moment a native run would shoot it."""
        query = {}
        if keys is not None:
            query['keys'] = keys
        if virtual_clock:
            query['clock'] = 'virtual'
        address = self.base + ('?' + urllib.parse.urlencode(query, quote_via=urllib.parse.quote)
                               if query else '')
        self.driver.get(address)
        self.wait_for(lambda: self.status() == 'ready', 'the page to load')
        if record:
            self.driver.execute_script(_RECORD_SCRIPT)

    def choose(self, paths, option=''):
        """Types the option word and chooses the files in the file input, which starts the
        run; with no files, presses Show instead (the usage)."""
        self.driver.execute_script("document.getElementById('option').value = arguments[0];"
                                   "document.getElementById('picker').value = '';", option)
        if paths:
            picker = self.driver.find_element('id', 'picker')
            picker.send_keys('\n'.join(str(path) for path in paths))
        else:
            self.driver.find_element('id', 'run').click()

    # --- Reading ---------------------------------------------------------------------------

    def status(self):
        return self.driver.execute_script("return document.getElementById('status').textContent")

    def dataset(self, name):
        return self.driver.execute_script(
            "return document.getElementById('screen').dataset[arguments[0]]", name)

    def key_reads(self):
        return int(self.dataset('keyReads') or 0)

    def console(self):
        return self.driver.execute_script(
            "return document.getElementById('console').textContent")

    def canvas(self):
        """(width, height, RGB bytes) of the canvas's backing store."""
        return _picture(*self.driver.execute_script(_CANVAS_SCRIPT))

    def recorded(self):
        """The pictures kept since open(record=True), as canvas() gives them."""
        return [_picture(*found) for found in self.driver.execute_script(_RECORDED_SCRIPT)]

    def downloads(self):
        """{name: (bytes, changed in place)} of the files the runs wrote or changed."""
        found = self.driver.execute_async_script(_DOWNLOADS_SCRIPT)
        if isinstance(found, str):
            raise AssertionError('the download links did not load: ' + found)
        return {name: (base64.b64decode(text), changed) for name, changed, text in found}

    def wait_for(self, condition, what, timeout=TIMEOUT_SECONDS):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError(f'timed out waiting for {what} '
                                     f'(status {self.status()!r})')
            time.sleep(POLL_SECONDS)

    def wait_for_exit(self, timeout=TIMEOUT_SECONDS):
        """The exit code the page shows once the runs are over."""
        self.wait_for(lambda: self.status().startswith(('exit ', 'failed', 'refused')),
                      'the runs to end', timeout)
        status = self.status()
        if not status.startswith('exit '):
            raise AssertionError(f'the page says {status!r}')
        return int(status.split()[1])

    # --- Keys --------------------------------------------------------------------------------

    def press(self, key):
        """Types one key, a character or selenium's name of it, into the focused page."""
        from selenium.webdriver.common.action_chains import ActionChains
        ActionChains(self.driver).send_keys(key).perform()
