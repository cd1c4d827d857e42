// Statements deep enough to exhaust the engine's stack never reach it. The shapes that crash
// Firebird 3.0 (long chains of `+`, `||`, `or`, searched `case` branches, parentheses nested in a
// `similar to` pattern; nested parentheses, which its parser pays for in the square of their
// depth) run as deep as [limits]
// max-statement-depth lets them, on the embedded engine inside the gateway process and on a
// server (a private one: a fault here must not cut the other tests' attachments), and both
// live on; one step deeper, the service answers its failure document with the gateway's own
// message, and the engine sees nothing of the statement.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/gateway_config.h"
#include "db/statement_depth.h"
#include "db_test_support.h"
#include "private_server.h"
#include "support/child_process.h"
#include "support/fastcgi_peer.h"
#include "support/request_body.h"
#include "support/scoped_config.h"

namespace xg {
namespace {

using Shape = std::function<std::string(int)>;

std::string Repeated(const std::string& text, int count, const std::string& separator) {
  std::string result;
  for (int i = 0; i < count; ++i) result += (i ? separator : "") + text;
  return result;
}

// The shapes, by their size; each answers one row with one column N or ONE.
const struct {
  const char* name;
  Shape sql;
} kShapes[] = {
    {"plus", [](int n) { return "select " + Repeated("1", n, "+") + " as n from rdb$database"; }},
    {"concat",
     [](int n) { return "select " + Repeated("'a'", n, "||") + " as n from rdb$database"; }},
    {"or",
     [](int n) {
       return "select 1 as one from rdb$database where " + Repeated("1 = 1", n, " or ");
     }},
    {"case branches",
     [](int n) {
       return "select case " + Repeated("when 1 = 0 then 0", n, " ") +
              " else 1 end as one from rdb$database";
     }},
    {"pattern",
     [](int n) {
       return "select 1 as one from rdb$database where 'a' similar to '" + std::string(n, '(') +
              "a" + std::string(n, ')') + "'";
     }},
    {"parentheses",
     [](int n) {
       return "select " + std::string(n, '(') + "1" + std::string(n, ')') +
              " as one from rdb$database";
     }},
};

// The largest size of the shape whose depth is within the limit.
int LargestWithin(const Shape& shape, int64_t limit) {
  int low = 1;
  int high = 2;
  while (StatementDepth(shape(high)) <= limit) high *= 2;
  while (high - low > 1) {
    const int middle = low + (high - low) / 2;
    (StatementDepth(shape(middle)) <= limit ? low : high) = middle;
  }
  return low;
}

std::string Refusal(const std::string& sql) {
  return "Instru\xE7\xE3o recusada: sua profundidade de " + std::to_string(StatementDepth(sql)) +
         " (operadores encadeados, par\xEAnteses aninhados) passa do limite de " +
         std::to_string(kDefaultStatementDepth) +
         " (max-statement-depth), acima do qual o motor do banco de dados pode esgotar sua "
         "pilha e cair";
}

std::string FailureDocument(const char* element, const std::string& message) {
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<" + std::string(element) +
         ">\r\n <MSGDATA DATATYPE=\"STRING\">" + message + "</MSGDATA>\r\n</" + element + ">\r\n";
}

// Where the gateway sends its statements: the database's name and password, and the
// environment of a CGI process that reaches it with the default limit.
struct Target {
  std::string db;
  std::string password;
  std::vector<std::string> extra_environment;
};

test::ChildResult Ask(const Target& target, const std::string& service, const std::string& sql) {
  const std::string body = test::SqlServiceBody(service, target.db, "SYSDBA", target.password, sql);
  std::vector<std::string> environment =
      test::CgiPostEnvironment(test::EmbeddedScratchConfigFile(), body);
  environment.insert(environment.end(), target.extra_environment.begin(),
                     target.extra_environment.end());
  return test::RunChild(XG_PROGRAM, environment, body, {.seconds = 600});
}

// Every shape at the limit answers its row; one step past it, the failure document.
void ExpectShapesBoundedOn(const Target& target) {
  for (const auto& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    const int size = LargestWithin(shape.sql, kDefaultStatementDepth);
    const test::ChildResult within = Ask(target, "SERVICEOPENSQL", shape.sql(size));
    EXPECT_EQ(within.exit_code, 0) << within.err;
    EXPECT_NE(within.out.find("<OPENSQL RECORDCOUNT=\"1\">"), std::string::npos)
        << within.out.substr(0, 2000);

    const std::string deeper = shape.sql(size + 1);
    const test::ChildResult past = Ask(target, "SERVICEOPENSQL", deeper);
    EXPECT_EQ(past.exit_code, 0) << past.err;
    EXPECT_EQ(test::AnswerBody(past.out), FailureDocument("OPENSQL", Refusal(deeper)));
  }
}

// A statement past the limit is not sent: a misspelt one answers the gateway's refusal, not the
// engine's syntax error, and an insert past it leaves no row, while the same insert within the
// limit adds one.
void ExpectNothingPastTheLimitReaches(const Target& target) {
  const Shape insert = [](int n) {
    return "insert into r (id) select " + Repeated("1", n, "+") + " from rdb$database";
  };
  const int size = LargestWithin(insert, kDefaultStatementDepth);
  const std::string deeper = insert(size + 1);
  EXPECT_EQ(test::AnswerBody(Ask(target, "SERVICEEXECSQL", deeper).out),
            FailureDocument("EXECSQL", "Opera\xE7\xE3o n\xE3o efetuada: " + Refusal(deeper)));
  std::string misspelt = deeper;
  misspelt.replace(misspelt.find(" from "), 6, " fro ");
  EXPECT_EQ(test::AnswerBody(Ask(target, "SERVICEEXECSQL", misspelt).out),
            FailureDocument("EXECSQL", "Opera\xE7\xE3o n\xE3o efetuada: " + Refusal(misspelt)));
  EXPECT_NE(Ask(target, "SERVICEEXECSQL", insert(size)).out.find("efetuada com sucesso"),
            std::string::npos);
  const std::string rows =
      test::AnswerBody(Ask(target, "SERVICEOPENSQL", "select list(id) as ids from r").out);
  EXPECT_NE(rows.find(">" + std::to_string(size) + "</IDS>"), std::string::npos) << rows;
}

TEST(StatementDepthBound, EmbeddedEngineLivesAndRefusesPastTheLimit) {
  const Target embedded{
      test::CreateDatabase(3, "CREATE TABLE R (ID INTEGER);\nCOMMIT;\n"), "masterkey", {}};
  ExpectShapesBoundedOn(embedded);
  ExpectNothingPastTheLimitReaches(embedded);
}

TEST(StatementDepthBound, ServerLivesAndRefusesPastTheLimit) {
  test::PrivateServer server;
  server.Start();
  const std::string path = server.Folder() + "/depth.fdb";
  server.CreateDatabase(path, "CREATE TABLE R (ID INTEGER);\nCOMMIT;\n");
  const Target remote{
      server.DatabaseName(path), test::Server().password, {server.ClientConfiguration()}};

  // A second client's attachment, held by a FastCGI process that keeps it, sees the same
  // connection before and after: the server never went down under it.
  test::FastCgiProcess keeper(
      XG_PROGRAM, test::FreshSocketPath(),
      {"PATH=/usr/bin:/bin", server.ClientConfiguration(),
       "XMLGATEWAY_CONF=" + test::WriteConfigFile(test::EmbeddedScratchConfig() +
                                                  "[pool]\nattachments = on\n"
                                                  "check-session = off\nidle-seconds = 3600\n"
                                                  "max-age-seconds = 3600\n"
                                                  "[fastcgi]\nworkers = 1\n")});
  ASSERT_TRUE(keeper.WaitUntilListening());
  const std::string whose =
      test::SqlServiceBody("SERVICEOPENSQL", remote.db, "SYSDBA", remote.password,
                           "select current_connection as c from rdb$database");
  const test::FcgiAnswer before = test::AskOnNewConnection(keeper.address(), whose);
  ASSERT_NE(before.out.find("<C "), std::string::npos) << before.out;

  ExpectShapesBoundedOn(remote);
  ExpectNothingPastTheLimitReaches(remote);

  const test::FcgiAnswer after = test::AskOnNewConnection(keeper.address(), whose);
  EXPECT_EQ(test::AnswerBody(after.out), test::AnswerBody(before.out));
}

}  // namespace
}  // namespace xg
