// The Telnet stage over a fake connection: what reaches the server, in
// which order, when the socket is full, and what the pump gets back.
// Byte streams are spelt as in the RFC 2217 library's tests.

#include <gtest/gtest.h>

#include <asio/error.hpp>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "FakeAlarm.h"
#include "FakeStream.h"
#include "TelnetStream.h"
#include "TelnetText.h"

namespace brisko::hub::test {
namespace {

using rfc2217::ComPortStatus;
using rfc2217::test::Spell;

// What the stage writes on Open, before the server has said a word: five requests of three bytes,
// so Sent() skips 15 bytes.
constexpr const char* kOpening = "IAC WILL 44 IAC WILL 0 IAC DO 0 IAC WILL 3 IAC DO 3";
// Sent once the server agrees to option 44. The value 255 in the second command is doubled, as
// Telnet demands inside a subnegotiation too; the IAC after the pair belongs to the closing IAC
// SE.
constexpr const char* kMasks = "IAC SB 44 10 30 IAC SE IAC SB 44 11 IAC IAC IAC SE";
const rfc2217::PortSettings k19200{.baud = 19200};
// The rate travels as four bytes, highest first: 0 0 75 0 is 75 * 256 = 19200. The four commands
// after it carry the defaults of PortSettings, because k19200 sets the rate alone. Together they
// are 10 + 4 * 7 = 38 bytes.
constexpr const char* k19200Bytes =
    "IAC SB 44 1 0 0 75 0 IAC SE IAC SB 44 2 8 IAC SE IAC SB 44 3 1 IAC SE IAC SB 44 4 1 IAC SE "
    "IAC SB 44 5 1 IAC SE";

// Turns the spelling into the bytes on the wire: a number or a Telnet name is one byte, quoted
// text one byte per character.
Bytes Of(const std::string& words) {
  const std::string bytes = rfc2217::test::Bytes(words);
  return {bytes.begin(), bytes.end()};
}

// Spelling back gives numbers for text, so 'a' returns as 97, and a data byte 255 returns as IAC.
// Expected strings therefore go through Bytes and Spell as well, which brings both sides of a
// comparison to one form.
std::string Spelt(const Bytes& bytes) { return Spell(std::string(bytes.begin(), bytes.end())); }

// A Telnet stage over a fake connection, opened, whose written bytes are
// kept from here on.
struct Rig {
  explicit Rig(std::size_t readLimit = FakeStream::kUnlimited)
      : connection(readLimit),
        telnet(connection, alarm,
               {[this](ComPortStatus status) { settled.push_back(status); },
                [this](const rfc2217::ComPortCommand& command) { gaveUp.push_back(rfc2217::CommandText(command)); },
                [this](std::uint8_t option) { loops.push_back(option); },
                [this](std::string_view bytes) { spoke.emplace_back(bytes); },
                [this](std::uint8_t state) { modemStates.push_back(state); }}) {
    // Opened in the body, when the lists declared after the stage exist too, so that a callback
    // may append to them.
    telnet.Open();
  }

  // What the server got since the opening requests, spelt.
  std::string Sent() const {
    // Only the first opening is cut off. A test that opens the stage again has to count from a
    // mark of its own.
    const Bytes& all = connection.written();
    return Spelt(Bytes(all.begin() + static_cast<std::ptrdiff_t>(Of(kOpening).size()), all.end()));
  }

  // Offers `data` as the pump would; returns how much was taken.
  Transfer Write(const std::string& words) {
    const Bytes data = Of(words);
    return telnet.Write(std::as_bytes(std::span(data)));
  }

  // Reads as the pump does, waking again while the connection has bytes
  // left, until the stage must wait with nothing left to read; returns the
  // data the pump got, spelt.
  std::string ReadAll() {
    std::string data;
    std::vector<std::byte> buffer(64);
    // Bounded, so that a stage that never settles fails instead of hanging.
    for (int turn = 0; turn < 100000; ++turn) {
      const Transfer got = telnet.Read(buffer);
      data.append(reinterpret_cast<const char*>(buffer.data()), got.bytes);  // NOLINT(*-reinterpret-cast)
      // mustWait alone does not end the reading: a read that decoded nothing but commands also
      // asks for a wait, although more bytes may lie ready.
      if (got.ended || (got.mustWait && connection.unread() == 0)) return Spell(data);
      // Bytes are left, but the stage does not want to be woken for them: it is holding back, and
      // further reads would bring nothing until its alarm rings or the socket has room.
      if (got.mustWait && TurnsOfTheLoop() == 0) return Spell(data);
    }
    ADD_FAILURE() << "the stage keeps reading without end";
    return Spell(data);
  }

  // Counts the reads left before the stage holds back; 0 when it would
  // not read the connection now.
  int TurnsOfTheLoop() {
    // Cleared first, or an earlier wake would count as this one. The result is 1 only if the stage
    // passed the wait on to the connection and the connection's wake came back through it. After a
    // 0 the wait stays with the stage, and tests rely on that when they expect readWoken after the
    // alarm or after new room.
    readWoken = false;
    telnet.AwaitReadable(readWake);
    const bool waiting = connection.WakeReadable();
    return waiting && readWoken ? 1 : 0;
  }

  // The server agrees to COM-PORT-OPTION.
  void Agree() {
    // Agreement makes the stage send kMasks, and settings kept from before. Tests therefore take
    // Sent() after this call as their starting point, and call it before they expect data, which
    // is held until the option is settled.
    connection.Feed(Of("IAC DO 44"));
    ReadAll();
  }

  // The alarm and the connection are declared before the stage because members are built in this
  // order and the stage's constructor is given both.
  bool readWoken = false;
  const ByteStream::Wake readWake = [this](const std::error_code&) { readWoken = true; };
  FakeAlarm alarm;
  FakeStream connection;
  TelnetStream telnet;
  std::vector<ComPortStatus> settled;
  std::vector<std::string> gaveUp;
  std::vector<std::uint8_t> loops;
  std::vector<std::string> spoke;
  std::vector<std::uint8_t> modemStates;
};

TEST(TelnetStream, OpensWithItsRequestsBeforeAnyData) {
  Rig rig;
  EXPECT_EQ(Spelt(rig.connection.written()), Spell(rfc2217::test::Bytes(kOpening)));
  // Program bytes may go out before the server has answered the requests; only data from the
  // server is held until then.
  EXPECT_EQ(rig.Write("'a'").bytes, 1U);
  EXPECT_EQ(rig.Sent(), "97");
}

// Program bytes on their way out, whatever room the socket has.
TEST(TelnetStream, DoublesEvery255AndNeverLosesHalfOfOne) {
  struct Case {
    const char* about;
    std::size_t room;        // for the first write
    const char* first;       // offered first
    std::size_t firstTaken;  // of it
    const char* second;      // offered next, with room for all
    const char* sent;        // all that reached the server
  };
  // A 255 counts as taken once its first half is in the socket. With room for 2, "7 255 255" puts
  // out 7 and one IAC: two bytes are taken, and the stage owes the second half. The next write
  // offers only the last 255, yet three IACs follow, the owed one and a new pair. Were the 255
  // reported as not taken, the pump would offer it again and the server would get it twice.
  const std::vector<Case> cases = {
      {"one 255 among data", 100, "1 255 2", 3, "3", "1 IAC IAC 2 3"},
      {"only 255s", 100, "255 255", 2, "", "IAC IAC IAC IAC"},
      {"the socket takes the first half of a doubled 255", 2, "7 255 255", 2, "255", "7 IAC IAC IAC IAC"},
      {"the socket ends right after a doubled 255", 3, "7 255 8", 2, "8", "7 IAC IAC 8"},
      {"a full socket takes nothing", 0, "255", 0, "255", "IAC IAC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.about);
    Rig rig;
    rig.connection.SetRoom(c.room);
    const Transfer first = rig.Write(c.first);
    EXPECT_EQ(first.bytes, c.firstTaken);
    EXPECT_EQ(first.mustWait, c.firstTaken < Of(c.first).size());
    rig.connection.SetRoom(FakeStream::kUnlimited);
    // An empty second offer is skipped here, so in that row the write below is the first one after
    // the room has grown.
    if (*c.second != '\0') {
      EXPECT_EQ(rig.Write(c.second).bytes, Of(c.second).size());
    }
    EXPECT_EQ(rig.Write("").bytes, 0U);  // the owed half goes even with nothing more to send
    EXPECT_EQ(rig.Sent(), Spell(rfc2217::test::Bytes(c.sent)));
  }
}

// The server's bytes, however they are cut into reads.
TEST(TelnetStream, GivesThePumpTheServersDataAlone) {
  struct Case {
    const char* about;
    const char* server;
    std::size_t readLimit;
    const char* data;
    const char* answered;
  };
  // The read limits put the cuts inside the sequences. With a limit of 3, the notification row
  // arrives as 'a' IAC SB, then 44 107 48, then IAC SE 'b', so the decoder must keep its state
  // from one read to the next and still give out the data on both sides.
  const std::vector<Case> cases = {
      {"a doubled 255 split across reads", "1 IAC IAC 2", 2, "1 IAC 2", ""},
      {"a doubled 255 read a byte at a time", "IAC IAC IAC IAC", 1, "IAC IAC", ""},
      {"a notification between data", "'a' IAC SB 44 107 48 IAC SE 'b'", 3, "97 98", ""},
      {"an option the client refuses, cut in the middle", "'a' IAC WILL 1 'b'", 2, "97 98", "IAC DONT 1"},
      {"nothing but a command", "IAC NOP", 1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.about);
    Rig rig(c.readLimit);
    rig.Agree();
    // Taken after the agreement, so that what follows in Sent() can only be an answer to the bytes
    // of this row.
    const std::string agreed = rig.Sent();
    rig.connection.Feed(Of(c.server));
    EXPECT_EQ(rig.ReadAll(), Spell(rfc2217::test::Bytes(c.data)));
    std::string expected = agreed;
    if (*c.answered != '\0') expected.append(" ").append(Spell(rfc2217::test::Bytes(c.answered)));
    EXPECT_EQ(rig.Sent(), expected) << "answers go without a write";
    EXPECT_EQ(rig.connection.unread(), 0U);
  }
}

TEST(TelnetStream, PutsSettingsAfterTheProgramBytesTakenBeforeTheChange) {
  Rig rig;
  rig.Agree();
  const std::string agreed = rig.Sent();
  EXPECT_EQ(agreed, Spell(rfc2217::test::Bytes(kMasks)));

  // The second argument of Configure, Purge and SetLines is a position: how many bytes the pump
  // has taken from the port and not yet written. The command goes out after that many more bytes.
  rig.telnet.Configure(k19200, 3);  // 3 program bytes were taken before the change
  EXPECT_EQ(rig.Sent(), agreed) << "settings went before bytes written under the old ones";
  // This short write has nothing to do with room in the socket. Four bytes are offered and three
  // belong before the settings, so 'd' is left with the caller, who must offer it again.
  EXPECT_EQ(rig.Write("'a' 'b' 'c' 'd'").bytes, 3U) << "the write stops where the settings go";
  EXPECT_EQ(rig.Write("'d'").bytes, 1U);
  EXPECT_EQ(rig.Sent(), agreed + " " + Spell(rfc2217::test::Bytes(std::string("97 98 99 ") + k19200Bytes + " 100")));

  rig.telnet.Purge(rfc2217::Purge::Both, 0);
  EXPECT_EQ(
      rig.Sent(),
      agreed + " " + Spell(rfc2217::test::Bytes(std::string("97 98 99 ") + k19200Bytes + " 100 IAC SB 44 12 3 IAC SE")))
      << "with nothing taken before it, a purge goes at once";
}

TEST(TelnetStream, WhatTheSocketCannotTakeGoesWhenItHasRoomAndWakesTheWriterAfter) {
  Rig rig;
  rig.Agree();
  const std::string agreed = rig.Sent();
  // The settings are 38 bytes, so room for 4 cuts the very first command in the middle; a program
  // byte let through now would land inside it.
  rig.connection.SetRoom(4);
  rig.telnet.Configure(k19200, 0);
  EXPECT_TRUE(rig.connection.writeAwaited()) << "nobody writes: the stage waits for room itself";
  const Transfer held = rig.Write("'x'");
  EXPECT_EQ(held.bytes, 0U) << "program bytes may not pass the settings";
  EXPECT_TRUE(held.mustWait);
  bool woken = false;
  // An error in the wake leaves the flag false, so only a wake without one passes the check below.
  const ByteStream::Wake wake = [&woken](const std::error_code& error) { woken = !error; };
  rig.telnet.AwaitWritable(wake);

  rig.connection.SetRoom(FakeStream::kUnlimited);
  // The stage uses the new room for the rest of its own queue first and only then wakes the
  // writer, whose byte can follow at once.
  ASSERT_TRUE(rig.connection.WakeWritable());
  EXPECT_TRUE(woken);
  EXPECT_EQ(rig.Write("'x'").bytes, 1U);
  EXPECT_EQ(rig.Sent(), agreed + " " + Spell(rfc2217::test::Bytes(std::string(k19200Bytes) + " 'x'")));
}

TEST(TelnetStream, HoldsProgramBytesWhileTheServerSuspendsThem) {
  Rig rig;
  rig.Agree();
  const std::string agreed = rig.Sent();
  // 108 suspends the client's data and 109 lets it go on. Both come in through the read side, so
  // ReadAll must run before the write side can know of them.
  rig.connection.Feed(Of("IAC SB 44 108 IAC SE"));
  rig.ReadAll();
  EXPECT_TRUE(rig.telnet.client().server().suspended());
  EXPECT_EQ(rig.Write("'x'").bytes, 0U);
  bool woken = false;
  const ByteStream::Wake wake = [&woken](const std::error_code& error) { woken = !error; };
  rig.telnet.AwaitWritable(wake);
  // The stage does wait on the connection here, but it keeps the wake to itself and goes on
  // remembering the writer's wait.
  ASSERT_TRUE(rig.connection.WakeWritable());
  EXPECT_FALSE(woken) << "room in the socket is no reason while suspended";

  rig.connection.Feed(Of("IAC SB 44 109 IAC SE"));
  rig.ReadAll();
  // The resume itself only asks the connection for room again. The writer is woken from that wait,
  // with the wake it handed over before the resume and without asking twice.
  ASSERT_TRUE(rig.connection.WakeWritable()) << "the resume did not wait for room";
  EXPECT_TRUE(woken);
  EXPECT_EQ(rig.Write("'x'").bytes, 1U);
  EXPECT_EQ(rig.Sent(), agreed + " 120");
}

TEST(TelnetStream, TellsTheOutcomeOfTheOptionOncePerChange) {
  struct Case {
    const char* about;
    const char* server;
    std::vector<ComPortStatus> settled;
  };
  // Repeating an answer tells nothing new. WONT speaks of the server's own side and so does not
  // count as a refusal of what the client offered, while WILL 44 alone is enough for agreement. An
  // answer about another option, such as 0, leaves the outcome open.
  const std::vector<Case> cases = {
      {"agreed", "IAC DO 44 IAC DO 44", {ComPortStatus::Agreed}},
      {"refused by a plain Telnet server", "IAC DONT 44", {ComPortStatus::Refused}},
      {"the server's own side refused before agreeing", "IAC WONT 44 IAC DO 44", {ComPortStatus::Agreed}},
      {"offered by the server", "IAC WILL 44", {ComPortStatus::Agreed}},
      {"no answer yet", "IAC DO 0", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.about);
    Rig rig;
    rig.connection.Feed(Of(c.server));
    rig.ReadAll();
    EXPECT_EQ(rig.settled, c.settled);
  }
}

TEST(TelnetStream, QueuesNothingWhileClosedAndStartsAfreshOnOpen) {
  Rig rig;
  rig.Agree();
  rig.telnet.Close();
  // The connection keeps its written bytes across Close and Open, so this mark separates the first
  // connection's bytes from the second's.
  const std::size_t before = rig.connection.written().size();
  rig.telnet.Configure(k19200, 0);
  EXPECT_EQ(rig.connection.written().size(), before) << "nothing goes to a closed connection";

  rig.telnet.Open();
  // The new connection starts unsettled, and the earlier agreement does not carry over: the
  // settings must wait for this answer, and they go before the masks.
  rig.connection.Feed(Of("IAC DO 44"));
  rig.ReadAll();
  const Bytes& all = rig.connection.written();
  EXPECT_EQ(Spelt(Bytes(all.begin() + static_cast<std::ptrdiff_t>(before), all.end())),
            Spell(rfc2217::test::Bytes(std::string(kOpening) + " " + k19200Bytes + " " + kMasks)))
      << "the settings kept while closed go once the new server agrees";
}

// What a server says before the option is settled is its own, not the
// device's: held from the program, told, and passed on only once the link
// turns out to be plain data.
TEST(TelnetStream, HoldsWhatTheServerSaysUntilTheOptionIsSettled) {
  struct Case {
    const char* about;
    const char* settle;    // server bytes after its words; "" for none
    bool ringTheBound;     // the option's time bound passes
    bool end;              // the server closes
    const char* released;  // the data the pump gets after settling
    std::vector<ComPortStatus> settled;
  };
  // Agreement drops the banner, since the line then belongs to the device. A refusal or a passed
  // bound shows a plain data link, so the same four bytes are released. An end before either
  // releases nothing and settles nothing. The text is told through `spoke` once in each row, also
  // where the program never gets it.
  const std::vector<Case> cases = {
      {"a banner, then agreement", "IAC DO 44", false, false, "", {ComPortStatus::Agreed}},
      {"text, then a refusal", "IAC DONT 44", false, false, "'Hi' 13 10", {ComPortStatus::Refused}},
      {"text, and no answer within the bound", "", true, false, "'Hi' 13 10", {ComPortStatus::Unanswered}},
      {"text, then the end", "", false, true, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.about);
    Rig rig;
    rig.connection.Feed(Of("'Hi' 13 10"));
    EXPECT_EQ(rig.ReadAll(), "") << "nothing reaches the program while the option is asked";
    if (*c.settle != '\0') rig.connection.Feed(Of(c.settle));
    if (c.ringTheBound) {
      rig.TurnsOfTheLoop();
      // The alarm carries the option's time bound; letting it ring settles the option without a
      // byte from the server.
      ASSERT_TRUE(rig.alarm.RingLate());
      EXPECT_TRUE(rig.readWoken) << "the held data wakes the pump";
    }
    if (c.end) rig.connection.EndInput(asio::error::eof);
    EXPECT_EQ(rig.ReadAll(), Spell(rfc2217::test::Bytes(c.released)));
    EXPECT_EQ(rig.spoke, std::vector<std::string>{"Hi\r\n"});
    EXPECT_EQ(rig.settled, c.settled);
    // Fed in the closing row too, but read only where the connection is still open.
    rig.connection.Feed(Of("'x'"));
    if (!c.end) {
      EXPECT_EQ(rig.ReadAll(), "120") << "once settled, data flows";
    }
  }
}

TEST(TelnetStream, HoldsNoMoreThanItsLimitAndReadsOnAfterTheBound) {
  Rig rig;
  // Three limits' worth of text: one is taken in and held, two stay in the connection. ReadAll
  // returns because the stage no longer asks to be woken, not because the input is used up.
  rig.connection.Feed(Bytes(3 * TelnetStream::kHeldLimit, 'a'));
  EXPECT_EQ(rig.ReadAll(), "");
  EXPECT_EQ(rig.connection.unread(), 2 * TelnetStream::kHeldLimit) << "the server waits, not the hub's memory";
  EXPECT_EQ(rig.TurnsOfTheLoop(), 0) << "no read wait while nothing may be read";
  ASSERT_TRUE(rig.alarm.RingLate());
  EXPECT_TRUE(rig.readWoken);
  std::size_t got = 0;
  std::vector<std::byte> buffer(512);
  // At most 100 reads of 512 bytes, 51200 in all, have to cover three times kHeldLimit; a limit
  // raised above 17066 needs more turns here.
  for (int i = 0; i < 100 && got < 3 * TelnetStream::kHeldLimit; ++i) got += rig.telnet.Read(buffer).bytes;
  EXPECT_EQ(got, 3 * TelnetStream::kHeldLimit) << "in order, held bytes first";
}

// A server that floods commands and reads nothing: what the hub owes it
// stays bounded, and each read decodes one buffer and yields the loop.
TEST(TelnetStream, OwesAServerThatDoesNotReadABoundedAmount) {
  Rig rig;
  rig.Agree();
  rig.connection.SetRoom(0);
  const std::size_t before = rig.connection.written().size();
  // Each purge is 7 bytes and the socket takes none, so 5000 of them, 35000 bytes, press on the
  // queue's limit before the server has sent anything.
  for (int i = 0; i < 5000; ++i) rig.telnet.Purge(rfc2217::Purge::Both, 0);
  std::string storm;
  // Twenty rounds over the options 4 to 255 make 5040 requests of three bytes. Repeating the same
  // offer is what brings an option to its answer limit.
  for (int round = 0; round < 20; ++round) {
    for (int option = 4; option < 256; ++option) storm += "IAC WILL " + std::to_string(option) + " ";
  }
  rig.connection.Feed(Of(storm));
  const std::size_t unread = rig.connection.unread();
  std::vector<std::byte> buffer(64);
  const Transfer got = rig.telnet.Read(buffer);
  EXPECT_EQ(got.bytes, 0U);
  EXPECT_TRUE(got.mustWait);
  EXPECT_EQ(rig.connection.unread(), unread) << "not read while too much is owed";
  // Besides checking that the stage holds back, this leaves a read wait with it, which the wake
  // after the new room must answer.
  EXPECT_EQ(rig.TurnsOfTheLoop(), 0);

  rig.connection.SetRoom(FakeStream::kUnlimited);
  ASSERT_TRUE(rig.connection.WakeWritable());
  EXPECT_TRUE(rig.readWoken) << "room for the queue lets the server be read again";
  // The buffer holds 64 bytes and the flood is far longer, so a Read that went on until it found
  // data would raise this count by more than one.
  const int reads = rig.connection.reads();
  EXPECT_TRUE(rig.telnet.Read(buffer).mustWait) << "commands alone: the loop's turn comes first";
  EXPECT_EQ(rig.connection.reads(), reads + 1);
  while (rig.connection.unread() > 0) {
    // Where the stage still holds back, its rate is used up for this second; the alarm has to
    // ring, or the loop would never get to the end of the flood.
    if (rig.telnet.Read(buffer).mustWait && rig.TurnsOfTheLoop() == 0) {
      ASSERT_TRUE(rig.alarm.RingLate());
    }
  }
  rig.Write("");
  // The bound allows for the full queue and, for each of the 252 options, kAnswerLimit answers of
  // three bytes. Without that limit the answers would grow with the number of rounds.
  EXPECT_LE(rig.connection.written().size() - before,
            TelnetStream::kQueueLimit + 6 + std::size_t{252} * 3 * rfc2217::Negotiator::kAnswerLimit);
  // Option 4 comes first in each round and so is the first to pass the limit. The others repeat
  // just as often but are not told.
  EXPECT_EQ(rig.loops, std::vector<std::uint8_t>{4}) << "the loop is told once";
}

// Decoding a flood of requests would take the loop's every turn: past the
// rate, the server waits for the next second.
TEST(TelnetStream, ReadsAFloodOfRequestsAtItsRateAlone) {
  // A request is three bytes, so a read limit of 300 cuts the flood into whole requests.
  Rig rig(300);  // a hundred requests per read
  rig.Agree();
  std::string storm;
  for (int i = 0; i < 3000; ++i) storm += "IAC WILL 5 ";
  rig.connection.Feed(Of(storm));
  std::vector<std::byte> buffer(1024);
  int reads = 0;
  // The loop ends when the stage no longer asks for a read. Eleven reads decode 1100 of the 3000
  // requests and leave 5700 bytes in the connection. The bound of 100 stops a stage that never
  // holds back.
  while (rig.TurnsOfTheLoop() == 1 && reads < 100) {
    rig.telnet.Read(buffer);
    ++reads;
  }
  EXPECT_EQ(reads, 11) << "the requests of a second, and one read more";
  const std::size_t unread = rig.connection.unread();
  const auto due = rig.alarm.setFor();
  ASSERT_TRUE(due);
  // The fake clock has not moved during the reads, so the window still ends one full kRateWindow
  // from now.
  EXPECT_EQ(*due, rig.alarm.Now() + TelnetStream::kRateWindow);
  EXPECT_TRUE(rig.telnet.Read(buffer).mustWait);
  EXPECT_EQ(rig.connection.unread(), unread) << "not read until the second is over";
  ASSERT_TRUE(rig.alarm.RingLate());
  EXPECT_TRUE(rig.readWoken) << "then read again";
  rig.ReadAll();
  EXPECT_LT(rig.connection.unread(), unread);
}

TEST(TelnetStream, SendsOnlyTheLatestSettingsToAServerThatTookNoneOfTheQueue) {
  Rig rig;
  rig.Agree();
  rig.connection.SetRoom(0);
  for (int i = 0; i < 1000; ++i) rig.telnet.Purge(rfc2217::Purge::Both, 0);
  // The purges have already filled the queue. These are 988 changes of 38 bytes or more, over
  // 37000 bytes if each were queued; instead the stage remembers one set of settings and a newer
  // one replaces it.
  for (std::uint32_t baud = 1200; baud < 100000; baud += 100) {
    rig.telnet.Configure({.baud = baud}, 0);
  }
  rig.telnet.Configure(k19200, 0);
  rig.connection.SetRoom(FakeStream::kUnlimited);
  ASSERT_TRUE(rig.connection.WakeWritable());
  const std::string sent = rig.Sent();
  // Compares the end of what was sent: the purges come first, then one complete set of settings
  // with nothing behind it.
  EXPECT_EQ(sent.substr(sent.size() - Spell(rfc2217::test::Bytes(k19200Bytes)).size()),
            Spell(rfc2217::test::Bytes(k19200Bytes)))
      << "the latest settings, whole, last";
  EXPECT_LE(rig.connection.written().size(), TelnetStream::kQueueLimit + 256) << "and nothing of the changes between";
}

// Settings kept while the queue is full were never sent: nothing of them
// may seem overdue when the server's answers are given up.
TEST(TelnetStream, GivesUpNoSettingThatAFullQueueKeptBack) {
  Rig rig;
  rig.Agree();
  rig.connection.SetRoom(0);
  for (int i = 0; i < 1000; ++i) rig.telnet.Purge(rfc2217::Purge::Both, 0);
  // No room is left in the queue, so these settings are kept aside, and a command that was not
  // queued must not be counted among those waiting for an answer.
  rig.telnet.Configure(k19200, 0);
  ASSERT_TRUE(rig.alarm.RingLate());
  ASSERT_FALSE(rig.gaveUp.empty()) << "the purges that went out are given up";
  for (const std::string& given : rig.gaveUp) {
    EXPECT_TRUE(given.starts_with("PURGE-DATA")) << given << ": never went out";
  }
}

TEST(TelnetStream, GivesUpWhatTheServerLeavesUnansweredOnce) {
  Rig rig;
  // Open alone sets the alarm, with no read or write before it.
  EXPECT_TRUE(rig.alarm.setFor()) << "the option has its bound";
  ASSERT_TRUE(rig.alarm.RingLate());
  EXPECT_EQ(rig.settled, std::vector<ComPortStatus>{ComPortStatus::Unanswered});
  EXPECT_FALSE(rig.alarm.setFor()) << "nothing else waits";

  rig.Agree();
  EXPECT_EQ(rig.settled, (std::vector<ComPortStatus>{ComPortStatus::Unanswered, ComPortStatus::Agreed}))
      << "a late answer is taken";
  rig.telnet.Purge(rfc2217::Purge::Both, 0);
  rig.telnet.Configure(k19200, 0);
  // A server's answer carries the command's code plus 100. 101 to 104 repeat the values of the
  // settings and settle them. 112 says 1 where the purge said 3, and 105 says 3 where the control
  // setting said 1, so those two stay open until the bound. The masks sent on agreement get no
  // answer here either, yet are not reported.
  rig.connection.Feed(
      Of("IAC SB 44 112 1 IAC SE IAC SB 44 101 0 0 75 0 IAC SE IAC SB 44 102 8 IAC SE "
         "IAC SB 44 103 1 IAC SE IAC SB 44 104 1 IAC SE IAC SB 44 105 3 IAC SE"));
  rig.ReadAll();
  ASSERT_TRUE(rig.alarm.RingLate());
  EXPECT_EQ(rig.gaveUp, (std::vector<std::string>{"PURGE-DATA 3", "SET-CONTROL 1"}))
      << "answered with other values: given up; the line settings were answered";
  EXPECT_FALSE(rig.alarm.setFor());
  EXPECT_EQ(rig.ReadAll(), "") << "data was never held up";
}

TEST(TelnetStream, AsksASilentServerForItsModemStateWhileWatched) {
  Rig rig;
  rig.Agree();
  const std::string agreed = rig.Sent();
  rig.telnet.Watched();
  EXPECT_EQ(rig.Sent(), agreed) << "the server may still notify as the mask arrives";
  // The server has had its time to notify on its own. Of the two calls that follow, the first asks
  // and the second finds the question already put.
  rig.alarm.Pass(rfc2217::Requests::kAnswerBound);
  rig.telnet.Watched();
  rig.telnet.Watched();
  const std::string ask = "IAC SB 44 7 0 IAC SE";
  EXPECT_EQ(rig.Sent(), agreed + " " + ask) << "asked once";
  rig.alarm.Pass(rfc2217::Client::kModemStatePoll);
  rig.telnet.Watched();
  EXPECT_EQ(rig.Sent(), agreed + " " + ask + " " + ask) << "and again at the slow interval";
  rig.connection.Feed(Of("IAC SB 44 107 48 IAC SE"));
  rig.ReadAll();
  // The same wait brought the second question above; only the notification between makes the
  // difference.
  rig.alarm.Pass(rfc2217::Client::kModemStatePoll);
  rig.telnet.Watched();
  EXPECT_EQ(rig.Sent(), agreed + " " + ask + " " + ask) << "a server that notifies is not asked";
}

TEST(TelnetStream, TellsEachModemStateThatDiffersFromTheLast) {
  Rig rig;
  rig.Agree();
  // The state 48 comes twice around a data byte and is told once; the data passes between the two
  // undisturbed.
  rig.connection.Feed(Of("IAC SB 44 107 48 IAC SE 'a' IAC SB 44 107 48 IAC SE"));
  EXPECT_EQ(rig.ReadAll(), "97");
  rig.connection.Feed(Of("IAC SB 44 107 16 IAC SE"));
  rig.ReadAll();
  EXPECT_EQ(rig.modemStates, (std::vector<std::uint8_t>{48, 16}));
  rig.telnet.Open();
  // The stage asks for the option anew after Open, so it has to be agreed again before the
  // notification. The state 16 equals the last one told, and is told again only because Open
  // forgot it.
  rig.Agree();
  rig.connection.Feed(Of("IAC SB 44 107 16 IAC SE"));
  rig.ReadAll();
  EXPECT_EQ(rig.modemStates, (std::vector<std::uint8_t>{48, 16, 16})) << "a new connection starts from nothing";
}

// What a program does among its bytes, as the bridge tells the stage: the
// pump takes bytes from the port (held until it writes them), the program
// changes a line, breaks or sets its port, and at last the pump writes
// what it holds, in whatever pieces the stage lets through.
struct ProgramStep {
  enum class Kind { Take, Lines, Settings, ServerSays } kind;
  std::string words{};  // Take: program bytes; ServerSays: server bytes
  rfc2217::ProgramLines lines{};
};

ProgramStep Take(const char* words) { return {ProgramStep::Kind::Take, words}; }
ProgramStep Lines(bool dtr, bool rts, bool breakOn = false) {
  // Gives the state of all three lines, not a change; the stage finds out for itself which of them
  // differ from before.
  return {ProgramStep::Kind::Lines, "", {.dtr = dtr, .rts = rts, .breakOn = breakOn}};
}
ProgramStep Settings() { return {ProgramStep::Kind::Settings}; }
ProgramStep ServerSays(const char* words) { return {ProgramStep::Kind::ServerSays, words}; }

struct OrderCase {
  const char* about;
  std::vector<ProgramStep> steps;
  // Numbers that stand for a change are replaced by its whole command in the test below; other
  // words are taken as they are.
  const char* sent;  // what the server got after the lines DTR and RTS on
};

TEST(TelnetStream, PutsEachChangeBetweenTheProgramBytesItCameAmong) {
  const std::string dtrOff = "IAC SB 44 5 9 IAC SE";
  const std::string dtrOn = "IAC SB 44 5 8 IAC SE";
  const std::string rtsOff = "IAC SB 44 5 12 IAC SE";
  const std::string rtsOn = "IAC SB 44 5 11 IAC SE";
  const std::string breakOn = "IAC SB 44 5 5 IAC SE";
  const std::string breakOff = "IAC SB 44 5 6 IAC SE";
  // In the reset row the lines change after 2 and after 3 bytes: DTR off goes between b and c,
  // then DTR on and RTS off, in that order, between c and d. In the row without bytes between the
  // changes, the lines end as they began; merging the steps would send nothing, and the pulse
  // would be lost.
  const std::vector<OrderCase> cases = {
      {"a change with nothing taken goes at once", {Lines(false, true), Take("'a'")}, "9 97"},
      {"an esptool-style reset among bytes written late",
       {Take("'ab'"), Lines(false, true), Take("'c'"), Lines(true, false), Take("'d'")},
       "97 98 9 99 8 12 100"},
      {"a break between bytes", {Take("'x'"), Lines(true, true, true), Take("'y'"), Lines(true, true)}, "120 5 121 6"},
      {"settings and lines in the order they came",
       {Take("'a'"), Settings(), Take("'b'"), Lines(false, true)},
       "97 19200 98 9"},
      {"changes with no bytes between them keep their order",
       {Take("'a'"), Lines(false, false), Lines(true, false), Lines(true, true), Take("'b'")},
       "97 9 12 8 11 98"},
      {"an answer waits behind the change queued before it",
       {Take("'a'"), Lines(false, true), ServerSays("IAC WILL 1"), Take("'b'")},
       "97 9 IAC DONT 1 98"},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.about);
    Rig rig;
    rig.Agree();
    // Gives the stage a known state to compare with, so that Lines(false, true) as the first step
    // yields DTR off alone.
    rig.telnet.SetLines({.dtr = true, .rts = true}, 0);
    const std::string before = rig.Sent();
    // Plays the bytes held by the pump. Nothing is written until the steps are over, so its size
    // at each step is the position of that change.
    std::string pending;
    for (const ProgramStep& step : c.steps) {
      switch (step.kind) {
        case ProgramStep::Kind::Take:
          pending += rfc2217::test::Bytes(step.words);
          break;
        case ProgramStep::Kind::Lines:
          rig.telnet.SetLines(step.lines, pending.size());
          break;
        case ProgramStep::Kind::Settings:
          rig.telnet.Configure(k19200, pending.size());
          break;
        case ProgramStep::Kind::ServerSays:
          rig.connection.Feed(Of(step.words));
          rig.ReadAll();
          break;
      }
    }
    // A write stops at the next change, so the rest is offered again until nothing is taken. With
    // changes at 2 and 3, 'abcd' goes in pieces of 2, 1 and 1, and the empty offer at the end
    // stops the loop.
    for (Transfer sent = rig.Write(Spell(pending)); sent.bytes > 0; sent = rig.Write(Spell(pending))) {
      pending.erase(0, sent.bytes);
    }
    EXPECT_EQ(pending, "") << "every program byte went";
    // The expected words name each change by its value alone.
    std::string expected;
    // Words that are keys of the map always turn into commands. A row must therefore not use the
    // program bytes 5, 6, 8, 9, 11 or 12; the rows above keep to letters, 97 and up.
    for (std::string_view rest = c.sent; !rest.empty();) {
      const std::size_t blank = rest.find(' ');
      const std::string_view word = rest.substr(0, blank);
      rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank + 1);
      const std::map<std::string_view, std::string> changes = {{"9", dtrOff},         {"8", dtrOn},   {"12", rtsOff},
                                                               {"11", rtsOn},         {"5", breakOn}, {"6", breakOff},
                                                               {"19200", k19200Bytes}};
      const auto change = changes.find(word);
      expected += (expected.empty() ? "" : " ") + (change != changes.end() ? change->second : std::string(word));
    }
    EXPECT_EQ(rig.Sent(), before + " " + Spell(rfc2217::test::Bytes(expected)));
  }
}

}  // namespace
}  // namespace brisko::hub::test
