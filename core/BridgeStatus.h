#pragma once
// The live state of a hub's bridges, as the hub serves it on its status
// socket and as `brisko` and the manager show it.
//
// The hub answers each connection to <ports folder>/.hub.status with one
// JSON document and a line feed, then closes. This file pair is the one
// place that knows the document: the structs, writing (`ToJson`), reading
// (`StatusFromJson`) and how people are shown each state (`StateText`).
// The names of the states and of the drop reasons, in the document and
// for people, are the tables of BridgeState.h and DropReason.h.
//
//   {"version": 2,
//    "hub": {"pid": 1234, "started": "2026-12-16T09:50:00Z"},
//    "bridges": [{"port": "COM5", "path": "/run/user/1000/brisko/COM5", "device": "/dev/pts/4",
//                 "server": "127.0.0.1", "server_port": 7000, "protocol": "raw",
//                 "state": "connected", "since": "...", "retry_in_ms": null,
//                 "to_server": {"taken": 10, "delivered": 10, "held": 0,
//                               "dropped": {"no_program": 0, "no_connection": 0, "connect_failed": 0}},
//                 "to_port": {...the same...},
//                 "holders": [{"pid": 4321, "program": "picocom"}],
//                 "last_error": {"text": "Connection refused", "at": "..."}, ...}],
//    "left_out": [{"pair": 2, "port": "COM7", "reason": "..."}]}
//
// Every key is written in lower case with underscores, and means the same
// wherever it stands, also in "brisko list --json": "path" is the link that
// programs open, "device" the pseudo-terminal it leads to. Version 1 called
// the device "path", wrote drop reasons with hyphens and had no "left_out".
// Times are whole seconds in UTC, written "2026-12-16T09:50:00Z"; a value
// that is not known is null. Each record's keys, in their order, are one
// table in BridgeStatus.cpp that both writing and reading follow; the keys
// of the optional members at the end of BridgeStatus are left out when
// there is nothing to tell. Readers ignore keys they do not know, so a
// newer hub can add some.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "BridgeProtocol.h"
#include "BridgeState.h"
#include "DropReason.h"
#include "HubReport.h"
#include "PortDevice.h"

namespace brisko {

inline constexpr int kStatusVersion = 2;

// The hub's status socket in the ports folder: <PortsFolder()>/.hub.status.
inline constexpr std::string_view kStatusSocketName = ".hub.status";
std::string StatusSocketPath();

// A reader refuses longer documents: twenty bridges with their holders fit
// many times over, and a client must not grow without bound on a peer that
// never stops writing.
inline constexpr std::size_t kStatusDocumentLimit = std::size_t{1} << 20;

using StatusTime = std::chrono::sys_seconds;

// One direction of a bridge: bytes taken from its source, delivered to its
// destination, held now, and dropped.
struct FlowCounts {
  std::uint64_t taken = 0;
  std::uint64_t delivered = 0;
  std::uint64_t held = 0;
  DropCounts dropped;
  bool operator==(const FlowCounts&) const = default;
};

// A process that has the bridge's port open.
struct PortHolder {
  pid_t pid = 0;
  std::string program;
  bool operator==(const PortHolder&) const = default;
};

struct StatusError {
  std::string text;
  StatusTime at;
  bool operator==(const StatusError&) const = default;
};

// A setting or line state that the device server confirmed, with its value
// as text (a number or true/false as JSON writes it).
struct RemoteValue {
  std::string name;
  std::string value;
  bool operator==(const RemoteValue&) const = default;
};

struct BridgeStatus {
  std::string port;                   // e.g. COM5
  std::string path;                   // the link where programs open it
  std::string device;                 // the pseudo-terminal or CUSE device that the link leads to
  PortDevice kind = PortDevice::Pty;  // what the hub serves as the port
  std::string server;
  std::uint16_t serverPort = 0;
  BridgeProtocol protocol = BridgeProtocol::Raw;
  BridgeState state = BridgeState::Waiting;
  std::optional<StatusTime> since;  // when `state` began
  std::optional<std::chrono::milliseconds> retryIn;
  FlowCounts toServer;
  FlowCounts toPort;
  std::vector<PortHolder> holders;  // empty: nobody, or the system does not show it
  std::optional<StatusError> lastError;
  // What an RFC 2217 server reported of its line, written as an object of strings.
  std::optional<std::vector<RemoteValue>> remote;
  std::optional<std::string> serverWords;  // what the server sent before or instead of the Telnet negotiation
  std::optional<std::string> hint;         // what the user may change, from what the server sent
  bool operator==(const BridgeStatus&) const = default;
};

struct HubSummary {
  pid_t pid = 0;
  std::optional<StatusTime> started;
  bool operator==(const HubSummary&) const = default;
};

struct StatusDocument {
  HubSummary hub;
  std::vector<BridgeStatus> bridges;
  // The bridges of the hub's command that it could not set up, and why.
  std::vector<LeftOutBridge> leftOut{};
  bool operator==(const StatusDocument&) const = default;
};

// A text that is not a status document of this version. what() is one
// plain line that quotes nothing of the text: "status document: <where>:
// <what is wrong>", or "status document: <what is wrong>" for the whole.
class StatusFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The document on one line, without the final line feed. Text that is not
// UTF-8 (a program's or path's bytes) is written with U+FFFD in place of
// the bad bytes, so writing never fails.
std::string ToJson(const StatusDocument& document);

// Throws StatusFormatError unless `text` is one JSON document of version
// kStatusVersion of at most kStatusDocumentLimit bytes, with every key
// above and values of their kinds. Unknown keys are ignored.
StatusDocument StatusFromJson(std::string_view text);

// How people are shown the bridge's state: "waiting for a program",
// "connecting", "connected since 09:50:01", "retrying in 3 s",
// "host not found (retry in 3 s)", "refused (retry in 3 s)". Clock times
// are local; a time not known is left out ("connected", "refused").
std::string StateText(const BridgeStatus& bridge);

// "2026-12-16T09:50:00Z".
std::string UtcText(StatusTime time);

// "09:50:00" in the local time zone.
std::string ClockText(StatusTime time);

}  // namespace brisko
