"""The command line as a Linux user meets it: several input files, each its own run with
the one option word; paths that are never taken for the option word; --help and
--version; batch runs without a keyboard that finish; names typed in another case than a
neighbour's, and long paths."""

import os
import pathlib
import subprocess
import tempfile
import unittest

from PIL import Image

from bmp_fixtures import indexed, picture, pillow_bmp
from gif_fixtures import animation, cutoff_copy, split_files
from harness import binary, run
from pcx_fixtures import picture as pcx_picture, pillow_pcx
from screen_model import shot
from test_window import suppress_library_leaks

EIGHT = pillow_bmp(indexed(64, 40, 100))
TRUE_COLOUR = pillow_bmp(picture(64, 40))
NOT_BMP = b'MB' + EIGHT[2:]


def colours_in(path):
    return len(Image.open(path).convert('RGB').getcolors(1 << 24))


def substitute(args, workdir):
    """Puts the run's working directory into its arguments, before the run."""
    for k, word in enumerate(args):
        args[k] = word.replace('{dir}', str(workdir))


def files_in(result, folder=''):
    return sorted(path.name for path in (result.workdir / folder).iterdir())


class SeveralFiles(unittest.TestCase):
    def test_a_second_path_is_the_next_file_never_the_option_word(self):
        # An absolute path full of option letters: b (debug), o (a cut-off copy), e (EGA).
        files = {'ANIM.GIF': animation(3), 'pic24.bmp': TRUE_COLOUR,
                 'home/newbie/obelisk.gif': animation(2)}
        for first in ('ANIM.GIF', 'pic24.bmp'):
            with self.subTest(first):
                args = [first, '{dir}/home/newbie/obelisk.gif']
                result = run(args, files=files, setup=lambda workdir: substitute(args, workdir))
                self.assertEqual((result.code, result.stdout, result.stderr), (0, b'', b''))
                self.assertEqual(files_in(result), ['ANIM.GIF', 'home', 'pic24.bmp'])
                self.assertEqual(files_in(result, 'home/newbie'), ['obelisk.gif'])
                self.assertGreaterEqual(len(result.shots), 2)
                if first == 'pic24.bmp':
                    # Shown in the hi-colour mode, not in the 16 EGA colours.
                    self.assertGreater(colours_in(result.shots[0]), 16)

    def test_each_file_is_its_own_run_with_the_one_option_word(self):
        data = animation(3)
        result = run(['A.GIF', 'B.GIF', '/o'], files={'A.GIF': data, 'B.GIF': data})
        self.assertEqual((result.code, result.stderr), (0, b''))
        for copy in ('A.GIT', 'B.GIT'):
            self.assertEqual((result.workdir / copy).read_bytes(), cutoff_copy(data), copy)

    def test_the_exit_code_is_the_highest_of_the_runs(self):
        for order in (['GOOD.BMP', 'BAD.BMP'], ['BAD.BMP', 'GOOD.BMP']):
            with self.subTest(order=order):
                result = run(order, files={'GOOD.BMP': EIGHT, 'BAD.BMP': NOT_BMP})
                self.assertEqual(result.code, 1)
                self.assertEqual(result.stderr, b"Not present 'BM' in header of BAD.BMP\n"
                                 b"ornu: BAD.BMP: not a picture this program shows\n")
                self.assertEqual(len(result.shots), 1)

    def test_a_directory_is_an_input_file_too(self):
        result = run(['GOOD.BMP', 'FOLDER.BMP'], files={'GOOD.BMP': EIGHT,
                                                       'FOLDER.BMP/x': b''})
        self.assertEqual((result.code, result.stderr),
                         (1, b'Can`t open input file.\nornu: FOLDER.BMP: Is a directory\n'))
        self.assertEqual(len(result.shots), 1)


class WhichArgumentIsWhat(unittest.TestCase):
    def test_a_mistyped_file_among_others_is_reported_not_taken_for_the_option_word(self):
        result = run(['a.bmp', 'typo.bmp', 'b.bmp'], files={'a.bmp': EIGHT, 'b.bmp': TRUE_COLOUR})
        self.assertEqual(result.code, 1)
        self.assertEqual(result.stderr,
                         b'Can`t open input file.\nornu: typo.bmp: No such file or directory\n')
        self.assertEqual(len(result.shots), 2)
        # b.bmp shown as without an option word: in the hi-colour mode.
        self.assertGreater(colours_in(result.shots[1]), 16)

    def test_a_directory_shaped_like_an_option_word_is_the_option_word(self):
        # /dev holds d, e and v, /nowhere e: the 16 EGA colours; /sys no letter that changes a
        # BMP picture. None is taken for an input file.
        for word, ega in (('/dev', True), ('/nowhere', True), ('/sys', False)):
            with self.subTest(word):
                result = run(['pic.bmp', word], files={'pic.bmp': TRUE_COLOUR})
                self.assertEqual((result.code, result.stderr), (0, b''))
                self.assertEqual(len(result.shots), 1)
                self.assertEqual(colours_in(result.shots[0]) <= 16, ega)

    def test_a_name_that_exists_as_typed_is_opened_as_typed(self):
        # The DOS separator rule applies only when no file has the name as it stands.
        result = run(['pics\\a.bmp'], files={'pics\\a.bmp': EIGHT})
        self.assertEqual((result.code, result.stderr), (0, b''))
        result = run(['pics\\a.bmp'], files={'pics/a.bmp': EIGHT})
        self.assertEqual((result.code, result.stderr), (0, b''))

    def test_dash_options(self):
        files = {'-odd.bmp': EIGHT, 'a.bmp': EIGHT}
        result = run(['--xyz', 'a.bmp'], files=files)
        self.assertEqual((result.code, result.stdout, result.stderr),
                         (2, b'', b"ornu: unknown option '--xyz' (see ornu --help)\n"))
        result = run(['--', '-odd.bmp'], files=files)
        self.assertEqual((result.code, result.stderr), (0, b''))
        self.assertTrue(result.shots)
        result = run(['a.bmp', '--help'], files=files)
        self.assertEqual(result.code, 0)
        self.assertTrue(result.stdout.startswith(b'Usage: ornu FILE...'))
        self.assertFalse(result.shots)
        result = run(['a.bmp', '--version'], files=files)
        self.assertEqual(result.stdout, b'ornu 1.0.0\n')

    def test_a_display_server_that_does_not_answer_is_passed_over_in_silence(self):
        # No ORNU_DISPLAY: the window is tried first; the display libraries' complaints must
        # not reach the user on the way to the fallback (here: nothing shown, a shot).
        for variable, value in (('WAYLAND_DISPLAY', 'wayland-nowhere'), ('DISPLAY', ':97')):
            with self.subTest(variable):
                env = {name: value for name, value in os.environ.items()
                       if not name.startswith(('ORNU_', 'XDG_')) and
                       name not in ('DISPLAY', 'WAYLAND_DISPLAY')}
                with tempfile.TemporaryDirectory() as folder:
                    pathlib.Path(folder, 'a.bmp').write_bytes(EIGHT)
                    # What D-Bus keeps from SDL's video start is no leak of ours.
                    suppress_library_leaks(env, folder)
                    done = subprocess.run([binary(), 'a.bmp'], cwd=folder, capture_output=True,
                                          stdin=subprocess.DEVNULL, timeout=20,
                                          env={**env, variable: value,
                                               'ORNU_SHOTS': folder, 'ORNU_KEYS': ''})
                    self.assertEqual((done.returncode, done.stderr), (0, b''))
                    self.assertTrue(pathlib.Path(folder, 'shot-001.png').exists())

    def test_shots_into_a_directory_from_the_command_line(self):
        def setup(workdir):
            (workdir / 'out').mkdir()
        result = run(['--shots', 'out', 'a.bmp', 'b.bmp'],
                     files={'a.bmp': EIGHT, 'b.bmp': TRUE_COLOUR}, env={'ORNU_SHOTS': ''},
                     setup=setup)
        self.assertEqual((result.code, result.stderr), (0, b''))
        self.assertEqual(files_in(result, 'out'), ['shot-001.png', 'shot-002.png'])


class OutputNames(unittest.TestCase):
    def test_the_split_numbers_go_on_across_the_files_of_a_command(self):
        # a.gif's three images and the file left after them, then b.gif's two and its own.
        a, b = animation(3), animation(2)
        result = run(['a.gif', 'b.gif', '/p'], files={'a.gif': a, 'b.gif': b})
        self.assertEqual((result.code, result.stderr), (0, b''))
        expected = split_files(a) + split_files(b)
        self.assertEqual(len(expected), 7)
        self.assertEqual(files_in(result), ['a.gif', 'b.gif'] + [f'z{k:02}z.gif' for k in range(7)])
        for k, content in enumerate(expected):
            self.assertEqual((result.workdir / f'z{k:02}z.gif').read_bytes(), content, k)

    def test_new_names_keep_the_spelling_given_and_derived_ones_the_inputs_case(self):
        cases = {
            'the listing as typed': (['pic.bmp', '/Linfo.txt'], {'pic.bmp': EIGHT}, 'info.txt'),
            'the repeated image of a lower-case name': (['pic.bmp', '/M2'], {'pic.bmp': EIGHT},
                                                         'pi!.bmp'),
            'the repeated image of an upper-case name': (['PIC.BMP', '/M2'], {'PIC.BMP': EIGHT},
                                                          'PI!.BMP'),
            'the cut-off copy': (['anim.gif', '/o'], {'anim.gif': animation(2)}, 'anim.git'),
            'a name in mixed case counts as upper case': (['Anim.gif', '/o'],
                                                          {'Anim.gif': animation(2)}, 'ANIM.GIT'),
        }
        for what, (args, files, output) in cases.items():
            with self.subTest(what):
                result = run(args, files=files, env={'ORNU_FREE_KB': '100000'})
                self.assertEqual((result.code, result.stderr), (0, b''))
                self.assertEqual(files_in(result), sorted([*files, output]))


class Thumbnails(unittest.TestCase):
    """ornu --thumbnail SIZE FILE OUT.png against the first shot of a run on the same file: its
    part the picture covers, 320x200 at 4:3, nearest neighbour by pixel centres."""

    def expected(self, name, data, size, covered):
        screen = shot(run([name], files={name: data}, keys='').shots[0])
        width, height = covered
        shown_height = height * 1.2 if screen.size == (320, 200) else height
        scale = size / max(width, shown_height)
        target = (max(1, int(width * scale + 0.5)), max(1, int(shown_height * scale + 0.5)))
        out = Image.new('RGB', target)
        for y in range(target[1]):
            for x in range(target[0]):
                out.putpixel((x, y), screen.getpixel(((2 * x + 1) * width // (2 * target[0]),
                                                      (2 * y + 1) * height // (2 * target[1]))))
        return out

    def test_a_bmp_and_a_pcx(self):
        cases = {
            '640x480 BMP': ('pic.bmp', pillow_bmp(indexed(640, 480, 200)), 128, (640, 480)),
            'a BMP smaller than the screen': ('small.bmp', EIGHT, 96, (64, 40)),
            '320x200 PCX': ('pic.pcx', pillow_pcx(pcx_picture()), 128, (320, 200)),
        }
        for what, (name, data, size, covered) in cases.items():
            with self.subTest(what):
                result = run(['--thumbnail', str(size), name, 'out.png'], files={name: data})
                self.assertEqual((result.code, result.stdout, result.stderr), (0, b'', b''))
                made = Image.open(result.workdir / 'out.png')
                expected = self.expected(name, data, size, covered)
                self.assertEqual(made.size, expected.size)
                self.assertEqual(max(made.size), size)
                self.assertEqual(list(made.convert('RGB').getdata()), list(expected.getdata()))

    def test_refusals_write_nothing(self):
        result = run(['--thumbnail', '64', 'bad.bmp', 'out.png'], files={'bad.bmp': NOT_BMP})
        self.assertEqual(result.code, 1)
        self.assertEqual(result.stderr, b'ornu: bad.bmp: no picture to make a thumbnail of\n')
        self.assertEqual(files_in(result), ['bad.bmp'])
        result = run(['--thumbnail', '64', 'a.bmp', 'a.bmp'], files={'a.bmp': EIGHT})
        self.assertEqual(result.code, 1)
        self.assertEqual(files_in(result), ['a.bmp'])
        self.assertEqual((result.workdir / 'a.bmp').read_bytes(), EIGHT)


class RunKeys(unittest.TestCase):
    """q, Backspace and PgUp steer a command of several files; every key still ends the
    picture as any key does. Three pictures of different colours tell the shots apart; a
    picture shown again right after itself gives no new shot, as the screen did not change."""

    FILES = {name: pillow_bmp(indexed(32 + 8 * k, 20, 30 + 40 * k))
             for k, name in enumerate(('a.bmp', 'b.bmp', 'c.bmp'))}

    def shown(self, keys, *options):
        result = run(['a.bmp', 'b.bmp', 'c.bmp', *options], files=self.FILES, keys=keys)
        names = {shot(run([name], files=self.FILES, keys='x').shots[0]).tobytes(): name[0]
                 for name in self.FILES}
        return result, ''.join(names.get(shot(path).tobytes(), '?') for path in result.shots)

    def test_backspace_and_pgup_bring_the_previous_file_q_ends(self):
        cases = {
            'x Backspace x x x': 'ababc',
            'Backspace Backspace x q': 'ab',  # on the first file: the first again
            'x PgUp PgUp x x x': 'ababc',
            'x q': 'ab',
            'q': 'a',
            'x x Q': 'abc',  # Shift+q is another key
        }
        for keys, shown in cases.items():
            with self.subTest(keys):
                result, seen = self.shown(keys)
                self.assertEqual(result.code, 0)
                self.assertEqual(seen, shown)

    def test_a_key_that_ends_a_timed_hold_decides_too(self):
        # /T5: the hold ends at a key it only finds waiting; q then ends the command, and is
        # not left for the next file's hold.
        result, seen = self.shown('wait:10 q', '/T5')
        self.assertEqual(seen, 'a')
        # Backspace on the first file shows it again, whose hold would end at once if the key
        # were left waiting; the times ran out, then x ends b's hold.
        result, seen = self.shown('wait:10 Backspace wait:200 x', '/T5')
        self.assertEqual(seen, 'abc')

    def test_the_keys_keep_their_meaning_inside_the_program(self):
        # PgUp moves the palette editor's cursor; the editor's last key, Esc, decides.
        result, seen = self.shown('p PgUp PgUp Esc x x')
        self.assertEqual(result.code, 0)
        self.assertEqual(seen[0], 'a')
        self.assertEqual(seen[-2:], 'bc')


class HelpAndVersion(unittest.TestCase):
    def test_answers_on_standard_output(self):
        for word in ('--help', '-h'):
            with self.subTest(word):
                result = run([word])
                self.assertEqual((result.code, result.stderr), (0, b''))
                self.assertTrue(result.stdout.startswith(b'Usage: ornu FILE... [/OPTIONS]\n'))
                for text in (b'ORNU_DISPLAY', b'ORNU_CONSOLE', b'ORNU_SCALE', b'Exit codes',
                             b'/Mnn'):
                    self.assertIn(text, result.stdout)
                self.assertFalse(result.shots)
        result = run(['--version'])
        self.assertEqual((result.code, result.stdout, result.stderr), (0, b'ornu 1.0.0\n', b''))


class BatchRuns(unittest.TestCase):
    """No display, no terminal, no ORNU_KEYS: no keyboard at all."""

    def test_split_and_cut_off_write_every_image(self):
        data = animation(20)
        result = run(['ANIM.GIF', '/p'], files={'ANIM.GIF': data})
        self.assertEqual((result.code, result.stdout, result.stderr), (0, b'', b''))
        # Twenty files of one image each, and the one the writer had begun when the trailer
        # came: the header and table alone.
        expected = split_files(data)
        self.assertEqual(len(expected), 21)
        for k, content in enumerate(expected):
            self.assertEqual((result.workdir / f'z{k:02}z.gif').read_bytes(), content, k)
        result = run(['ANIM.GIF', '/o'], files={'ANIM.GIF': data})
        self.assertEqual((result.code, result.stdout, result.stderr), (0, b'', b''))
        self.assertEqual((result.workdir / 'ANIM.GIT').read_bytes(), cutoff_copy(data))

    def test_a_show_makes_one_pass_and_ends(self):
        result = run(['ANIM.GIF'], files={'ANIM.GIF': animation(5)})
        self.assertEqual((result.code, result.stdout, result.stderr), (0, b'', b''))
        # The last frame, left on the screen when the show ends.
        last = run(['LAST.GIF'], files={'LAST.GIF': split_files(animation(5))[-2]}, keys='')
        self.assertEqual(list(shot(result.shots[-1]).getdata()),
                         list(shot(last.shots[-1]).getdata()))

    def test_a_timeline_even_an_empty_one_keeps_the_keyboard(self):
        # Esc at the first key test, after the first image, as always with a timeline.
        result = run(['ANIM.GIF', '/p'], files={'ANIM.GIF': animation(4)}, keys='')
        self.assertEqual(result.code, 0)
        self.assertEqual([name for name in files_in(result) if name.startswith('z')],
                         ['z00z.gif', 'z01z.gif'])


class Names(unittest.TestCase):
    def test_the_name_as_typed_wins_over_its_neighbours_in_another_case(self):
        files = {'Pic.bmp': TRUE_COLOUR, 'pic.bmp': EIGHT, 'Pics/A.BMP': TRUE_COLOUR,
                 'pics/A.BMP': EIGHT}
        for typed, many_colours in (('pic.bmp', False), ('Pic.bmp', True),
                                    ('pics/a.bmp', False), ('Pics/a.bmp', True)):
            with self.subTest(typed):
                result = run([typed], files=files)
                self.assertEqual((result.code, result.stderr), (0, b''))
                self.assertEqual(colours_in(result.shots[0]) > 150, many_colours)
        # What the program derives from the name goes beside the file typed.
        result = run(['pics/a.bmp', '/M2'], files=files, env={'ORNU_FREE_KB': '100000'})
        self.assertEqual((result.code, result.stderr), (0, b''))
        self.assertEqual(files_in(result, 'pics'), ['!.BMP', 'A.BMP'])
        self.assertEqual(files_in(result, 'Pics'), ['A.BMP'])

    def test_a_path_of_300_characters_and_the_names_derived_from_it(self):
        folder = '/'.join(['D' * 98 + str(k) for k in range(3)])
        name = folder + '/PICTURE.BMP'
        self.assertGreater(len(name), 300)
        result = run([name, '/M2'], files={name: EIGHT}, env={'ORNU_FREE_KB': '100000'})
        self.assertEqual((result.code, result.stderr), (0, b''))
        self.assertEqual(files_in(result, folder), ['PICTUR!.BMP', 'PICTURE.BMP'])


if __name__ == '__main__':
    unittest.main()
