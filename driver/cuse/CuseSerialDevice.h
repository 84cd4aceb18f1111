#pragma once
// A serial device in /dev served from user space through CUSE, whose other
// side is a hub end (HubEnd.h, frames in LinkFrame.h).
//
// What a program on the device gets (the serial-port contract):
// - termios kept exactly as set and read back as set, through TCGETS/TCSETS/
//   TCSETSW/TCSETSF (the kernel's 36-byte termios) and TCGETS2/TCSETS2/
//   TCSETSW2/TCSETSF2 (44 bytes, any rate with BOTHER): data size, parity
//   (CMSPAR for mark and space), stop bits, CRTSCTS, IXON/IXOFF, every other
//   flag and control character. The device keeps them and tells the hub; it
//   does not act on them: bytes move raw both ways (no echo, no line
//   editing, no translation), and flow control and pacing are the hub's.
//   The W forms wait until the hub has taken every byte; the F forms also
//   discard unread input.
// - modem lines wired as ModemLines.h says: TIOCMGET, TIOCMSET, TIOCMBIS,
//   TIOCMBIC, TIOCMIWAIT (woken by a change of the lines it names; EINTR on
//   a signal), TIOCGICOUNT (line changes; rx/tx count bytes). Like a serial
//   port, the first open raises DTR and RTS, the last close drops them when
//   HUPCL is set, a rate of 0 (B0) drops them and a rate set again raises them.
// - break: TCSBRK 0 and TCSBRKP (tcsendbreak: waits for the output to go,
//   then holds the break 250 ms, or the TCSBRKP tenths of a second),
//   TIOCSBRK/TIOCCBRK; tcdrain (TCSBRK non-zero) returns once the hub has
//   acknowledged every byte; TCFLSH (TCIFLUSH, TCOFLUSH, TCIOFLUSH; EINVAL
//   for other values); FIONREAD/TIOCINQ (unread bytes), TIOCOUTQ (bytes not
//   yet acknowledged by the hub); TIOCEXCL/TIOCNXCL (while exclusive, every
//   further open fails with EBUSY, root's too; the last close ends it).
// - read and write, blocking or O_NONBLOCK (EAGAIN; a non-blocking write
//   takes what fits), poll/select woken by the device itself (FUSE poll
//   notifications, no polling), any number of opens sharing the one port,
//   reopens; unread input is discarded when the last holder closes, while
//   bytes that the hub sends when nobody holds the device wait for the next
//   open (the hub sees the holders, LinkFrame.h, and decides).
// - every other ioctl fails with ENOTTY.
//
// One thread serves everything through Run(); the device object is used from
// that thread only, except Stop().

#include <memory>
#include <string>

#include "PrivateCuse.h"
#include "UniqueFd.h"

namespace brisko::cuse {

class CuseSerialDevice {
 public:
  // Creates /dev/<name> and answers the kernel's first request, so the
  // device exists when this returns; `hubEnd` is the device's end of a
  // LinkPair. Opening /dev/cuse needs root as Debian ships it, and the
  // kernel's `cuse` module. Throws std::system_error "cannot create
  // /dev/<name>: <reason>" with what to do.
  CuseSerialDevice(const std::string& name, UniqueFd hubEnd);
  // Serves the device that the privileged step created (PrivateCuse.h),
  // as a user: its name and number are the ones that step answered.
  // Throws as above.
  CuseSerialDevice(AnsweredCuse cuse, UniqueFd hubEnd);
  // Removes the device; a program still waiting in it gets EIO.
  ~CuseSerialDevice();
  CuseSerialDevice(const CuseSerialDevice&) = delete;
  CuseSerialDevice& operator=(const CuseSerialDevice&) = delete;

  // Serves the device until the hub closes its end or Stop() is called.
  // Throws std::system_error when the device's own descriptors fail.
  void Run();
  // Makes Run() return soon; safe from any thread and from a signal handler.
  void Stop() noexcept;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace brisko::cuse
