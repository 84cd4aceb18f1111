#!/usr/bin/env python3
"""A user's bridge on a CUSE port is that user's alone: python3 other_user.py
BRISKO DRIVER, as root in the VM (scripts/run-vm-tests.sh runs it there).
The programs are staged as installed (vm_user.py); uid 1000 adds and
starts a bridge with `brisko add --device cuse` and `brisko start`, its hub
makes the device through the privileged step, its program's bytes reach
the server; uid 1001 is refused opening that device."""

import os
import subprocess
import sys
import unittest

from device_server import DeviceServer, wait_until
import vm_user

STAGED = None
OWNER, OTHER = 1000, 1001
PORT = "COM3"
DEVICE = f"/dev/brisko-{OWNER}-{PORT}"

OPEN_AND_ECHO = ("import os,sys\n"
                 "fd=os.open(sys.argv[1],os.O_RDWR|os.O_NOCTTY)\n"
                 "os.write(fd,b'ping')\n"
                 "got=b''\n"
                 "while len(got)<4: got+=os.read(fd,4-len(got))\n"
                 "print(got.decode())\n")


class AnotherUser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = vm_user.stage(*STAGED)
        cls.owner = vm_user.home_of(OWNER)
        cls.server = DeviceServer()
        cls.brisko("add", PORT, "--server", "127.0.0.1", "--port", str(cls.server.port), "--connect", "always",
                   "--device", "cuse")
        cls.brisko("start")

    @classmethod
    def tearDownClass(cls):
        cls.brisko("stop")
        cls.brisko("remove", PORT, "--yes")
        cls.server.go_away()

    @classmethod
    def brisko(cls, *args):
        result = subprocess.run([os.path.join(cls.app, "brisko"), *args], capture_output=True, text=True,
                                timeout=120, env=cls.owner, **vm_user.as_user(OWNER))
        if result.returncode != 0:
            raise AssertionError(f"brisko {' '.join(args)} as uid {OWNER} exited {result.returncode}: "
                                 f"{result.stderr}")

    def open_as(self, uid):
        return subprocess.run([sys.executable, "-c", OPEN_AND_ECHO, DEVICE], capture_output=True, text=True,
                              timeout=60, **vm_user.as_user(uid))

    def test_the_owner_reaches_the_server(self):
        self.assertEqual(DEVICE, os.readlink(os.path.join(self.owner["BRISKO_PORTS_DIR"], PORT)))
        result = self.open_as(OWNER)
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual("ping", result.stdout.strip())
        self.assertTrue(wait_until(lambda: b"ping" in self.server.received()))

    def test_another_user_is_refused(self):
        result = self.open_as(OTHER)
        self.assertNotEqual(0, result.returncode)
        self.assertIn("PermissionError", result.stderr)


if __name__ == "__main__":
    STAGED = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
