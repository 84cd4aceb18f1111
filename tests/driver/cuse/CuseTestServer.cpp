// brisko-cuse-test-server NAME: serves /dev/NAME as a CUSE serial device whose
// hub side is a loopback plug: every byte the program writes comes back to
// it (acknowledged once sent back), and the hub side's DTR and RTS follow the
// program's, so the program's DTR shows as its own DSR and DCD and its RTS as
// its CTS; RI stays off. Prints "ready" once the device exists; ends on
// SIGTERM or SIGINT. Exit status 0, or 1 with the reason on standard error.
// brisko-cuse-test-server --private HELPER PORT: the same as a user, on the
// device that the privileged step HELPER (brisko-cuse-open) creates for PORT.

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <string_view>
#include <thread>

#include "CuseSerialDevice.h"
#include "HubEnd.h"

namespace {

brisko::cuse::CuseSerialDevice* served = nullptr;

void OnSignal(int /*signal*/) {
  if (served != nullptr) served->Stop();
}

void LoopBack(brisko::cuse::HubEnd& hub) {
  using brisko::cuse::FrameType;
  while (auto frame = hub.Receive(-1)) {
    if (frame->type == FrameType::Data) {
      hub.SendData(frame->payload);
      hub.Acknowledge(frame->payload.size());
    } else if (frame->type == FrameType::Lines) {
      hub.SetLines(static_cast<int>(brisko::cuse::FrameNumber(*frame)) & (TIOCM_DTR | TIOCM_RTS));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool throughHelper = argc == 4 && std::string_view(argv[1]) == "--private";
  if (argc != 2 && !throughHelper) {
    std::fputs("usage: brisko-cuse-test-server NAME, or brisko-cuse-test-server --private HELPER PORT\n", stderr);
    return 1;
  }
  try {
    auto link = brisko::cuse::MakeLinkPair();
    brisko::cuse::CuseSerialDevice device =
        throughHelper
            ? brisko::cuse::CuseSerialDevice(brisko::cuse::OpenPrivateCuse(argv[2], argv[3]), std::move(link.device))
            : brisko::cuse::CuseSerialDevice(argv[1], std::move(link.device));
    brisko::cuse::HubEnd hub(std::move(link.hub));
    served = &device;
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::thread plug([&hub] {
      try {
        LoopBack(hub);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "brisko-cuse-test-server: %s\n", e.what());
      }
    });
    std::puts("ready");
    std::fflush(stdout);
    device.Run();
    // Closing the hub end lets the plug's Receive see the end.
    ::shutdown(hub.fd(), SHUT_RDWR);
    plug.join();
    served = nullptr;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brisko-cuse-test-server: %s\n", e.what());
    return 1;
  }
  return 0;
}
