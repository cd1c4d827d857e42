#include "gateway/statement_text.h"

#include <cstdint>

#include "db/statement_depth.h"
#include "texts/format.h"
#include "texts/resource_strings.h"

namespace xg {
namespace {

XG_RESOURCE(SStatementWithInnerNul,
            "Indica\xE7\xE3o do SQL recusada: byte 0 (NUL) na posi\xE7\xE3o %d, antes do fim do "
            "texto");
XG_RESOURCE(SStatementTooDeep,
            "Instru\xE7\xE3o recusada: sua profundidade de %d (operadores encadeados, "
            "par\xEAnteses aninhados) passa do limite de %d (max-statement-depth), acima do qual "
            "o motor do banco de dados pode esgotar sua pilha e cair");

}  // namespace

std::optional<size_t> InnerNulPosition(std::string_view sql) {
  const size_t nul = sql.find('\0');
  if (nul == std::string_view::npos) return std::nullopt;
  if (sql.find_first_not_of('\0', nul) == std::string_view::npos) return std::nullopt;
  return nul + 1;
}

std::optional<std::string> StatementRefusal(std::string_view sql, int max_depth) {
  if (const std::optional<size_t> position = InnerNulPosition(sql)) {
    return Format(LoadResString(SStatementWithInnerNul), {static_cast<int64_t>(*position)});
  }
  if (max_depth > 0) {
    const int64_t depth = StatementDepth(sql);
    if (depth > max_depth) {
      return Format(LoadResString(SStatementTooDeep), {depth, int64_t{max_depth}});
    }
  }
  return std::nullopt;
}

}  // namespace xg
