#pragma once
// A CUSE port as the hub uses it: its null-modem wiring (ModemLines.h),
// which of the program's lines a connect signal follows and which lines
// the hub side shows the program, and what an RFC 2217 server is asked for
// from the program's settings and flushes.
//
// Connect signals, as the hub side's inputs are wired:
//   DSR  the program's DTR
//   DCD  the program's DTR (a null modem joins DSR and DCD)
//   CTS  the program's RTS
//   RI   no wire from the program: as on a pseudo-terminal, "while a
//        program holds the port"
//
// The hub side's outputs, which the program reads as its inputs (hub DTR
// as DSR and DCD, hub RTS as CTS, hub RI as RI):
//   no connection                all off
//   connected                    DTR and RTS on: the program sees DSR, DCD
//                                and CTS while the bridge's TCP connection
//                                is up
//   connected to an RFC 2217     as the server's port: DTR while the
//   server that notified its     server's DSR is on, RTS while its CTS is,
//   modem state                  RI while its RI is. The program's DSR and
//                                DCD are one wire here, so they follow the
//                                server's DSR, the device's "I am there";
//                                the server's own DCD is shown in the
//                                status. Until the server notifies (or
//                                when it never does), as connected.

#include <cstdint>
#include <optional>

#include "BridgeRec.h"
#include "ComPort.h"
#include "KernelTermios.h"
#include "PortSettings.h"

namespace brisko::hub {

// The program's line (TIOCM_DTR or TIOCM_RTS) that `signal` follows on a
// CUSE port; nullopt for a signal without a wire (RI), which follows the
// port's holders.
std::optional<int> ProgramLineOf(TConnectMode signal);
// Whether the program holds `line` on among its outputs.
constexpr bool LineOn(int programOutputs, int line) { return (programOutputs & line) != 0; }
// A line of ProgramLineOf by name, for the log: "DTR" or "RTS".
const char* ProgramLineName(int line);

// The hub side's DTR, RTS and RI (TIOCM_DTR | TIOCM_RTS | TIOCM_RNG), for
// a bridge `connected` or not, with the server's last NOTIFY-MODEMSTATE
// on this connection, if any.
int HubLinesOf(bool connected, std::optional<std::uint8_t> serverModemState);

// The server's settings for the program's: all of them its own, data size
// and parity included, at its output rate.
rfc2217::PortSettings ServerSettingsOf(const cuse::KernelTermios2& settings);

// The purge that a program's tcflush asks of the server (TCIFLUSH: the
// server's receive buffer, TCOFLUSH: its transmit buffer, TCIOFLUSH:
// both); nullopt for another value.
std::optional<rfc2217::Purge> PurgeOfFlush(int queue);

}  // namespace brisko::hub
