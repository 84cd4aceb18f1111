/*
 * Checks how text turns into a signed 32-bit number, through three functions that differ in what
 * they do when it can't. TryStrToInt returns an empty optional, StrToInt throws a UserError
 * quoting the text, and StrToIntDef returns the caller's fallback. The table for the first holds
 * the conversion rules; the other two tests check mainly the failure path.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "IntText.h"
#include "UserError.h"

namespace brisko {
namespace {

TEST(StrToInt, AcceptsAndRejectsAsTheStrictConversionDoes) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> value;
  };
  // Decimal text is bound by the signed range, but hex text by its width of eight significant
  // digits. So "2147483648" fails, while "0x80000000", the same number, is accepted and gives
  // INT32_MIN. A sign goes before the prefix: "-$10" is -16.
  const Case cases[] = {
      {"0", 0},
      {"9761", 9761},
      {" 10", 10},  // leading blanks are skipped
      {"   -5", -5},
      {"+7", 7},
      {"-0", 0},
      {"007", 7},
      {"$1F", 31},
      {"0x1F", 31},
      {"0X1f", 31},
      {"x1F", 31},
      {"X1F", 31},
      {"-$10", -16},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"$7FFFFFFF", 2147483647},
      {"$FFFFFFFF", -1},  // eight hex digits give their 32-bit pattern
      {"0x80000000", INT32_MIN},
      {"$00000000F", 15},            // leading zeros do not count towards the width
      {"$100000000", std::nullopt},  // nine significant hex digits
      {"2147483648", std::nullopt},  // decimal overflow
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"10 ", std::nullopt},  // a trailing blank fails
      {"", std::nullopt},
      {" ", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"abc", std::nullopt},
      {"1F", std::nullopt},  // hex digits need a prefix
      {"1.5", std::nullopt},
      {"--5", std::nullopt},
      {"- 5", std::nullopt},
      {"\t5", std::nullopt},  // only blanks are skipped
      {"５", std::nullopt},   // full-width digit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    EXPECT_EQ(TryStrToInt(c.text), c.value);
  }
}

TEST(StrToInt, NamesTheFailedTextInItsError) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"abc", "'abc' is not a valid integer value"},
      {"", "'' is not a valid integer value"},
      {"10 ", "'10 ' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT([&] { StrToInt(c.text); }, testing::ThrowsMessage<UserError>(testing::StrEq(c.message)));
  }
  EXPECT_EQ(StrToInt("$1F"), 31);
}

TEST(StrToIntDef, GivesTheFallbackForEveryTextThatDoesNotConvert) {
  EXPECT_EQ(StrToIntDef("9761", -1), 9761);
  // A text that really says -1 must give -1, not be mistaken for a failure and replaced by 7.
  EXPECT_EQ(StrToIntDef("-1", 7), -1);
  EXPECT_EQ(StrToIntDef("abc", -1), -1);
  EXPECT_EQ(StrToIntDef("", 500), 500);
  // 4294967296 is 2 to the 32nd and would wrap to 0 if its upper bits were dropped; the fallback
  // 10 shows that it is refused.
  EXPECT_EQ(StrToIntDef("4294967296", 10), 10);
}

}  // namespace
}  // namespace brisko
