#include "db_test_support.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace xg::test {
namespace {

std::filesystem::path RepositoryRoot() {
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

std::string NextPath(const std::string& stem) {
  static std::atomic<int> counter{0};
  return ScratchDirectory() + "/" + stem + std::to_string(++counter) + ".fdb";
}

std::string RunCommand(const std::string& command, int& status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return output;
  }
  std::array<char, 4096> buffer{};
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
  status = pclose(pipe);
  return output;
}

std::string WriteScript(const std::string& sql) {
  static std::atomic<int> counter{0};
  const std::string path = ScratchDirectory() + "/script" + std::to_string(++counter) + ".sql";
  std::ofstream(path, std::ios::binary) << sql;
  return path;
}

}  // namespace

const std::string& ScratchDirectory() {
  static const std::string directory = [] {
    std::string pattern = "/tmp/xg-db-tests-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    // The server process (its own user) must reach the files created here.
    chmod(pattern.c_str(), 0777);
    return pattern;
  }();
  return directory;
}

std::string EmbeddedScratchConfig() {
  return "[databases]\nembedded = " + ScratchDirectory() + "/*\n";
}

const std::string& EmbeddedScratchConfigFile() {
  static const std::string path = [] {
    const std::string file = ScratchDirectory() + "/xmlgateway.conf";
    std::ofstream(file, std::ios::binary) << EmbeddedScratchConfig();
    return file;
  }();
  return path;
}

std::string RunIsql(const std::string& database, const std::string& sql) {
  const std::string script = WriteScript(sql);
  std::string command = "isql-fb -q -bail -i '" + script + "'";
  if (!database.empty()) command += " '" + database + "'";
  if (database.find(':') != std::string::npos && ServerConfigured()) {
    command += " -user '" + Server().user + "' -password '" + Server().password + "'";
  }
  int status = 0;
  std::string output = RunCommand(command + " 2>&1", status);
  EXPECT_EQ(status, 0) << "isql-fb failed: " << output;
  return output;
}

std::string CreateDemoDatabase() {
  const std::string path = NextPath("demo");
  int status = 0;
  const std::string output = RunCommand(
      "'" + (RepositoryRoot() / "scripts/create-demo-db.sh").string() + "' '" + path + "' 2>&1",
      status);
  EXPECT_EQ(status, 0) << output;
  return path;
}

std::string CreateDatabase(int dialect, const std::string& script) {
  const std::string path = NextPath("d" + std::to_string(dialect) + "-");
  RunIsql("", "SET SQL DIALECT " + std::to_string(dialect) + ";\nCREATE DATABASE '" + path +
                  "' DEFAULT CHARACTER SET ISO8859_1;\nCOMMIT;\n");
  if (!script.empty()) RunIsql(path, script);
  return path;
}

bool ServerConfigured() {
  return std::getenv("XG_FB_SERVER_HOST") != nullptr &&
         std::getenv("XG_FB_SERVER_USER") != nullptr &&
         std::getenv("XG_FB_SERVER_PASSWORD") != nullptr;
}

ServerAccess Server() {
  if (!ServerConfigured()) {
    ADD_FAILURE() << "The server tests need XG_FB_SERVER_HOST, XG_FB_SERVER_USER and "
                     "XG_FB_SERVER_PASSWORD (the test script sets them from the server's "
                     "SYSDBA password).";
    return {};
  }
  return {std::getenv("XG_FB_SERVER_HOST"), std::getenv("XG_FB_SERVER_USER"),
          std::getenv("XG_FB_SERVER_PASSWORD")};
}

void GiveToServer(const std::string& path) {
  if (const passwd* user = getpwnam("firebird")) {
    if (chown(path.c_str(), user->pw_uid, user->pw_gid) != 0) chmod(path.c_str(), 0666);
  } else {
    chmod(path.c_str(), 0666);
  }
}

std::string ServerDatabaseName(const std::string& path) {
  return Server().host + ":" + path;
}

std::optional<Server4Access> Server4() {
  const char* host = std::getenv("XG_FB4_SERVER_HOST");
  const char* user = std::getenv("XG_FB4_SERVER_USER");
  const char* password = std::getenv("XG_FB4_SERVER_PASSWORD");
  const char* data_dir = std::getenv("XG_FB4_DATA_DIR");
  if (host == nullptr || user == nullptr || password == nullptr || data_dir == nullptr ||
      *host == '\0')
    return std::nullopt;
  return Server4Access{host, user, password, data_dir};
}

namespace {

std::string RunIsqlOnServer4(const Server4Access& server, const std::string& database,
                             const std::string& sql) {
  std::string command = "isql-fb -q -bail -user '" + server.user + "' -password '" +
                        server.password + "' -i '" + WriteScript(sql) + "'";
  if (!database.empty()) command += " '" + database + "'";
  int status = 0;
  std::string output = RunCommand(command + " 2>&1", status);
  EXPECT_EQ(status, 0) << "isql-fb failed: " << output;
  return output;
}

}  // namespace

std::string CreateServer4Database(const Server4Access& server, const std::string& script) {
  static std::atomic<int> counter{0};
  const std::string name = server.host + ":" + server.data_dir + "/xg-test-" +
                           std::to_string(getpid()) + "-" + std::to_string(++counter) + ".fdb";
  RunIsqlOnServer4(server, "",
                   "SET SQL DIALECT 3;\nCREATE DATABASE '" + name +
                       "' DEFAULT CHARACTER SET ISO8859_1;\nCOMMIT;\n");
  if (!script.empty()) RunIsqlOnServer4(server, name, script);
  return name;
}

void DropServer4Database(const Server4Access& server, const std::string& name) {
  RunIsqlOnServer4(server, name, "DROP DATABASE;\n");
}

std::string RepositoryFile(const std::string& relative) {
  return (RepositoryRoot() / relative).string();
}

}  // namespace xg::test
