#include "db/integer_statement.h"

#include <ibase.h>

#include <algorithm>

#include "db/ib_client_library.h"
#include "db/ib_error.h"

namespace xg {
namespace {

XSQLDA* Area(std::vector<char>& descriptor) {
  return reinterpret_cast<XSQLDA*>(descriptor.data());
}

}  // namespace

std::vector<char> IntegerStatement::Descriptor(size_t count) {
  const size_t variables = std::max<size_t>(count, 1);
  std::vector<char> descriptor(XSQLDA_LENGTH(variables), '\0');
  XSQLDA* area = Area(descriptor);
  area->version = SQLDA_VERSION1;
  area->sqln = static_cast<short>(variables);
  return descriptor;
}

IntegerStatement::~IntegerStatement() {
  if (handle_ == 0) return;
  StatusVector ignored;
  IbClient().isc_dsql_free_statement(ignored.get(), &handle_, DSQL_drop);
}

void IntegerStatement::Bind(std::vector<char>& descriptor, std::vector<int64_t>& values,
                            std::vector<short>* nulls) {
  XSQLDA* area = Area(descriptor);
  for (int i = 0; i < area->sqld; ++i) {
    XSQLVAR& variable = area->sqlvar[i];
    // Only exact integers are read as such: a scaled or other column is a mistake of the text.
    if (variable.sqlscale != 0) ThrowClientError(ClientError::kUnknownError);
    const bool nullable = nulls != nullptr && (variable.sqltype & 1) != 0;
    variable.sqltype = static_cast<short>(SQL_INT64 | (nullable ? 1 : 0));
    variable.sqllen = sizeof(int64_t);
    variable.sqldata = reinterpret_cast<char*>(&values[i]);
    variable.sqlind = nullable ? &(*nulls)[i] : nullptr;
  }
}

IntegerStatement::IntegerStatement(IbTransaction& transaction, const std::string& sql) {
  const IbClientLibrary& client = IbClient();
  IbDatabase& database = transaction.Database();
  dialect_ = database.SqlDialect();
  StatusVector status;
  database.CheckStatus(client.isc_dsql_alloc_statement2(status.get(), database.Handle(), &handle_),
                       status);
  CleanUpOnFailure(
      [&] {
        database.CheckStatus(
            client.isc_dsql_prepare(status.get(), transaction.Handle(), &handle_, 0, sql.c_str(),
                                    static_cast<unsigned short>(dialect_), nullptr),
            status);
        // The variables of the parameters or the columns, in two rounds: the first learns how
        // many there are.
        const auto described = [&](auto describe) {
          std::vector<char> descriptor = Descriptor(1);
          database.CheckStatus(describe(Area(descriptor)), status);
          const int count = Area(descriptor)->sqld;
          descriptor = Descriptor(count);
          database.CheckStatus(describe(Area(descriptor)), status);
          return descriptor;
        };
        input_descriptor_ = described([&](XSQLDA* area) {
          return client.isc_dsql_describe_bind(status.get(), &handle_, SQLDA_VERSION1, area);
        });
        inputs_.assign(Area(input_descriptor_)->sqld, 0);
        Bind(input_descriptor_, inputs_, nullptr);
        output_descriptor_ = described([&](XSQLDA* area) {
          return client.isc_dsql_describe(status.get(), &handle_, SQLDA_VERSION1, area);
        });
        outputs_.assign(Area(output_descriptor_)->sqld, 0);
        output_nulls_.assign(outputs_.size(), 0);
        Bind(output_descriptor_, outputs_, &output_nulls_);
      },
      [&] {
        StatusVector ignored;
        client.isc_dsql_free_statement(ignored.get(), &handle_, DSQL_drop);
      });
}

std::vector<std::vector<int64_t>> IntegerStatement::Rows(IbTransaction& transaction,
                                                         const std::vector<int64_t>& parameters) {
  const IbClientLibrary& client = IbClient();
  IbDatabase& database = transaction.Database();
  if (parameters.size() != inputs_.size()) ThrowClientError(ClientError::kUnknownError);
  inputs_ = parameters;
  // The bound addresses stay those of inputs_ (same size, no reallocation).
  Bind(input_descriptor_, inputs_, nullptr);
  StatusVector status;
  database.CheckStatus(client.isc_dsql_execute(status.get(), transaction.Handle(), &handle_,
                                               static_cast<unsigned short>(dialect_),
                                               inputs_.empty() ? nullptr : Area(input_descriptor_)),
                       status);
  std::vector<std::vector<int64_t>> rows;
  CleanUpOnFailure(
      [&] {
        for (;;) {
          const ISC_STATUS fetched =
              client.isc_dsql_fetch(status.get(), &handle_, static_cast<unsigned short>(dialect_),
                                    Area(output_descriptor_));
          if (fetched == 100) break;
          database.CheckStatus(fetched, status);
          std::vector<int64_t> row(outputs_.size());
          for (size_t i = 0; i < row.size(); ++i) row[i] = output_nulls_[i] < 0 ? 0 : outputs_[i];
          rows.push_back(std::move(row));
        }
        database.CheckStatus(client.isc_dsql_free_statement(status.get(), &handle_, DSQL_close),
                             status);
      },
      [&] {
        StatusVector ignored;
        client.isc_dsql_free_statement(ignored.get(), &handle_, DSQL_close);
      });
  return rows;
}

}  // namespace xg
