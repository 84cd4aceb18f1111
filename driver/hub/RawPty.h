#pragma once
// A new pseudo-terminal for a port, as the port keeper makes each one.
//
// It is raw from the start (no echo, no line editing, no CR/LF mapping),
// set before anyone can find it, and its slave was opened and closed once:
// a master whose slave was never opened does not report POLLHUP, one whose
// slave was opened and closed does until a program opens it, so "unheld"
// (SlaveUnheld) is true from the start.

#include <string>

#include "PortHandOff.h"

namespace brisko::hub {

// The master as a lendable port (kind pty, nothing dropped), at the termios
// speed of `baud` (which must have a constant). Throws std::system_error
// "cannot open pseudo-terminal for <port>: <OS text>".
ports::LentPort OpenRawPty(const std::string& portName, unsigned baud);

}  // namespace brisko::hub
