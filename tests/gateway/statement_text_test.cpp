#include "gateway/statement_text.h"

#include <gtest/gtest.h>

#include <string>

namespace xg {
namespace {

using namespace std::string_literals;

TEST(StatementText, ANulThatOtherBytesFollowIsRefusedWithItsPosition) {
  const struct {
    std::string sql;
    std::optional<size_t> position;
  } cases[] = {
      {"delete from t where id >= 500\0and id = 500"s, 30},
      {"\0select 1 from rdb$database"s, 1},
      {"select 1\0\0 from rdb$database"s, 9},
      {"select 1\0 "s, 9},  // a blank after it is text all the same
      {"select 1\0\0\0x"s, 9},
      // NULs at the very end only: a C string's terminator, dropped.
      {"select 1 from rdb$database\0"s, std::nullopt},
      {"select 1 from rdb$database\0\0\0"s, std::nullopt},
      {"select 1 from rdb$database"s, std::nullopt},
      {""s, std::nullopt},
      {"\0"s, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql.size());
    EXPECT_EQ(InnerNulPosition(c.sql), c.position);
    const std::optional<std::string> refusal = StatementRefusal(c.sql);
    if (c.position) {
      EXPECT_EQ(refusal, "Indica\xE7\xE3o do SQL recusada: byte 0 (NUL) na posi\xE7\xE3o " +
                             std::to_string(*c.position) + ", antes do fim do texto");
    } else {
      EXPECT_EQ(refusal, std::nullopt);
    }
  }
}

}  // namespace
}  // namespace xg
