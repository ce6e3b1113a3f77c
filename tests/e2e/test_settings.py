"""The emulated PC's settings: a value it cannot use ends the run before anything else, with
one line on the error stream that names the variable and the value."""

import os
import unittest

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
