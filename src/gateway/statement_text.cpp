#include "gateway/statement_text.h"

#include <cstdint>

#include "texts/format.h"
#include "texts/resource_strings.h"

namespace xg {
namespace {

XG_RESOURCE(SStatementWithInnerNul,
            "Indica\xE7\xE3o do SQL recusada: byte 0 (NUL) na posi\xE7\xE3o %d, antes do fim do "
            "texto");

}  // namespace

std::optional<size_t> InnerNulPosition(std::string_view sql) {
  const size_t nul = sql.find('\0');
  if (nul == std::string_view::npos) return std::nullopt;
  if (sql.find_first_not_of('\0', nul) == std::string_view::npos) return std::nullopt;
  return nul + 1;
}

std::optional<std::string> StatementRefusal(std::string_view sql) {
  const std::optional<size_t> position = InnerNulPosition(sql);
  if (!position) return std::nullopt;
  return Format(LoadResString(SStatementWithInnerNul), {static_cast<int64_t>(*position)});
}

}  // namespace xg
