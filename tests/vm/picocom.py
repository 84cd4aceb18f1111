"""picocom driven as a user drives it, at a terminal of the test's own (a
pseudo-terminal whose master the test reads and types into): it opens the
port with the options given, the test types, reads what picocom shows, and
ends it with its escape, C-a C-x."""

import os
import pty
import select
import subprocess
import time

EXIT_KEYS = b"\x01\x18"


class Picocom:
    def __init__(self, device, *options):
        self.master, terminal = pty.openpty()
        self.shown = b""
        self.process = subprocess.Popen(["picocom", *options, device], stdin=terminal, stdout=terminal,
                                        stderr=terminal, start_new_session=True)
        os.close(terminal)

    def read_until(self, text, limit=20.0):
        """Whether picocom showed `text` within `limit` seconds (what it
        showed is kept in self.shown)."""
        deadline = time.monotonic() + limit
        while text not in self.shown:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.master], [], [], left)[0]:
                return False
            try:
                self.shown += os.read(self.master, 4096)
            except OSError:
                return False
        return True

    def type(self, keys):
        os.write(self.master, keys)

    def quit(self, limit=20.0):
        """Ends picocom with its escape; its exit status."""
        self.type(EXIT_KEYS)
        self.read_until(b"Thanks for using picocom", limit)
        try:
            return self.process.wait(timeout=limit)
        finally:
            os.close(self.master)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
