"""A device server for the VM tests, written from RFC 854/855 (Telnet) and
RFC 2217 (COM-PORT-OPTION): on 127.0.0.1, one connection at a time, it
echoes or collects the data, and with telnet=True it speaks the server side
of RFC 2217 and records every request in the order it came, mixed with the
data: the tests read which SET-CONTROL, SET-DATASIZE, SET-PARITY,
SET-STOPSIZE and break reached it, and in what order with the bytes. It can
notify a modem state, go away (close its connection and stop listening) and
come back on the same port."""

import socket
import threading
import time

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, SUPPRESS_GO_AHEAD, COM_PORT = 0, 3, 44
# The options this server agrees to, each way: binary data, no go-ahead,
# and the COM port control that the client offers.
OURS = {BINARY, SUPPRESS_GO_AHEAD}
THEIRS = {BINARY, SUPPRESS_GO_AHEAD, COM_PORT}

# Client-to-server COM-PORT-OPTION commands (the server answers each with
# its code plus 100).
COMMANDS = {0: "signature", 1: "baud", 2: "datasize", 3: "parity", 4: "stopsize", 5: "control",
            6: "notify-linestate", 7: "notify-modemstate", 8: "suspend", 9: "resume",
            10: "linestate-mask", 11: "modemstate-mask", 12: "purge"}
NOTIFY_MODEMSTATE = 107

# SET-CONTROL values.
BREAK_ON, BREAK_OFF = 5, 6
DTR_ON, DTR_OFF = 8, 9
RTS_ON, RTS_OFF = 11, 12
# SET-CONTROL values that ask for a state instead of setting one, and the
# state each asks about (outbound flow, break, DTR, RTS, inbound flow).
CONTROL_QUERIES = {0: "flow", 4: "break", 7: "dtr", 10: "rts", 13: "inbound"}
CONTROL_SETS = {1: ("flow", 1), 2: ("flow", 2), 3: ("flow", 3), 5: ("break", 5), 6: ("break", 6),
                8: ("dtr", 8), 9: ("dtr", 9), 11: ("rts", 11), 12: ("rts", 12),
                14: ("inbound", 14), 15: ("inbound", 15), 16: ("inbound", 16)}

# Modem state bits of NOTIFY-MODEMSTATE.
DCD, RI, DSR, CTS = 0x80, 0x40, 0x20, 0x10

# SET-PARITY values.
PARITY_NONE, PARITY_ODD, PARITY_EVEN, PARITY_MARK, PARITY_SPACE = 1, 2, 3, 4, 5


def wait_until(check, limit=20.0):
    deadline = time.monotonic() + limit
    while not check():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


class DeviceServer:
    """telnet=False: a plain TCP device (echo or collect). telnet=True: an
    RFC 2217 server that records. events() is the record: ("data", bytes)
    runs, and ("datasize", 7), ("control", 8)... one per request, in order,
    each a name of COMMANDS and the request's value (an int, bytes for a
    signature); ("connected",) and ("closed",) mark the connections."""

    def __init__(self, telnet=False, echo=True):
        self.telnet = telnet
        self.echo = echo
        self._lock = threading.Lock()
        self._events = []
        self._received = bytearray()
        self._connection = None
        self._accepted = 0
        self._modem_mask = 0xFF
        self._controls = {"flow": 1, "break": 6, "dtr": 8, "rts": 11, "inbound": 14}
        self._settings = {"baud": 9600, "datasize": 8, "parity": PARITY_NONE, "stopsize": 1}
        self._listener = None
        self.port = 0
        self.listen()

    # --- the test's side ---

    def listen(self):
        """Listens (again) on the same port."""
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", self.port))
        listener.listen(4)
        self.port = listener.getsockname()[1]
        self._listener = listener
        threading.Thread(target=self._accept, args=(listener,), daemon=True).start()

    def go_away(self):
        """Closes the connection and stops listening: a connect is refused."""
        listener, self._listener = self._listener, None
        if listener is not None:
            listener.shutdown(socket.SHUT_RDWR)
            listener.close()
        self.drop()

    def drop(self):
        """Closes the connection; the next connect is accepted."""
        with self._lock:
            connection, self._connection = self._connection, None
        if connection is not None:
            connection.shutdown(socket.SHUT_RDWR)
            connection.close()

    @property
    def connected(self):
        with self._lock:
            return self._connection is not None

    @property
    def accepted(self):
        with self._lock:
            return self._accepted

    def received(self):
        with self._lock:
            return bytes(self._received)

    def events(self):
        with self._lock:
            return list(self._events)

    def requests(self, *names):
        """The recorded requests named (all when none is), data left out."""
        return [e for e in self.events() if e[0] not in ("data", "connected", "closed")
                and (not names or e[0] in names)]

    def send(self, data):
        self._write(data.replace(bytes([IAC]), bytes([IAC, IAC])) if self.telnet else data)

    def notify_modem_state(self, bits):
        """NOTIFY-MODEMSTATE with `bits` (DCD, RI, DSR, CTS and the delta
        bits), masked by what the client set with SET-MODEMSTATE-MASK."""
        self._subnegotiate(NOTIFY_MODEMSTATE, bytes([bits & self._modem_mask]))

    # --- the connection ---

    def _accept(self, listener):
        while True:
            try:
                connection, _ = listener.accept()
            except OSError:
                return
            with self._lock:
                old, self._connection = self._connection, connection
                self._accepted += 1
                self._events.append(("connected",))
            if old is not None:
                old.close()
            connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=self._serve, args=(connection,), daemon=True).start()

    def _serve(self, connection):
        parser = self._parse() if self.telnet else None
        if parser is not None:
            next(parser)
        while True:
            try:
                chunk = connection.recv(65536)
            except OSError:
                chunk = b""
            if not chunk:
                break
            if parser is None:
                self._data(chunk)
            else:
                for byte in chunk:
                    parser.send(byte)
        with self._lock:
            if self._connection is connection:
                self._connection = None
            self._events.append(("closed",))
        connection.close()

    def _write(self, data):
        with self._lock:
            connection = self._connection
        if connection is not None:
            try:
                connection.sendall(data)
            except OSError:
                pass

    def _data(self, data):
        with self._lock:
            self._received += data
            if self._events and self._events[-1][0] == "data":
                self._events[-1] = ("data", self._events[-1][1] + data)
            else:
                self._events.append(("data", bytes(data)))
        if self.echo:
            self.send(bytes(data))

    def _record(self, event):
        with self._lock:
            self._events.append(event)

    def _parse(self):
        """A coroutine fed one byte at a time: Telnet commands, option
        negotiation and COM-PORT-OPTION subnegotiations, the rest data."""
        while True:
            byte = yield
            if byte != IAC:
                self._data(bytes([byte]))
                continue
            command = yield
            if command == IAC:
                self._data(bytes([IAC]))
            elif command in (WILL, WONT, DO, DONT):
                self._negotiate(command, (yield))
            elif command == SB:
                body = bytearray()
                while True:
                    byte = yield
                    if byte == IAC:
                        byte = yield
                        if byte == SE:
                            break
                    body.append(byte)
                if len(body) >= 2 and body[0] == COM_PORT:
                    self._request(body[1], bytes(body[2:]))

    def _negotiate(self, command, option):
        if command == WILL:
            self._write(bytes([IAC, DO if option in THEIRS else DONT, option]))
        elif command == DO:
            self._write(bytes([IAC, WILL if option in OURS else WONT, option]))
        elif command == DONT:
            self._write(bytes([IAC, WONT, option]))

    def _subnegotiate(self, code, value):
        escaped = value.replace(bytes([IAC]), bytes([IAC, IAC]))
        self._write(bytes([IAC, SB, COM_PORT, code]) + escaped + bytes([IAC, SE]))

    def _request(self, code, value):
        name = COMMANDS.get(code)
        if name is None:
            return
        if name == "signature":
            self._record((name, value))
            self._subnegotiate(code + 100, value or b"brisko test server")
            return
        number = int.from_bytes(value, "big") if value else 0
        self._record((name, number))
        if name == "control":
            number = self._control(number)
        elif name in self._settings:
            # 0 asks for the current value; anything else sets it.
            if number:
                self._settings[name] = number
            number = self._settings[name]
        elif name == "modemstate-mask":
            self._modem_mask = number
        elif name in ("suspend", "resume"):
            return
        self._subnegotiate(code + 100, number.to_bytes(len(value) or 1, "big"))

    def _control(self, value):
        if value in CONTROL_QUERIES:
            return self._controls[CONTROL_QUERIES[value]]
        if value in CONTROL_SETS:
            what, state = CONTROL_SETS[value]
            self._controls[what] = state
        return value
