#!/usr/bin/env python3
"""A bridge's CUSE port through the installed programs, as a user without
root: python3 vm_user.py BRISKO DRIVER UID python3 bridge_port.py CONTRACT, where
CONTRACT is brisko-port-contract (scripts/run-vm-tests.sh runs it in the VM). Each test adds a bridge with `brisko add --device cuse`,
starts it with `brisko start`, and plays the program on the link in the
ports folder with pyserial or picocom, against a device server of the
test's own (device_server.py): plain TCP, or RFC 2217 that records."""

import fcntl
import os
import stat
import subprocess
import sys
import termios
import threading
import time
import unittest

import serial

import device_server as ds
from device_server import DeviceServer, wait_until
from picocom import Picocom

APP = os.environ.get("BRISKO_VM_APP", "")
PORTS = os.environ.get("BRISKO_PORTS_DIR", "")
CONTRACT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "driver", "cuse", "pyserial_contract.py")
C_CONTRACT = None
PORT = "COM5"
TIOCMIWAIT = 0x545C


def brisko(*args):
    result = subprocess.run([os.path.join(APP, "brisko"), *args], capture_output=True, text=True, timeout=120,
                            stdin=subprocess.DEVNULL)
    if result.returncode != 0:
        raise AssertionError(f"brisko {' '.join(args)} exited {result.returncode}: {result.stderr}{result.stdout}")
    return result.stdout


class BridgeTest(unittest.TestCase):
    """One bridge on PORT with a CUSE port, to a server of the test's own."""
    options = ["--connect", "always"]
    telnet = False
    echo = True

    def setUp(self):
        self.server = DeviceServer(telnet=self.telnet, echo=self.echo)
        self.addCleanup(self.server.go_away)
        brisko("add", PORT, "--server", "127.0.0.1", "--port", str(self.server.port), "--device", "cuse",
               *self.options)
        self.addCleanup(brisko, "remove", PORT, "--yes")
        brisko("start")
        self.addCleanup(brisko, "stop")
        self.link = os.path.join(PORTS, PORT)

    def open(self, **settings):
        """The program's port, opened as pyserial opens it (DTR and RTS raised)."""
        port = serial.Serial(self.link, timeout=10, **settings)
        self.addCleanup(port.close)
        return port

    def connected(self):
        self.assertTrue(wait_until(lambda: self.server.connected), "the hub did not connect to the server")


class ThePort(BridgeTest):
    def test_is_a_device_of_the_users_own_through_the_privileged_step(self):
        self.assertNotEqual(0, os.getuid(), "runs as a user without root")
        device = f"/dev/brisko-{os.getuid()}-{PORT}"
        self.assertEqual(device, os.readlink(self.link))
        info = os.stat(device)
        self.assertTrue(stat.S_ISCHR(info.st_mode))
        self.assertEqual((os.getuid(), 0o600), (info.st_uid, stat.S_IMODE(info.st_mode)))

    def test_keeps_the_contract_of_a_serial_port_for_pyserial(self):
        result = subprocess.run([sys.executable, CONTRACT, "--port", self.link], capture_output=True, text=True,
                                timeout=300)
        self.assertEqual(0, result.returncode, result.stderr)

    def test_keeps_the_contract_of_a_serial_port_for_a_c_program(self):
        result = subprocess.run([C_CONTRACT, self.link], capture_output=True, text=True, timeout=300)
        self.assertEqual(0, result.returncode, result.stdout[-6000:])


class ConnectOnDtr(BridgeTest):
    delay_ms = 3000
    options = ["--connect", "dsr", "--disconnect-delay", str(delay_ms)]

    def test_connects_while_the_program_holds_dtr(self):
        port = serial.Serial()
        port.port, port.dtr, port.timeout = self.link, False, 10
        opened = time.monotonic()
        port.open()
        self.addCleanup(port.close)
        # The open raises DTR as a tty's open does, and pyserial drops it at
        # once: a connection made in that moment ends once the delay passed.
        settled = opened + self.delay_ms / 1000 + 1
        self.assertTrue(wait_until(lambda: not self.server.connected and time.monotonic() > settled))
        accepted = self.server.accepted
        time.sleep(2)
        self.assertFalse(self.server.connected, "connected while DTR is off")
        self.assertEqual(accepted, self.server.accepted, "connected while DTR is off")

        raised = time.monotonic()
        port.dtr = True
        self.connected()
        print(f"connected {time.monotonic() - raised:.3f} s after DTR was raised", file=sys.stderr)
        port.write(b"on DTR")
        self.assertEqual(b"on DTR", port.read(6))

        dropped = time.monotonic()
        port.dtr = False
        self.assertTrue(wait_until(lambda: not self.server.connected), "still connected after DTR dropped")
        gone = time.monotonic() - dropped
        print(f"disconnected {gone:.3f} s after DTR dropped (delay {self.delay_ms} ms)", file=sys.stderr)
        self.assertGreaterEqual(gone, self.delay_ms / 1000 - 0.05, "disconnected before the delay")


class TheConnectionsLines(BridgeTest):
    def test_dsr_and_dcd_follow_the_connection(self):
        port = self.open()
        self.connected()
        self.assertTrue(wait_until(lambda: port.dsr and port.cd), "DSR and DCD are off while connected")
        self.server.go_away()
        self.assertTrue(wait_until(lambda: not port.dsr and not port.cd), "DSR or DCD stayed on without a server")
        self.server.listen()
        self.assertTrue(wait_until(lambda: self.server.connected, 60), "the hub did not connect again")
        self.assertTrue(wait_until(lambda: port.dsr and port.cd), "DSR and DCD did not come back")


class Rfc2217Bridge(BridgeTest):
    options = ["--connect", "always", "--protocol", "rfc2217"]
    telnet = True


class EsptoolReset(Rfc2217Bridge):
    echo = False

    def test_lines_break_and_line_format_reach_the_server_in_order_with_the_data(self):
        port = self.open(baudrate=115200, bytesize=serial.SEVENBITS, parity=serial.PARITY_EVEN)
        self.connected()
        self.assertTrue(wait_until(lambda: self.server.requests("datasize")[-1:] == [("datasize", 7)]
                                   and self.server.requests("parity")[-1:] == [("parity", ds.PARITY_EVEN)]),
                        self.server.requests())
        self.assertEqual([("stopsize", 1)], self.server.requests("stopsize")[-1:])
        port.rts = False
        port.write(b"A")
        # As esptool resets a chip into its boot loader: DTR is IO0, RTS is EN.
        port.dtr = False
        port.rts = True
        time.sleep(0.1)
        port.dtr = True
        port.rts = False
        time.sleep(0.05)
        port.dtr = False
        port.write(b"B")
        port.send_break(0.1)
        port.write(b"C")
        port.flush()
        self.assertTrue(wait_until(lambda: b"C" in self.server.received()), self.server.events())
        settled = [e for e in self.server.events() if e[0] == "data" or
                   (e[0] == "control" and ds.CONTROL_SETS.get(e[1], ("query",))[0] in ("dtr", "rts", "break"))]
        start = next(i for i, e in enumerate(settled) if e[0] == "data")
        self.assertEqual([("data", b"A"), ("control", ds.DTR_OFF), ("control", ds.RTS_ON), ("control", ds.DTR_ON),
                          ("control", ds.RTS_OFF), ("control", ds.DTR_OFF), ("data", b"B"),
                          ("control", ds.BREAK_ON), ("control", ds.BREAK_OFF), ("data", b"C")], settled[start:])


class ServersModemState(Rfc2217Bridge):
    def test_reaches_the_programs_lines_and_wakes_a_line_wait(self):
        port = self.open()
        self.connected()
        self.assertTrue(wait_until(lambda: port.dsr and port.cd))
        woken = []
        waiter = threading.Thread(target=lambda: woken.append(
            fcntl.ioctl(port.fileno(), TIOCMIWAIT, termios.TIOCM_RNG)), daemon=True)
        waiter.start()
        time.sleep(0.5)
        self.server.notify_modem_state(ds.DCD | ds.DSR | ds.CTS | ds.RI | 0x0B)
        waiter.join(20)
        self.assertEqual([0], woken, "a wait on RI was not woken by the server's RI")
        self.assertTrue(wait_until(lambda: port.ri and port.cts and port.dsr and port.cd))
        self.server.notify_modem_state(ds.DCD | ds.DSR | 0x05)
        self.assertTrue(wait_until(lambda: not port.ri and not port.cts))
        self.assertTrue(port.dsr and port.cd)
        # The program's DSR and DCD are one wire from the hub: they follow
        # the server's DSR, not its DCD.
        self.server.notify_modem_state(ds.DCD | 0x02)
        self.assertTrue(wait_until(lambda: not port.dsr and not port.cd))


class PicocomOnTheBridgesPort(BridgeTest):
    def test_types_to_the_server_and_shows_its_answer(self):
        picocom = Picocom(self.link, "--baud", "19200")
        self.addCleanup(picocom.kill)
        self.assertTrue(picocom.read_until(b"Terminal ready"), picocom.shown)
        self.connected()
        picocom.type(b"typed through the hub")
        self.assertTrue(wait_until(lambda: b"typed through the hub" in self.server.received()), picocom.shown)
        self.assertTrue(picocom.read_until(b"typed through the hub"), picocom.shown)
        self.assertEqual(0, picocom.quit(), picocom.shown)


if __name__ == "__main__":
    if not APP or not PORTS:
        sys.exit("run through vm_user.py, which stages the programs and gives the user a home")
    C_CONTRACT = sys.argv.pop(1)
    unittest.main(verbosity=2)
