// How deep the trees are that the Firebird engine builds from a statement text, measured on the
// text alone before it is sent. The engine parses, compiles, optimizes and evaluates an
// expression by recursion over its tree, on the stack of the thread that runs it (the server's,
// or the gateway process's own with the embedded engine), and has no bound of its own on that
// depth: a chain of some 20 000 binary operators (`1+1+...`, `a = 1 or a = 2 or ...`), 7 000
// `||` or 11 000 `when` branches of one `case` exhausts an 8 MiB stack and takes down the
// process, every attachment of the server with it. Nested parentheses cost its parser time and
// memory in the square of their depth besides (8 000 of them: 37 s and 2.4 GB).
//
// The measure is an upper bound of that depth, found in one pass over the text: string
// literals (with `''` inside, and `q'{...}'`), quoted identifiers and comments (`/* */`, `--`)
// are skipped as the engine's lexer skips them, but for the parentheses nested in a literal,
// which a `similar to` pattern recurses on. Within each pair of parentheses (and each
// `case ... end`, `begin ... end`), and between its commas and semicolons, which separate trees,
// every operator character and the keywords `and`, `or`, `not`, `then` and `do` count one level
// each (`else` one level that semicolons do not end: `else if` nests the statements that follow);
// a pair adds its contents' depth to the expression that holds it, and kParenthesisDepth for
// itself; commas inside `in (...)` count as the `or` that the engine makes of the list.
#pragma once

#include <cstdint>
#include <string_view>

namespace xg {

// What a nested pair of parentheses (or `case`/`begin` ... `end`) counts: the engine's parser
// spends on each level what a few hundred chained operators cost it.
inline constexpr int64_t kParenthesisDepth = 20;

// What a pair of parentheses nested in a string literal counts: the engine's matcher of a
// `similar to` pattern recurses on them, and 5 100 of them exhaust an 8 MiB stack.
inline constexpr int64_t kPatternParenthesisDepth = 3;

// The depth of the statement text (0 for a text without operators or parentheses).
int64_t StatementDepth(std::string_view sql);

}  // namespace xg
