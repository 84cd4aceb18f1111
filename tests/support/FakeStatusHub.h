#pragma once
// A stand-in for the hub's status socket: listens where the hub would and
// answers every connection with a canned text, in a thread of its own, so
// that the clients (the core's, brisko, the manager) are tested against a
// real socket in every state without a hub. It stands in for the control
// socket too (HubApply.h), reading each request to its end before the answer.

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BridgeStatus.h"
#include "UniqueFd.h"

namespace brisko::test {

class FakeStatusHub {
 public:
  // Listens on `socketPath`, making its folder (mode 0700) when missing.
  // Throws std::system_error when it cannot.
  explicit FakeStatusHub(std::filesystem::path socketPath);
  // Stops answering, closes every connection and removes the socket file.
  ~FakeStatusHub();
  FakeStatusHub(const FakeStatusHub&) = delete;
  FakeStatusHub& operator=(const FakeStatusHub&) = delete;

  // From now on each connection gets `text` and is closed; with `pause`, the
  // text comes in two halves that far apart.
  void Answer(std::string text, std::chrono::milliseconds pause = {});
  // From now on each connection's request is read to its end (the client's
  // end of sending), then answered with `text`, as the control socket does.
  void AnswerRequest(std::string text);
  // The request that the last connection brought, with AnswerRequest.
  std::string LastRequest() const;
  // `document`'s text and a line feed, as the hub writes it.
  void Serve(const StatusDocument& document);
  // From now on each connection is accepted and held open, without a word,
  // until the fake ends.
  void StayMute();
  // From now on each connection gets bytes without end, until the client closes it.
  void Flood();

  // Connections accepted so far.
  int Connections() const;

 private:
  void Run();

  std::filesystem::path path_;
  UniqueFd listener_;
  Pipe stop_;
  mutable std::mutex mutex_;
  std::string text_;
  std::chrono::milliseconds pause_{};
  bool mute_ = false;
  bool flood_ = false;
  bool readsRequest_ = false;
  std::string request_;
  int connections_ = 0;
  std::vector<UniqueFd> held_;
  std::thread thread_;
};

}  // namespace brisko::test
