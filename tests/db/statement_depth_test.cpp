#include "db/statement_depth.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace xg {
namespace {

constexpr int64_t P = kParenthesisDepth;
constexpr int64_t Q = kPatternParenthesisDepth;

TEST(StatementDepth, CountsChainsAndNestingOutsideLiteralsAndComments) {
  const std::pair<std::string, int64_t> cases[] = {
      {"", 0},
      {"select a from t", 0},
      {"select 1+1+1 as n from rdb$database", 2},
      {"select a from t where a = 1 or b = 2 AND c = 3", 5},
      {"select a from t where x Or y oR z", 2},
      {"select not not not a from t", 3},
      {"select a || b || c from t", 4},  // two characters an operator
      // Commas and semicolons separate trees; the deepest counts.
      {"select 1+1, 2+2+2, 3 from t", 2},
      {"update t set a = 1; update t set b = 1+1", 2},
      // A pair of parentheses adds what it holds to the tree that holds it.
      {"select ((1)) from t", 2 * P},
      {"select (1+1)+1 from t", 1 + 1 + P},
      {"select ((1+1+1)+1+1) from t", 2 + 2 + 2 * P},
      {"select (1+1)+(1+1+1) from t", 1 + 2 + P},
      {"select coalesce(a, b, c) from t", P},
      // The engine makes a chain of `or` of a list's values.
      {"select a from t where a in (1, 2, 3)", 2 + P},
      {"select a from t where a in /* list */ (1, 2, 3)", 2 + P},
      {"select a from t where a in (select b from u)", P},
      // case ... end and begin ... end nest; `then`, `do` and `else` chain.
      {"select case when a = 1 then 2 else 3 end from t", 3 + P},
      {"execute block as begin if (a = 1) then b = 2; else if (a = 2) then b = 3; end",
       1 + (2 + 1 + P) + P},
      {"execute block as begin while (a < 1) do a = a + 1; end", (1 + 2 + 1 + P) + P},
      // Literals, quoted identifiers and comments count nothing, but for the parentheses nested
      // in a literal (a `similar to` pattern).
      {"select '1+1+' from t", 0},
      {"select 'it''s + or' , \"a+(\"\"b\" from t", 0},
      {"select q'{it's + ((}' from t", 2 * Q},
      {"select Q'!+(+!' || q'(a)' from t", 2 + Q},
      {"select x'2B2B' from t", 0},
      {"select a from t where a similar to '((a|b)c)(d)' or b = 1", 2 + 2 * Q},
      {"select ') (' from t", Q},
      {"select 1 + ('((' || 'a') from t", 1 + 2 + 2 * Q + P},
      {"select 1 /* + ( + */ from t", 0},
      {"select 1 -- + ( +\r\n + 1 from t", 1},
      {"select 1 /* + - not closed", 0},
      {"select 'not closed + +", 0},
      // Words that hold a keyword are names.
      {"select orders, android, notes, endless, begins from t", 0},
      {"select a from t where x = :or_value", 1},
      // An unbalanced text is measured as far as it goes.
      {"select ((1", 2 * P},
      {"select 1)) + 1", 1},
      {"select a from t end end", 0},
      {"select (case when a then 1", P + 1 + P},
  };
  for (const auto& [sql, depth] : cases) EXPECT_EQ(StatementDepth(sql), depth) << sql;
}

TEST(StatementDepth, GrowsWithTheDepthOfAnyShape) {
  // The shapes that exhaust the engine's stack, at the size of each that kills it.
  std::string plus = "select 1";
  for (int i = 0; i < 30000; ++i) plus += "+1";
  EXPECT_EQ(StatementDepth(plus), 30000);

  std::string nested = "select ";
  for (int i = 0; i < 100000; ++i) nested += '(';
  EXPECT_EQ(StatementDepth(nested + "1"), 100000 * P);  // measured without recursion
}

}  // namespace
}  // namespace xg
