/*
 * Times a pattern stream through all channels together, on one thread and one epoll instance. Each
 * ready source gets the next piece of the pattern, each ready sink is read and compared at its own
 * offset, and a Progress per channel keeps both positions. A descriptor leaves epoll when its
 * share is done. The loop ends when every sink has its full count, or throws on a changed byte, an
 * early end or a stall.
 */
#include "BulkTransfer.h"

#include <sys/epoll.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "FdIo.h"
#include "Pattern.h"
#include "UniqueFd.h"

namespace brisko::bench {

namespace {

struct Progress {
  std::uint64_t written = 0;
  std::uint64_t checked = 0;
};

void CheckChunk(const Channel& channel, std::span<const std::byte> chunk, Progress& progress, std::uint64_t total) {
  if (progress.checked + chunk.size() > total) {
    throw std::runtime_error(channel.name + ": more bytes came out than went in");
  }
  // Compared at the offset checked so far; a negative result means no mismatch.
  if (const auto bad = ThePattern().FirstMismatch(chunk, progress.checked); bad >= 0) {
    throw std::runtime_error(channel.name + ": byte " + std::to_string(bad) + " arrived changed or out of order");
  }
  progress.checked += chunk.size();
}

}  // namespace

double TransferResult::MiBPerSecond() const {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  // 64 MiB in 0.5 s gives 128; an elapsed time of zero gives 0 instead of a division by zero.
  return seconds > 0 ? static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds : 0.0;
}

TransferResult MoveAndVerify(std::span<const Channel> channels, std::uint64_t bytesPerChannel,
                             std::chrono::milliseconds stallLimit) {
  std::vector<Progress> progress(channels.size());
  std::vector<std::byte> buffer(Pattern::kMaxSpan);
  // epoll, not poll: with hundreds of channels, scanning every descriptor
  // on each turn would cost the harness more than the relay it measures.
  const UniqueFd epoll(::epoll_create1(EPOLL_CLOEXEC));
  if (!epoll.valid()) throw std::system_error(errno, std::generic_category(), "cannot create an epoll instance");
  const auto watch = [&epoll](int op, int fd, std::uint32_t events, std::uint64_t tag) {
    epoll_event event{events, {.u64 = tag}};
    if (::epoll_ctl(epoll.get(), op, fd, &event) != 0) {
      throw std::system_error(errno, std::generic_category(), "cannot watch a descriptor");
    }
  };
  // The tag is 2 * channel, plus 1 for its sink.
  for (std::size_t i = 0; i < channels.size(); ++i) {
    // Level-triggered, so whatever one turn leaves unread or unwritten is reported again. Every
    // source and sink must be a descriptor of its own: epoll refuses to add the same one twice.
    watch(EPOLL_CTL_ADD, channels[i].source, EPOLLOUT, 2 * i);
    watch(EPOLL_CTL_ADD, channels[i].sink, EPOLLIN, 2 * i + 1);
  }
  std::vector<epoll_event> ready(2 * channels.size());
  TransferResult result;
  std::size_t finished = 0;
  const auto start = Clock::now();
  auto lastMove = start;
  while (finished < channels.size()) {
    // The 100 ms timeout lets the stall check below run even when no descriptor is ready.
    const int count = ::epoll_wait(epoll.get(), ready.data(), static_cast<int>(ready.size()), 100);
    if (count < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "cannot wait");
    bool moved = false;
    for (int e = 0; e < count; ++e) {
      // Channel 3 has tag 6 for its source and 7 for its sink; both halve to 3, and the remainder
      // tells them apart.
      const std::size_t i = ready[static_cast<std::size_t>(e)].data.u64 / 2;
      const Channel& channel = channels[i];
      Progress& done = progress[i];
      if (ready[static_cast<std::size_t>(e)].data.u64 % 2 == 0) {
        const auto chunk = ThePattern().At(done.written, bytesPerChannel - done.written);
        const std::size_t put = WriteSome(channel.source, chunk, channel.name.c_str());
        done.written += put;
        moved = moved || put > 0;
        // A source with nothing left to send would stay writable and wake every wait at once.
        if (done.written == bytesPerChannel) watch(EPOLL_CTL_DEL, channel.source, 0, 0);
        continue;
      }
      const ReadOutcome got = ReadSome(channel.sink, buffer, channel.name.c_str());
      if (got.ended) {
        throw std::runtime_error(channel.name + ": the stream ended after " + std::to_string(done.checked) + " of " +
                                 std::to_string(bytesPerChannel) + " bytes");
      }
      if (got.bytes == 0) continue;
      CheckChunk(channel, std::span(buffer).first(got.bytes), done, bytesPerChannel);
      ++result.reads;
      moved = true;
      // Equality is enough, as CheckChunk refuses a chunk that would pass the total.
      if (done.checked == bytesPerChannel) {
        watch(EPOLL_CTL_DEL, channel.sink, 0, 0);
        ++finished;
      }
    }
    const auto now = Clock::now();
    if (moved) {
      // A move on one channel restarts the limit for all, so a single stuck channel is reported
      // only once the others are done or still too.
      lastMove = now;
    } else if (now - lastMove > stallLimit) {
      std::string state;
      for (std::size_t i = 0; i < channels.size(); ++i) {
        if (progress[i].checked < bytesPerChannel) {
          state += " " + channels[i].name + ": " + std::to_string(progress[i].checked) + " of " +
                   std::to_string(progress[i].written) + " written bytes arrived;";
        }
      }
      throw std::runtime_error("transfer stalled for " + std::to_string(stallLimit.count()) + " ms:" + state);
    }
  }
  result.elapsed = Clock::now() - start;
  result.bytes = bytesPerChannel * channels.size();
  return result;
}

}  // namespace brisko::bench
