/*
 * Makes CUSE devices that each run their service on a thread of their own. The maker checks for a
 * refusal first, then opens the device through the helper and hands it to a ServedDevice, whose
 * constructor starts the thread and whose destructor ends it. The maker keeps references to io and
 * log, so both must outlive it and its devices.
 */
#include "ServedCuse.h"

#include <asio/post.hpp>
#include <atomic>
#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>

#include "CuseRefusal.h"
#include "CuseSerialDevice.h"
#include "PrivateCuse.h"

namespace brisko::ports {

namespace {

class ServedDevice final : public CuseDevice {
 public:
  // path_ is declared before device_, so the name is read before answered is moved from.
  ServedDevice(cuse::AnsweredCuse answered, UniqueFd deviceEnd, asio::io_context& io, hub::HubLog& log)
      : path_("/dev/" + answered.name), device_(std::move(answered), std::move(deviceEnd)) {
    thread_ = std::thread([this, &io, &log, port = path_] {
      std::string why = "its service ended";
      try {
        device_.Run();
      } catch (const std::exception& error) {
        why = error.what();
      }
      // Posted so that the log is written on the loop's thread; port and why are copies, since the
      // device may be gone by then.
      if (!stopping_) asio::post(io, [&log, port, why] { log.Write(port, why); });
    });
  }
  ServedDevice(const ServedDevice&) = delete;
  ServedDevice& operator=(const ServedDevice&) = delete;
  ~ServedDevice() override {
    // Set before Stop, so that a wanted end is not logged as a failure. The join must come before
    // device_ is destroyed, as the thread still runs in it.
    stopping_ = true;
    device_.Stop();
    thread_.join();
  }

  const std::string& path() const override { return path_; }

 private:
  std::string path_;
  cuse::CuseSerialDevice device_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace

CuseDeviceMaker ServedCuse(std::string helperPath, asio::io_context& io, hub::HubLog& log, std::string cuseNode) {
  return [helperPath = std::move(helperPath), cuseNode = std::move(cuseNode), &io, &log](const std::string& portName,
                                                                                         UniqueFd deviceEnd) {
    if (const auto refusal = CuseRefusal(portName, cuseNode, helperPath)) throw std::runtime_error(*refusal);
    try {
      return std::unique_ptr<CuseDevice>(
          std::make_unique<ServedDevice>(cuse::OpenPrivateCuse(helperPath, portName), std::move(deviceEnd), io, log));
    } catch (const std::exception& error) {
      throw std::runtime_error(error.what() + OrAPtyPort(portName));
    }
  };
}

}  // namespace brisko::ports
