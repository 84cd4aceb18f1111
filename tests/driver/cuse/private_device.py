#!/usr/bin/env python3
"""A user's own CUSE device through the privileged step: python3
private_device.py HELPER SERVER, as root where the kernel has CUSE
(scripts/run-vm-tests.sh runs it in the VM). HELPER is brisko-cuse-open,
copied here to a root-owned folder with mode 4755 as its package installs it;
SERVER is brisko-cuse-test-server, run as a user without root through the
helper. The user's device exists under our name, is the user's alone with
mode 0600, echoes the user's bytes, and another user is refused opening it."""

import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

HELPER = None
SERVER = None
OWNER = 4321
OTHER = 4322
PORT = "COM7"
DEVICE = f"/dev/brisko-{OWNER}-{PORT}"


def as_user(uid):
    return {"user": uid, "group": uid, "extra_groups": []}


def open_as(uid, path):
    """Opens and writes/reads `path` as `uid` in a child: its exit status and message."""
    code = ("import os,sys\n"
            "fd=os.open(sys.argv[1],os.O_RDWR|os.O_NOCTTY)\n"
            "os.write(fd,b'ping')\n"
            "got=b''\n"
            "while len(got)<4: got+=os.read(fd,4-len(got))\n"
            "print(got.decode())\n")
    return subprocess.run([sys.executable, "-c", code, path], capture_output=True, text=True, cwd="/",
                          timeout=30, **as_user(uid))


class PrivateDevice(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp()
        os.chmod(cls.folder, 0o755)
        cls.helper = os.path.join(cls.folder, "brisko-cuse-open")
        shutil.copy(HELPER, cls.helper)
        os.chmod(cls.helper, 0o4755)
        cls.server = subprocess.Popen([SERVER, "--private", cls.helper, PORT], stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, text=True, cwd="/", **as_user(OWNER))
        line = cls.server.stdout.readline()
        if line.strip() != "ready":
            cls.server.kill()
            raise RuntimeError(f"the user's server did not start: {line!r} {cls.server.stderr.read()!r}")

    @classmethod
    def tearDownClass(cls):
        cls.server.terminate()
        cls.server.wait(timeout=30)
        shutil.rmtree(cls.folder)

    def test_device_has_our_name_and_is_the_users_alone(self):
        info = os.lstat(DEVICE)
        self.assertTrue(stat.S_ISCHR(info.st_mode))
        self.assertEqual(info.st_uid, OWNER)
        self.assertEqual(stat.S_IMODE(info.st_mode), 0o600)

    def test_owner_serves_and_uses_it(self):
        result = open_as(OWNER, DEVICE)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.strip(), "ping")

    def test_another_user_is_refused(self):
        result = open_as(OTHER, DEVICE)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("PermissionError", result.stderr)

    def test_the_same_port_twice_is_refused(self):
        result = subprocess.run([SERVER, "--private", self.helper, PORT], capture_output=True, text=True,
                                cwd="/", timeout=30, **as_user(OWNER))
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"cannot create /dev/brisko-{OWNER}-{PORT}: it exists", result.stderr)

    def test_a_name_that_poses_as_a_real_device_is_refused(self):
        result = subprocess.run([SERVER, "--private", self.helper, "../ttyUSB0"], capture_output=True, text=True,
                                cwd="/", timeout=30, **as_user(OWNER))
        self.assertEqual(result.returncode, 1)
        self.assertIn("a port name starts with a letter or a digit", result.stderr)
        self.assertFalse(os.path.exists("/dev/ttyUSB0"))

    def test_a_user_cannot_open_dev_cuse_directly(self):
        result = open_as(OWNER, "/dev/cuse")
        self.assertIn("PermissionError", result.stderr)


if __name__ == "__main__":
    HELPER, SERVER = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
