#include "HubArguments.h"

#include <gtest/gtest.h>

namespace brisko::hub {
namespace {

using Args = std::vector<std::string>;

const Args kHead = {"--reconnect=10000", "--no-default-fc-route=All:All", "--create-filter=pinmap:--dtr=connect"};

Args Joined(std::initializer_list<Args> parts) {
  Args all;
  for (const Args& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Args PortPair(unsigned serialPort, const std::string& rest) {
  Args args = {"--bi-route=" + std::to_string(serialPort) + ":" + std::to_string(serialPort + 1),
               "--use-driver=serial"};
  std::size_t start = 0;
  for (std::size_t blank; (blank = rest.find(' ', start)) != std::string::npos; start = blank + 1) {
    args.push_back(rest.substr(start, blank - start));
  }
  args.push_back(rest.substr(start));
  return args;
}

// The worked example's two rows, as the runner's splitter delivers them.
const Args kWorkedExample = Joined({kHead,
                                    {"--add-filters=0,2:pinmap"},
                                    PortPair(0, "--ito=10 --baud=9600 \\\\.\\CNCA2 --use-driver=tcp 10.1.1.21:9761"),
                                    {"--create-filter=pin2con,pc1:--connect=dsr --delay-disconnect=500",
                                     "--add-filters=2:pc1"},
                                    PortPair(2, "--ito=20 --baud=19200 \\\\.\\CNCA1 --use-driver=tcp 10.1.1.20:9761")});

TEST(HubArguments, ReadsTheWorkedExample) {
  const HubConfig config = ParseHubArguments(kWorkedExample);
  EXPECT_EQ(config.reconnectMs, 10000);
  ASSERT_EQ(config.bridges.size(), 2u);
  const BridgeConfig& first = config.bridges[0];
  EXPECT_EQ(first.serialHubPort, 0u);
  EXPECT_EQ(first.tcpHubPort, 1u);
  EXPECT_EQ(first.pairIndex, 2u);
  EXPECT_EQ(first.baud, 9600);
  EXPECT_EQ(first.rxDelayMs, 10);
  EXPECT_EQ(first.connectOn, std::nullopt);
  EXPECT_EQ(first.disconnectDelayMs, 0);
  EXPECT_EQ(first.host, "10.1.1.21");
  EXPECT_EQ(first.tcpPort, 9761);
  const BridgeConfig& second = config.bridges[1];
  EXPECT_EQ(second.serialHubPort, 2u);
  EXPECT_EQ(second.tcpHubPort, 3u);
  EXPECT_EQ(second.pairIndex, 1u);
  EXPECT_EQ(second.baud, 19200);
  EXPECT_EQ(second.rxDelayMs, 20);
  EXPECT_EQ(second.connectOn, ConnectSignal::Dsr);
  EXPECT_EQ(second.disconnectDelayMs, 500);
  EXPECT_EQ(second.host, "10.1.1.20");
  EXPECT_EQ(second.tcpPort, 9761);
}

}  // namespace
}  // namespace brisko::hub
