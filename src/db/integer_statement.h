// A statement prepared once on an attachment and executed again and again, in any of the
// attachment's transactions, whose parameters and columns are all BIGINT: what a check that runs
// after every few requests needs, without preparing (and so looking up the metadata) each time.
// The client library remembers where the statement's handle lives and clears it when the
// attachment ends: the object must therefore go before its attachment's detach, or see it (its
// handle then cleared, it frees nothing).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/ib_database.h"
#include "db/ib_transaction.h"

namespace xg {

class IntegerStatement {
 public:
  // Prepares the text in the transaction's attachment. Raises the failure of the prepare, and
  // EIBClientError when a parameter or a column is not an exact integer.
  IntegerStatement(IbTransaction& transaction, const std::string& sql);
  // Frees the statement when its attachment is still there.
  ~IntegerStatement();
  IntegerStatement(const IntegerStatement&) = delete;
  IntegerStatement& operator=(const IntegerStatement&) = delete;

  int ParameterCount() const { return static_cast<int>(inputs_.size()); }
  // Runs it in a transaction of the attachment it was prepared on, with `parameters` (as many as
  // ParameterCount), and answers its rows; a NULL reads as 0. Raises the failure of a call.
  std::vector<std::vector<int64_t>> Rows(IbTransaction& transaction,
                                         const std::vector<int64_t>& parameters);

 private:
  // An XSQLDA of `count` BIGINT variables bound to `values` (and, when nullable, `nulls`).
  static std::vector<char> Descriptor(size_t count);
  static void Bind(std::vector<char>& descriptor, std::vector<int64_t>& values,
                   std::vector<short>* nulls);

  unsigned int handle_ = 0;
  int dialect_ = 3;
  std::vector<char> input_descriptor_;
  std::vector<char> output_descriptor_;
  std::vector<int64_t> inputs_;
  std::vector<int64_t> outputs_;
  std::vector<short> output_nulls_;
};

}  // namespace xg
