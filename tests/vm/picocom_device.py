#!/usr/bin/env python3
"""picocom on a CUSE serial device: python3 picocom_device.py SERVER, where
SERVER is brisko-cuse-test-server (a loopback plug). picocom opens the
device at 19200 baud 7E1, what is typed comes back to its screen, the
device keeps the settings it made, and C-a C-x ends it with status 0. Needs
CUSE and root: scripts/run-vm-tests.sh runs it in the VM."""

import os
import subprocess
import sys
import termios
import unittest

from picocom import Picocom

SERVER = None
NAME = f"brisko-test-picocom-{os.getpid()}"


class PicocomOnTheDevice(unittest.TestCase):
    def setUp(self):
        self.server = subprocess.Popen([SERVER, NAME], stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.server.wait, 10)
        self.addCleanup(self.server.terminate)
        self.assertEqual("ready", self.server.stdout.readline().strip())

    def test_opens_sets_a_rate_types_and_exits(self):
        picocom = Picocom("/dev/" + NAME, "--baud", "19200", "--databits", "7", "--parity", "e")
        self.addCleanup(picocom.kill)
        self.assertTrue(picocom.read_until(b"Terminal ready"), picocom.shown)
        watcher = os.open("/dev/" + NAME, os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, watcher)
        settings = termios.tcgetattr(watcher)
        self.assertEqual(termios.B19200, settings[5])
        self.assertEqual(termios.CS7 | termios.PARENB, settings[2] & (termios.CSIZE | termios.PARENB | termios.PARODD))
        picocom.type(b"typed by hand")
        self.assertTrue(picocom.read_until(b"typed by hand"), picocom.shown)
        self.assertEqual(0, picocom.quit(), picocom.shown)


if __name__ == "__main__":
    SERVER = sys.argv.pop(1)
    unittest.main(verbosity=2)
