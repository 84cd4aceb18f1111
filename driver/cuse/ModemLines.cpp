#include "ModemLines.h"

namespace brisko::cuse {
namespace {

int InputsFrom(int hub) {
  int view = 0;
  if (hub & TIOCM_DTR) view |= TIOCM_DSR | TIOCM_CAR;
  if (hub & TIOCM_RTS) view |= TIOCM_CTS;
  if (hub & TIOCM_RNG) view |= TIOCM_RNG;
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
  const int flipped = InputsFrom(next) ^ InputsFrom(hub_);
  hub_ = next;
  if (flipped & TIOCM_CTS) ++counts_.cts;
  if (flipped & TIOCM_DSR) ++counts_.dsr;
  if (flipped & TIOCM_CAR) ++counts_.dcd;
  if (flipped & TIOCM_RNG) ++counts_.rng;
  return flipped != 0;
}

bool ModemLines::ChangedSince(const LineCounts& before, const LineCounts& now, int mask) {
  return ((mask & TIOCM_CTS) && before.cts != now.cts) || ((mask & TIOCM_DSR) && before.dsr != now.dsr) ||
         ((mask & TIOCM_CAR) && before.dcd != now.dcd) || ((mask & TIOCM_RNG) && before.rng != now.rng);
}

}  // namespace brisko::cuse
