#pragma once
// Telnet byte streams written as words, so test tables read like the
// protocol: "IAC SB 44 1 0 0 37 128 IAC SE", "'ab' IAC IAC 'c'".
//
// Words are the command names (SE NOP DM BRK IP AO AYT EC EL GA SB WILL
// WONT DO DONT IAC), decimal byte values, and 'quoted text' (no quote or
// blank inside).

#include <string>
#include <string_view>

namespace brisko::rfc2217::test {

// The bytes that `words` spell; a word outside the list fails the test.
std::string Bytes(std::string_view words);

// `bytes` spelt with command names for 240 to 255 and decimal otherwise:
// comparing spellings gives readable failures.
std::string Spell(std::string_view bytes);

}  // namespace brisko::rfc2217::test
