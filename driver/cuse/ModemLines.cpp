/*
 * Stores only the outputs that each side drives and derives the program's inputs from the hub's.
 * ProgramView and SetHubOutputs share InputsFrom, so what the program sees and what is counted
 * follow the same wiring.
 */
#include "ModemLines.h"

namespace brisko::cuse {
namespace {

bool Has(int bits, int line) { return (bits & line) != 0; }

int InputsFrom(int hub) {
  int view = 0;
  if (Has(hub, TIOCM_DTR)) view |= TIOCM_DSR | TIOCM_CAR;
  if (Has(hub, TIOCM_RTS)) view |= TIOCM_CTS;
  if (Has(hub, TIOCM_RNG)) view |= TIOCM_RNG;
  return view;
}

}  // namespace

int ModemLines::ProgramView() const { return program_ | InputsFrom(hub_); }

bool ModemLines::SetProgramOutputs(int bits) {
  const int next = bits & kProgramOutputs;
  const bool changed = next != program_;
  program_ = next;
  return changed;
}

bool ModemLines::SetHubOutputs(int bits) {
  const int next = bits & kHubOutputs;
  // Compares inputs, not raw outputs, and must run before hub_ is replaced. Raising only the hub's
  // DTR flips DSR and CAR, so dsr and dcd each grow by one.
  const int flipped = InputsFrom(next) ^ InputsFrom(hub_);
  hub_ = next;
  if (Has(flipped, TIOCM_CTS)) ++counts_.cts;
  if (Has(flipped, TIOCM_DSR)) ++counts_.dsr;
  if (Has(flipped, TIOCM_CAR)) ++counts_.dcd;
  if (Has(flipped, TIOCM_RNG)) ++counts_.rng;
  return flipped != 0;
}

// Comparing counts also catches a pulse that has returned to its old level, and testing for
// inequality still works when a count wraps to 0.
bool ModemLines::ChangedSince(const LineCounts& before, const LineCounts& now, int mask) {
  return (Has(mask, TIOCM_CTS) && before.cts != now.cts) || (Has(mask, TIOCM_DSR) && before.dsr != now.dsr) ||
         (Has(mask, TIOCM_CAR) && before.dcd != now.dcd) || (Has(mask, TIOCM_RNG) && before.rng != now.rng);
}

}  // namespace brisko::cuse
