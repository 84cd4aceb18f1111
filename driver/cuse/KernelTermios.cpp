/*
 * Stores a program's line settings unchanged and derives the two rate numbers from the codes in
 * c_cflag. Both forms of ApplyTermios copy the program's structure and then run NormaliseRates;
 * they differ in the numbers they supply for a code without a standard rate. DefaultTermios ends
 * with the same step, so IsHangUpRate need only look at c_ospeed.
 */
#include "KernelTermios.h"

#include <termios.h>

#include <array>
#include <utility>

namespace brisko::cuse {
namespace {

// Code -> rate for the 31 standard codes (CBAUD without and with CBAUDEX).
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 31> kRates{{
    {B0, 0},
    {B50, 50},
    {B75, 75},
    {B110, 110},
    {B134, 134},
    {B150, 150},
    {B200, 200},
    {B300, 300},
    {B600, 600},
    {B1200, 1200},
    {B1800, 1800},
    {B2400, 2400},
    {B4800, 4800},
    {B9600, 9600},
    {B19200, 19200},
    {B38400, 38400},
    {B57600, 57600},
    {B115200, 115200},
    {B230400, 230400},
    {B460800, 460800},
    {B500000, 500000},
    {B576000, 576000},
    {B921600, 921600},
    {B1000000, 1000000},
    {B1152000, 1152000},
    {B1500000, 1500000},
    {B2000000, 2000000},
    {B2500000, 2500000},
    {B3000000, 3000000},
    {B3500000, 3500000},
    {B4000000, 4000000},
}};

// An input code has the same bits as an output code, 16 places higher, so once shifted down it can
// be looked up in the same kRates.
std::uint32_t InputCode(std::uint32_t cflag) { return (cflag >> kInputShift) & kCbaud; }

// Sets the rates from the codes where they name one; `given` holds the
// numbers that BOTHER refers to.
void NormaliseRates(KernelTermios2& t, std::uint32_t givenOut, std::uint32_t givenIn) {
  const std::uint32_t outCode = t.base.c_cflag & kCbaud;
  const std::int64_t out = StandardRate(outCode);
  t.c_ospeed = out >= 0 ? static_cast<std::uint32_t>(out) : givenOut;
  const std::uint32_t inCode = InputCode(t.base.c_cflag);
  // This test must come before the lookup: 0 is also B0, which kRates would turn into an input
  // rate of 0 instead of the output's rate.
  if (inCode == 0) {
    t.c_ispeed = t.c_ospeed;
    return;
  }
  const std::int64_t in = StandardRate(inCode);
  t.c_ispeed = in >= 0 ? static_cast<std::uint32_t>(in) : givenIn;
}

}  // namespace

// The result is signed and 64 bits wide so that -1 stays distinct from B0's rate of 0 and from
// every 32-bit rate.
std::int64_t StandardRate(std::uint32_t code) {
  for (const auto& [name, rate] : kRates)
    if (name == code) return rate;
  return -1;
}

KernelTermios2 DefaultTermios() {
  KernelTermios2 t;
  t.base.c_iflag = ICRNL | IXON;
  t.base.c_oflag = OPOST | ONLCR;
  t.base.c_cflag = B9600 | CS8 | CREAD | HUPCL;
  t.base.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
  // The kernel's INIT_C_CC, by the kernel's indices.
  constexpr std::array<std::uint8_t, kKernelControlChars> kInitial{003, 034, 0177, 025, 004, 0,   1, 0, 021, 023,
                                                                   032, 0,   022,  017, 027, 026, 0, 0, 0};
  t.base.c_cc = kInitial;
  // The zeros go unused: B9600 is a standard code and the input code is 0, so both rates become
  // 9600.
  NormaliseRates(t, 0, 0);
  return t;
}

void ApplyTermios(KernelTermios2& current, const KernelTermios& set) {
  // The 36-byte form brings no numbers, so the rates in force are the fallback. After a rate of
  // 250000, BOTHER leaves 250000, while B9600 gives 9600.
  const std::uint32_t out = current.c_ospeed;
  const std::uint32_t in = current.c_ispeed;
  current.base = set;
  NormaliseRates(current, out, in);
}

void ApplyTermios(KernelTermios2& current, const KernelTermios2& set) {
  current = set;
  // A standard code wins over the number beside it: B9600 with c_ospeed 115200 ends as 9600.
  NormaliseRates(current, set.c_ospeed, set.c_ispeed);
}

bool IsHangUpRate(const KernelTermios2& termios) { return termios.c_ospeed == 0; }

}  // namespace brisko::cuse
