"""The emulated PC's settings: a value it cannot use ends the run before anything else, with
one line on the error stream that names the variable and the value."""

import os
import unittest

from gif_fixtures import animation
from harness import run


class BadSettings(unittest.TestCase):
    def test_each_bad_value_is_named_and_nothing_runs(self):
        cases = [
            ('ORNU_VESA', 'junk'),
            ('ORNU_VESA', '101:huge'),
            ('ORNU_DISPLAY', 'fax'),
            ('ORNU_TERMINAL', 'vt100'),
            ('ORNU_KEYS', 'p wait:3 Hyper+Q'),
            ('ORNU_TICKS', '0x1800B0'),
            ('ORNU_SHOTS', 'no/such/dir'),
            ('ORNU_FREE_KB', 'lots'),
            ('ORNU_SCALE', '0'),
            ('ORNU_SCALE', '17'),
        ]
        for variable, value in cases:
            with self.subTest(variable=variable, value=value):
                # No arguments: a run that got past the settings would print the usage text.
                result = run([], env={variable: value})
                self.assertEqual(result.code, 1)
                self.assertEqual(result.stdout, b'')
                lines = result.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertIn(variable, lines[0])
                self.assertIn(value, lines[0])

    def test_the_key_word_0_is_refused(self):
        # The BIOS word of no key waiting: a GIF show testing for keys would never take it
        # and spin for ever.
        for keys, token in (('0x0000', '0x0000'), ('wait:5 0X0000 Esc', '0X0000')):
            with self.subTest(keys):
                result = run(['ANIM.GIF'], files={'ANIM.GIF': animation()}, keys=keys)
                self.assertEqual((result.code, result.stdout), (1, b''))
                self.assertEqual(result.stderr.decode(), f"ornu: ORNU_KEYS: key word '{token}' "
                                 f"is no key: 0 means that none is waiting in '{keys}'\n")
                self.assertEqual(result.shots, [])

    def test_a_shots_directory_that_cannot_be_written(self):
        if os.geteuid() == 0:
            self.skipTest('root writes any directory')
        result = run([], env={'ORNU_SHOTS': '/proc'})
        self.assertEqual(result.code, 1)
        self.assertIn(b'ORNU_SHOTS', result.stderr)


class GoodSettings(unittest.TestCase):
    def test_the_usage_text_waits_for_one_key_from_the_timeline(self):
        # The key between the two screens comes from the timeline; then every read is Esc.
        result = run([], keys='wait:5 x')
        self.assertEqual(result.code, 1)
        self.assertIn(b'press any key...\n\t/d to dither', result.stdout)


if __name__ == '__main__':
    unittest.main()
