#include "TForm2.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStringList>
#include <algorithm>
#include <string>
#include <string_view>

#include "FormFont.h"
#include "IntText.h"
#include "Messages.h"
#include "ServerAddress.h"

namespace {

using brisko::TBridgeRec;

// The hints stay up as long as the user may need to read two long lines.
constexpr int kHintShowMs = 30000;

const QString kDisDelayHint = QStringLiteral("Delay between COM port release and TCP client disconnect");
// The two lines are joined by CR LF, as written; a tooltip draws the pair
// exactly as it draws a plain line feed.
const QString kRXDelayHint = QStringLiteral(
    "The maximum amount of time, that is allowed between two consecutive bytes in a read operation.\r\n"
    " Suitable for packet forming and to reduce fragmentation COM -> TCP.");
const QString kTXDelayHint = QStringLiteral(
    "The maximum amount of time, that is allowed between two consecutive bytes in a write operation.\r\n"
    " Suitable for packet forming and to reduce fragmentation TCP -> COM.");

// Positions 0 to 4 are the connect modes cnDsr to cnAlways; "CST" is the
// caption users have always seen, typo included.
const QStringList kConnectModes = {"DSR Signal*", "CST Signal", "DCD Signal", "RI Signal", "Always"};

// At most this many characters can be typed into these edits.
constexpr int kNameTypingLimit = 20;
constexpr int kIPTypingLimit = 20;
constexpr int kPortTypingLimit = 5;

constexpr int kEditHeight = 21;
constexpr int kListHeight = 21;
constexpr int kButtonWidth = 73;
constexpr int kButtonHeight = 25;
constexpr int kBoxSide = 177;

QStringList ComPortNames() {
  QStringList names;
  for (int n = 1; n <= brisko::kComPortCount; ++n) names << QStringLiteral("COM%1").arg(n);
  return names;
}

QStringList BaudRates() {
  QStringList rates;
  for (const std::int32_t rate : brisko::kBaudRates) rates << QString::number(rate);
  return rates;
}

std::string Utf8(const QString& text) { return text.toStdString(); }
QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Every control gets the regular form font explicitly, so that the bold font
// of a group box does not pass on to the controls inside it.
template <typename Control>
Control* Placed(Control* control, const char* name, const QRect& geometry) {
  control->setObjectName(QString::fromLatin1(name));
  control->setFont(brisko::FormFont());
  control->setGeometry(geometry);
  return control;
}

// Labels size themselves to their caption, from their top-left corner.
QLabel* AddLabel(QWidget* parent, const char* name, const QString& caption, QPoint at) {
  auto* label = Placed(new QLabel(caption, parent), name, QRect(at, QSize()));
  label->adjustSize();
  return label;
}

QLineEdit* AddEdit(QWidget* parent, const char* name, const QString& text, QPoint at, int width) {
  return Placed(new QLineEdit(text, parent), name, QRect(at, QSize(width, kEditHeight)));
}

// A drop-down list: a choice among the items, nothing typed.
QComboBox* AddList(QWidget* parent, const char* name, const QStringList& items, const QString& selected, QPoint at,
                   int width) {
  auto* list = Placed(new QComboBox(parent), name, QRect(at, QSize(width, kListHeight)));
  list->addItems(items);
  list->setCurrentIndex(list->findText(selected));
  return list;
}

QPushButton* AddButton(QWidget* parent, const char* name, const QString& caption, QPoint at) {
  return Placed(new QPushButton(caption, parent), name, QRect(at, QSize(kButtonWidth, kButtonHeight)));
}

QGroupBox* AddBox(QWidget* parent, const char* name, const QString& caption, QPoint at) {
  auto* box = Placed(new QGroupBox(caption, parent), name, QRect(at, QSize(kBoxSide, kBoxSide)));
  QFont bold = brisko::FormFont();
  bold.setBold(true);
  box->setFont(bold);
  return box;
}

// Shows `text` whole. QLineEdit's length limit also cuts the texts that the
// program sets, while it should only stop typing: a longer text from the
// record (from the store) raises the limit to its own length until the next
// showing, rather than being changed by merely being shown.
void ShowLimited(QLineEdit* edit, const QString& text, int typingLimit) {
  edit->setMaxLength(std::max(typingLimit, static_cast<int>(text.size())));
  edit->setText(text);
}

// The integer a control's text converts to; throws UserError when it does not.
std::int32_t IntegerOf(const QString& text) { return brisko::StrToInt(Utf8(text)); }

}  // namespace

TForm2::TForm2(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("Add/Edit Bridge"));
  setFont(brisko::FormFont());
  setFixedSize(377, 226);
  BuildControls();
  SetTabOrder();
  FormCreate();
}

// The controls start out showing the defaults of a new bridge.
void TForm2::BuildControls() {
  const TBridgeRec defaults = brisko::NewBridgeDefaults();
  BridgeName = AddEdit(this, "BridgeName", FromUtf8(defaults.Name), {48, 194}, 137);
  BridgeName->setMaxLength(kNameTypingLimit);
  Button1 = AddButton(this, "Button1", QStringLiteral("&OK"), {216, 192});
  Button2 = AddButton(this, "Button2", QStringLiteral("&Cancel"), {296, 192});
  AddLabel(this, "LabelName", QStringLiteral("Name"), {9, 198});

  QGroupBox* serial = AddBox(this, "GroupBox1", QStringLiteral("Serial Port "), {8, 8});
  AddLabel(serial, "Label1", QStringLiteral("COM Port"), {11, 28});
  PortCombo = AddList(serial, "PortCombo", ComPortNames(), FromUtf8(defaults.COM), {72, 24}, 89);
  AddLabel(serial, "Label2", QStringLiteral("Baudrate"), {11, 60});
  BaudCombo = AddList(serial, "BaudCombo", BaudRates(), QString::number(defaults.Baud), {72, 56}, 89);
  AddLabel(serial, "Label7", QStringLiteral("RX Delay"), {11, 92});
  RXDelay = AddEdit(serial, "RXDelay", QString::number(defaults.RXDelay), {72, 88}, 62);
  AddLabel(serial, "Label8", QStringLiteral("[ms]"), {138, 92});
  AddLabel(serial, "Label9", QStringLiteral("TX Delay"), {11, 124});
  TXDelay = AddEdit(serial, "TXDelay", QString::number(defaults.TXDelay), {70, 125}, 62);
  AddLabel(serial, "Label10", QStringLiteral("[ms]"), {138, 124});
  EmuBR = Placed(new QCheckBox(QStringLiteral("Strict baudrate emulation"), serial), "EmuBR", {11, 152, 153, 17});
  EmuBR->setChecked(defaults.Emulate);
  // Reached by the mouse only; Tab passes it by.
  EmuBR->setFocusPolicy(Qt::ClickFocus);

  QGroupBox* network = AddBox(this, "GroupBox2", QStringLiteral("Network "), {192, 8});
  AddLabel(network, "Label4", QStringLiteral("Server IP"), {11, 28});
  ServerIP = AddEdit(network, "ServerIP", FromUtf8(defaults.IP), {72, 24}, 89);
  ServerIP->setMaxLength(kIPTypingLimit);
  AddLabel(network, "Label5", QStringLiteral("Server Port"), {11, 60});
  ServerPort = AddEdit(network, "ServerPort", QString::number(defaults.Port), {72, 56}, 89);
  ServerPort->setMaxLength(kPortTypingLimit);
  AddLabel(network, "Label3", QStringLiteral("Connect on"), {11, 92});
  ConnectCombo = AddList(network, "ConnectCombo", kConnectModes, kConnectModes.at(defaults.Connect), {72, 88}, 89);
  AddLabel(network, "Label6", QStringLiteral("Disconnect delay"), {11, 124});
  DisDelay = AddEdit(network, "DisDelay", QString::number(defaults.Delay), {104, 120}, 33);
  AddLabel(network, "Label11", QStringLiteral("[ms]"), {140, 124});
  // The legend of the "*" that marks the default connect mode.
  QLabel* star = Placed(new QLabel(QStringLiteral("*"), network), "Label13", {11, 151, 7, 24});
  QFont large = brisko::FormFont();
  large.setPixelSize(20);
  star->setFont(large);
  AddLabel(network, "Label12", QStringLiteral(" = Default value"), {17, 152});

  DisDelay->setToolTip(kDisDelayHint);
  for (QLineEdit* hinted : {DisDelay, RXDelay, TXDelay}) hinted->setToolTipDuration(kHintShowMs);

  // Cancel is the default button, so Enter in an edit field or a list cancels.
  // Both buttons stay auto-default: a button that has the focus takes Enter
  // for itself while it has it, and Cancel is the default again afterwards.
  Button2->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm2::Button2Click);
  // Only the user's picks: a selection made by the program is followed up by FormShow.
  connect(ConnectCombo, &QComboBox::activated, this, &TForm2::ConnectComboChange);
}

// Tab order within each parent: the dialog's own controls first, then the
// controls of each group box. DisDelay comes before ConnectCombo.
void TForm2::SetTabOrder() {
  const QList<QWidget*> order = {BridgeName, Button1, Button2,  PortCombo,  BaudCombo, RXDelay,
                                 TXDelay,    EmuBR,   ServerIP, ServerPort, DisDelay,  ConnectCombo};
  for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void TForm2::CreateFor(QObject* /*owner*/, brisko::TBridgeRec* bridge) {
  FBridge = bridge;
  FormCreate();
}

void TForm2::FormCreate() {
  RXDelay->setToolTip(kRXDelayHint);
  TXDelay->setToolTip(kTXDelayHint);
}

void TForm2::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The window system's own show events (after a minimise) start no showing.
  if (event->spontaneous()) return;
  FormShow();
  RestoreFocus();
}

void TForm2::FormShow() {
  Q_ASSERT(FBridge != nullptr && "CreateFor binds the dialog before every showing");
  FClosedByButton = false;
  if (FBridge->EditFlag == 0) {
    // A new bridge starts from whatever the controls last held.
    setWindowTitle(QStringLiteral("New bridge"));
    return;
  }
  setWindowTitle(QStringLiteral("Edit bridge"));
  ShowRecord(*FBridge);
  // A selection made by the program raises no activated signal.
  ConnectComboChange();
}

void TForm2::ShowRecord(const TBridgeRec& bridge) {
  PortCombo->setCurrentIndex(PortCombo->findText(FromUtf8(bridge.COM), Qt::MatchFixedString));  // any letter case
  BaudCombo->setCurrentIndex(BaudCombo->findText(QString::number(bridge.Baud), Qt::MatchExactly));
  ConnectCombo->setCurrentIndex(bridge.Connect <= brisko::cnAlways ? int{bridge.Connect} : -1);
  ShowLimited(ServerIP, FromUtf8(bridge.IP), kIPTypingLimit);
  ShowLimited(ServerPort, QString::number(bridge.Port), kPortTypingLimit);
  ShowLimited(BridgeName, FromUtf8(bridge.Name), kNameTypingLimit);
  EmuBR->setChecked(bridge.Emulate);
  DisDelay->setText(QString::number(bridge.Delay));
  TXDelay->setText(QString::number(bridge.TXDelay));
  RXDelay->setText(QString::number(bridge.RXDelay));
}

void TForm2::ConnectComboChange() {
  // Disabling keeps the text: OK still converts and stores it.
  DisDelay->setEnabled(ConnectCombo->currentIndex() != brisko::cnAlways);
}

// Writes field by field in this order and stops at the first that fails, so
// the record keeps what was written before the failure.
void TForm2::TakeBackRecord(TBridgeRec& bridge) const {
  bridge.EditFlag = 1;
  bridge.COM = Utf8(PortCombo->currentText());
  // With no rate selected the empty text is converted, and fails.
  bridge.Baud = IntegerOf(BaudCombo->currentText());
  bridge.Emulate = EmuBR->isChecked();
  bridge.Name = Utf8(BridgeName->text());
  // With no mode selected the position -1 is stored as 255, which counts as "always".
  bridge.Connect = static_cast<std::uint8_t>(ConnectCombo->currentIndex());
  bridge.IP = brisko::CheckedServerIP(Utf8(ServerIP->text()));
  bridge.Port = brisko::CheckedServerPort(Utf8(ServerPort->text()));
  bridge.Delay = IntegerOf(DisDelay->text());  // also while disabled
  bridge.TXDelay = IntegerOf(TXDelay->text());
  bridge.RXDelay = IntegerOf(RXDelay->text());
}

void TForm2::Button1Click() {
  Q_ASSERT(FBridge != nullptr);
  brisko::RunGuarded([this] {
    TakeBackRecord(*FBridge);
    FClosedByButton = true;
  });
  // OK closes the dialog even when it stopped on an error (after the error
  // box); FClosedByButton then still says that the closing is a cancel.
  accept();
}

void TForm2::Button2Click() {
  Q_ASSERT(FBridge != nullptr);
  FBridge->EditFlag = 0;
  FClosedByButton = true;
  reject();
}

void TForm2::done(int result) {
  FormCloseQuery();
  FLastFocus = focusWidget();
  QDialog::done(result);
}

void TForm2::FormCloseQuery() {
  if (!FClosedByButton && FBridge != nullptr) FBridge->EditFlag = 0;
}

// The first showing starts in BridgeName; later ones go back to the control
// that had the focus when the dialog last closed, or, when that one has been
// disabled since (DisDelay of an "always" bridge), to the next in tab order.
void TForm2::RestoreFocus() {
  QWidget* target = FLastFocus.isNull() ? BridgeName : FLastFocus.data();
  if (!target->isEnabled()) {
    // Ends at the latest at BridgeName, which is never disabled.
    do {
      target = target->nextInFocusChain();
    } while (!IsTabStop(target));
  }
  target->setFocus();
}

bool TForm2::IsTabStop(const QWidget* widget) const {
  return (widget->focusPolicy() & Qt::TabFocus) != 0 && widget->isEnabled() && isAncestorOf(widget);
}
