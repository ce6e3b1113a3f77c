"""A file that the program cannot open for writing, whoever runs the tests: read-only, and
immutable as well when the tests run as root, who writes read-only files; where root cannot
make it immutable the test is skipped, as nothing would stop the write."""

import os
import pathlib
import shutil
import subprocess
import tempfile


def make_unwritable(test, path):
    """Makes the file at `path` unwritable until `test` ends."""
    path.chmod(0o444)
    if os.geteuid() == 0:
        # Root writes read-only files; an immutable one it cannot open for writing.
        chattr = shutil.which('chattr')
        if chattr is None or subprocess.run([chattr, '+i', str(path)],
                                            capture_output=True).returncode != 0:
            test.skipTest('running as root without chattr +i: nothing stops the write')
        test.addCleanup(subprocess.run, [chattr, '-i', str(path)], check=True)


def unwritable_file(test, name, data):
    """`data` as `name` in a fresh folder, unwritable until `test` ends; returns its path."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix='ornu_readonly_'))
    test.addCleanup(shutil.rmtree, folder, ignore_errors=True)
    path = folder / name
    path.write_bytes(data)
    make_unwritable(test, path)
    return path
