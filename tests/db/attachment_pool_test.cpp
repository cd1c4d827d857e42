// The attachments a FastCGI process keeps between requests: the pool's own rules (by key, within
// its limits, never one that is closed) and the SQL services with it, which must reuse the
// attachment while running each request in a transaction of its own.
#include "db/attachment_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>

#include "config/gateway_config.h"
#include "db_test_support.h"
#include "gateway/sql_services.h"
#include "service_inputs.h"
#include "support/request_body.h"
#include "support/test_hosts.h"

namespace xg {
namespace {

std::unique_ptr<IbDatabase> Attached(const std::string& name) {
  auto database = std::make_unique<IbDatabase>();
  database->SetDatabaseName(name);
  database->SetAttachParams({.user = "SYSDBA",
                             .password = "unchecked",
                             .charset = "",
                             .connection_config = "",
                             .type_binds = ""});
  database->Connect();
  return database;
}

AttachmentPoolLimits Limits(int idle_seconds, int max_age_seconds, int max_per_process) {
  return AttachmentPoolLimits{true, idle_seconds, max_age_seconds, max_per_process};
}

TEST(AttachmentPool, KeepsConnectedAttachmentsByKeyWithinTheLimits) {
  const std::string name = test::CreateDemoDatabase();
  AttachmentPool pool;
  pool.Configure(Limits(60, 300, 2));
  EXPECT_EQ(pool.MillisecondsToNextExpiry(), -1);

  std::unique_ptr<IbDatabase> first = Attached(name);
  const IbDatabase* kept = first.get();
  const auto given = std::chrono::steady_clock::now();
  pool.Give("a", std::move(first));
  EXPECT_EQ(pool.Size(), 1u);
  // The idle time counts from the Give: what has passed since (however slow the machine) is
  // all it may have lost.
  const long to_expiry = pool.MillisecondsToNextExpiry();
  const long passed = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - given)
                                            .count());
  EXPECT_GE(to_expiry, 60000 - passed - 1);
  EXPECT_LE(to_expiry, 60001);
  EXPECT_EQ(pool.Take("b"), nullptr);
  std::unique_ptr<IbDatabase> taken = pool.Take("a");
  EXPECT_EQ(taken.get(), kept);
  EXPECT_TRUE(taken->Connected());
  EXPECT_EQ(pool.Size(), 0u);

  // A closed attachment is never kept; the least recently used goes when the pool is full.
  taken->ForceClose();
  pool.Give("a", std::move(taken));
  EXPECT_EQ(pool.Size(), 0u);
  pool.Give("1", Attached(name));
  pool.Give("2", Attached(name));
  pool.Give("3", Attached(name));
  EXPECT_EQ(pool.Size(), 2u);
  EXPECT_EQ(pool.Take("1"), nullptr);
  EXPECT_NE(pool.Take("3"), nullptr);

  // Turned off, it keeps nothing and drops what it kept.
  pool.Configure(AttachmentPoolLimits());
  EXPECT_EQ(pool.Size(), 0u);
  pool.Give("4", Attached(name));
  EXPECT_EQ(pool.Size(), 0u);
}

TEST(AttachmentPool, DropsWhatPassesItsAgeOrIdleTime) {
  const std::string name = test::CreateDemoDatabase();
  AttachmentPool pool;
  // Past its age when it comes back: dropped at once.
  pool.Configure(Limits(60, 0, 4));
  pool.Give("a", Attached(name));
  EXPECT_EQ(pool.Size(), 0u);
  // Idle too long: dropped by DropExpired and never taken.
  pool.Configure(Limits(0, 300, 4));
  pool.Give("a", Attached(name));
  EXPECT_LE(pool.MillisecondsToNextExpiry(), 1);
  EXPECT_EQ(pool.Take("a"), nullptr);
  pool.Give("b", Attached(name));
  pool.DropExpired();
  EXPECT_EQ(pool.Size(), 0u);
}

// A session check that finds held the attachments of a list, and notes the size of each group it
// was run on.
class ListedCheck : public SessionCheck {
 public:
  ListedCheck(std::vector<size_t>& runs, const std::set<const IbDatabase*>& held)
      : runs_(runs), held_(held) {}
  bool SameKind(const SessionCheck& other) const override {
    return dynamic_cast<const ListedCheck*>(&other) != nullptr;
  }
  std::vector<bool> Run(const std::vector<CheckedAttachment>& group) override {
    runs_.push_back(group.size());
    std::vector<bool> clean;
    for (const CheckedAttachment& attachment : group)
      clean.push_back(held_.count(attachment.database) == 0);
    return clean;
  }

 private:
  std::vector<size_t>& runs_;
  const std::set<const IbDatabase*>& held_;
};

// An attachment given back with a check serves again only once its check found it clean; the
// attachments of a key are checked together, once the pool is full and none of the key is clean,
// and one found held is detached.
TEST(AttachmentPool, ChecksTheAttachmentsOfAKeyTogetherBeforeAnyServesAgain) {
  const std::string name = test::CreateDemoDatabase();
  AttachmentPool pool;
  pool.Configure(Limits(60, 300, 3));
  std::vector<size_t> runs;
  std::set<const IbDatabase*> held;
  const auto check = [&] { return std::make_unique<ListedCheck>(runs, held); };
  std::unique_ptr<IbDatabase> a = Attached(name), b = Attached(name), c = Attached(name);
  const std::set<const IbDatabase*> clean_ones = {a.get(), b.get()};
  held.insert(c.get());

  pool.Give("k", std::move(a), check());
  // Not checked yet, and with room in the pool not due: the next request attaches anew.
  EXPECT_EQ(pool.Take("k"), nullptr);
  pool.CheckDue();
  EXPECT_TRUE(runs.empty());
  pool.Give("k", std::move(b), check());
  pool.Give("k", std::move(c), check());
  EXPECT_EQ(pool.Size(), 3u);

  // Full, and none of the key clean: one run for the three; the held one is detached.
  pool.CheckDue();
  EXPECT_EQ(runs, std::vector<size_t>{3});
  EXPECT_EQ(pool.Size(), 2u);
  pool.CheckDue();
  EXPECT_EQ(runs.size(), 1u);
  std::unique_ptr<SessionCheck> first_check;
  std::unique_ptr<IbDatabase> first = pool.Take("k", &first_check);
  std::unique_ptr<IbDatabase> second = pool.Take("k");
  EXPECT_EQ(clean_ones.count(first.get()), 1u);
  EXPECT_EQ(clean_ones.count(second.get()), 1u);
  EXPECT_NE(first.get(), second.get());
  EXPECT_NE(first_check, nullptr);
  EXPECT_EQ(pool.Take("k"), nullptr);

  // Without a check an attachment serves as it is.
  pool.Give("n", std::move(second));
  EXPECT_NE(pool.Take("n"), nullptr);

  // Take runs the checks that are due when nothing ran them after the answer.
  pool.Configure(Limits(60, 300, 1));
  const IbDatabase* given = first.get();
  pool.Give("k", std::move(first), std::move(first_check));
  EXPECT_EQ(pool.Take("k").get(), given);
  EXPECT_EQ(runs, (std::vector<size_t>{3, 1}));
}

// The pool a FastCGI program's start-up object would own, handed to the services with the
// scratch configuration.
AttachmentPool& ServicesPool() {
  static AttachmentPool* pool = new AttachmentPool;
  return *pool;
}

const GatewayContext& PooledContext() {
  static const GatewayContext context{test::EmbeddedScratchSettings(), &ServicesPool()};
  return context;
}

class PooledServices : public ::testing::Test {
 protected:
  void TearDown() override { ServicesPool().Configure(AttachmentPoolLimits()); }
};

// The attachment and transaction a query ran in, as "connection/transaction".
std::string ConnectionAndTransaction(const std::string& database, const std::string& password,
                                     const std::string& user = "SYSDBA",
                                     const GatewayContext& context = PooledContext()) {
  const std::string request =
      "<?xml version=\"1.0\"?><SENDDATA><SERVICE>SERVICEOPENSQL</SERVICE><DB>" + database +
      "</DB><USER>" + user + "</USER><PASS>" + test::Base64Encode(password) + "</PASS><SQL>" +
      test::Base64Encode(
          "select current_connection as C, current_transaction as T from rdb$database") +
      "</SQL></SENDDATA>";
  const std::string answer =
      RunOpenSql(test::ParsedRequest(request), context, test::DefaultSettings()).Text();
  std::smatch found;
  const std::regex values("<C [^>]*>([0-9]+)</C>\r\n <T [^>]*>([0-9]+)</T>");
  if (!std::regex_search(answer, found, values)) return "no values in: " + answer;
  return found[1].str() + "/" + found[2].str();
}

std::string ConnectionOf(const std::string& both) {
  return both.substr(0, both.find('/'));
}

// One attachment kept: checked after each request, it serves the next one of its key.
TEST_F(PooledServices, ReuseTheAttachmentOfTheSameKeyInANewTransaction) {
  const std::string name = test::CreateDemoDatabase();
  ServicesPool().Configure(Limits(60, 300, 1));
  const std::string first = ConnectionAndTransaction(name, "one");
  const std::string second = ConnectionAndTransaction(name, "one");
  const std::string other_password = ConnectionAndTransaction(name, "two");
  EXPECT_EQ(ConnectionOf(first), ConnectionOf(second)) << first << " " << second;
  EXPECT_NE(first, second);
  EXPECT_NE(ConnectionOf(other_password), ConnectionOf(first));
  EXPECT_EQ(ServicesPool().Size(), 1u);
  EXPECT_EQ(ConnectionOf(ConnectionAndTransaction(name, "two")), ConnectionOf(other_password));

  // Without the pool every request attaches anew and nothing is kept.
  ServicesPool().Configure(AttachmentPoolLimits());
  const std::string third = ConnectionAndTransaction(name, "one");
  const std::string fourth = ConnectionAndTransaction(name, "one");
  EXPECT_NE(ConnectionOf(third), ConnectionOf(fourth));
  EXPECT_EQ(ServicesPool().Size(), 0u);
}

// A kept attachment that the server ended meanwhile (a restart of the server, an operator's
// delete from MON$ATTACHMENTS) is found out by its session check, or without the check when the
// next request starts its transaction: that request is served on a new attachment, as if nothing
// had been kept, on the embedded engine and through the server.
TEST_F(PooledServices, AnAttachmentEndedWhileKeptIsReplacedForTheNextRequest) {
  const std::string served = test::CreateDemoDatabase();
  test::GiveToServer(served);
  const test::ServerAccess server = test::Server();
  const struct {
    std::string database, user, password;
  } roads[] = {
      {test::CreateDemoDatabase(), "SYSDBA", "one"},
      {test::ServerDatabaseName(served), server.user, server.password},
  };
  GatewayConfig unchecked = test::EmbeddedScratchSettings();
  unchecked.pool_check_session = false;
  const GatewayContext unchecked_context{unchecked, &ServicesPool()};
  ServicesPool().Configure(Limits(60, 300, 1));
  for (const GatewayContext* context : {&PooledContext(), &unchecked_context}) {
    for (const auto& road : roads) {
      SCOPED_TRACE(road.database + (context->config.pool_check_session ? ", checked" : ""));
      const auto ask = [&] {
        return ConnectionAndTransaction(road.database, road.password, road.user, *context);
      };
      const std::string first = ask();
      ASSERT_EQ(ServicesPool().Size(), 1u) << first;
      test::RunIsql(road.database, "delete from mon$attachments where mon$attachment_id = " +
                                       ConnectionOf(first) + ";\ncommit;\n");
      const std::string second = ask();
      EXPECT_NE(second.find('/'), std::string::npos) << second;
      EXPECT_NE(ConnectionOf(second), ConnectionOf(first));
      EXPECT_EQ(ConnectionOf(ask()), ConnectionOf(second));
      ServicesPool().Clear();
    }
  }
}

// The first value of the answer's first row, or the whole answer when it has none.
std::string FirstValue(const std::string& service, const std::string& database,
                       const std::string& sql, const GatewayContext& context = PooledContext(),
                       const std::string& password = "one") {
  const std::string request = "<?xml version=\"1.0\"?><SENDDATA><SERVICE>" + service +
                              "</SERVICE><DB>" + database + "</DB><USER>SYSDBA</USER><PASS>" +
                              test::Base64Encode(password) + "</PASS><SQL>" +
                              test::Base64Encode(sql) + "</SQL></SENDDATA>";
  const RequestParams parsed = test::ParsedRequest(request);
  const std::string answer = service == "SERVICEOPENSQL"
                                 ? RunOpenSql(parsed, context, test::DefaultSettings()).Text()
                                 : RunExecSql(parsed, context, test::DefaultSettings());
  std::smatch found;
  if (!std::regex_search(answer, found, std::regex("<(RECORD1|EXECSQL)>\r\n <[^>]*>([^<]*)<")))
    return "no value in: " + answer;
  return found[2].str();
}

// What a request leaves in its attachment beyond its transaction (a context variable of the
// session, also one set after the request read the monitoring tables, whose snapshot then stays
// in the transaction, or by the database's trigger on commit; the rows of a temporary table that
// keeps them past the commit, also those an autonomous transaction committed; a role set) is not
// seen by the next request of the same key: it answers as on a new attachment. A request that
// leaves nothing of the kind still hands its attachment on.
const char kSessionStateSchema[] =
    "CREATE GLOBAL TEMPORARY TABLE KEPT_ROWS (N INTEGER) ON COMMIT PRESERVE ROWS;\n"
    "CREATE ROLE READER;\nGRANT READER TO SYSDBA;\n"
    "SET TERM ^ ;\n"
    "CREATE TRIGGER AT_COMMIT ON TRANSACTION COMMIT AS DECLARE X INTEGER; BEGIN\n"
    "  IF (RDB$GET_CONTEXT('USER_TRANSACTION', 'MARK') IS NOT NULL) THEN\n"
    "    X = RDB$SET_CONTEXT('USER_SESSION', 'AFTER_COMMIT', 'set');\n"
    "END^\n"
    "SET TERM ; ^\nCOMMIT;\n";

// Each carrier of session state left by one request and looked for by the next of the same key.
// Answers the connections the probes ran on, in order.
std::vector<std::string> ExpectNoSessionStateReachesTheNextRequest(const std::string& name,
                                                                   const std::string& password) {
  const std::string done = "Opera\xE7\xE3o efetuada com sucesso";
  const struct {
    const char* state;
    std::string service, sql, answer;  // the request that leaves it, and its answer
    std::string probe, fresh;          // a query that sees it, and its answer on a new attachment
  } cases[] = {
      {"a context variable of the session", "SERVICEOPENSQL",
       "select rdb$set_context('USER_SESSION', 'k', 'v') as s from rdb$database", "0",
       "select coalesce(rdb$get_context('USER_SESSION', 'k'), 'none') as v from rdb$database",
       "none"},
      {"rows of a temporary table kept past the commit", "SERVICEEXECSQL",
       "insert into kept_rows values (1)", done, "select count(*) as n from kept_rows", "0"},
      {"rows of a temporary table that an autonomous transaction committed", "SERVICEEXECSQL",
       "execute block as begin in autonomous transaction do insert into kept_rows values (42); end",
       done, "select count(*) as n from kept_rows", "0"},
      {"a context variable set by the trigger on commit", "SERVICEOPENSQL",
       "select rdb$set_context('USER_TRANSACTION', 'MARK', 'c') as s from rdb$database", "0",
       "select coalesce(rdb$get_context('USER_SESSION', 'AFTER_COMMIT'), 'none') as v "
       "from rdb$database",
       "none"},
      {"a context variable set after the request read the monitoring tables", "SERVICEOPENSQL",
       "execute block returns (s integer) as begin select count(*) from mon$attachments into s; "
       "s = rdb$set_context('USER_SESSION', 'late', 'v'); suspend; end",
       "0",
       "select coalesce(rdb$get_context('USER_SESSION', 'late'), 'none') as v from rdb$database",
       "none"},
      {"a role", "SERVICEEXECSQL", "set role reader", done,
       "select current_role as r from rdb$database", "NONE"},
  };
  // One attachment kept, checked alone after each request.
  ServicesPool().Configure(Limits(60, 300, 1));
  std::vector<std::string> connections;
  const std::string connection = "select current_connection as c from rdb$database";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    EXPECT_EQ(FirstValue("SERVICEOPENSQL", name, c.probe, PooledContext(), password), c.fresh);
    EXPECT_EQ(FirstValue(c.service, name, c.sql, PooledContext(), password), c.answer);
    EXPECT_EQ(FirstValue("SERVICEOPENSQL", name, c.probe, PooledContext(), password), c.fresh);
    connections.push_back(
        FirstValue("SERVICEOPENSQL", name, connection, PooledContext(), password));
  }
  const std::string first = ConnectionAndTransaction(name, password);
  EXPECT_EQ(ConnectionOf(ConnectionAndTransaction(name, password)), ConnectionOf(first));
  return connections;
}

TEST_F(PooledServices, NoSessionStateReachesTheNextRequest) {
  ExpectNoSessionStateReachesTheNextRequest(test::CreateDatabase(3, kSessionStateSchema), "one");
}

// On Firebird 4.0 the server resets the session instead: the same carriers never reach the next
// request, and the attachment is kept all the same, whatever its request left.
TEST_F(PooledServices, OnFirebird4TheServerResetsTheSession) {
  const std::optional<test::Server4Access> server = test::Server4();
  if (!server) GTEST_SKIP() << "XG_FB4_* not set: no Firebird 4.0 server to test against";
  std::string schema = kSessionStateSchema;
  schema.replace(schema.find("TO SYSDBA"), 9, "TO " + server->user);
  const std::string name = test::CreateServer4Database(*server, schema);
  const std::vector<std::string> connections =
      ExpectNoSessionStateReachesTheNextRequest(name, server->password);
  for (const std::string& connection : connections) EXPECT_EQ(connection, connections.front());
  // The kept attachment goes before the database can be dropped.
  ServicesPool().Configure(AttachmentPoolLimits());
  test::DropServer4Database(*server, name);
}

// A temporary table that keeps its rows is found by its exact name, whatever a trimmed, folded or
// unquoted name would find instead: beside an empty ordinary table "A", rows left in " A", "a",
// "A B" and "A""B" keep the attachment from the next request, which counts none, as on a new one.
TEST_F(PooledServices, TemporaryTablesAreFoundByTheirExactNames) {
  const char* const names[] = {"\" A\"", "\"a\"", "\"A B\"", "\"A\"\"B\""};
  std::string schema = "CREATE TABLE \"A\" (N INTEGER);\n";
  for (const char* name : names)
    schema += std::string("CREATE GLOBAL TEMPORARY TABLE ") + name +
              " (N INTEGER) ON COMMIT PRESERVE ROWS;\n";
  const std::string database = test::CreateDatabase(3, schema + "COMMIT;\n");
  ServicesPool().Configure(Limits(60, 300, 1));
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string count = std::string("select count(*) as n from ") + name;
    ASSERT_EQ(FirstValue("SERVICEOPENSQL", database, count), "0");
    ASSERT_EQ(
        FirstValue("SERVICEEXECSQL", database, std::string("insert into ") + name + " values (1)"),
        "Opera\xE7\xE3o efetuada com sucesso");
    EXPECT_EQ(FirstValue("SERVICEOPENSQL", database, count), "0");
  }
  // The check itself does not refuse every attachment of the database: a request that leaves no
  // rows hands its attachment on.
  const std::string first = ConnectionAndTransaction(database, "one");
  EXPECT_EQ(ConnectionOf(ConnectionAndTransaction(database, "one")), ConnectionOf(first));
}

// Three attachments of a key, each made while the others waited for their check: the one whose
// request left a context variable and the one that left rows in a temporary table are found held
// in the same pass as the clean one, which serves the next request alone.
TEST_F(PooledServices, AttachmentsCheckedTogetherServeOnlyWhenClean) {
  const std::string name = test::CreateDatabase(
      3, "CREATE GLOBAL TEMPORARY TABLE KEPT_ROWS (N INTEGER) ON COMMIT PRESERVE ROWS;\nCOMMIT;\n");
  ServicesPool().Configure(Limits(60, 300, 3));
  const std::string probe =
      "select current_connection || ' ' || coalesce(rdb$get_context('USER_SESSION', 'k'), 'none') "
      "|| ' ' || (select count(*) from kept_rows) as v from rdb$database";
  ASSERT_EQ(FirstValue("SERVICEOPENSQL", name,
                       "select rdb$set_context('USER_SESSION', 'k', 'v') as s from rdb$database"),
            "0");
  const std::string clean = FirstValue("SERVICEOPENSQL", name, probe);
  ASSERT_EQ(clean.substr(clean.find(' ')), " none 0") << clean;
  ASSERT_EQ(FirstValue("SERVICEEXECSQL", name, "insert into kept_rows values (1)"),
            "Opera\xE7\xE3o efetuada com sucesso");
  ASSERT_EQ(ServicesPool().Size(), 3u);
  EXPECT_EQ(FirstValue("SERVICEOPENSQL", name, probe), clean);
  EXPECT_EQ(ServicesPool().Size(), 1u);
}

// With [pool] check-session = off the operator accepts that session state carries over: the
// attachment is kept whatever its request left, and the next request of the key sees it.
TEST_F(PooledServices, WithoutTheCheckSessionStateCarriesOver) {
  GatewayConfig unchecked = test::EmbeddedScratchSettings();
  unchecked.pool_check_session = false;
  const GatewayContext context{unchecked, &ServicesPool()};
  const std::string name = test::CreateDemoDatabase();
  ServicesPool().Configure(Limits(60, 300, 4));
  const std::string probe =
      "select current_connection || ' ' || coalesce(rdb$get_context('USER_SESSION', 'k'), 'none') "
      "as v from rdb$database";
  const std::string before = FirstValue("SERVICEOPENSQL", name, probe, context);
  ASSERT_EQ(before.substr(before.find(' ')), " none") << before;
  ASSERT_EQ(FirstValue("SERVICEOPENSQL", name,
                       "select rdb$set_context('USER_SESSION', 'k', 'v') as s from rdb$database",
                       context),
            "0");
  EXPECT_EQ(FirstValue("SERVICEOPENSQL", name, probe, context),
            before.substr(0, before.find(' ')) + " v");
}

}  // namespace
}  // namespace xg
