#include "BulkTransfer.h"

#include <poll.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "FdIo.h"
#include "Pattern.h"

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
  if (const auto bad = ThePattern().FirstMismatch(chunk, progress.checked); bad >= 0) {
    throw std::runtime_error(channel.name + ": byte " + std::to_string(bad) + " arrived changed or out of order");
  }
  progress.checked += chunk.size();
}

}  // namespace

double TransferResult::MiBPerSecond() const {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  return seconds > 0 ? static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds : 0.0;
}

TransferResult MoveAndVerify(std::span<const Channel> channels, std::uint64_t bytesPerChannel,
                             std::chrono::milliseconds stallLimit) {
  std::vector<Progress> progress(channels.size());
  std::vector<std::byte> buffer(Pattern::kMaxSpan);
  std::vector<pollfd> polls(2 * channels.size());
  TransferResult result;
  std::size_t finished = 0;
  const auto start = Clock::now();
  auto lastMove = start;
  while (finished < channels.size()) {
    for (std::size_t i = 0; i < channels.size(); ++i) {
      const bool writing = progress[i].written < bytesPerChannel;
      polls[2 * i] = pollfd{writing ? channels[i].source : -1, POLLOUT, 0};
      polls[2 * i + 1] = pollfd{progress[i].checked < bytesPerChannel ? channels[i].sink : -1, POLLIN, 0};
    }
    const int ready = ::poll(polls.data(), polls.size(), 100);
    if (ready < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "cannot poll");
    bool moved = false;
    for (std::size_t i = 0; i < channels.size(); ++i) {
      const Channel& channel = channels[i];
      Progress& done = progress[i];
      if ((polls[2 * i].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
        const auto chunk = ThePattern().At(done.written, bytesPerChannel - done.written);
        const std::size_t put = WriteSome(channel.source, chunk, channel.name.c_str());
        done.written += put;
        moved = moved || put > 0;
      }
      if ((polls[2 * i + 1].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
        const ReadOutcome got = ReadSome(channel.sink, buffer, channel.name.c_str());
        if (got.ended) {
          throw std::runtime_error(channel.name + ": the stream ended after " + std::to_string(done.checked) +
                                   " of " + std::to_string(bytesPerChannel) + " bytes");
        }
        if (got.bytes > 0) {
          CheckChunk(channel, std::span(buffer).first(got.bytes), done, bytesPerChannel);
          ++result.reads;
          moved = true;
          if (done.checked == bytesPerChannel) ++finished;
        }
      }
    }
    const auto now = Clock::now();
    if (moved) {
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
