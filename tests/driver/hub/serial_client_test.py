#!/usr/bin/env python3
"""A real serial client on the hub's published port.

Python's serial module opens the port that brisko-pairs installed (its
keeper publishes it) and exchanges data, through the hub, with an echo
server on 127.0.0.1; it keeps the port open while the hub stops and a new
one starts, and exchanges data again, its speed kept. Removing the pair
removes the port.
Usage: serial_client_test.py <brisko-hub> <brisko-pairs>
"""

import os
import signal
import socket
import subprocess
import sys
import termios
import tempfile
import threading
import time

import serial


def echo_server(listener):
    client, _ = listener.accept()
    with client:
        while data := client.recv(65536):
            client.sendall(data)


def wait_for(predicate, limit=5.0):
    deadline = time.monotonic() + limit
    while not predicate():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


def main():
    hub_path, pairs_path = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="brisko serial ") as root:
        env = dict(os.environ, XDG_STATE_HOME=os.path.join(root, "state"),
                   XDG_RUNTIME_DIR=os.path.join(root, "runtime"), HOME=root,
                   BRISKO_PORTS_DIR=os.path.join(root, "ports"))
        subprocess.run([pairs_path, "install", "4", "HiddenMode=yes",
                        "PortName=COM4,EmuBR=no,AddRTTO=0,AddRITO=0"], env=env, check=True)

        listener = socket.create_server(("127.0.0.1", 0))
        threading.Thread(target=echo_server, args=(listener,), daemon=True).start()
        port = listener.getsockname()[1]

        link = os.path.join(root, "ports", "COM4")
        assert os.path.islink(link), "brisko-pairs install did not publish COM4"
        device = os.readlink(link)
        log = os.path.join(root, "state", "brisko", "hub.log")

        def start_hub(connections):
            hub = subprocess.Popen(
                [hub_path, "--reconnect=200", "--no-default-fc-route=All:All",
                 "--create-filter=pinmap:--dtr=connect", "--add-filters=0:pinmap",
                 "--bi-route=0:1", "--use-driver=serial", "--ito=0", "--baud=115200",
                 "\\\\.\\CNCA4", "--use-driver=tcp", f"127.0.0.1:{port}"],
                env=env, stderr=subprocess.PIPE, text=True)
            assert wait_for(lambda: os.path.exists(log) and open(log).read().count("COM4: connected") == connections), \
                "the hub did not connect"
            return hub

        def stop_hub(hub):
            hub.send_signal(signal.SIGTERM)
            _, errors = hub.communicate(timeout=10)
            assert hub.returncode == 0, f"hub exited with {hub.returncode}: {errors}"

        def exchange(port_):
            for message in (b"hello from pyserial\r\n", os.urandom(64 * 1024)):
                port_.write(message)
                echoed = port_.read(len(message))
                assert echoed == message, f"echo of {len(message)} bytes came back as {len(echoed)} bytes"

        with serial.Serial(link, 115200, timeout=5) as port_:
            hub = start_hub(1)
            try:
                exchange(port_)
                port_.baudrate = 57600
            finally:
                stop_hub(hub)
            assert os.readlink(link) == device, "the port changed with the hub"
            threading.Thread(target=echo_server, args=(listener,), daemon=True).start()
            hub = start_hub(2)
            try:
                exchange(port_)
                assert termios.tcgetattr(port_.fileno())[4] == termios.B57600, "the speed set was lost"
            finally:
                stop_hub(hub)
        subprocess.run([pairs_path, "remove", "4"], env=env, check=True)
        assert not os.path.lexists(link), "the port outlived its pair"
    print("pyserial exchanged data through two hubs on one open port")


if __name__ == "__main__":
    main()
