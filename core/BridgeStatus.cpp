#include "BridgeStatus.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "DurationText.h"
#include "XdgPaths.h"

namespace brisko {

namespace {

using Json = nlohmann::ordered_json;
using std::chrono::days;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::array<std::pair<BridgeState, std::string_view>, 6> kStateNames = {{
    {BridgeState::Waiting, "waiting"},
    {BridgeState::Connecting, "connecting"},
    {BridgeState::Connected, "connected"},
    {BridgeState::Retrying, "retrying"},
    {BridgeState::HostNotFound, "host-not-found"},
    {BridgeState::Refused, "refused"},
}};

constexpr std::array<std::pair<BridgeProtocol, std::string_view>, 2> kProtocolNames = {{
    {BridgeProtocol::Raw, BridgeProtocolWord(BridgeProtocol::Raw)},
    {BridgeProtocol::Rfc2217, BridgeProtocolWord(BridgeProtocol::Rfc2217)},
}};

constexpr std::array<std::pair<PortDevice, std::string_view>, 2> kKindNames = {{
    {PortDevice::Pty, PortDeviceWord(PortDevice::Pty)},
    {PortDevice::Cuse, PortDeviceWord(PortDevice::Cuse)},
}};

// Our document nests five levels deep, "remote" a few more; deeper input is
// refused before anything recurses over it.
constexpr int kDepthLimit = 16;

template <typename Enum, std::size_t N>
std::string_view NameOf(const std::array<std::pair<Enum, std::string_view>, N>& names, Enum value) {
  for (const auto& [known, name] : names)
    if (known == value) return name;
  return "?";
}

Json TimeJson(const std::optional<StatusTime>& time) { return time ? Json(UtcText(*time)) : Json(nullptr); }

nlohmann::ordered_json DroppedJson(const DropCounts& dropped) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  for (const DropReasonName& reason : kDropReasonNames) json[std::string(reason.key)] = dropped.*reason.count;
  return json;
}

nlohmann::ordered_json FlowJson(const FlowCounts& flow) {
  return {{"taken", flow.taken},
          {"delivered", flow.delivered},
          {"held", flow.held},
          {"dropped", DroppedJson(flow.dropped)}};
}

nlohmann::ordered_json BridgeJson(const BridgeStatus& bridge) {
  nlohmann::ordered_json holders = nlohmann::ordered_json::array();
  for (const auto& holder : bridge.holders) holders.push_back({{"pid", holder.pid}, {"program", holder.program}});
  nlohmann::ordered_json json = {
      {"port", bridge.port},
      {"path", bridge.path},
      {"device", bridge.device},
      {"kind", NameOf(kKindNames, bridge.kind)},
      {"server", bridge.server},
      {"server_port", bridge.serverPort},
      {"protocol", NameOf(kProtocolNames, bridge.protocol)},
      {"state", StateName(bridge.state)},
      {"since", TimeJson(bridge.since)},
      {"retry_in_ms", bridge.retryIn ? Json(bridge.retryIn->count()) : Json(nullptr)},
      {"to_server", FlowJson(bridge.toServer)},
      {"to_port", FlowJson(bridge.toPort)},
      {"holders", holders},
      {"last_error", bridge.lastError ? nlohmann::ordered_json{{"text", bridge.lastError->text},
                                                               {"at", UtcText(bridge.lastError->at)}}
                                      : nlohmann::ordered_json(nullptr)}};
  if (bridge.remote) {
    nlohmann::ordered_json remote = nlohmann::ordered_json::object();
    for (const auto& value : *bridge.remote) remote[value.name] = value.value;
    json["remote"] = remote;
  }
  if (bridge.serverWords) json["server_words"] = *bridge.serverWords;
  if (bridge.hint) json["hint"] = *bridge.hint;
  return json;
}

nlohmann::ordered_json LeftOutJson(const std::vector<LeftOutBridge>& leftOut) {
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  for (const LeftOutBridge& bridge : leftOut)
    json.push_back({{"pair", bridge.pair}, {"port", bridge.port}, {"reason", bridge.reason}});
  return json;
}

std::optional<StatusTime> TimeFromText(std::string_view text) {
  constexpr std::string_view kShape = "0000-00-00T00:00:00Z";
  if (text.size() != kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == '0' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  const auto number = [text](std::size_t at, std::size_t length) {
    int value = 0;
    for (const char c : text.substr(at, length)) value = value * 10 + (c - '0');
    return value;
  };
  const std::chrono::year_month_day date{std::chrono::year(number(0, 4)),
                                         std::chrono::month(static_cast<unsigned>(number(5, 2))),
                                         std::chrono::day(static_cast<unsigned>(number(8, 2)))};
  const int hour = number(11, 2);
  const int minute = number(14, 2);
  const int second = number(17, 2);
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) + seconds(second);
}

// A value of the document and where it is, for messages that say which
// value is wrong without quoting it: "bridges[2].to_port.held".
class Field {
 public:
  Field(const Json& value, std::string where) : value_(value), where_(std::move(where)) {}

  // The member `key`, which must be there (null counts as there).
  Field operator[](std::string_view key) const {
    if (!value_.is_object()) Fail("is not an object");
    const auto member = value_.find(key);
    const std::string where = where_.empty() ? std::string(key) : where_ + "." + std::string(key);
    if (member == value_.end()) Field(value_, where).Fail("is missing");
    return {*member, where};
  }

  std::vector<Field> Items() const {
    if (!value_.is_array()) Fail("is not a list");
    std::vector<Field> items;
    items.reserve(value_.size());
    for (std::size_t i = 0; i < value_.size(); ++i)
      items.emplace_back(value_[i], where_ + "[" + std::to_string(i) + "]");
    return items;
  }

  bool IsNull() const { return value_.is_null(); }

  std::string Text() const {
    if (!value_.is_string()) Fail("is not a text");
    return value_.get<std::string>();
  }

  std::uint64_t Count(std::uint64_t lowest = 0,
                      std::uint64_t highest = std::numeric_limits<std::uint64_t>::max()) const {
    if (!value_.is_number_unsigned()) Fail("is not a whole number of 0 or more");
    const auto count = value_.get<std::uint64_t>();
    if (count < lowest || count > highest)
      Fail("is outside " + std::to_string(lowest) + " to " + std::to_string(highest));
    return count;
  }

  pid_t Pid() const { return static_cast<pid_t>(Count(1, std::numeric_limits<pid_t>::max())); }

  StatusTime Time() const {
    const auto time = TimeFromText(Text());
    if (!time) Fail(R"(is not a time like "2026-12-16T09:50:00Z")");
    return *time;
  }

  template <typename Enum, std::size_t N>
  Enum OneOf(const std::array<std::pair<Enum, std::string_view>, N>& names) const {
    const std::string text = Text();
    for (const auto& [value, name] : names)
      if (name == text) return value;
    Fail("is not a known name");
  }

  // Null, or what `read` makes of the value.
  template <typename Read>
  auto OrNull(Read read) const -> std::optional<decltype(read(*this))> {
    if (IsNull()) return std::nullopt;
    return read(*this);
  }

  // The members of an object, each with its value as text.
  std::vector<RemoteValue> Values() const {
    if (!value_.is_object()) Fail("is not an object");
    std::vector<RemoteValue> values;
    for (const auto& [name, value] : value_.items())
      values.push_back({name, value.is_string() ? value.get<std::string>() : value.dump()});
    return values;
  }

  bool Has(std::string_view key) const { return value_.is_object() && value_.contains(key); }

  [[noreturn]] void Fail(const std::string& what) const {
    throw StatusFormatError("status document: " + (where_.empty() ? what : where_ + ": " + what));
  }

 private:
  const Json& value_;
  std::string where_;
};

FlowCounts FlowFrom(const Field& field) {
  const Field dropped = field["dropped"];
  FlowCounts flow{field["taken"].Count(), field["delivered"].Count(), field["held"].Count(), {}};
  for (const DropReasonName& reason : kDropReasonNames) flow.dropped.*reason.count = dropped[reason.key].Count();
  return flow;
}

BridgeStatus BridgeFrom(const Field& field) {
  BridgeStatus bridge;
  bridge.port = field["port"].Text();
  bridge.path = field["path"].Text();
  bridge.device = field["device"].Text();
  // A hub from before the CUSE port served only pseudo-terminals.
  if (field.Has("kind")) bridge.kind = field["kind"].OneOf(kKindNames);
  bridge.server = field["server"].Text();
  bridge.serverPort = static_cast<std::uint16_t>(field["server_port"].Count(1, 65535));
  bridge.protocol = field["protocol"].OneOf(kProtocolNames);
  bridge.state = field["state"].OneOf(kStateNames);
  bridge.since = field["since"].OrNull([](const Field& time) { return time.Time(); });
  bridge.retryIn = field["retry_in_ms"].OrNull(
      [](const Field& count) { return milliseconds(count.Count(0, std::numeric_limits<milliseconds::rep>::max())); });
  bridge.toServer = FlowFrom(field["to_server"]);
  bridge.toPort = FlowFrom(field["to_port"]);
  for (const Field& holder : field["holders"].Items())
    bridge.holders.push_back({holder["pid"].Pid(), holder["program"].Text()});
  bridge.lastError = field["last_error"].OrNull([](const Field& error) {
    return StatusError{error["text"].Text(), error["at"].Time()};
  });
  if (field.Has("remote")) bridge.remote = field["remote"].OrNull([](const Field& remote) { return remote.Values(); });
  for (const auto& [key, text] : {std::pair{"server_words", &bridge.serverWords}, std::pair{"hint", &bridge.hint}}) {
    if (field.Has(key)) *text = field[key].OrNull([](const Field& value) { return value.Text(); });
  }
  return bridge;
}

}  // namespace

std::string StatusSocketPath() { return PortsFolder() + "/" + std::string(kStatusSocketName); }

std::string ToJson(const StatusDocument& document) {
  nlohmann::ordered_json bridges = nlohmann::ordered_json::array();
  for (const auto& bridge : document.bridges) bridges.push_back(BridgeJson(bridge));
  const nlohmann::ordered_json json = {
      {"version", kStatusVersion},
      {"hub", {{"pid", document.hub.pid}, {"started", TimeJson(document.hub.started)}}},
      {"bridges", bridges},
      {"left_out", LeftOutJson(document.leftOut)}};
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

StatusDocument StatusFromJson(std::string_view text) {
  const Json none;
  const Field whole(none, "");
  if (text.size() > kStatusDocumentLimit)
    whole.Fail("is longer than " + std::to_string(kStatusDocumentLimit) + " bytes");
  bool tooDeep = false;
  Json json;
  try {
    json = Json::parse(text, [&tooDeep](int depth, Json::parse_event_t, Json&) {
      tooDeep = tooDeep || depth > kDepthLimit;
      return !tooDeep;
    });
  } catch (const Json::parse_error& error) {
    whole.Fail("is not JSON (at byte " + std::to_string(error.byte) + ")");
  } catch (const Json::out_of_range&) {
    // A number beyond what a double holds is thrown apart from syntax errors.
    whole.Fail("is not JSON (a number beyond any range)");
  }
  if (tooDeep) whole.Fail("nests deeper than " + std::to_string(kDepthLimit) + " levels");
  const Field root(json, "");
  if (!json.is_object()) whole.Fail("is not an object");
  const Field version = root["version"];
  if (version.Count() != kStatusVersion) version.Fail("is not " + std::to_string(kStatusVersion));
  StatusDocument document;
  const Field hub = root["hub"];
  document.hub.pid = hub["pid"].Pid();
  document.hub.started = hub["started"].OrNull([](const Field& time) { return time.Time(); });
  for (const Field& bridge : root["bridges"].Items()) document.bridges.push_back(BridgeFrom(bridge));
  for (const Field& bridge : root["left_out"].Items())
    document.leftOut.push_back({static_cast<unsigned>(bridge["pair"].Count(0, std::numeric_limits<unsigned>::max())),
                                bridge["port"].Text(), bridge["reason"].Text()});
  return document;
}

std::string_view StateName(BridgeState state) { return NameOf(kStateNames, state); }

std::string StateText(const BridgeStatus& bridge) {
  const std::string retry = bridge.retryIn ? " (retry in " + SecondsLeftText(*bridge.retryIn) + ")" : "";
  switch (bridge.state) {
    case BridgeState::Waiting:
      return "waiting for a program";
    case BridgeState::Connecting:
      return "connecting";
    case BridgeState::Connected:
      return bridge.since ? "connected since " + ClockText(*bridge.since) : "connected";
    case BridgeState::Retrying:
      return bridge.retryIn ? "retrying in " + SecondsLeftText(*bridge.retryIn) : "retrying";
    case BridgeState::HostNotFound:
      return "host not found" + retry;
    case BridgeState::Refused:
      return "refused" + retry;
  }
  return std::string(StateName(bridge.state));
}

std::string UtcText(StatusTime time) {
  const auto day = std::chrono::floor<days>(time);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss clock(time - day);
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text.data();
}

std::string ClockText(StatusTime time) {
  const time_t since = std::chrono::system_clock::to_time_t(time);
  tm local{};
  if (localtime_r(&since, &local) == nullptr) return UtcText(time);
  std::array<char, 16> text{};
  std::strftime(text.data(), text.size(), "%H:%M:%S", &local);
  return text.data();
}

}  // namespace brisko
