#pragma once
// The worked example of the hub command line: two bridges added in this
// order, COM5 into slot 1 and COM3 into slot 2, as brisko is told them and
// as the manager's editor is given them, and the command that the manager
// stores for them when it starts the bridges.

#include <string>
#include <vector>

namespace brisko::test {

inline const std::vector<std::string> kAddCom5 = {
    "add",   "COM5",      "--server", "10.1.1.20",          "--port", "9761",       "--baud",
    "19200", "--connect", "dsr",      "--disconnect-delay", "500",    "--rx-delay", "20"};
inline const std::vector<std::string> kAddCom3 = {"add",    "COM3", "--server",  "10.1.1.21",
                                                  "--port", "9761", "--connect", "always"};

inline const std::string kWorkedExampleCommand =
    " --reconnect=10000 --no-default-fc-route=All:All --create-filter=pinmap:--dtr=connect --add-filters=0,2:pinmap"
    " --bi-route=0:1 --use-driver=serial --ito=10 --baud=9600 \\\\.\\CNCA2 --use-driver=tcp 10.1.1.21:9761"
    " --create-filter=pin2con,pc1:\"--connect=dsr --delay-disconnect=500\" --add-filters=2:pc1"
    " --bi-route=2:3 --use-driver=serial --ito=20 --baud=19200 \\\\.\\CNCA1 --use-driver=tcp 10.1.1.20:9761";

}  // namespace brisko::test
