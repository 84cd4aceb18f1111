#pragma once
// A matcher of a call that throws a std::system_error, by the error number
// that it carries and its whole message, for errors whose number callers
// read (as a device's open does to pick its answer) besides their text.
//
//   EXPECT_THAT([&] { Open(name); }, ThrowsSystemError(EEXIST, "cannot create /dev/x: File exists"));

#include <gmock/gmock.h>

#include <string>
#include <system_error>

namespace brisko::test {

inline auto ThrowsSystemError(int error, const std::string& message) {
  using ::testing::Property;
  return ::testing::Throws<std::system_error>(
      ::testing::AllOf(Property("code", &std::system_error::code, Property("value", &std::error_code::value, error)),
                       Property("what", &std::system_error::what, ::testing::StrEq(message))));
}

}  // namespace brisko::test
