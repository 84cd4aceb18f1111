#!/usr/bin/env python3
"""The serial-port contract of the CUSE device through pyserial, as programs
use it: python3 pyserial_contract.py SERVER, where SERVER is
brisko-cuse-test-server (a loopback plug: bytes come back, DTR shows as DSR
and DCD, RTS as CTS). Needs CUSE and root: scripts/run-vm-tests.sh runs it in
the VM. python3 pyserial_contract.py --port PATH runs it on a port that
exists already and whose far side sends the bytes back, such as a bridge's
port relayed to an echoing server; the loopback plug's own wiring of the
lines is then not asked for."""

import array
import fcntl
import os
import select
import subprocess
import sys
import termios
import threading
import unittest

import serial

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "vm"))
from device_server import wait_until  # noqa: E402 (found through the line above)

SERVER = None
DEVICE = f"/dev/brisko-test-py-{os.getpid()}"
# On a port of its own the lines follow the far side's wiring, which the
# tests of that far side check.
ON_A_PORT = len(sys.argv) > 2 and sys.argv[1] == "--port"
TCGETS2 = 0x802C542A  # _IOR('T', 0x2A, struct termios2), 44 bytes
BOTHER = 0o010000


def in_select(thread_id):
    """Whether a thread of this process sleeps in select or poll (a thread
    that waits for Python's lock sleeps too, elsewhere)."""
    with open(f"/proc/self/task/{thread_id}/wchan") as wchan:
        where = wchan.read()
    return "select" in where or "poll" in where


class Pyserial(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = None
        if SERVER is None:
            return
        cls.server = subprocess.Popen([SERVER, DEVICE[len("/dev/"):]], stdout=subprocess.PIPE, text=True)
        line = cls.server.stdout.readline()
        if line.strip() != "ready":
            raise RuntimeError(f"the test server did not start: {line!r}")

    @classmethod
    def tearDownClass(cls):
        if cls.server is None:
            return
        cls.server.terminate()
        cls.server.wait(timeout=10)

    def open(self, **settings):
        port = serial.Serial(DEVICE, timeout=5, **settings)
        self.addCleanup(port.close)
        return port

    @unittest.skipIf(ON_A_PORT, "the loopback plug's wiring: its lines follow the program's own")
    def test_lines_follow_the_loopback_wiring(self):
        port = self.open(baudrate=9600)
        self.assertTrue(wait_until(lambda: port.dsr and port.cd and port.cts), "DTR and RTS are raised on open")
        self.assertFalse(port.ri)
        port.dtr = False
        self.assertTrue(wait_until(lambda: not port.dsr and not port.cd))
        self.assertTrue(port.cts)
        port.rts = False
        self.assertTrue(wait_until(lambda: not port.cts))
        port.dtr = True
        self.assertTrue(wait_until(lambda: port.dsr and port.cd))

    def test_bytes_come_back_and_the_queues_say_so(self):
        port = self.open(baudrate=115200)
        port.write(b"0123456789")
        port.flush()
        self.assertEqual(0, port.out_waiting)
        self.assertTrue(wait_until(lambda: port.in_waiting == 10))
        self.assertEqual(b"01234", port.read(5))
        port.reset_input_buffer()
        self.assertEqual(0, port.in_waiting)

    def test_break(self):
        port = self.open()
        port.break_condition = True
        self.assertTrue(port.break_condition)
        port.break_condition = False
        port.send_break(0.1)
        port.write(b"after")
        self.assertEqual(b"after", port.read(5))

    def test_seven_bits_even_parity(self):
        port = self.open(baudrate=2400, bytesize=serial.SEVENBITS, parity=serial.PARITY_EVEN,
                         stopbits=serial.STOPBITS_TWO, rtscts=True)
        cflag = termios.tcgetattr(port.fileno())[2]
        self.assertEqual(termios.CS7, cflag & termios.CSIZE)
        self.assertTrue(cflag & termios.PARENB)
        self.assertFalse(cflag & termios.PARODD)
        self.assertTrue(cflag & termios.CSTOPB)
        self.assertTrue(cflag & termios.CRTSCTS)

    def test_a_rate_without_a_code(self):
        port = self.open(baudrate=250000)
        raw = array.array("I", [0] * 11)
        fcntl.ioctl(port.fileno(), TCGETS2, raw)
        self.assertEqual(BOTHER, raw[2] & termios.CBAUD)
        self.assertEqual([250000, 250000], [raw[9], raw[10]])
        self.assertEqual(250000, port.baudrate)

    def test_select_wakes_a_non_blocking_reader(self):
        reader = os.open(DEVICE, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        with self.assertRaises(BlockingIOError):
            os.read(reader, 1)
        self.assertEqual([], select.select([reader], [], [], 0)[0])
        self.assertEqual([reader], select.select([], [reader], [], 0)[1])
        woken = []
        # Without a time limit: only the device can end this select.
        waiter = threading.Thread(target=lambda: woken.extend(select.select([reader], [], [])[0]), daemon=True)
        waiter.start()
        # The byte goes out only once the waiter sleeps in select.
        self.assertTrue(wait_until(lambda: waiter.native_id and in_select(waiter.native_id)))
        os.write(reader, b"!")
        waiter.join(20)
        self.assertFalse(waiter.is_alive(), "select was not woken")
        self.assertEqual([reader], woken)
        self.assertEqual(b"!", os.read(reader, 1))

    def test_reopen_many_times(self):
        for _ in range(20):
            port = self.open(baudrate=9600)
            port.write(b"x")
            self.assertEqual(b"x", port.read(1))
            port.close()


if __name__ == "__main__":
    if ON_A_PORT:
        DEVICE = sys.argv.pop(2)
        sys.argv.pop(1)
    else:
        SERVER = sys.argv.pop(1)
    unittest.main(verbosity=2)
