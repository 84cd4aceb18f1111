#pragma once
// The exact output rate of a terminal, in bits per second.
//
// glibc's cfgetospeed knows only the B* constants: a rate set with BOTHER
// (ser2net does so for rates such as 250000) reads back as BOTHER. TCGETS2
// gives the number itself. Throws std::system_error
// "cannot read the rate of <what>: <OS text>".

#include <cstdint>
#include <string>

namespace brisko::test {

std::uint32_t OutputRate(int fd, const std::string& what);

}  // namespace brisko::test
