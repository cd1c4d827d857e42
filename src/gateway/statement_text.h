// What a request's statement text must be before anything of it runs. The text reaches the
// engine as a C string, which ends at its first byte 0: a NUL inside the text would have the
// engine run only the part before it (`delete from t where id >= 500<NUL>and id = 500` would
// delete every row from 500 on) while the client asked for the whole. NUL bytes at the very end
// (a client that sends a C string's terminator) end the text where the client meant it to end,
// and are dropped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace xg {

// The position, counting the text's first byte as 1, of the first NUL byte that some other byte
// follows; none when the text has no NUL or only NULs at its end.
std::optional<size_t> InnerNulPosition(std::string_view sql);

// Why the text must not run, none when it may: "Indicação do SQL recusada: byte 0 (NUL) na
// posição N, antes do fim do texto" when it has a NUL byte that some other byte follows; else,
// when `max_depth` is above 0 and the text is deeper than it (db/statement_depth.h: a statement
// that deep can exhaust the engine's stack and bring it down), "Instrução recusada: sua
// profundidade de D ... passa do limite de N (max-statement-depth) ...".
std::optional<std::string> StatementRefusal(std::string_view sql, int max_depth);

}  // namespace xg
