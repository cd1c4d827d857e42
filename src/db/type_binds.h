// The types of Firebird 4.0 and later servers that the client library (3.0) cannot describe, and
// how every new attachment asks such a server to hand them over instead: as text, the one kind
// of value that holds each of them exactly. The server writes the text and chooses its VARCHAR's
// size: room for the longest text of the type, four bytes a character (the server's choice for
// binds made at attach, whatever the connection character set); the answers carry it as a STRING
// of that DATASIZE:
//
//   INT128, and NUMERIC/DECIMAL of precision 19 to 38 (also what SUM, AVG and products of
//     BIGINT and NUMERIC(18,x) values give on 4.0): 188, "-123.4500"; none of the
//     numeric kinds holds 38 digits (INTEGER is written through a 32-bit conversion, FLOAT is a
//     double).
//   DECFLOAT(16) and DECFLOAT(34): 92 and 168, "1.5E+300", "NaN", "-1E-33"; a
//     double holds neither their digits nor their exponents.
//   TIME WITH TIME ZONE and TIMESTAMP WITH TIME ZONE: 184 and 232,
//     "10:20:30.1234 America/Sao_Paulo"; the TIME and DATETIME kinds hold no zone and no
//     fractions of a second.
//
// Sent in the attachment's parameters (db/database_params.h), so that no statement is needed and
// the server puts them back itself when it resets the session. Servers older than 4.0 and the
// embedded engine ignore the entry.
#pragma once

namespace xg {

inline constexpr char kNewServerTypeBinds[] =
    "int128 to varchar;decfloat to varchar;time zone to varchar";

}  // namespace xg
