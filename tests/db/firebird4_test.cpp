// The SQL services against a Firebird 4.0 server (scripts/firebird4-server.sh; skipped when its
// variables are not set): every type 4.0 adds is answered as text the server writes, the types
// that 3.0 has answer byte for byte as on the 3.0 server, and a message number the client
// library has no text for is told from the newer message file.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "config/gateway_config.h"
#include "db/ib_database.h"
#include "db/ib_error.h"
#include "db/ib_query.h"
#include "db/ib_transaction.h"
#include "db/session_reset.h"
#include "db/session_state.h"
#include "db/type_binds.h"
#include "db_test_support.h"
#include "gateway/gateway_context.h"
#include "gateway/sql_services.h"
#include "service_inputs.h"
#include "support/failures.h"
#include "support/request_body.h"
#include "support/test_hosts.h"
#include "values/regional_settings.h"
#include "values/variant.h"

namespace xg {
namespace {

const RegionalSettings& Brazilian() {
  static const RegionalSettings settings = test::BrazilianSettings();
  return settings;
}

std::string RequestText(const std::string& service, const std::string& db, const std::string& user,
                        const std::string& password, const std::string& sql) {
  return "<?xml version=\"1.0\"?><SENDDATA><SERVICE>" + service + "</SERVICE><DB>" + db +
         "</DB><USER>" + user + "</USER><PASS>" + test::Base64Encode(password) + "</PASS><SQL>" +
         test::Base64Encode(sql) + "</SQL></SENDDATA>";
}

// The configuration of these tests: the scratch configuration, with the message file that the
// package installs read from the repository, or none, and ISO-8859-1 text (the size in bytes of a
// text the server writes is its length in characters times the connection set's bytes per
// character).
GatewayConfig ConfigWithMessages(const std::string& messages) {
  GatewayConfig config = test::EmbeddedScratchSettings();
  config.messages = messages;
  config.charset = "ISO8859_1";
  return config;
}

const std::string kMessageFile = test::RepositoryFile("packaging/firebird4/firebird4-messages.bin");

class Firebird4 : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = test::Server4();
    if (!server_) GTEST_SKIP() << "XG_FB4_* not set: no Firebird 4.0 server to test against";
  }
  void TearDown() override {
    for (const std::string& name : created_) test::DropServer4Database(*server_, name);
  }

  std::string CreateDatabase(const std::string& script) {
    created_.push_back(test::CreateServer4Database(*server_, script));
    return created_.back();
  }

  std::string Open(const std::string& db, const std::string& sql,
                   const std::string& messages = kMessageFile) {
    const GatewayConfig config = ConfigWithMessages(messages);
    const GatewayContext context{config, nullptr};
    return RunOpenSql(test::ParsedRequest(
                          RequestText("SERVICEOPENSQL", db, server_->user, server_->password, sql)),
                      context, Brazilian())
        .Text();
  }
  std::string Exec(const std::string& db, const std::string& sql,
                   const std::string& messages = kMessageFile) {
    const GatewayConfig config = ConfigWithMessages(messages);
    const GatewayContext context{config, nullptr};
    return RunExecSql(test::ParsedRequest(
                          RequestText("SERVICEEXECSQL", db, server_->user, server_->password, sql)),
                      context, Brazilian());
  }

  std::optional<test::Server4Access> server_;
  std::vector<std::string> created_;
};

// The element line of each of 4.0's types: its kind, its size (the server's: room for the
// longest text of the type, four bytes a character) and its text as the server writes it.
TEST_F(Firebird4, EveryNewTypeIsAnsweredAsTheServersText) {
  const std::string db = CreateDatabase(
      "CREATE TABLE N (ID INTEGER, I INT128, N NUMERIC(38,4), D DECIMAL(20,2), D16 DECFLOAT(16), "
      "D34 DECFLOAT(34), TTZ TIME WITH TIME ZONE, TSTZ TIMESTAMP WITH TIME ZONE);\n"
      "INSERT INTO N VALUES (1, -170141183460469231731687303715884105728, "
      "1234567890123456789012345678901234.5678, -12345678901234567.89, 1.5E+300, "
      "-0.000000000000000000000000000000001, '10:20:30.1234 America/Sao_Paulo', "
      "'2026-01-02 23:59:59.9999 +03:00');\n"
      "INSERT INTO N (ID) VALUES (2);\nCOMMIT;\n");
  const std::string answer = Open(db, "select * from N order by ID");
  const struct {
    const char* line;
  } expected[] = {
      {" <I DATATYPE=\"STRING\" DATASIZE=\"188\">-170141183460469231731687303715884105728</I>"},
      {" <N DATATYPE=\"STRING\" DATASIZE=\"188\">1234567890123456789012345678901234.5678</N>"},
      {" <D DATATYPE=\"STRING\" DATASIZE=\"188\">-12345678901234567.89</D>"},
      {" <D16 DATATYPE=\"STRING\" DATASIZE=\"92\">1.5E+300</D16>"},
      {" <D34 DATATYPE=\"STRING\" DATASIZE=\"168\">-1E-33</D34>"},
      {" <TTZ DATATYPE=\"STRING\" DATASIZE=\"184\">10:20:30.1234 America/Sao_Paulo</TTZ>"},
      {" <TSTZ DATATYPE=\"STRING\" DATASIZE=\"232\">2026-01-02 23:59:59.9999 +03:00</TSTZ>"},
      // A null value of each: the empty text.
      {" <I DATATYPE=\"STRING\" DATASIZE=\"188\"></I>"},
      {" <TSTZ DATATYPE=\"STRING\" DATASIZE=\"232\"></TSTZ>"},
  };
  EXPECT_NE(answer.find("<OPENSQL RECORDCOUNT=\"2\">"), std::string::npos) << answer;
  for (const auto& item : expected) {
    EXPECT_NE(answer.find(std::string(item.line) + "\r\n"), std::string::npos) << item.line << "\n"
                                                                               << answer;
  }
  // Expressions of these types and what 4.0 computes in them (a sum of BIGINT values, a product
  // of decimals: INT128 values) answer the same way; a cast back gives 3.0's kinds.
  const std::string computed = Open(db,
                                    "select cast('123' as int128) as C, sum(cast(5 as bigint)) "
                                    "as S, cast(sum(cast(5 as bigint)) as bigint) as B, "
                                    "cast('NaN' as decfloat) as X, 1.5 * 2 as P from "
                                    "rdb$database");
  EXPECT_NE(computed.find(" <P DATATYPE=\"STRING\" DATASIZE=\"188\">3.0</P>\r\n"),
            std::string::npos)
      << computed;
  EXPECT_NE(computed.find(" <C DATATYPE=\"STRING\" DATASIZE=\"188\">123</C>\r\n"),
            std::string::npos)
      << computed;
  EXPECT_NE(computed.find(" <S DATATYPE=\"STRING\" DATASIZE=\"188\">5</S>\r\n"), std::string::npos)
      << computed;
  EXPECT_NE(computed.find(" <B DATATYPE=\"INTEGER\" DATASIZE=\"8\">5</B>\r\n"), std::string::npos)
      << computed;
  EXPECT_NE(computed.find(" <X DATATYPE=\"STRING\" DATASIZE=\"168\">NaN</X>\r\n"),
            std::string::npos)
      << computed;
}

// Each type of 3.0 in the demo database, on the 3.0 server and on the 4.0 server: the same bytes.
TEST_F(Firebird4, TheTypesOf3AnswerAsOnThe3Server) {
  if (!test::ServerConfigured()) GTEST_SKIP() << "no 3.0 server to compare with";
  std::ifstream file(test::RepositoryFile("scripts/demo_database.sql"), std::ios::binary);
  std::stringstream script;
  script << file.rdbuf();
  const std::string on4 = CreateDatabase(script.str());
  const std::string demo = test::CreateDemoDatabase();
  test::GiveToServer(demo);
  const std::string on3 = test::ServerDatabaseName(demo);
  const test::ServerAccess server3 = test::Server();
  for (const char* sql :
       {"select * from column_types order by id", "select * from products order by code",
        "select cast(1.5 as numeric(9,2)) as M, cast(1 as numeric(18,6)) as Q, current_date - "
        "current_date as Z, cast('10:11:12' as time) as H, true as B from rdb$database",
        "select * from nope"}) {
    const GatewayConfig config = ConfigWithMessages("");
    const GatewayContext context{config, nullptr};
    const std::string answer3 =
        RunOpenSql(test::ParsedRequest(
                       RequestText("SERVICEOPENSQL", on3, server3.user, server3.password, sql)),
                   context, Brazilian())
            .Text();
    EXPECT_EQ(Open(on4, sql), answer3) << sql;
  }
}

TEST_F(Firebird4, AMessageThe3LibraryLacksIsToldFromTheMessageFile) {
  const std::string db = CreateDatabase("");
  const std::string told = Exec(db, "set time zone 'Invalid/Zone'");
  EXPECT_NE(told.find("Opera\xE7\xE3o n\xE3o efetuada: "), std::string::npos) << told;
  EXPECT_NE(told.find("Invalid/Zone"), std::string::npos) << told;
  EXPECT_EQ(told.find("unknown ISC error"), std::string::npos) << told;
  // Without the file the library's own words stand.
  const std::string untold = Exec(db, "set time zone 'Invalid/Zone'", "");
  EXPECT_NE(untold.find("unknown ISC error 335545214"), std::string::npos) << untold;
  // A message the library knows keeps its text, whatever the file says.
  EXPECT_EQ(Exec(db, "insert W"), Exec(db, "insert W", ""));
  EXPECT_NE(Exec(db, "insert W").find("Token unknown"), std::string::npos);
}

TEST_F(Firebird4, AWrongPasswordIsRefusedAtTheAttach) {
  const std::string db = CreateDatabase("");
  const GatewayConfig config = ConfigWithMessages(kMessageFile);
  const GatewayContext context{config, nullptr};
  const std::string message = test::FailureMessage<EIBInterBaseError>([&] {
    return RunOpenSql(test::ParsedRequest(RequestText("SERVICEOPENSQL", db, server_->user,
                                                      server_->password + "x",
                                                      "select 1 from rdb$database")),
                      context, Brazilian())
        .Text();
  });
  EXPECT_NE(message.find("Your user name and password are not defined"), std::string::npos)
      << message;
}

// Runs the statement in a transaction of its own and commits; answers the text of the first
// column of the first row, when it is a query.
std::string RunOn(IbDatabase& database, const std::string& sql, bool query) {
  IbTransaction transaction(database);
  transaction.StartTransaction();
  std::string first;
  {
    IbQuery statement(transaction);
    statement.SetSql(sql);
    if (query) {
      statement.Open();
      statement.First();
      const Variant value = statement.FieldValue(0);
      first = VarEqualsNull(value) ? "<null>" : VarToStr(value, Brazilian());
    } else {
      statement.ExecSql();
    }
  }
  transaction.Commit();
  return first;
}

// What a request can leave in its session, each carrier set on one attachment: after the
// server's reset the attachment answers as a new one, with the type binds of its attach put back.
TEST_F(Firebird4, TheServerResetsEverythingASessionCarries) {
  const std::string db = CreateDatabase(
      "CREATE GLOBAL TEMPORARY TABLE KEPT_ROWS (N INTEGER) ON COMMIT PRESERVE ROWS;\n"
      "CREATE ROLE READER;\nGRANT READER TO " +
      server_->user + ";\nCOMMIT;\n");
  IbDatabase database;
  database.SetDatabaseName(db);
  database.SetAttachParams({.user = server_->user,
                            .password = server_->password,
                            .charset = "ISO8859_1",
                            .connection_config = "",
                            .type_binds = kNewServerTypeBinds});
  database.Connect();
  ASSERT_TRUE(ServerResetsSessions(database));
  const struct {
    const char* what;
    const char* set;
    const char* read;
    const char* fresh;  // what a new attachment reads
  } carriers[] = {
      {"context variable", "select rdb$set_context('USER_SESSION', 'K', 'v') from rdb$database",
       "select rdb$get_context('USER_SESSION', 'K') from rdb$database", "<null>"},
      {"kept rows", "insert into KEPT_ROWS values (1)", "select count(*) from KEPT_ROWS", "0"},
      {"role", "set role READER", "select current_role from rdb$database", "NONE"},
      {"time zone", "set time zone '-05:00'",
       "select rdb$get_context('SYSTEM', 'SESSION_TIMEZONE') from rdb$database", ""},
      // Text as the attach asked, where the statement's bind gives a currency amount.
      {"type bind", "set bind of int128 to legacy",
       "select cast(1.5 as numeric(38,2)) from rdb$database", "1.50"},
  };
  std::vector<std::string> fresh;
  for (const auto& carrier : carriers) fresh.push_back(RunOn(database, carrier.read, true));
  for (const auto& carrier : carriers) {
    const bool query = std::string(carrier.set).rfind("select", 0) == 0;
    RunOn(database, carrier.set, query);
  }
  for (size_t i = 0; i < std::size(carriers); ++i) {
    EXPECT_NE(RunOn(database, carriers[i].read, true), fresh[i]) << carriers[i].what;
  }
  EXPECT_EQ(RunOn(database, carriers[2].read, true), "READER");
  ASSERT_TRUE(ResetSession(database));
  for (size_t i = 0; i < std::size(carriers); ++i) {
    EXPECT_EQ(RunOn(database, carriers[i].read, true), fresh[i]) << carriers[i].what;
    if (*carriers[i].fresh != '\0') {
      EXPECT_EQ(fresh[i], carriers[i].fresh) << carriers[i].what;
    }
  }
  // The binds of the attach hold again: an INT128 column comes as text.
  const std::string answer = Open(db, "select cast(7 as int128) as I from rdb$database");
  EXPECT_NE(answer.find(" <I DATATYPE=\"STRING\" DATASIZE=\"188\">7</I>"), std::string::npos)
      << answer;
  database.Disconnect();
}

// As the pool's check of a key's attachments: each is reset on its own, the one a request left
// state and another type bind in as well as the one it left clean, and both serve again as new
// attachments would, the attach's binds back. It is a kind of its own beside the monitoring check.
TEST_F(Firebird4, TheResetChecksAGroupOfAttachments) {
  const std::string db = CreateDatabase("");
  IbDatabase dirty;
  IbDatabase clean;
  for (IbDatabase* database : {&dirty, &clean}) {
    database->SetDatabaseName(db);
    database->SetAttachParams({.user = server_->user,
                               .password = server_->password,
                               .charset = "ISO8859_1",
                               .connection_config = "",
                               .type_binds = kNewServerTypeBinds});
    database->Connect();
  }
  const std::string context = "select rdb$get_context('USER_SESSION', 'K') from rdb$database";
  const std::string wide = "select cast(1.5 as numeric(38,2)) from rdb$database";
  const std::string fresh = RunOn(clean, wide, true);
  EXPECT_EQ(fresh, "1.50");
  RunOn(dirty, "select rdb$set_context('USER_SESSION', 'K', 'v') from rdb$database", true);
  RunOn(dirty, "set bind of int128 to legacy", false);
  ASSERT_EQ(RunOn(dirty, context, true), "v");
  ASSERT_NE(RunOn(dirty, wide, true), fresh);

  ServerSessionReset dirty_check;
  ServerSessionReset clean_check;
  const MonitoredSessionCheck monitored(TransactionAction::kRollback);
  EXPECT_TRUE(dirty_check.SameKind(clean_check));
  EXPECT_FALSE(dirty_check.SameKind(monitored));
  EXPECT_FALSE(monitored.SameKind(dirty_check));
  EXPECT_EQ(dirty_check.Run({{&dirty, &dirty_check}, {&clean, &clean_check}}),
            (std::vector<bool>{true, true}));
  for (IbDatabase* database : {&dirty, &clean}) {
    EXPECT_EQ(RunOn(*database, context, true), "<null>");
    EXPECT_EQ(RunOn(*database, wide, true), fresh);
  }
  // A reset that cannot run (the connection is gone) leaves its attachment unclean.
  clean.Disconnect();
  EXPECT_EQ(clean_check.Run({{&dirty, &dirty_check}, {&clean, &clean_check}}),
            (std::vector<bool>{true, false}));
  dirty.Disconnect();
}

// Servers older than 4.0, and the embedded engine, do not reset sessions: there the monitoring
// check stays.
TEST(SessionReset, NotOnOlderEngines) {
  IbDatabase database;
  database.SetDatabaseName(test::CreateDemoDatabase());
  database.SetAttachParams({.user = "SYSDBA",
                            .password = "",
                            .charset = "",
                            .connection_config = "Providers = Engine12",
                            .type_binds = kNewServerTypeBinds});
  database.Connect();
  EXPECT_EQ(database.OdsMajorVersion(), 12);
  EXPECT_EQ(database.DbSqlDialect(), 3);
  EXPECT_FALSE(ServerResetsSessions(database));
  EXPECT_FALSE(ResetSession(database));
  EXPECT_TRUE(database.Connected());
}

}  // namespace
}  // namespace xg
