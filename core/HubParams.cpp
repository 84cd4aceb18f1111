#include "HubParams.h"

#include "ServerAddress.h"
#include "UserError.h"

namespace brisko {

namespace {

constexpr const char* kFixedHead =
    " --reconnect=10000 --no-default-fc-route=All:All --create-filter=pinmap:--dtr=connect --add-filters=";

const char* SignalWord(std::uint8_t connect) {
  switch (connect) {
    case cnDsr: return "dsr";
    case cnCts: return "cts";
    case cnDcd: return "dcd";
    default: return "ring";
  }
}

std::string PinmapPorts(std::size_t rows) {
  std::string text;
  for (std::size_t i = 0; i < rows; ++i) {
    if (i > 0) text += ',';
    text += std::to_string(2 * i);
  }
  return text + ":pinmap";
}

// The connect filter of a bridge that does not connect always: its options
// stand between double quotes, and it is bound to the row's serial side.
std::string ConnectFilter(const TBridgeRec& bridge, int slot, std::size_t serialPort) {
  const std::string filter = "pc" + std::to_string(slot);
  std::string text = " --create-filter=pin2con," + filter + ":\"--connect=" + SignalWord(bridge.Connect);
  if (bridge.Delay > 0) text += " --delay-disconnect=" + std::to_string(bridge.Delay);
  text += "\" --add-filters=" + std::to_string(serialPort) + ":" + filter;
  return text;
}

// An RFC 2217 bridge adds one option for its TCP side, before the driver
// option, carrying its line format; a raw bridge's text is what it always was.
std::string ProtocolOption(const TBridgeRec& bridge) {
  if (bridge.Protocol != BridgeProtocol::Rfc2217) return {};
  return " --rfc2217=" + LineFormatText(bridge.Line);
}

std::string PortPair(const TBridgeRec& bridge, std::size_t serialPort) {
  return " --bi-route=" + std::to_string(serialPort) + ":" + std::to_string(serialPort + 1) +
         " --use-driver=serial --ito=" + std::to_string(bridge.RXDelay) + " --baud=" + std::to_string(bridge.Baud) +
         R"( \\.\CNCA)" + std::to_string(unsigned{bridge.Index}) + ProtocolOption(bridge) + " --use-driver=tcp " +
         ServerArgument(bridge.IP.str(), bridge.Port);
}

// The editor's own checks: a stored bridge that breaks them (a store edited
// by hand, or written before they existed) never reaches the hub.
void CheckServer(const TBridgeRec& bridge, const std::string& caption) {
  try {
    CheckedServerIP(bridge.IP.str());
    CheckedServerPort(std::to_string(bridge.Port));
  } catch (const UserError& error) {
    throw UserError("cannot start the bridges: " + caption + ": " + error.what() + "; edit the bridge");
  }
}

}  // namespace

std::string BuildHubParams(const std::vector<std::string>& rowCaptions, const TBridgeSlots& slots) {
  std::string params = kFixedHead + PinmapPorts(rowCaptions.size());
  for (std::size_t row = 0; row < rowCaptions.size(); ++row) {
    const auto slot = FindBridgeSlot(slots, rowCaptions[row]);
    if (!slot) {
      throw UserError("cannot start the bridges: no settings found for port " + rowCaptions[row] +
                      "; restart Brisko Manager to reload the bridges");
    }
    const TBridgeRec& bridge = slots[static_cast<std::size_t>(*slot)];
    CheckServer(bridge, rowCaptions[row]);
    const std::size_t serialPort = 2 * row;
    if (bridge.Connect < cnAlways) params += ConnectFilter(bridge, *slot, serialPort);
    params += PortPair(bridge, serialPort);
  }
  return params;
}

}  // namespace brisko
