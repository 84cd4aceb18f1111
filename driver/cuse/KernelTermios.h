#pragma once
// The line settings of a serial device as the kernel's tty ioctls carry
// them, kept exactly as a program sets them.
//
// A CUSE device receives ioctls before any libc conversion: TCGETS and the
// TCSETS family move the kernel's 36-byte `struct termios` (not glibc's
// 60-byte one), TCGETS2 and the TCSETS2 family its 44-byte `struct termios2`,
// which adds the input and output rates in bits per second. <asm/ioctls.h>
// declares TCGETS2 over an incomplete type, so the structures and those four
// numbers are ours.

#include <asm/ioctl.h>

#include <array>
#include <cstdint>

namespace brisko::cuse {

inline constexpr int kKernelControlChars = 19;

// The kernel's `struct termios` (asm-generic termbits.h), 36 bytes.
struct KernelTermios {
  std::uint32_t c_iflag = 0;
  std::uint32_t c_oflag = 0;
  std::uint32_t c_cflag = 0;
  std::uint32_t c_lflag = 0;
  std::uint8_t c_line = 0;
  std::array<std::uint8_t, kKernelControlChars> c_cc{};
};
static_assert(sizeof(KernelTermios) == 36);

// The kernel's `struct termios2`, 44 bytes: the same, plus the rates.
struct KernelTermios2 {
  KernelTermios base;
  std::uint32_t c_ispeed = 0;
  std::uint32_t c_ospeed = 0;
};
static_assert(sizeof(KernelTermios2) == 44);

inline constexpr unsigned kTcGets2 = _IOR('T', 0x2A, KernelTermios2);
inline constexpr unsigned kTcSets2 = _IOW('T', 0x2B, KernelTermios2);
inline constexpr unsigned kTcSetsW2 = _IOW('T', 0x2C, KernelTermios2);
inline constexpr unsigned kTcSetsF2 = _IOW('T', 0x2D, KernelTermios2);

// The rate bits of c_cflag: CBAUD for output, CIBAUD (shifted by 16) for
// input; BOTHER there means "the rate is in c_ospeed / c_ispeed".
inline constexpr std::uint32_t kCbaud = 0x100F;
inline constexpr std::uint32_t kBother = 0x1000;
inline constexpr unsigned kInputShift = 16;

// The settings a serial device starts with: the kernel's defaults for a
// serial port, 9600 bits per second, 8 data bits, no parity, 1 stop bit.
KernelTermios2 DefaultTermios();

// Applies what a program set. Both forms keep every flag and control
// character exactly; the rates follow the kernel's rules: a standard rate
// code (B9600...) sets the rate it names, BOTHER keeps the number given
// (termios2) or the rate already set (36-byte termios, which has no number),
// and an input code of 0 means "as the output".
void ApplyTermios(KernelTermios2& current, const KernelTermios& set);
void ApplyTermios(KernelTermios2& current, const KernelTermios2& set);

// The rate a standard code names (B0 -> 0, B9600 -> 9600, ...), or -1 for
// BOTHER or a code that names none.
std::int64_t StandardRate(std::uint32_t code);

// Whether the output rate is 0 (B0: "hang up").
bool IsHangUpRate(const KernelTermios2& termios);

}  // namespace brisko::cuse
