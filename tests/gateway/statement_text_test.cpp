#include "gateway/statement_text.h"

#include <gtest/gtest.h>

#include <string>

#include "db/statement_depth.h"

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
    const std::optional<std::string> refusal = StatementRefusal(c.sql, 0);
    if (c.position) {
      EXPECT_EQ(refusal, "Indica\xE7\xE3o do SQL recusada: byte 0 (NUL) na posi\xE7\xE3o " +
                             std::to_string(*c.position) + ", antes do fim do texto");
    } else {
      EXPECT_EQ(refusal, std::nullopt);
    }
  }
}

TEST(StatementText, ADepthPastTheLimitIsRefusedAfterAnInnerNul) {
  const std::string chain = "select 1" + std::string(50, '+') + " from rdb$database";
  const int depth = static_cast<int>(StatementDepth(chain));
  ASSERT_GT(depth, 1);
  EXPECT_EQ(StatementRefusal(chain, depth), std::nullopt);
  EXPECT_EQ(StatementRefusal(chain, 0), std::nullopt);  // 0: no limit
  const std::optional<std::string> refusal = StatementRefusal(chain, depth - 1);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(
      refusal->rfind("Instru\xE7\xE3o recusada: sua profundidade de " + std::to_string(depth) +
                         " (operadores encadeados, par\xEAnteses aninhados) passa do limite de " +
                         std::to_string(depth - 1) + " (max-statement-depth)",
                     0),
      0u);
  // The NUL is named first: what would run is not what the client sent, whatever its depth.
  EXPECT_EQ(StatementRefusal(chain + std::string(1, '\0') + "x", 1),
            StatementRefusal(chain + std::string(1, '\0') + "x", 0));
}

}  // namespace
}  // namespace xg
