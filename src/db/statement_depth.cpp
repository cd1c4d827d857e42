#include "db/statement_depth.h"

#include <algorithm>
#include <vector>

namespace xg {
namespace {

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$';
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsWord(std::string_view word, std::string_view keyword) {
  if (word.size() != keyword.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (Lower(word[i]) != keyword[i]) return false;
  return true;
}

// A character that builds an operator node of the engine's trees: arithmetic, concatenation
// (two characters, counted twice) and comparison.
bool IsOperatorChar(char c) {
  switch (c) {
    case '+':
    case '-':
    case '*':
    case '/':
    case '|':
    case '=':
    case '<':
    case '>':
    case '!':
    case '^':
    case '~':
      return true;
    default:
      return false;
  }
}

// The closing delimiter of a q'<...>' literal opened by `open`.
char QuoteClosing(char open) {
  switch (open) {
    case '(':
      return ')';
    case '[':
      return ']';
    case '{':
      return '}';
    case '<':
      return '>';
    default:
      return open;
  }
}

// One level of the text: the whole of it, or what a pair of parentheses or a `case`/`begin`
// ... `end` holds.
struct Level {
  enum class Kind { kText, kParenthesis, kBlock } kind;
  // A list of values (`in (...)`), whose commas the engine turns into a chain of `or`.
  bool list = false;
  // The operators of the current tree (since the last comma or semicolon), and the deepest level
  // held within it.
  int64_t chain = 0;
  int64_t deepest_inner = 0;
  // `else` branches, which nest the statements that follow them across semicolons.
  int64_t else_chain = 0;
  // The deepest tree of the level so far.
  int64_t deepest = 0;

  void EndTree() {
    deepest = std::max(deepest, else_chain + chain + deepest_inner);
    chain = 0;
    deepest_inner = 0;
  }
  // The depth of the level with the pair that encloses it.
  int64_t Depth() {
    EndTree();
    return deepest + (kind == Kind::kText ? 0 : kParenthesisDepth);
  }
};

class DepthScanner {
 public:
  explicit DepthScanner(std::string_view sql) : sql_(sql) {
    levels_.push_back({Level::Kind::kText});
  }

  int64_t Scan() && {
    while (at_ < sql_.size()) Step();
    while (levels_.size() > 1) Close();
    return levels_.back().Depth();
  }

 private:
  bool At(size_t index, char c) const { return index < sql_.size() && sql_[index] == c; }

  void Step() {
    const char c = sql_[at_];
    if (c == '"') {
      SkipQuoted(at_ + 1, c);
    } else if (c == '\'') {
      const size_t start = at_;
      SkipQuoted(at_ + 1, c);
      CountLiteral(start);
    } else if (c == '/' && At(at_ + 1, '*')) {
      const size_t end = sql_.find("*/", at_ + 2);
      at_ = end == std::string_view::npos ? sql_.size() : end + 2;
    } else if (c == '-' && At(at_ + 1, '-')) {
      const size_t end = sql_.find_first_of("\r\n", at_ + 2);
      at_ = end == std::string_view::npos ? sql_.size() : end + 1;
    } else if (IsNameChar(c)) {
      Word();
    } else {
      Symbol(c);
      ++at_;
    }
  }

  // Past a literal or quoted identifier whose text starts at `from`, in which a doubled quote
  // stands for one; a literal left open runs to the end of the text.
  void SkipQuoted(size_t from, char quote) {
    for (size_t i = from; i < sql_.size(); ++i) {
      if (sql_[i] != quote) continue;
      if (At(i + 1, quote)) {
        ++i;
        continue;
      }
      at_ = i + 1;
      return;
    }
    at_ = sql_.size();
  }

  // Past q'<...>' (any delimiter; brackets close with their pair), which has no doubled quotes.
  void SkipAlternativeQuoted() {
    if (at_ + 2 >= sql_.size()) {
      at_ = sql_.size();
      return;
    }
    const char closing = QuoteClosing(sql_[at_ + 2]);
    for (size_t i = at_ + 3; i + 1 < sql_.size(); ++i) {
      if (sql_[i] == closing && sql_[i + 1] == '\'') {
        at_ = i + 2;
        return;
      }
    }
    at_ = sql_.size();
  }

  // A literal may be a `similar to` pattern, which the engine compiles and matches by recursion
  // over its nested parentheses: their depth counts as a level held in the expression.
  void CountLiteral(size_t start) {
    int64_t open = 0;
    int64_t deepest = 0;
    for (size_t i = start; i < at_; ++i) {
      if (sql_[i] == '(') {
        deepest = std::max(deepest, ++open);
      } else if (sql_[i] == ')' && open > 0) {
        --open;
      }
    }
    Level& level = levels_.back();
    level.deepest_inner = std::max(level.deepest_inner, deepest * kPatternParenthesisDepth);
  }

  void Word() {
    const size_t start = at_;
    while (at_ < sql_.size() && IsNameChar(sql_[at_])) ++at_;
    const std::string_view word = sql_.substr(start, at_ - start);
    in_seen_ = false;
    if (word.size() == 1 && Lower(word[0]) == 'q' && At(at_, '\'')) {
      at_ = start;
      SkipAlternativeQuoted();
      CountLiteral(start);
    } else if (IsWord(word, "and") || IsWord(word, "or") || IsWord(word, "not") ||
               IsWord(word, "then") || IsWord(word, "do")) {
      ++levels_.back().chain;
    } else if (IsWord(word, "else")) {
      ++levels_.back().else_chain;
    } else if (IsWord(word, "in")) {
      in_seen_ = true;
    } else if (IsWord(word, "case") || IsWord(word, "begin")) {
      levels_.push_back({Level::Kind::kBlock});
    } else if (IsWord(word, "end")) {
      if (levels_.back().kind == Level::Kind::kBlock) Close();
    }
  }

  void Symbol(char c) {
    const bool list = in_seen_;
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') in_seen_ = false;
    Level& level = levels_.back();
    if (c == '(') {
      levels_.push_back({Level::Kind::kParenthesis, list});
      ++open_parentheses_;
    } else if (c == ')' && open_parentheses_ > 0) {
      // Closes the innermost parenthesis, with what it holds that was left open.
      while (levels_.back().kind != Level::Kind::kParenthesis) Close();
      Close();
    } else if (c == ',' && level.list) {
      ++level.chain;
    } else if (c == ',' || c == ';') {
      level.EndTree();
    } else if (IsOperatorChar(c)) {
      ++level.chain;
    }
  }

  // Ends the innermost level and counts its depth in the tree that holds it.
  void Close() {
    const int64_t depth = levels_.back().Depth();
    if (levels_.back().kind == Level::Kind::kParenthesis) --open_parentheses_;
    levels_.pop_back();
    Level& outer = levels_.back();
    outer.deepest_inner = std::max(outer.deepest_inner, depth);
  }

  std::string_view sql_;
  size_t at_ = 0;
  // After `in`: the parenthesis that follows holds a list.
  bool in_seen_ = false;
  size_t open_parentheses_ = 0;
  // The text's level first, then every level open within it.
  std::vector<Level> levels_;
};

}  // namespace

int64_t StatementDepth(std::string_view sql) {
  return DepthScanner(sql).Scan();
}

}  // namespace xg
