/*
 * Turns the status document into JSON text and back, and words a bridge's state and times for
 * people. Each record type has one table of keys that pairs a writer with a reader; RecordJson and
 * RecordFrom walk it, which keeps the two directions in step. Reading goes through Field, which
 * carries the path of its value and throws StatusFormatError at the first one that does not fit.
 * StatusFromJson checks size, syntax, depth and version, in that order, before it reads a record.
 */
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

// Our document nests five levels deep, "remote" a few more; deeper input is
// refused before anything recurses over it.
constexpr int kDepthLimit = 16;

// Takes exactly the 20 characters that UtcText writes for a four-digit year; other lengths,
// offsets or fractions of a second give nullopt. The shape is compared first, a '0' in it standing
// for any digit.
std::optional<StatusTime> TimeFromText(std::string_view text) {
  constexpr std::string_view kShape = "0000-00-00T00:00:00Z";
  if (text.size() != kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == '0' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  // Needs no checks of its own, as the loop above has proved the digits. In
  // "2026-12-16T09:50:00Z", number(5, 2) is 12 and number(11, 2) is 9.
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
  // ok() refuses days that the month lacks, such as 2026-02-30, which sys_days would otherwise
  // carry over into March. A leap second written as :60 is refused too.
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
    // find() on a value that is no object just returns end(), so without this check the message
    // would say that the member is missing.
    if (!value_.is_object()) Fail("is not an object");
    const auto member = value_.find(key);
    const std::string where = where_.empty() ? std::string(key) : where_ + "." + std::string(key);
    // The temporary Field exists to give the message the missing member's own path. Fail does not
    // return, so end() is not dereferenced below.
    if (member == value_.end()) Field(value_, where).Fail("is missing");
    return {*member, where};
  }

  std::vector<Field> Items() const {
    if (!value_.is_array()) Fail("is not a list");
    std::vector<Field> items;
    items.reserve(value_.size());
    // Each item carries its index in the path, so a fault in the third bridge is told as
    // "bridges[2]...".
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
    // The parser holds whole numbers of 0 or more as unsigned. Thus -1, 1.0 and 1e3 are refused,
    // and so is a whole number beyond 64 bits, which it holds as a floating-point value.
    if (!value_.is_number_unsigned()) Fail("is not a whole number of 0 or more");
    const auto count = value_.get<std::uint64_t>();
    if (count < lowest || count > highest)
      Fail("is outside " + std::to_string(lowest) + " to " + std::to_string(highest));
    return count;
  }

  // The upper bound makes the cast lossless, and the lower one refuses 0, which is no single
  // process to other calls that take a pid.
  pid_t Pid() const { return static_cast<pid_t>(Count(1, std::numeric_limits<pid_t>::max())); }

  StatusTime Time() const {
    const auto time = TimeFromText(Text());
    if (!time) Fail(R"(is not a time like "2026-12-16T09:50:00Z")");
    return *time;
  }

  // What `parse` makes of the text: the value of one of its words.
  template <typename Parse>
  auto OneOf(Parse parse) const -> typename decltype(parse(std::string_view()))::value_type {
    // `parse` answers with an optional, as BridgeStateOf does; the return type is what that
    // optional holds.
    const auto value = parse(Text());
    if (!value) Fail("is not a known name");
    return *value;
  }

  // Null, or what `read` makes of the value.
  template <typename Read>
  auto OrNull(Read read) const -> std::optional<decltype(read(*this))> {
    // `read` gets the whole Field and not the bare value, so a failure inside it still names the
    // path.
    if (IsNull()) return std::nullopt;
    return read(*this);
  }

  // The members of an object, each with its value as text.
  std::vector<RemoteValue> Values() const {
    if (!value_.is_object()) Fail("is not an object");
    std::vector<RemoteValue> values;
    // Values that are not text become their JSON form: 5 gives "5", and a nested object its
    // compact dump. RemoteJson writes them all back as texts, so the original type does not
    // survive a round trip.
    for (const auto& [name, value] : value_.items())
      values.push_back({name, value.is_string() ? value.get<std::string>() : value.dump()});
    return values;
  }

  // False for a value that is no object, without throwing; the required keys of the record then
  // report it through operator[].
  bool Has(std::string_view key) const { return value_.is_object() && value_.contains(key); }

  [[noreturn]] void Fail(const std::string& what) const {
    throw StatusFormatError("status document: " + (where_.empty() ? what : where_ + ": " + what));
  }

 private:
  // Not owned: the parsed document must outlive each Field taken from it. Copying a Field copies
  // only the path.
  const Json& value_;
  std::string where_;
};

// A time that is not set becomes an explicit null, which TimeOrNull reads back as nullopt.
Json TimeJson(const std::optional<StatusTime>& time) { return time ? Json(UtcText(*time)) : Json(nullptr); }

std::optional<StatusTime> TimeOrNull(const Field& field) {
  return field.OrNull([](const Field& time) { return time.Time(); });
}

std::optional<std::string> TextOrNull(const Field& field) {
  return field.OrNull([](const Field& text) { return text.Text(); });
}

// One key of a record in the document: how its member is written and read.
// A key that may be missing is left out when its value is null, and a
// reader that meets none keeps the member's default: a hub from before the
// key existed never wrote it.
template <typename Record>
struct DocumentKey {
  std::string_view key;
  // Plain function pointers, so the lambdas in the tables below must capture nothing.
  Json (*write)(const Record& record);
  void (*read)(const Field& value, Record& record);
  bool mayBeMissing = false;
};

// Derives the record type from a pointer to member, so that TextKey<&PortHolder::program> need not
// name PortHolder twice. The primary template stays undefined: anything but a pointer to member
// fails to compile.
template <typename Member>
struct MemberOf;
template <typename Record, typename Value>
struct MemberOf<Value Record::*> {
  using RecordType = Record;
};
template <auto Member>
using RecordOf = typename MemberOf<decltype(Member)>::RecordType;

// The key of a member written as it is: a text, or a whole number of 0 or more.
template <auto Member>
constexpr DocumentKey<RecordOf<Member>> TextKey(std::string_view key) {
  return {key, [](const RecordOf<Member>& r) { return Json(r.*Member); },
          [](const Field& v, RecordOf<Member>& r) { r.*Member = v.Text(); }};
}
// Count() is called without bounds, so this suits members that hold any 64-bit count. A narrower
// member needs a reader with its own limit, as "server_port" and "pair" have.
template <auto Member>
constexpr DocumentKey<RecordOf<Member>> CountKey(std::string_view key) {
  return {key, [](const RecordOf<Member>& r) { return Json(r.*Member); },
          [](const Field& v, RecordOf<Member>& r) { r.*Member = v.Count(); }};
}

template <typename Record, std::size_t Count>
Json RecordJson(const std::array<DocumentKey<Record>, Count>& keys, const Record& record) {
  Json json = Json::object();
  for (const DocumentKey<Record>& key : keys) {
    Json value = key.write(record);
    // A required key is written even when null, as "since" is; an optional one such as "hint" is
    // dropped. The ordered JSON type keeps the keys in table order.
    if (!key.mayBeMissing || !value.is_null()) json[std::string(key.key)] = std::move(value);
  }
  return json;
}

// Walks the table and not the document, so keys that no table names are passed over.
template <typename Record, std::size_t Count>
Record RecordFrom(const std::array<DocumentKey<Record>, Count>& keys, const Field& field) {
  Record record{};
  for (const DocumentKey<Record>& key : keys) {
    // A required key that is absent fails in field[...]. An optional key that is present goes to
    // its reader even when null: "hint" then reads as nullopt, while "kind" is refused because it
    // must be a word.
    if (!key.mayBeMissing || field.Has(key.key)) key.read(field[key.key], record);
  }
  return record;
}

template <typename Record, std::size_t Count>
Json ListJson(const std::array<DocumentKey<Record>, Count>& keys, const std::vector<Record>& records) {
  // Starting from array() makes an empty list "[]"; a default Json would be null, which Items()
  // refuses.
  Json json = Json::array();
  for (const Record& record : records) json.push_back(RecordJson(keys, record));
  return json;
}

template <typename Record, std::size_t Count>
std::vector<Record> ListFrom(const std::array<DocumentKey<Record>, Count>& keys, const Field& field) {
  std::vector<Record> records;
  for (const Field& item : field.Items()) records.push_back(RecordFrom(keys, item));
  return records;
}

Json DroppedJson(const DropCounts& dropped) {
  Json json = Json::object();
  for (const DropReasonName& reason : kDropReasonNames) json[std::string(reason.key)] = dropped.*reason.count;
  return json;
}

DropCounts DroppedFrom(const Field& field) {
  DropCounts dropped;
  // Each reason in kDropReasonNames is required here, so a reason added to that table makes
  // documents without its key unreadable.
  for (const DropReasonName& reason : kDropReasonNames) dropped.*reason.count = field[reason.key].Count();
  return dropped;
}

// All four keys are required in both directions of a bridge, "to_server" and "to_port".
const std::array<DocumentKey<FlowCounts>, 4> kFlowKeys = {{
    CountKey<&FlowCounts::taken>("taken"),
    CountKey<&FlowCounts::delivered>("delivered"),
    CountKey<&FlowCounts::held>("held"),
    {"dropped", [](const FlowCounts& f) { return DroppedJson(f.dropped); },
     [](const Field& v, FlowCounts& f) { f.dropped = DroppedFrom(v); }},
}};

const std::array<DocumentKey<PortHolder>, 2> kHolderKeys = {{
    {"pid", [](const PortHolder& h) { return Json(h.pid); }, [](const Field& v, PortHolder& h) { h.pid = v.Pid(); }},
    TextKey<&PortHolder::program>("program"),
}};

const std::array<DocumentKey<StatusError>, 2> kErrorKeys = {{
    TextKey<&StatusError::text>("text"),
    {"at", [](const StatusError& e) { return Json(UtcText(e.at)); },
     [](const Field& v, StatusError& e) { e.at = v.Time(); }},
}};

Json RemoteJson(const std::optional<std::vector<RemoteValue>>& remote) {
  // nullopt becomes null, and the optional "remote" key is then left out; an empty list becomes
  // "{}" and stays in the document. When a name occurs twice, the last value wins.
  if (!remote) return nullptr;
  Json json = Json::object();
  for (const auto& value : *remote) json[value.name] = value.value;
  return json;
}

// "kind", "remote", "server_words" and "hint" may be missing; the other keys must be in every
// bridge, though "since", "retry_in_ms" and "last_error" may be null. A new key has to be marked
// as one that may be missing if documents without it are still to be read.
const std::array<DocumentKey<BridgeStatus>, 17> kBridgeKeys = {{
    TextKey<&BridgeStatus::port>("port"),
    TextKey<&BridgeStatus::path>("path"),
    TextKey<&BridgeStatus::device>("device"),
    // A hub from before the CUSE port served only pseudo-terminals.
    {"kind", [](const BridgeStatus& b) { return Json(PortDeviceWord(b.kind)); },
     [](const Field& v, BridgeStatus& b) { b.kind = v.OneOf(PortDeviceOf); }, true},
    TextKey<&BridgeStatus::server>("server"),
    {"server_port", [](const BridgeStatus& b) { return Json(b.serverPort); },
     [](const Field& v, BridgeStatus& b) { b.serverPort = static_cast<std::uint16_t>(v.Count(1, 65535)); }},
    {"protocol", [](const BridgeStatus& b) { return Json(BridgeProtocolWord(b.protocol)); },
     [](const Field& v, BridgeStatus& b) { b.protocol = v.OneOf(BridgeProtocolOf); }},
    {"state", [](const BridgeStatus& b) { return Json(StateName(b.state)); },
     [](const Field& v, BridgeStatus& b) { b.state = v.OneOf(BridgeStateOf); }},
    {"since", [](const BridgeStatus& b) { return TimeJson(b.since); },
     [](const Field& v, BridgeStatus& b) { b.since = TimeOrNull(v); }},
    {"retry_in_ms", [](const BridgeStatus& b) { return b.retryIn ? Json(b.retryIn->count()) : Json(nullptr); },
     [](const Field& v, BridgeStatus& b) {
       // The limit is the largest value of the signed millisecond count; without it a huge
       // unsigned number would turn into a negative wait.
       b.retryIn = v.OrNull([](const Field& count) {
         return milliseconds(count.Count(0, std::numeric_limits<milliseconds::rep>::max()));
       });
     }},
    {"to_server", [](const BridgeStatus& b) { return RecordJson(kFlowKeys, b.toServer); },
     [](const Field& v, BridgeStatus& b) { b.toServer = RecordFrom(kFlowKeys, v); }},
    {"to_port", [](const BridgeStatus& b) { return RecordJson(kFlowKeys, b.toPort); },
     [](const Field& v, BridgeStatus& b) { b.toPort = RecordFrom(kFlowKeys, v); }},
    {"holders", [](const BridgeStatus& b) { return ListJson(kHolderKeys, b.holders); },
     [](const Field& v, BridgeStatus& b) { b.holders = ListFrom(kHolderKeys, v); }},
    {"last_error",
     [](const BridgeStatus& b) { return b.lastError ? RecordJson(kErrorKeys, *b.lastError) : Json(nullptr); },
     [](const Field& v, BridgeStatus& b) {
       b.lastError = v.OrNull([](const Field& error) { return RecordFrom(kErrorKeys, error); });
     }},
    {"remote", [](const BridgeStatus& b) { return RemoteJson(b.remote); },
     [](const Field& v, BridgeStatus& b) { b.remote = v.OrNull([](const Field& remote) { return remote.Values(); }); },
     true},
    {"server_words", [](const BridgeStatus& b) { return b.serverWords ? Json(*b.serverWords) : Json(nullptr); },
     [](const Field& v, BridgeStatus& b) { b.serverWords = TextOrNull(v); }, true},
    {"hint", [](const BridgeStatus& b) { return b.hint ? Json(*b.hint) : Json(nullptr); },
     [](const Field& v, BridgeStatus& b) { b.hint = TextOrNull(v); }, true},
}};

const std::array<DocumentKey<LeftOutBridge>, 3> kLeftOutKeys = {{
    {"pair", [](const LeftOutBridge& l) { return Json(l.pair); },
     [](const Field& v, LeftOutBridge& l) {
       // The limit keeps the cast lossless: with a 32-bit unsigned, 4294967296 would otherwise
       // become pair 0.
       l.pair = static_cast<unsigned>(v.Count(0, std::numeric_limits<unsigned>::max()));
     }},
    TextKey<&LeftOutBridge::port>("port"),
    TextKey<&LeftOutBridge::reason>("reason"),
}};

// "started" must be present but may be null; "pid" must be a real number of 1 or more.
const std::array<DocumentKey<HubSummary>, 2> kHubKeys = {{
    {"pid", [](const HubSummary& h) { return Json(h.pid); }, [](const Field& v, HubSummary& h) { h.pid = v.Pid(); }},
    {"started", [](const HubSummary& h) { return TimeJson(h.started); },
     [](const Field& v, HubSummary& h) { h.started = TimeOrNull(v); }},
}};

}  // namespace

std::string StatusSocketPath() { return PortsFolder() + "/" + std::string(kStatusSocketName); }

std::string ToJson(const StatusDocument& document) {
  // A braced list whose items are all pairs beginning with a text becomes a JSON object, not an
  // array.
  const Json json = {{"version", kStatusVersion},
                     {"hub", RecordJson(kHubKeys, document.hub)},
                     {"bridges", ListJson(kBridgeKeys, document.bridges)},
                     {"left_out", ListJson(kLeftOutKeys, document.leftOut)}};
  // Indent -1 puts the whole document on one line. With `replace`, bytes that are not valid UTF-8
  // come out as U+FFFD, where the default handler would throw and lose the whole document for one
  // odd text.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

StatusDocument StatusFromJson(std::string_view text) {
  const Json none;
  // Stands on a null value with an empty path, so that faults of the text as a whole can be
  // reported through Fail before anything is parsed.
  const Field whole(none, "");
  // Comes before the parse, so the size limit also bounds the parser's work and memory.
  if (text.size() > kStatusDocumentLimit)
    whole.Fail("is longer than " + std::to_string(kStatusDocumentLimit) + " bytes");
  bool tooDeep = false;
  Json json;
  try {
    // Returning false discards the value at hand. The flag stays set once raised, so the values
    // that enclose the deep one are discarded as well, and no deep tree is left to walk or free.
    json = Json::parse(text, [&tooDeep](int depth, Json::parse_event_t, Json&) {
      tooDeep = tooDeep || depth > kDepthLimit;
      return !tooDeep;
    });
  } catch (const Json::parse_error& error) {
    // Only the byte position is passed on, as the library's own message can quote the input.
    whole.Fail("is not JSON (at byte " + std::to_string(error.byte) + ")");
  } catch (const Json::out_of_range&) {
    // A number beyond what a double holds is thrown apart from syntax errors.
    whole.Fail("is not JSON (a number beyond any range)");
  }
  // Comes before the check for an object: after a discard the root is null, and the message would
  // otherwise blame its type instead of the depth.
  if (tooDeep) whole.Fail("nests deeper than " + std::to_string(kDepthLimit) + " levels");
  const Field root(json, "");
  if (!json.is_object()) whole.Fail("is not an object");
  const Field version = root["version"];
  // Checked before any record is read, so a document of another version is reported as that and
  // not as some missing or misshapen key.
  if (version.Count() != kStatusVersion) version.Fail("is not " + std::to_string(kStatusVersion));
  StatusDocument document;
  document.hub = RecordFrom(kHubKeys, root["hub"]);
  document.bridges = ListFrom(kBridgeKeys, root["bridges"]);
  document.leftOut = ListFrom(kLeftOutKeys, root["left_out"]);
  return document;
}

std::string StateText(const BridgeStatus& bridge) {
  std::string words(StateWords(bridge.state));
  // Used by the host-not-found and refused states alone: "refused (retry in 3 s)". Retrying has
  // its own form without brackets, "retrying in 3 s". With no retry time, both leave just the
  // state's words.
  const std::string retry = bridge.retryIn ? " (retry in " + SecondsLeftText(*bridge.retryIn) + ")" : "";
  switch (bridge.state) {
    case BridgeState::Waiting:
    case BridgeState::Connecting:
      return words;
    case BridgeState::Connected:
      return bridge.since ? words + " since " + ClockText(*bridge.since) : words;
    case BridgeState::Retrying:
      return bridge.retryIn ? words + " in " + SecondsLeftText(*bridge.retryIn) : words;
    case BridgeState::HostNotFound:
    case BridgeState::Refused:
      return words + retry;
  }
  return words;
}

std::string UtcText(StatusTime time) {
  // floor, not a cast that rounds toward zero: one second before 1970 then falls on 1969-12-31 at
  // 23:59:59, and the time of day is not negative.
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
  // localtime_r fails when the year does not fit its field; the full UTC text then stands in.
  // Otherwise the result is the time of day in the process's own time zone, without a date.
  if (localtime_r(&since, &local) == nullptr) return UtcText(time);
  std::array<char, 16> text{};
  std::strftime(text.data(), text.size(), "%H:%M:%S", &local);
  return text.data();
}

}  // namespace brisko
