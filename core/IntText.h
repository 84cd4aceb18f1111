#pragma once
// Conversions between integers and the texts the user types or the store holds.
//
// The strict form accepts: leading blanks, one optional sign, then either
// decimal digits, or hexadecimal digits after "$", "x" or "0x" (either
// case of the x). Nothing may follow the digits. A decimal value must fit a
// signed 32-bit integer; a hexadecimal one may have up to eight digits and
// gives their 32-bit pattern ("$FFFFFFFF" is -1).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brisko {

// The value of `text`, or nullopt when it does not convert.
std::optional<std::int32_t> TryStrToInt(std::string_view text);

// The value of `text`; throws UserError "'<text>' is not a valid integer value"
// when it does not convert.
std::int32_t StrToInt(std::string_view text);

// The value of `text`, or `fallback` when it does not convert.
std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback);

// The error text shown for a failed conversion, before the error box ends it (ErrorBoxText.h).
std::string NotAnIntegerMessage(std::string_view text);

}  // namespace brisko
