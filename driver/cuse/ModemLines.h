#pragma once
// The modem lines of a CUSE serial device and its null-modem wiring to the
// hub side, with the change counts that TIOCGICOUNT and TIOCMIWAIT read.
//
// Wiring (the program's port on the left, the hub side on the right):
//   program DTR  ->  hub DSR and hub DCD
//   program RTS  ->  hub CTS
//   program DSR and DCD  <-  hub DTR
//   program CTS          <-  hub RTS
//   program RI           <-  hub RI (a line the hub side raises itself; a
//                            null-modem cable has no wire for it, and the
//                            hub sets it from a server's ring indicator)
// The program sets only DTR and RTS (TIOCMSET/TIOCMBIS/TIOCMBIC ignore the
// other bits, as a serial port does); TIOCMGET shows its own DTR and RTS
// with the four inputs above. Every change of an input counts once, RI on
// both edges (an 8250 counts only RI's falling edge).

#include <sys/ioctl.h>

#include <cstdint>

namespace brisko::cuse {

inline constexpr int kProgramOutputs = TIOCM_DTR | TIOCM_RTS;
inline constexpr int kHubOutputs = TIOCM_DTR | TIOCM_RTS | TIOCM_RNG;
// The inputs that TIOCMIWAIT can wait for.
inline constexpr int kProgramInputs = TIOCM_CTS | TIOCM_DSR | TIOCM_CAR | TIOCM_RNG;

struct LineCounts {
  std::uint32_t cts = 0;
  std::uint32_t dsr = 0;
  std::uint32_t rng = 0;
  std::uint32_t dcd = 0;
};

class ModemLines {
 public:
  // What TIOCMGET returns to the program.
  int ProgramView() const;
  int ProgramOutputs() const { return program_; }
  int HubOutputs() const { return hub_; }
  // Each returns whether the lines changed; bits outside the side's own
  // outputs are ignored.
  bool SetProgramOutputs(int bits);
  bool SetHubOutputs(int bits);
  const LineCounts& Counts() const { return counts_; }

  // Whether any line of `mask` (TIOCM_CTS/DSR/CD/RNG) changed between two counts.
  static bool ChangedSince(const LineCounts& before, const LineCounts& now, int mask);

 private:
  int program_ = 0;
  int hub_ = 0;
  LineCounts counts_;
};

}  // namespace brisko::cuse
