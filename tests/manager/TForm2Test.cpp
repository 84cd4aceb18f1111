// The bridge editor driven as the user drives it: keys, clicks and picks on
// the real dialog, found by the objectNames of its controls.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <array>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BridgeBuilder.h"
#include "Messages.h"
#include "TForm2.h"

namespace brisko {

// googletest finds this overload by argument-dependent lookup, so it has to stand outside the
// unnamed namespace below. EditFlag, Index and Connect are widened with int{} because a stream
// prints a byte-sized integer as a character: a Connect of 255 would otherwise show as an
// unreadable byte in a failure message.
void PrintTo(const TBridgeRec& r, std::ostream* os) {
  *os << "{EditFlag " << int{r.EditFlag} << ", Index " << int{r.Index} << ", COM '" << r.COM.str() << "', Baud "
      << r.Baud << ", Emulate " << r.Emulate << ", Connect " << int{r.Connect} << ", IP '" << r.IP.str() << "', Port "
      << r.Port << ", Name '" << r.Name.str() << "', Delay " << r.Delay << ", TXDelay " << r.TXDelay << ", RXDelay "
      << r.RXDelay << "}";
}

namespace {

using ::testing::ElementsAre;

// One dialog with the record it edits, and the message boxes it asked for.
class Editor {
 public:
  // Takes over the message hook for the life of the object. The handler answers Ok at once, so no
  // box waits for a user, and it keeps each request for the test to inspect. It captures this,
  // which is why the class must not be copied.
  Editor() {
    previous_ = SetMessageHandler([this](const MessageRequest& request) {
      messages.push_back(request);
      return MessageAnswer::Ok;
    });
  }
  // The handler writes to a member, so the previous one is put back here, before the members are
  // destroyed.
  ~Editor() { SetMessageHandler(previous_); }
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  // Searches from the form through all levels, so controls inside the group boxes are found too. A
  // wrong name or a wrong control type throws, which fails the one test with the name in the
  // message instead of dereferencing null.
  template <typename Control>
  Control& Find(const char* name) {
    auto* control = form.findChild<Control*>(QString::fromLatin1(name));
    if (control == nullptr) throw std::logic_error(std::string("no control ") + name);
    return *control;
  }
  QLineEdit& Edit(const char* name) { return Find<QLineEdit>(name); }
  QComboBox& List(const char* name) { return Find<QComboBox>(name); }

  // Binds the dialog to `bridge` as the main window does, and shows it.
  void Open(const TBridgeRec& bridge) {
    // The bridge is copied into the member first and the dialog gets the member's address, so what
    // OK or Cancel writes is read from record and the caller's own bridge stays as a reference to
    // compare with.
    record = bridge;
    form.CreateFor(nullptr, &record);
    form.show();
  }
  // An EditFlag of 0 on entry is what makes the dialog treat the record as a new bridge; the tests
  // that go through Open with StoredBridge() enter with 1 and get the edit form.
  void OpenNew() {
    TBridgeRec bridge;
    bridge.EditFlag = 0;
    Open(bridge);
  }

  // Replaces the text of an edit as the user would: by typing, or, for
  // control characters that have no key, by pasting.
  void Type(const char* name, const QString& text) {
    // Clearing with a key and then typing, rather than calling setText, sends the text through the
    // same input path as the user's keys, length limit included. For an empty text the Delete key
    // is the whole change, as keyClicks then sends nothing.
    QLineEdit& edit = Edit(name);
    edit.setFocus();
    edit.selectAll();
    QTest::keyClick(&edit, Qt::Key_Delete);
    // A tab sent as a key would move the focus instead of entering the edit, so text with any
    // character below 0x20 is inserted in one piece.
    const bool hasControl = std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20; });
    if (hasControl) {
      edit.insert(text);
    } else {
      QTest::keyClicks(&edit, text);
    }
  }

  // Picks an item of a drop-down list with the arrow keys, as a user does
  // without opening the list.
  void Choose(const char* name, const QString& item) {
    // Steps one item per key towards the target: from COM5 (index 4) to COM7 (index 6) takes two
    // Down presses. For an item that is not in the list findText gives -1, so the loop presses Up
    // until its bound of count + 1 steps ends it, and the text check below throws.
    QComboBox& list = List(name);
    list.setFocus();
    const int target = list.findText(item);
    for (int step = 0; step <= list.count() && list.currentIndex() != target; ++step) {
      QTest::keyClick(&list, list.currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    }
    if (list.currentText() != item) throw std::logic_error("cannot choose " + item.toStdString());
  }

  // QAbstractButton is the common base of push buttons and check boxes, so this serves Button1 and
  // Button2 as well as EmuBR.
  void Click(const char* name) { QTest::mouseClick(&Find<QAbstractButton>(name), Qt::LeftButton); }

  // What the controls show, as "control=text" in the order in which an edit
  // fills them; the check box shows "ticked" or "clear".
  std::vector<QString> Shown() {
    // Each value carries its control's name, so that a mismatch in ElementsAre tells which control
    // is wrong. The expected lists in the tests depend on this order.
    std::vector<QString> shown;
    for (const char* list : {"PortCombo", "BaudCombo", "ConnectCombo"})
      shown.push_back(Showing(list, List(list).currentText()));
    for (const char* edit : {"ServerIP", "ServerPort", "BridgeName"}) shown.push_back(Showing(edit, Edit(edit).text()));
    shown.push_back(Showing("EmuBR", Find<QCheckBox>("EmuBR").isChecked() ? "ticked" : "clear"));
    for (const char* edit : {"DisDelay", "TXDelay", "RXDelay"}) shown.push_back(Showing(edit, Edit(edit).text()));
    return shown;
  }

  std::vector<QString> MessageTexts() const {
    std::vector<QString> texts;
    for (const MessageRequest& m : messages) texts.push_back(m.text);
    return texts;
  }

  TForm2 form;
  // The dialog writes its result here through the pointer given to CreateFor, so tests read the
  // outcome from this member after the form has closed.
  TBridgeRec record;
  std::vector<MessageRequest> messages;

 private:
  static QString Showing(const char* control, const QString& text) {
    return QString::fromLatin1(control) + u'=' + text;
  }

  // The handler that was installed before this editor, put back by the destructor so that tests do
  // not see each other's hooks.
  MessageHandler previous_;
};

// A bridge as the edit flow hands it over.
TBridgeRec StoredBridge() {
  // Apart from Emulate, the values the dialog shows differ from those of a first add (COM3, 9600,
  // port 9761 and so on), so a control that was not filled from the record gives itself away.
  return test::BridgeBuilder::Blank()
      .EditFlag(1)
      .Index(5)
      .Com("COM5")
      .Baud(19200)
      .Emulate(true)
      .Connect(cnCts)
      .Server("127.0.0.1", 9000)
      .Name("Old")
      .Delay(100)
      .TxDelay(20)
      .RxDelay(30);
}

// Every control changed, so that each field the dialog writes shows.
void ChangeEverything(Editor& editor, const char* except) {
  // Compares names by content and skips the one change whose control is named by except. An empty
  // name matches none, so all ten changes are made.
  const auto unless = [except](const char* name, const std::function<void()>& change) {
    if (std::string_view(name) != except) change();
  };
  unless("PortCombo", [&] { editor.Choose("PortCombo", "COM7"); });
  unless("BaudCombo", [&] { editor.Choose("BaudCombo", "57600"); });
  // A click toggles, so this clears the box only because StoredBridge() has Emulate set;
  // ChangedBridge() relies on that.
  unless("EmuBR", [&] { editor.Click("EmuBR"); });
  unless("BridgeName", [&] { editor.Type("BridgeName", "New"); });
  unless("ConnectCombo", [&] { editor.Choose("ConnectCombo", "DCD Signal"); });
  unless("ServerIP", [&] { editor.Type("ServerIP", "localhost"); });
  unless("ServerPort", [&] { editor.Type("ServerPort", "9001"); });
  unless("DisDelay", [&] { editor.Type("DisDelay", "200"); });
  unless("TXDelay", [&] { editor.Type("TXDelay", "40"); });
  unless("RXDelay", [&] { editor.Type("RXDelay", "50"); });
}

// StoredBridge() as ChangeEverything() leaves it after OK.
TBridgeRec ChangedBridge() {
  // EditFlag stays 1, which is also what a successful OK reports, and Index stays 5, since no
  // control changes it.
  TBridgeRec bridge = StoredBridge();
  bridge.COM = "COM7";
  bridge.Baud = 57600;
  bridge.Emulate = false;
  bridge.Name = "New";
  bridge.Connect = cnDcd;
  bridge.IP = "localhost";
  bridge.Port = 9001;
  bridge.Delay = 200;
  bridge.TXDelay = 40;
  bridge.RXDelay = 50;
  return bridge;
}

// The record fields that OK takes from the controls. EditFlag and Index are absent because the one
// reports the outcome and the other is left alone.
enum class Field { COM, Baud, Emulate, Name, Connect, IP, Port, Delay, TXDelay, RXDelay };

// `before` with the fields that OK writes ahead of `failing` taken from
// `after`: what a failed OK leaves in the record.
TBridgeRec WrittenBefore(Field failing, TBridgeRec before, const TBridgeRec& after) {
  using Copy = void (*)(TBridgeRec&, const TBridgeRec&);
  // The order of this table is the expectation itself: it must match the order in which OK
  // converts and writes the fields, not the order of the controls on the form or of Shown().
  const std::array<std::pair<Field, Copy>, 10> okOrder = {{
      {Field::COM, [](TBridgeRec& to, const TBridgeRec& from) { to.COM = from.COM; }},
      {Field::Baud, [](TBridgeRec& to, const TBridgeRec& from) { to.Baud = from.Baud; }},
      {Field::Emulate, [](TBridgeRec& to, const TBridgeRec& from) { to.Emulate = from.Emulate; }},
      {Field::Name, [](TBridgeRec& to, const TBridgeRec& from) { to.Name = from.Name; }},
      {Field::Connect, [](TBridgeRec& to, const TBridgeRec& from) { to.Connect = from.Connect; }},
      {Field::IP, [](TBridgeRec& to, const TBridgeRec& from) { to.IP = from.IP; }},
      {Field::Port, [](TBridgeRec& to, const TBridgeRec& from) { to.Port = from.Port; }},
      {Field::Delay, [](TBridgeRec& to, const TBridgeRec& from) { to.Delay = from.Delay; }},
      {Field::TXDelay, [](TBridgeRec& to, const TBridgeRec& from) { to.TXDelay = from.TXDelay; }},
      {Field::RXDelay, [](TBridgeRec& to, const TBridgeRec& from) { to.RXDelay = from.RXDelay; }},
  }};
  // For a failure at Port, the fields COM, Baud, Emulate, Name, Connect and IP come from after,
  // while Port and the three delays keep their old values. For a failure at Baud only COM is new.
  for (const auto& [field, copy] : okOrder) {
    if (field == failing) break;
    copy(before, after);
  }
  // A failed OK reports 0 like a cancel, although the record may already be partly overwritten.
  // Callers therefore cannot take 0 to mean that nothing changed.
  before.EditFlag = 0;
  return before;
}

TEST(TForm2, FirstAddShowsTheInitialValuesAndOkTakesThemBack) {
  Editor editor;
  editor.OpenNew();
  // Set after the dialog was bound, so the 9 can only survive if OK leaves Index untouched.
  editor.record.Index = 9;

  EXPECT_EQ(editor.form.windowTitle(), "New bridge");
  EXPECT_THAT(editor.Shown(), ElementsAre("PortCombo=COM3", "BaudCombo=9600", "ConnectCombo=DSR Signal*",
                                          "ServerIP=192.168.0.99", "ServerPort=9761", "BridgeName=", "EmuBR=ticked",
                                          "DisDelay=500", "TXDelay=10", "RXDelay=10"));
  EXPECT_TRUE(editor.Edit("DisDelay").isEnabled());

  editor.Click("Button1");

  // Name is not set here: OK accepts the empty name that a first add shows.
  TBridgeRec expected;
  expected.EditFlag = 1;
  expected.Index = 9;  // never the dialog's business
  expected.COM = "COM3";
  expected.Baud = 9600;
  expected.Emulate = true;
  expected.Connect = cnDsr;
  expected.IP = "192.168.0.99";
  expected.Port = 9761;
  expected.Delay = 500;
  expected.TXDelay = 10;
  expected.RXDelay = 10;
  EXPECT_EQ(editor.record, expected);
  // The OK click hides the form, and no message box was asked for on the way.
  EXPECT_FALSE(editor.form.isVisible());
  EXPECT_TRUE(editor.messages.empty());
}

TEST(TForm2, EditShowsEveryFieldOfTheRecord) {
  Editor editor;
  TBridgeRec bridge = StoredBridge();
  // A first add shows EmuBR ticked, so a record with Emulate set would not prove that the box
  // follows the record; a cleared one does.
  bridge.Emulate = false;
  editor.Open(bridge);

  EXPECT_EQ(editor.form.windowTitle(), "Edit bridge");
  EXPECT_THAT(editor.Shown(), ElementsAre("PortCombo=COM5", "BaudCombo=19200", "ConnectCombo=CST Signal",
                                          "ServerIP=127.0.0.1", "ServerPort=9000", "BridgeName=Old", "EmuBR=clear",
                                          "DisDelay=100", "TXDelay=20", "RXDelay=30"));

  // OK with nothing touched has to give back the same record. EditFlag was already 1 on entry, so
  // the whole record can be compared without adjusting it.
  editor.Click("Button1");
  EXPECT_EQ(editor.record, bridge);
}

// An index of -1 means that nothing is selected. The port list starts at COM1 with index 0, so
// com3 is index 2, and COM21 lies one past the last item. The delay field is disabled only for
// cnAlways; an unknown connect value such as 7 selects nothing and leaves it enabled.
TEST(TForm2, EditSelectsOnlyItemsThatMatchTheRecord) {
  struct Case {
    const char* what;
    void (*change)(TBridgeRec&);
    const char* list;
    int selected;
    bool disDelayEnabled;
  };
  const Case cases[] = {
      {"the port matches in any letter case", [](TBridgeRec& b) { b.COM = "com3"; }, "PortCombo", 2, true},
      {"a port beyond the list", [](TBridgeRec& b) { b.COM = "COM21"; }, "PortCombo", -1, true},
      {"no port", [](TBridgeRec& b) { b.COM = ""; }, "PortCombo", -1, true},
      {"a baud rate not in the list", [](TBridgeRec& b) { b.Baud = 600; }, "BaudCombo", -1, true},
      {"a listed baud rate", [](TBridgeRec& b) { b.Baud = 115200; }, "BaudCombo", 8, true},
      {"connect always", [](TBridgeRec& b) { b.Connect = cnAlways; }, "ConnectCombo", 4, false},
      {"a connect value beyond always", [](TBridgeRec& b) { b.Connect = 7; }, "ConnectCombo", -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh editor for each row, since the controls keep what they last held and an old
    // selection could hide a missing one.
    Editor editor;
    TBridgeRec bridge = StoredBridge();
    c.change(bridge);
    editor.Open(bridge);
    EXPECT_EQ(editor.List(c.list).currentIndex(), c.selected);
    EXPECT_EQ(editor.Edit("DisDelay").isEnabled(), c.disDelayEnabled);
  }
}

// A missing port or connect mode does not stop OK, unlike a missing baud rate, which fails as a
// conversion of an empty text. The combo box reports -1 for no selection, and in the record's
// Connect that becomes 255, so the 7 that came in is not preserved.
TEST(TForm2, OkWithNoPortAndNoConnectModeSelectedStoresEmptyPortAnd255) {
  Editor editor;
  TBridgeRec bridge = StoredBridge();
  bridge.COM = "COM21";
  bridge.Connect = 7;
  editor.Open(bridge);

  editor.Click("Button1");

  EXPECT_EQ(editor.record.EditFlag, 1);
  EXPECT_EQ(editor.record.COM.str(), "");
  EXPECT_EQ(editor.record.Connect, 255);
}

TEST(TForm2, ChoosingAlwaysDisablesTheDisconnectDelayWhoseTextIsStillTaken) {
  Editor editor;
  editor.Open(StoredBridge());

  // Typed while the field is still enabled, so that the later steps can show the text surviving
  // both the disabling and the return to enabled.
  editor.Type("DisDelay", "250");
  editor.Choose("ConnectCombo", "Always");
  EXPECT_FALSE(editor.Edit("DisDelay").isEnabled());
  EXPECT_EQ(editor.Edit("DisDelay").text(), "250");
  editor.Choose("ConnectCombo", "RI Signal");
  EXPECT_TRUE(editor.Edit("DisDelay").isEnabled());
  // Back to Always before OK, so the 250 is read from a field that is disabled at that moment.
  editor.Choose("ConnectCombo", "Always");
  editor.Click("Button1");
  EXPECT_EQ(editor.record.EditFlag, 1);
  EXPECT_EQ(editor.record.Connect, cnAlways);
  EXPECT_EQ(editor.record.Delay, 250);

  // A disabled field that does not convert still stops OK.
  editor.Open(editor.record);
  // The field is disabled because the record now says cnAlways, so the text is set directly rather
  // than typed.
  editor.Edit("DisDelay").setText("x");
  editor.Click("Button1");
  // The record came in with EditFlag 1 from the first OK, so the 0 is written by this second one.
  // The single message below also shows that the first OK raised none.
  EXPECT_EQ(editor.record.EditFlag, 0);
  EXPECT_THAT(editor.MessageTexts(), ElementsAre("'x' is not a valid integer value."));
}

// What OK does with the text of one control, all others changed as well.
struct TakeBackCase {
  const char* name;
  const char* control;  // an edit, or BaudCombo left with no rate selected
  const char* text;
  // Empty when OK is expected to go through; otherwise the field at which it stops, which also
  // decides how much of the record WrittenBefore() expects to be new.
  std::optional<Field> failsAt;
  // Applied on top of ChangedBridge(), so a row names only its own field. It is null in the
  // failing rows and is called only when failsAt is empty.
  void (*stored)(TBridgeRec&);  // what the text gives when OK goes through
  std::string message;          // the error box's text when it fails
};

// Without this overload googletest would print the parameter as raw bytes.
void PrintTo(const TakeBackCase& c, std::ostream* os) { *os << c.name; }

class TForm2TakeBack : public ::testing::TestWithParam<TakeBackCase> {};

// All other controls are changed first, so the record shows exactly how far OK got: fields ahead
// of the failure hold new values and the rest keep the shown ones. A row that goes through must
// instead show every change together with its own value.
TEST_P(TForm2TakeBack, WritesFieldsInOrderAndStopsAtTheFirstFailure) {
  const TakeBackCase& c = GetParam();
  TBridgeRec shown = StoredBridge();
  const bool leaveBaud = std::string_view(c.control) == "BaudCombo";
  // A drop-down list cannot be emptied with keys, so the unselected state comes from a record
  // whose rate is not listed. ChangeEverything() then skips BaudCombo and nothing is typed.
  if (leaveBaud) shown.Baud = 600;  // not in the list: no rate selected
  Editor editor;
  editor.Open(shown);
  ChangeEverything(editor, c.control);
  if (!leaveBaud) editor.Type(c.control, QString::fromUtf8(c.text));

  editor.Click("Button1");

  // The form closes in both cases: a failed conversion does not keep it open for a correction.
  EXPECT_FALSE(editor.form.isVisible());
  if (c.failsAt) {
    EXPECT_EQ(editor.record, WrittenBefore(*c.failsAt, shown, ChangedBridge()));
    // ASSERT rather than EXPECT, because the lines below index the first message.
    ASSERT_EQ(editor.messages.size(), 1U);
    EXPECT_EQ(editor.messages[0].text.toStdString(), c.message);
    EXPECT_EQ(editor.messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(editor.messages[0].buttons, MessageButtons::Ok);
  } else {
    TBridgeRec expected = ChangedBridge();
    c.stored(expected);
    EXPECT_EQ(editor.record, expected);
    EXPECT_TRUE(editor.messages.empty());
  }
}

// One text covers blanks, double quotes and control characters. The offending text is quoted as it
// was entered, so the tab row expects a real tab inside the quotes.
std::string BadServerIP(const std::string& text) {
  return "'" + text +
         "' is not a valid server IP address: it may not contain blanks, double quotes or control characters.";
}

// Numbers may be decimal or hexadecimal with $ or 0x: $1F is 16 + 15 = 31. A blank is accepted
// ahead of a number but not after it. Delays may be negative, while a server port must also lie in
// 1 to 65535, checked after the conversion, hence two different messages. Texts must fit the
// length limits of their edits, or Type() would enter only part of them; $FFFF and 70000 just fit
// the five characters of ServerPort. Row names become test names, so they use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Conversions, TForm2TakeBack,
    ::testing::Values(
        TakeBackCase{"letters_in_server_port", "ServerPort", "abc", Field::Port, nullptr,
                     "'abc' is not a valid integer value."},
        TakeBackCase{"blank_after_delay", "DisDelay", "10 ", Field::Delay, nullptr,
                     "'10 ' is not a valid integer value."},
        TakeBackCase{"blank_before_delay", "RXDelay", " 10", std::nullopt, [](TBridgeRec& b) { b.RXDelay = 10; }, ""},
        TakeBackCase{"dollar_hexadecimal", "TXDelay", "$1F", std::nullopt, [](TBridgeRec& b) { b.TXDelay = 31; }, ""},
        TakeBackCase{"0x_hexadecimal", "DisDelay", "0x1F", std::nullopt, [](TBridgeRec& b) { b.Delay = 31; }, ""},
        TakeBackCase{"negative_delay", "RXDelay", "-5", std::nullopt, [](TBridgeRec& b) { b.RXDelay = -5; }, ""},
        TakeBackCase{"letter_o_for_zero", "TXDelay", "1O", Field::TXDelay, nullptr,
                     "'1O' is not a valid integer value."},
        TakeBackCase{"no_baud_rate_selected", "BaudCombo", "", Field::Baud, nullptr,
                     "'' is not a valid integer value."},
        TakeBackCase{"empty_server_port", "ServerPort", "", Field::Port, nullptr, "'' is not a valid integer value."},
        TakeBackCase{"server_port_0", "ServerPort", "0", Field::Port, nullptr,
                     "'0' is not a valid server port: use 1 to 65535."},
        TakeBackCase{"negative_server_port", "ServerPort", "-1", Field::Port, nullptr,
                     "'-1' is not a valid server port: use 1 to 65535."},
        TakeBackCase{"server_port_above_65535", "ServerPort", "70000", Field::Port, nullptr,
                     "'70000' is not a valid server port: use 1 to 65535."},
        TakeBackCase{"server_port_1", "ServerPort", "1", std::nullopt, [](TBridgeRec& b) { b.Port = 1; }, ""},
        TakeBackCase{"server_port_65535_in_hexadecimal", "ServerPort", "$FFFF", std::nullopt,
                     [](TBridgeRec& b) { b.Port = 65535; }, ""},
        TakeBackCase{"blank_in_server_ip", "ServerIP", "127.0.0.1 --x", Field::IP, nullptr,
                     BadServerIP("127.0.0.1 --x")},
        TakeBackCase{"double_quote_in_server_ip", "ServerIP", "127.0.0.1\"", Field::IP, nullptr,
                     BadServerIP("127.0.0.1\"")},
        TakeBackCase{"tab_in_server_ip", "ServerIP", "127.0.0.1\t", Field::IP, nullptr, BadServerIP("127.0.0.1\t")},
        TakeBackCase{"host_name_as_server_ip", "ServerIP", "bridge-host_2.lan", std::nullopt,
                     [](TBridgeRec& b) { b.IP = "bridge-host_2.lan"; }, ""},
        TakeBackCase{"ipv6_server_ip", "ServerIP", "fe80::1", std::nullopt, [](TBridgeRec& b) { b.IP = "fe80::1"; },
                     ""},
        TakeBackCase{"ipv6_server_ip_typed_in_brackets", "ServerIP", "[::1]", std::nullopt,
                     [](TBridgeRec& b) { b.IP = "[::1]"; }, ""},
        TakeBackCase{"empty_server_ip", "ServerIP", "", Field::IP, nullptr,
                     "'' is not a valid server IP address: it is empty."},
        TakeBackCase{"port_typed_into_the_server_ip", "ServerIP", "10.1.1.20:80", Field::IP, nullptr,
                     "'10.1.1.20:80' is not a valid server IP address: a colon or a bracket may only stand in an "
                     "IPv6 address."},
        TakeBackCase{"ipv4_address_in_brackets", "ServerIP", "[10.1.1.20]", Field::IP, nullptr,
                     "'[10.1.1.20]' is not a valid server IP address: only an IPv6 address may stand in brackets."}),
    [](const ::testing::TestParamInfo<TakeBackCase>& row) { return std::string(row.param.name); });

// Enter in an edit or a list cancels because Cancel is the form's default button. Enter accepts
// only when the OK button itself has the focus.
TEST(TForm2, EveryWayOfClosingButOkCancelsAndLeavesTheRecord) {
  struct Case {
    const char* what;
    std::function<void(Editor&)> close;
    bool accepted;
  };
  // Builds a closing action for one key. The returned function runs after this call has ended, so
  // it captures the control name, key and modifiers by value.
  const auto key = [](const char* control, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return [=](Editor& editor) {
      auto& widget = editor.Find<QWidget>(control);
      widget.setFocus();
      QTest::keyClick(&widget, k, modifiers);
    };
  };
  const Case cases[] = {
      {"Esc in an edit field", key("ServerPort", Qt::Key_Escape), false},
      {"Esc in a drop-down list", key("BaudCombo", Qt::Key_Escape), false},
      {"Enter in an edit field", key("BridgeName", Qt::Key_Return), false},
      {"keypad Enter in an edit field", key("RXDelay", Qt::Key_Enter, Qt::KeypadModifier), false},
      {"Enter in a drop-down list", key("PortCombo", Qt::Key_Return), false},
      {"a click on Cancel", [](Editor& editor) { editor.Click("Button2"); }, false},
      {"the title-bar close", [](Editor& editor) { editor.form.windowHandle()->close(); }, false},
      {"Enter on the focused OK button", key("Button1", Qt::Key_Return), true},
      {"Enter on the focused Cancel button", key("Button2", Qt::Key_Return), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Editor editor;
    editor.Open(StoredBridge());
    // With every control changed, any field that leaks into the record on a cancel makes the
    // comparison fail.
    ChangeEverything(editor, "");

    c.close(editor);

    EXPECT_FALSE(editor.form.isVisible());
    TBridgeRec expected = c.accepted ? ChangedBridge() : StoredBridge();
    // StoredBridge() comes in with EditFlag 1, so a cancel has to reset it to 0; that is the one
    // field it writes.
    expected.EditFlag = c.accepted ? 1 : 0;
    EXPECT_EQ(editor.record, expected);
    EXPECT_TRUE(editor.messages.empty());
  }
}

// Covers the blocking exec() path, where the caller learns the outcome from EditFlag once the call
// returns.
TEST(TForm2, ModalShowingReturnsWithTheOutcomeInEditFlag) {
  struct Case {
    const char* what;
    std::function<void(Editor&)> act;
    std::uint8_t editFlag;
    std::vector<QString> messages;
  };
  const Case cases[] = {
      {"OK", [](Editor& editor) { editor.Click("Button1"); }, 1, {}},
      {"OK stopped by a failed conversion",
       [](Editor& editor) {
         editor.Type("TXDelay", "abc");
         editor.Click("Button1");
       },
       0,
       {"'abc' is not a valid integer value."}},
      {"Esc", [](Editor& editor) { QTest::keyClick(&editor.Edit("ServerIP"), Qt::Key_Escape); }, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Editor editor;
    // Bound without Open(), because exec() shows the form itself.
    editor.record = StoredBridge();
    editor.form.CreateFor(nullptr, &editor.record);
    bool acted = false;
    // exec() blocks, so the action is queued beforehand and runs inside its event loop. The locals
    // captured by reference are still alive then. Both timers have the form as their context
    // object, so the ten-second one is dropped with the form and cannot fire into a later row.
    QTimer::singleShot(0, &editor.form, [&] {
      c.act(editor);
      acted = true;
    });
    // A dialog that stays open would hang the run: end it late, and fail below.
    QTimer::singleShot(10000, &editor.form, [&] { editor.form.done(QDialog::Rejected); });

    editor.form.exec();

    // Separates a dialog that ended through the action from one that returned before the action
    // ran.
    EXPECT_TRUE(acted);
    EXPECT_EQ(editor.record.EditFlag, c.editFlag);
    EXPECT_EQ(editor.MessageTexts(), c.messages);
  }
}

// Binding a record with EditFlag 0 does not reset the controls: a second add starts from what was
// typed or shown before, even if that was cancelled. The initial values appear only on a form that
// has not been used.
TEST(TForm2, AddShowsWhatTheControlsLastHeld) {
  Editor editor;
  editor.OpenNew();
  editor.Type("BridgeName", "Typed");
  editor.Type("ServerPort", "1234");
  QTest::keyClick(&editor.Edit("ServerPort"), Qt::Key_Escape);

  editor.OpenNew();
  EXPECT_EQ(editor.Edit("BridgeName").text(), "Typed");
  EXPECT_EQ(editor.Edit("ServerPort").text(), "1234");
  editor.Click("Button2");

  // Editing and cancelling still fills the controls from this record, so the next add starts with
  // its values. With Always selected, the delay field stays disabled as well.
  TBridgeRec always = StoredBridge();
  always.Connect = cnAlways;
  editor.Open(always);
  EXPECT_EQ(editor.form.windowTitle(), "Edit bridge");
  editor.Click("Button2");

  editor.OpenNew();
  EXPECT_EQ(editor.form.windowTitle(), "New bridge");
  EXPECT_THAT(editor.Shown(), ElementsAre("PortCombo=COM5", "BaudCombo=19200", "ConnectCombo=Always",
                                          "ServerIP=127.0.0.1", "ServerPort=9000", "BridgeName=Old", "EmuBR=ticked",
                                          "DisDelay=100", "TXDelay=20", "RXDelay=30"));
  EXPECT_FALSE(editor.Edit("DisDelay").isEnabled());
  editor.Click("Button1");
  // OK on the untouched add form copies the earlier bridge in full, apart from Index, which stays
  // as the new record had it.
  TBridgeRec expected = always;
  expected.Index = 0;  // the new bridge's record, which the dialog never numbers
  EXPECT_EQ(editor.record, expected);
}

TEST(TForm2, FocusStartsInTheNameAndReturnsToTheControlLastFocused) {
  Editor editor;
  editor.OpenNew();
  EXPECT_EQ(editor.form.focusWidget(), &editor.Edit("BridgeName"));

  // Closing keeps the form's focus widget, so the next opening returns to ServerPort instead of
  // BridgeName, whichever record is bound.
  editor.Edit("ServerPort").setFocus();
  QTest::keyClick(&editor.Edit("ServerPort"), Qt::Key_Escape);
  editor.Open(StoredBridge());
  EXPECT_EQ(editor.form.focusWidget(), &editor.Edit("ServerPort"));

  // A control disabled since then passes the focus on in tab order.
  editor.Edit("DisDelay").setFocus();
  QTest::keyClick(&editor.Edit("DisDelay"), Qt::Key_Escape);
  TBridgeRec always = StoredBridge();
  always.Connect = cnAlways;
  editor.Open(always);
  // Binding a cnAlways record disables DisDelay, which held the focus, and ConnectCombo is the
  // next stop after it in tab order.
  EXPECT_EQ(editor.form.focusWidget(), &editor.List("ConnectCombo"));
}

TEST(TForm2, TabWalksTheControlsInOrderAndPassesTheCheckBoxBy) {
  Editor editor;
  editor.OpenNew();
  std::vector<QString> visited;
  // The walk starts in BridgeName, and the eleventh Tab arrives there again, so the list is one
  // full round. Each key goes to the control that has the focus at that moment. EmuBR is not among
  // the stops and is reached by mouse.
  for (int i = 0; i < 11; ++i) {
    QTest::keyClick(editor.form.focusWidget(), Qt::Key_Tab);
    visited.push_back(editor.form.focusWidget()->objectName());
  }
  EXPECT_THAT(visited, ElementsAre("Button1", "Button2", "PortCombo", "BaudCombo", "RXDelay", "TXDelay", "ServerIP",
                                   "ServerPort", "DisDelay", "ConnectCombo", "BridgeName"));
}

TEST(TForm2, TypingStopsAtTheLimitButStoredTextsAreKeptWhole) {
  struct Case {
    const char* edit;
    int limit;
  };
  for (const Case& c : {Case{"BridgeName", 20}, Case{"ServerIP", 20}, Case{"ServerPort", 5}}) {
    SCOPED_TRACE(c.edit);
    Editor editor;
    editor.OpenNew();
    // Thirty characters are typed, more than any of the limits, so ServerPort keeps 12345 and the
    // other two keep the first twenty.
    editor.Type(c.edit, "123456789012345678901234567890");
    EXPECT_EQ(editor.Edit(c.edit).text(), QString("123456789012345678901234567890").left(c.limit));
  }

  Editor editor;
  editor.OpenNew();
  // Exactly twenty characters, the longest name that can be typed, must reach the record uncut.
  editor.Type("BridgeName", "Twenty characters ok");
  editor.Click("Button1");
  EXPECT_EQ(editor.record.Name.str(), "Twenty characters ok");

  // A record from the store may hold 21 characters; showing it changes nothing.
  TBridgeRec bridge = StoredBridge();
  // Both texts are 21 characters long, one more than can be typed. A QLineEdit cuts text set by
  // code to its maximum length as well, so the limit must not be applied to a stored text when it
  // is shown.
  bridge.IP = "host-name-of-21-chars";
  bridge.Name = "A name of 21 letters.";
  editor.Open(bridge);
  editor.Click("Button1");
  EXPECT_EQ(editor.record, bridge);
}

TEST(TForm2, ControlsSitAtTheirFixedPixelPositions) {
  Editor editor;
  EXPECT_EQ(editor.form.size(), QSize(377, 226));
  // Equal minimum and maximum sizes mean that the user cannot resize the form.
  EXPECT_EQ(editor.form.minimumSize(), editor.form.maximumSize());
  struct Case {
    const char* control;
    const char* parent;
    QRect geometry;
  };
  // Positions are relative to the parent, which is why PortCombo and ServerIP share the same
  // rectangle in different group boxes. The parent is checked too, since the numbers alone would
  // not tell them apart.
  const Case cases[] = {
      {"BridgeName", "Form2", {48, 194, 137, 21}}, {"Button1", "Form2", {216, 192, 73, 25}},
      {"Button2", "Form2", {296, 192, 73, 25}},    {"GroupBox1", "Form2", {8, 8, 177, 177}},
      {"GroupBox2", "Form2", {192, 8, 177, 177}},  {"PortCombo", "GroupBox1", {72, 24, 89, 21}},
      {"TXDelay", "GroupBox1", {70, 125, 62, 21}}, {"EmuBR", "GroupBox1", {11, 152, 153, 17}},
      {"ServerIP", "GroupBox2", {72, 24, 89, 21}}, {"DisDelay", "GroupBox2", {104, 120, 33, 21}},
      {"Label13", "GroupBox2", {11, 151, 7, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    auto& control = editor.Find<QWidget>(c.control);
    EXPECT_EQ(control.parentWidget()->objectName(), c.parent);
    EXPECT_EQ(control.geometry(), c.geometry);
  }
  // Labels size to their caption from their corner; this one must end before its edit.
  const QRect label6 = editor.Find<QLabel>("Label6").geometry();
  EXPECT_EQ(label6.topLeft(), QPoint(11, 124));
  // 104 is the left edge of DisDelay in the same group box. Left plus width is used because
  // QRect::right() is one less than that sum.
  EXPECT_LT(label6.left() + label6.width(), 104);
  EXPECT_EQ(editor.Find<QLabel>("Label12").pos(), QPoint(17, 152));
}

TEST(TForm2, FontsCaptionsAndItemsAreThoseOfTheForm) {
  Editor editor;
  // font() gives the family that was asked for, while QFontInfo gives the one actually used. The
  // second check therefore depends on Liberation Sans being installed and chosen as the
  // substitute.
  EXPECT_EQ(editor.form.font().family(), "MS Sans Serif");
  EXPECT_EQ(editor.form.font().pixelSize(), 11);
  EXPECT_EQ(QFontInfo(editor.form.font()).family(), "Liberation Sans");
  EXPECT_TRUE(editor.Find<QGroupBox>("GroupBox1").font().bold());
  EXPECT_TRUE(editor.Find<QGroupBox>("GroupBox2").font().bold());
  // Qt children inherit their parent's font, so the bold of the group boxes would spread to the
  // controls inside them unless it is set back.
  for (const char* inside : {"PortCombo", "Label7", "EmuBR", "ServerIP", "Label12"}) {
    EXPECT_FALSE(editor.Find<QWidget>(inside).font().bold()) << inside;
  }
  EXPECT_EQ(editor.Find<QLabel>("Label13").font().pixelSize(), 20);

  // The caption before any record is bound; CreateFor replaces it with the one for a new or an
  // edited bridge.
  EXPECT_EQ(editor.form.windowTitle(), "Add/Edit Bridge");
  EXPECT_EQ(editor.Find<QGroupBox>("GroupBox1").title(), "Serial Port ");
  EXPECT_EQ(editor.Find<QGroupBox>("GroupBox2").title(), "Network ");
  EXPECT_EQ(editor.Find<QPushButton>("Button1").text(), "&OK");
  EXPECT_EQ(editor.Find<QPushButton>("Button2").text(), "&Cancel");
  EXPECT_EQ(editor.Find<QLabel>("Label12").text(), " = Default value");
  EXPECT_EQ(editor.Find<QLabel>("Label6").text(), "Disconnect delay");

  const auto items = [&](const char* list) {
    QStringList texts;
    for (int i = 0; i < editor.List(list).count(); ++i) texts << editor.List(list).itemText(i);
    return texts;
  };
  EXPECT_EQ(items("PortCombo").size(), 20);
  EXPECT_EQ(items("PortCombo").front(), "COM1");
  EXPECT_EQ(items("PortCombo").back(), "COM20");
  EXPECT_EQ(items("BaudCombo"),
            QStringList({"300", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"}));
  EXPECT_EQ(items("ConnectCombo"), QStringList({"DSR Signal*", "CST Signal", "DCD Signal", "RI Signal", "Always"}));
  // Lists that cannot be edited confine the user to the items, so a value outside them can only
  // come from a stored record.
  for (const char* list : {"PortCombo", "BaudCombo", "ConnectCombo"}) EXPECT_FALSE(editor.List(list).isEditable());

  // This is what makes Enter in an edit or a list cancel the form.
  EXPECT_TRUE(editor.Find<QPushButton>("Button2").isDefault());
  EXPECT_FALSE(editor.Find<QPushButton>("Button1").isDefault());
  const Qt::WindowFlags flags = editor.form.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
}

TEST(TForm2, DelayHintsStayUpThirtySecondsAndBindingAssignsThemAgain) {
  Editor editor;
  const QString rx =
      "The maximum amount of time, that is allowed between two consecutive bytes in a read operation.\r\n"
      " Suitable for packet forming and to reduce fragmentation COM -> TCP.";
  const QString tx =
      "The maximum amount of time, that is allowed between two consecutive bytes in a write operation.\r\n"
      " Suitable for packet forming and to reduce fragmentation TCP -> COM.";
  EXPECT_EQ(editor.Edit("RXDelay").toolTip(), rx);
  EXPECT_EQ(editor.Edit("TXDelay").toolTip(), tx);
  EXPECT_EQ(editor.Edit("DisDelay").toolTip(), "Delay between COM port release and TCP client disconnect");
  // The duration is in milliseconds, so 30000 is the thirty seconds of the test's name.
  for (const char* hinted : {"RXDelay", "TXDelay", "DisDelay"}) {
    EXPECT_EQ(editor.Edit(hinted).toolTipDuration(), 30000) << hinted;
  }

  // One hint is altered and the other emptied, to show that binding writes both texts again
  // whatever they were. The hint of DisDelay is not part of this check.
  editor.Edit("RXDelay").setToolTip("changed");
  editor.Edit("TXDelay").setToolTip(QString());
  editor.form.CreateFor(nullptr, &editor.record);
  EXPECT_EQ(editor.Edit("RXDelay").toolTip(), rx);
  EXPECT_EQ(editor.Edit("TXDelay").toolTip(), tx);
}

}  // namespace
}  // namespace brisko
