/*
 * Sends a known pattern through a one-bridge rig and checks it on arrival, to see how a relay
 * groups a trickle of single bytes and how long a block takes at an emulated baud rate. Each
 * grouping measurement builds its own rig with the delay under test, while the two emulated
 * transfers share one and run in turn. Writers and reader all start at pattern offset 0, which the
 * comparison relies on.
 */
#include "Pacing.h"

#include <exception>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Pattern.h"
#include "Rig.h"

namespace brisko::bench {

namespace {

constexpr std::size_t kBytes = 100;
constexpr auto kGap = std::chrono::milliseconds(1);
constexpr auto kArrivalLimit = std::chrono::seconds(3);
// At ten bits a byte (start, eight data, stop) this makes 9600 bits, one second at 9600 baud.
constexpr std::size_t kEmulatedBytes = 960;
constexpr std::int32_t kEmulatedBaud = 9600;

// Each sleep is reckoned from the start, so a late wake-up does not delay the rest: byte 0 is
// followed by a sleep until 1 ms, byte 99 by one until 100 ms.
void WriteBytesWithGaps(int fd, const char* what) {
  const auto start = Clock::now();
  for (std::size_t i = 0; i < kBytes; ++i) {
    WriteAll(fd, ThePattern().At(i, 1), start + kArrivalLimit, what);
    SleepUntil(start + kGap * static_cast<int>(i + 1));
  }
}

// Reads `count` bytes of the pattern from `fd`; the number of reads that returned data.
int ReadAndCount(int fd, std::size_t count, const char* what) {
  std::vector<std::byte> received;
  std::vector<std::byte> buffer(count);
  int reads = 0;
  // One deadline covers the whole transfer, so a slow trickle cannot extend it.
  const auto deadline = Clock::now() + kArrivalLimit;
  while (received.size() < count) {
    if (!WaitReadable(fd, deadline)) throw std::runtime_error(std::string("timed out reading ") + what);
    const ReadOutcome got = ReadSome(fd, buffer, what);
    if (got.ended) throw std::runtime_error(std::string("the other side of ") + what + " ended");
    if (got.bytes == 0) continue;
    ++reads;
    received.insert(received.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got.bytes));
  }
  // The last read may bring more than was missing, so surplus bytes fail here too.
  if (received.size() != count || ThePattern().FirstMismatch(received, 0) >= 0) {
    throw std::runtime_error(std::string("the bytes read from ") + what + " differ from those sent");
  }
  return reads;
}

Rig OneBridge(BenchContext& context, Side side, const BridgeSetup& setup) {
  return Rig(context.KindOf(side), context.tools, context.scratch, {setup}, RigOptions{});
}

void SegmentsComToTcp(BenchContext& context, Side side, std::int32_t rxDelayMs) {
  BridgeSetup setup;
  setup.rxDelayMs = rxDelayMs;
  Rig rig = OneBridge(context, side, setup);
  BridgeEnds& ends = rig.end(0);
  const std::uint32_t before = DataSegmentsIn(ends.tcp.get());
  WriteBytesWithGaps(ends.port.get(), "the port");
  const auto lastWrite = Clock::now();
  // The result is a difference of segment counts, not of reads, so the bytes may wait in the
  // socket until the writing is done.
  ReadAndCount(ends.tcp.get(), kBytes, "the server connection");
  const auto arrived = Clock::now();
  const std::string name = "100 B, 1 ms gaps, RX delay " + std::to_string(rxDelayMs) + " ms";
  // The writing lasts about 100 ms, so a 20 ms delay counted from the first byte would give
  // several segments; a single one needs the wait to restart with later bytes.
  context.report.Record("forming COM→TCP", name + ": TCP segments", "1",
                        rxDelayMs > 0 ? Target::AtMost(1) : Target::None(), side,
                        DataSegmentsIn(ends.tcp.get()) - before);
  if (side == Side::Ours && rxDelayMs > 0) {
    context.report.Record("forming COM→TCP", name + ": last byte written → all arrived", "ms", Target::None(), side,
                          std::chrono::duration<double, std::milli>(arrived - lastWrite).count());
  }
}

void ReadsTcpToCom(BenchContext& context, Side side, std::int32_t txDelayMs) {
  BridgeSetup setup;
  setup.txDelayMs = txDelayMs;
  Rig rig = OneBridge(context, side, setup);
  BridgeEnds& ends = rig.end(0);
  // Otherwise Nagle's algorithm could merge the bytes before the relay sees them.
  SetNoDelay(ends.tcp.get());
  std::exception_ptr writerFailure;
  // Runs beside the reader, because bytes left to pile up in the port would be taken by a few
  // large reads however the relay had passed them on.
  std::thread writer([&] {
    try {
      WriteBytesWithGaps(ends.tcp.get(), "the server connection");
    } catch (...) {
      // An exception leaving the thread function would terminate the process, so it is kept and
      // rethrown after the join.
      writerFailure = std::current_exception();
    }
  });
  int reads = 0;
  try {
    reads = ReadAndCount(ends.port.get(), kBytes, "the port");
  } catch (...) {
    // Destroying a thread that is still joinable terminates the process, and the writer uses this
    // frame's variables.
    writer.join();
    throw;
  }
  writer.join();
  if (writerFailure) std::rethrow_exception(writerFailure);
  context.report.Record("forming TCP→COM", "100 B, 1 ms gaps, TX delay " + std::to_string(txDelayMs) + " ms: port reads",
                        "1", txDelayMs > 0 ? Target::AtMost(1) : Target::None(), side, reads);
}

// Hands 960 bytes to `from` at once; seconds until the last arrived at `to`.
double EmulatedTransfer(int from, int to, const char* what) {
  const auto start = Clock::now();
  WriteAll(from, ThePattern().At(0, kEmulatedBytes), start + kArrivalLimit, what);
  ReadAndCount(to, kEmulatedBytes, what);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

void RunPacketForming(BenchContext& context) {
  for (const std::int32_t delay : {20, 0}) {
    SegmentsComToTcp(context, Side::Ours, delay);
    ReadsTcpToCom(context, Side::Ours, delay);
  }
  // The row names contain the delay, so the reference needs the same 20 ms as ours to share a row.
  SegmentsComToTcp(context, Side::Reference, 20);
  ReadsTcpToCom(context, Side::Reference, 20);
}

void RunEmulation(BenchContext& context) {
  BridgeSetup setup;
  setup.emulate = true;
  setup.baud = kEmulatedBaud;
  Rig rig = OneBridge(context, Side::Ours, setup);
  BridgeEnds& ends = rig.end(0);
  const Target second = Target::Within(0.95, 1.05);
  context.report.Record("emulation 9600 baud", "960 B COM→TCP", "s", second, Side::Ours,
                        EmulatedTransfer(ends.port.get(), ends.tcp.get(), "COM→TCP"));
  context.report.Record("emulation 9600 baud", "960 B TCP→COM", "s", second, Side::Ours,
                        EmulatedTransfer(ends.tcp.get(), ends.port.get(), "TCP→COM"));
  rig.CheckAlive();
}

}  // namespace brisko::bench
