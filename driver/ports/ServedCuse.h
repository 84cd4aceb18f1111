#pragma once
// The real devices of cuse ports: each created through the privileged step
// brisko-cuse-open (PrivateCuse.h) as /dev/brisko-<uid>-<port> and served by
// a CuseSerialDevice on a thread of its own, which sleeps in the kernel
// while nothing moves. Destroying one stops its thread and removes the
// device; a program still holding it gets ENOTCONN (EIO in a call under way).
//
// A device that cannot be made is refused with what to do, and never
// replaced by a pseudo-terminal: no CUSE in the kernel (no /dev/cuse), no
// helper, a helper that this user may not run, or one that refuses. The
// advice always ends with the way back to a pty port.

#include <asio/io_context.hpp>
#include <string>

#include "HubLog.h"
#include "KeptCuse.h"

namespace brisko::ports {

// Devices through the helper at `helperPath`; a device whose service ends
// by itself is told to `log` from the loop of `io`. `cuseNode` is where the
// kernel's CUSE is looked for first (a seam for tests).
CuseDeviceMaker ServedCuse(std::string helperPath, asio::io_context& io, hub::HubLog& log,
                           std::string cuseNode = "/dev/cuse");

}  // namespace brisko::ports
