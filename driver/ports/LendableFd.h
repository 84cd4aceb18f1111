#pragma once
// A kept port's descriptor, in the keeper's event loop only while the
// keeper itself has it.
//
// asio keeps a descriptor registered with its epoll set, edge-triggered,
// from its assign to its close, whether or not a wait is pending. A port
// lent to a hub would so wake the keeper at every piece of data the
// program writes (and, for a CUSE port, at every frame of its device),
// only for the keeper to find nothing to do: about one wake-up per 4 KiB
// relayed, beside the hub's own. So lending takes the descriptor out of
// the loop, and taking it back puts it in again.

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include "UniqueFd.h"

namespace brisko::ports {

class LendableFd {
 public:
  // Assign the descriptor through watched().
  explicit LendableFd(asio::io_context& io) : watched_(io) {}

  // The descriptor, watched or lent.
  int get() { return lent_.valid() ? lent_.get() : watched_.native_handle(); }
  // For the keeper's own waits; only while not lent.
  asio::posix::stream_descriptor& watched() { return watched_; }

  // Out of the loop: pending waits end with operation_aborted. Idempotent.
  void Lend();
  // Into the loop again. Idempotent.
  void TakeBack();

 private:
  asio::posix::stream_descriptor watched_;
  UniqueFd lent_;  // owns the descriptor while lent
};

}  // namespace brisko::ports
