#!/usr/bin/env python3
"""Tests of the installed copy: `cmake --install` into a temporary prefix.

Installs once, then checks the layout, the programs' --help and --version
without a display, the launcher from PATH's symlink starting the installed
hub with the stored command, and the desktop entries.

The hub in the installed driver folder is replaced by the fake tool with the
behaviour "serve" (it confirms its start to the launcher as the hub does, in
the private ports folder), so the launcher's start is observed from its
record and no bridge is opened. This process makes itself a child subreaper, as systemd's
user manager is, so the hub that outlives the launcher is re-parented to us
and we can end and reap it by its recorded pid.

Usage: install_test.py --cmake CMAKE --build-dir DIR --fake-tool PATH --version X.Y.Z
"""

import argparse
import configparser
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

ARGS = None
PR_SET_CHILD_SUBREAPER = 36
TIMEOUT_S = 30

# As the manager stores it: a leading blank, a filter option group in double
# quotes (one argument once split, without its quotes), and a hidden port
# name whose backslashes must reach the hub unchanged.
STORED_COMMAND = (
    ' --reconnect=10000 --no-default-fc-route=All:All --create-filter=pinmap:--dtr=connect'
    ' --add-filters=0:pinmap --create-filter=pin2con,pc1:"--connect=dsr --delay-disconnect=500"'
    ' --add-filters=0:pc1 --bi-route=0:1 --use-driver=serial --ito=20 --baud=19200'
    ' \\\\.\\CNCA1 --use-driver=tcp 127.0.0.1:9761')
EXPECTED_HUB_ARGS = [
    '--reconnect=10000', '--no-default-fc-route=All:All', '--create-filter=pinmap:--dtr=connect',
    '--add-filters=0:pinmap', '--create-filter=pin2con,pc1:--connect=dsr --delay-disconnect=500',
    '--add-filters=0:pc1', '--bi-route=0:1', '--use-driver=serial', '--ito=20', '--baud=19200',
    '\\\\.\\CNCA1', '--use-driver=tcp', '127.0.0.1:9761']


def qsettings_ini_text(value):
    """A text value as QSettings writes it into an INI file."""
    escaped = value.replace('\\', '\\\\').replace('"', '\\"')
    needs_quotes = any(c in value for c in ';,=') or value[:1] == ' ' or value[-1:] == ' '
    return f'"{escaped}"' if needs_quotes else escaped


def display_free_environment(home):
    """The environment without any display, with private XDG folders under `home`."""
    env = {k: v for k, v in os.environ.items()
           if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'QT_QPA_PLATFORM', 'BRISKO_PORTS_DIR')}
    folders = {'HOME': home, 'XDG_CONFIG_HOME': home / 'config', 'XDG_STATE_HOME': home / 'state',
               'XDG_RUNTIME_DIR': home / 'runtime'}
    for name, folder in folders.items():
        folder.mkdir(mode=0o700, parents=True, exist_ok=True)
        env[name] = str(folder)
    return env


def unescaped(text):
    """Undoes the fake tool's escaping of backslashes and line ends."""
    out, chars = [], iter(text)
    for c in chars:
        if c == '\\':
            c = next(chars, '')
            c = '\n' if c == 'n' else c
        out.append(c)
    return ''.join(out)


def read_calls(calls_file):
    """The fake tool's complete run records: [{'pid': int, 'cwd': str, 'args': [...]}]."""
    if not calls_file.exists():
        return []
    calls, current = [], None
    for line in calls_file.read_text().splitlines():
        key, _, value = line.partition(' ')
        value = unescaped(value)
        if key == 'pid':
            current = {'pid': int(value), 'cwd': '', 'args': []}
        elif key == 'cwd':
            current['cwd'] = value
        elif key == 'arg':
            current['args'].append(value)
        elif key == 'end':
            calls.append(current)
    return calls


def process_state(pid):
    """The state letter of /proc/<pid>/stat ('Z' for a zombie), or None when it is gone."""
    try:
        stat = Path(f'/proc/{pid}/stat').read_text()
    except FileNotFoundError:
        return None
    return stat.rpartition(')')[2].split()[0]


def end_and_reap(pid):
    """Ends a hub that outlived its launcher; it is our child through the subreaper."""
    os.kill(pid, signal.SIGTERM)
    deadline = time.monotonic() + TIMEOUT_S
    while time.monotonic() < deadline:
        try:
            done, _ = os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:  # someone else reaped it: wait until it is gone
            done = pid if process_state(pid) is None else 0
        if done == pid:
            return
        time.sleep(0.05)
    raise AssertionError(f'hub {pid} did not end after SIGTERM')


def install_into(prefix, *options):
    result = subprocess.run([ARGS.cmake, '--install', ARGS.build_dir, '--prefix', str(prefix), *options],
                            capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise AssertionError(f'cmake --install failed:\n{result.stdout}{result.stderr}')
    return prefix


class InstalledCopy(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
            raise OSError(ctypes.get_errno(), 'cannot become a child subreaper')
        cls.root = Path(tempfile.mkdtemp(prefix='brisko install '))
        cls.prefix = install_into(cls.root / 'prefix')
        cls.private = cls.prefix / 'lib' / 'brisko'
        cls.driver = cls.private / 'driver'

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def run_program(self, path, args, home_name):
        env = display_free_environment(self.root / home_name)
        return subprocess.run([str(path), *args], env=env, capture_output=True, text=True,
                              timeout=TIMEOUT_S, stdin=subprocess.DEVNULL)

    def install_with_fake_hub(self, name):
        """A separate installed copy whose hub is the fake tool; returns (launcher, driver folder)."""
        prefix = install_into(self.root / name)
        driver = prefix / 'lib' / 'brisko' / 'driver'
        hub = driver / 'brisko-hub'
        hub.unlink()
        shutil.copy2(ARGS.fake_tool, hub)
        Path(f'{hub}.behaviour').write_text('serve\n')
        return prefix / 'bin' / 'brisko-launcher', driver

    def test_layout_keeps_programs_beside_their_driver_folder(self):
        for relative in ('lib/brisko/BriskoManager', 'lib/brisko/Launcher', 'lib/brisko/LauncherMessage',
                         'lib/brisko/brisko', 'lib/brisko/driver/brisko-pairs', 'lib/brisko/driver/brisko-hub',
                         'lib/brisko/driver/brisko-ports'):
            with self.subTest(relative):
                self.assertTrue(os.access(self.prefix / relative, os.X_OK), relative)
        for link, program in (('brisko-manager', 'BriskoManager'), ('brisko-launcher', 'Launcher'),
                              ('brisko', 'brisko')):
            with self.subTest(link):
                target = os.readlink(self.prefix / 'bin' / link)
                self.assertEqual(target, f'../lib/brisko/{program}', 'a relative link survives moving the prefix')
                self.assertEqual((self.prefix / 'bin' / link).resolve(), (self.private / program).resolve())
        for relative in ('share/applications/brisko-manager.desktop',
                         'share/icons/hicolor/scalable/apps/brisko.svg',
                         'lib/brisko/brisko-launcher.desktop',
                         'lib/systemd/user/brisko-launcher.service',
                         'lib/systemd/user/brisko-hub.service',
                         'share/bash-completion/completions/brisko',
                         'share/doc/brisko/copyright', 'share/doc/brisko/changelog.gz',
                         'share/doc/brisko-manager/copyright', 'share/doc/brisko-manager/changelog.gz',
                         *(f'share/man/man1/{page}.1.gz' for page in
                           ('brisko-manager', 'brisko-launcher', 'brisko', 'brisko-pairs', 'brisko-hub',
                            'brisko-ports'))):
            with self.subTest(relative):
                self.assertTrue((self.prefix / relative).is_file(), relative)

    def test_server_component_needs_no_gui_library(self):
        prefix = install_into(self.root / 'prefix server', '--component', 'server')
        private = prefix / 'lib' / 'brisko'
        for absent in ('BriskoManager', 'LauncherMessage', 'brisko-launcher.desktop'):
            self.assertFalse((private / absent).exists(), f'{absent} belongs to the desktop package')
        self.assertFalse((prefix / 'bin' / 'brisko-manager').exists())
        programs = [private / 'brisko', private / 'Launcher', private / 'driver' / 'brisko-hub',
                    private / 'driver' / 'brisko-pairs', private / 'driver' / 'brisko-ports']
        for program in programs:
            with self.subTest(program.name):
                dynamic = subprocess.run(['readelf', '--dynamic', str(program)], capture_output=True, text=True,
                                         timeout=TIMEOUT_S, check=True).stdout
                needed = [line for line in dynamic.splitlines() if '(NEEDED)' in line]
                self.assertTrue(needed, 'readelf lists what the program links')
                self.assertFalse([line for line in needed if 'libQt6Gui' in line or 'libQt6Widgets' in line],
                                 needed)
        for relative in ('lib/systemd/user/brisko-hub.service', 'share/man/man1/brisko.1.gz',
                         'share/bash-completion/completions/brisko', 'share/doc/brisko/copyright'):
            with self.subTest(relative):
                self.assertTrue((prefix / relative).is_file(), relative)

    def read_unit(self, name):
        """An installed user unit's sections, with the case of its keys kept."""
        unit = configparser.ConfigParser(interpolation=None, strict=False)
        unit.optionxform = str
        unit.read(self.prefix / 'lib/systemd/user' / name)
        return unit

    def test_user_unit_is_oneshot_and_remains_after_the_launcher_exits(self):
        unit = self.read_unit('brisko-launcher.service')
        service = unit['Service']
        self.assertEqual(service['Type'], 'oneshot')
        self.assertEqual(service['RemainAfterExit'], 'yes')
        launcher = str(self.prefix / 'bin' / 'brisko-launcher').replace('%', '%%')
        self.assertEqual(service['ExecStart'], f'"{launcher}"', 'quoted: the prefix has a blank')
        self.assertEqual(unit['Install']['WantedBy'], 'default.target')

    def test_hub_unit_runs_the_hub_in_the_foreground_and_restarts_it_when_it_fails(self):
        unit = self.read_unit('brisko-hub.service')
        service = unit['Service']
        self.assertEqual(service['Type'], 'exec')
        brisko = str(self.prefix / 'bin' / 'brisko').replace('%', '%%')
        self.assertEqual(service['ExecStart'], f'"{brisko}" start --foreground', 'quoted: the prefix has a blank')
        self.assertEqual(service['Restart'], 'on-failure')
        self.assertEqual(service['KillMode'], 'process', 'a restart ends the hub alone: the port keeper stays')
        self.assertEqual(service['ExecReload'], f'"{brisko}" apply', 'a reload changes the running hub in place')
        self.assertNotIn('StandardError', service, 'stderr goes to the journal, as by default')
        self.assertEqual(unit['Install']['WantedBy'], 'default.target')

    def test_user_units_pass_systemd_verification(self):
        analyze = shutil.which('systemd-analyze')
        if analyze is None:
            self.skipTest('systemd-analyze is not installed')
        # It also looks up the unit's Documentation= man page.
        env = dict(os.environ, MANPATH=str(self.prefix / 'share' / 'man'))
        for name in ('brisko-launcher.service', 'brisko-hub.service'):
            with self.subTest(name):
                result = subprocess.run([analyze, 'verify', str(self.prefix / 'lib/systemd/user' / name)],
                                        env=env, capture_output=True, text=True, timeout=TIMEOUT_S)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertEqual(result.stdout + result.stderr, '', 'it reports parse errors without failing')

    def test_every_program_answers_help_and_version_without_a_display(self):
        programs = {'brisko-manager': self.prefix / 'bin' / 'brisko-manager',
                    'brisko-launcher': self.prefix / 'bin' / 'brisko-launcher',
                    'brisko': self.prefix / 'bin' / 'brisko',
                    'brisko-pairs': self.driver / 'brisko-pairs',
                    'brisko-hub': self.driver / 'brisko-hub',
                    'brisko-ports': self.driver / 'brisko-ports'}
        for name, path in programs.items():
            with self.subTest(name, option='--version'):
                result = self.run_program(path, ['--version'], 'home-version')
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertRegex(result.stdout, rf'^\S+ {ARGS.version}\n$')
            with self.subTest(name, option='--help'):
                result = self.run_program(path, ['--help'], 'home-help')
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn('--version', result.stdout)

    def test_manager_without_a_display_points_to_brisko(self):
        for name, extra in (('no display at all', {}), ('an X display nobody serves', {'DISPLAY': ':65534'})):
            with self.subTest(name):
                env = display_free_environment(self.root / 'home-no-display')
                env.update(extra)
                result = subprocess.run([str(self.prefix / 'bin' / 'brisko-manager')], env=env, capture_output=True,
                                        text=True, timeout=TIMEOUT_S, stdin=subprocess.DEVNULL)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn('needs a graphical session', result.stderr)
                self.assertIn('brisko --help', result.stderr)

    def test_brisko_lists_nothing_from_an_empty_store_without_a_display(self):
        result = self.run_program(self.prefix / 'bin' / 'brisko', ['list'], 'home-brisko')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout + result.stderr, '')

    def test_bash_completes_brisko_commands_options_and_ports(self):
        completion = self.prefix / 'share/bash-completion/completions/brisko'
        common = '/usr/share/bash-completion/bash_completion'
        if not Path(common).exists():
            self.skipTest('bash-completion is not installed')
        cases = (('brisko ', {'list', 'add', 'edit', 'remove', 'start', 'stop', 'status', 'apply', 'log'}),
                 ('brisko status --w', {'--wide', '--watch'}),
                 ('brisko log --', {'--help', '--lines', '--follow'}),
                 ('brisko edit COM5 --li', {'--line', '--live'}),
                 ('brisko remove COM5 --', {'--help', '--yes', '--live'}),
                 ('brisko add COM5 --con', {'--connect'}),
                 ('brisko add COM5 --connect ', {'dsr', 'cts', 'dcd', 'ri', 'always'}),
                 ('brisko edit COM5 --protocol ', {'raw', 'rfc2217'}),
                 ('brisko edit COM5 --dev', {'--device'}),
                 ('brisko add COM5 --device ', {'pty', 'cuse'}),
                 ('brisko --', {'--debug', '--help', '--version'}),
                 ('brisko start --f', {'--foreground'}),
                 ('brisko add COM1', {'COM1', 'COM10', 'COM11', 'COM12', 'COM13', 'COM14', 'COM15', 'COM16',
                                      'COM17', 'COM18', 'COM19'}))
        for line, expected in cases:
            with self.subTest(line):
                script = (f'source {common}; source "{completion}"; COMP_LINE="{line}"; COMP_POINT=${{#COMP_LINE}};'
                          f' COMP_WORDS=({line}); [[ "{line}" == *" " ]] && COMP_WORDS+=("");'
                          ' COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _brisko; printf "%s\\n" "${COMPREPLY[@]}"')
                result = subprocess.run(['bash', '-c', script], capture_output=True, text=True, timeout=TIMEOUT_S)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(set(result.stdout.split()), expected)

    def test_launcher_without_a_stored_command_starts_nothing(self):
        launcher, driver = self.install_with_fake_hub('prefix empty')
        self.addCleanup(lambda: [end_and_reap(call['pid']) for call in read_calls(driver / 'brisko-hub.calls')])
        result = self.run_program(launcher, [], 'home-empty')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read_calls(driver / 'brisko-hub.calls'), [])

    def test_launcher_starts_the_installed_hub_with_the_stored_command(self):
        launcher, driver = self.install_with_fake_hub('prefix stored')
        calls_file = driver / 'brisko-hub.calls'
        settings = self.root / 'home-stored' / 'config' / 'Halvern' / 'Brisko Manager.conf'
        settings.parent.mkdir(parents=True)
        settings.write_text(f'[General]\ncommand={qsettings_ini_text(STORED_COMMAND)}\n')

        result = self.run_program(launcher, [], 'home-stored')
        self.assertEqual(result.returncode, 0, result.stderr)

        deadline = time.monotonic() + TIMEOUT_S
        while not read_calls(calls_file) and time.monotonic() < deadline:
            time.sleep(0.05)
        calls = read_calls(calls_file)
        self.assertEqual(len(calls), 1, 'the launcher starts the hub once')
        hub = calls[0]
        try:
            self.assertEqual(hub['args'], EXPECTED_HUB_ARGS)
            self.assertEqual(Path(hub['cwd']), driver.resolve(), 'the hub runs in the driver folder')
            self.assertEqual(Path(os.readlink(f'/proc/{hub["pid"]}/exe')), (driver / 'brisko-hub').resolve())
            self.assertNotIn(process_state(hub['pid']), (None, 'Z'), 'the hub outlives the launcher')
        finally:
            end_and_reap(hub['pid'])

    def test_desktop_entries_pass_validation(self):
        validator = shutil.which('desktop-file-validate')
        self.assertIsNotNone(validator, 'desktop-file-validate is missing: install desktop-file-utils')
        for entry in (self.prefix / 'share/applications/brisko-manager.desktop',
                      self.private / 'brisko-launcher.desktop'):
            with self.subTest(entry.name):
                result = subprocess.run([validator, str(entry)], capture_output=True, text=True, timeout=TIMEOUT_S)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertEqual(result.stdout + result.stderr, '', 'not even a hint')


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--cmake', required=True)
    parser.add_argument('--build-dir', required=True)
    parser.add_argument('--fake-tool', required=True)
    parser.add_argument('--version', required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], '-v', *rest])


if __name__ == '__main__':
    main()
