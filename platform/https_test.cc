// The HTTPS client against loopback servers: the end-to-end tests' server script runs as a
// child process with an HTTPS server (test CA), a second one signed by another CA, a plain HTTP
// server and a proxy that tunnels any host name to the first.
#include "platform/https.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#endif

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "tests/support/temp_folder.h"

#ifdef _WIN32
// Windows has these calls under underscore names. A stream opened with popen must be closed with
// pclose, which also waits for the child process to end.
#define popen _popen
#define pclose _pclose
#endif

namespace platform {
namespace {

namespace fs = std::filesystem;

// Redirects: /chain/0 -> /chain/1 -> ... -> /chain/11, which answers. From /chain/1 that is
// exactly MAX_REDIRECTS redirects, from /chain/0 one too many.
std::string routes_json() {
  // Each route maps a path to its status, headers and body. {http} and {https} stay as
  // placeholders, because the ports are known only once the servers run. The whole text later goes
  // between single quotes on a shell command line, so no route may contain a single quote.
  std::string json = R"({"/hello": [200, {}, "hello body"],)"
                     R"( "/missing": [404, {}, "no such page"],)"
                     R"( "/broken": [500, {}, "oops"],)"
                     R"( "/empty": [204, {}, ""],)"
                     R"( "/relative": [302, {"Location": "/hello"}, ""],)"
                     R"( "/to-https": [301, {"Location": "https://localhost:{https}/hello"}, ""],)"
                     R"( "/to-file": [302, {"Location": "file:///etc/hostname"}, ""],)"
                     R"( "/to-missing": [307, {"Location": "/missing"}, ""],)"
                     R"( "/to-http": [302, {"Location": "http://localhost:{http}/hello"}, ""],)";
  // Writes eleven redirects, i = 0 to 10: i = 0 gives "/chain/0": [302, {"Location": "/chain/1"},
  // ""] and i = 10 points at /chain/11. Each entry ends in a comma, since the entry for /chain/11
  // follows and closes the object.
  for (int i = 0; i < 11; ++i) {
    json += " \"/chain/" + std::to_string(i) + "\": [302, {\"Location\": \"/chain/" +
            std::to_string(i + 1) + "\"}, \"\"],";
  }
  json += R"( "/chain/11": [200, {}, "end of chain"]})";
  return json;
}

// Fields not passed here keep their defaults, such as the 4 GiB body limit and the 30 s stall
// time-out; a test that needs others sets them on the returned object.
HttpRequest request(std::string url, std::string user_agent = "", ProgressCallback progress = {}) {
  HttpRequest request;
  request.url = std::move(url);
  request.user_agent = std::move(user_agent);
  request.progress = std::move(progress);
  return request;
}

// Sets one environment variable for the scope, restoring it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    // The old value is copied into old_ before set() runs, because changing the environment may
    // invalidate the pointer getenv returned. A variable that was not set leaves old_ empty, and
    // the destructor then unsets it again.
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }

 private:
  void set(const std::optional<std::string>& value) {
#ifdef _WIN32
    // Giving _putenv_s an empty value removes the variable, so on Windows an absent value and an
    // empty one have the same effect.
    _putenv_s(name_, value ? value->c_str() : "");
#else
    if (value) {
      // The last argument makes setenv replace a value that is already there; with 0 it would keep
      // the old one.
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
#endif
  }
  // Borrowed, not copied: the name must outlive this object. The uses here pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

// The server script as a child process, shut down through its /shutdown route.
class LoopbackServers {
 public:
  // Starts the script and learns the ports and certificate files from the first line it prints.
  // Any early return leaves the maps short of entries, which ready() reports, so the constructor
  // itself does not fail.
  LoopbackServers() {
    const fs::path script = fs::path(FERROWIND_SOURCE_DIR) / "tests" / "e2e" / "servers.py";
    // exec replaces the shell with Python, so the process pclose waits for is the server itself.
    // The single quotes keep the shell from touching the double quotes and braces of the JSON.
    const std::string command =
        "exec python3 '" + script.string() + "' serve '" + routes_json() + "'";
    pipe_ = popen(command.c_str(), "r");
    if (pipe_ == nullptr) return;
    char line[4096];
    // Blocks until the script has printed its line or ended, so no request is made before the
    // ports are known. All ports and paths must be within this one line of at most 4095
    // characters.
    if (std::fgets(line, sizeof line, pipe_) == nullptr) return;
    const std::string text = line;
    for (const char* name : {"http", "https", "https_other", "proxy"}) {
      std::smatch match;
      // Both quotes around the name are part of the pattern, so "http" does not match the key
      // "https", nor "https" the key "https_other". For example, "https": 8443 stores 8443 under
      // https.
      if (std::regex_search(text, match, std::regex("\"" + std::string(name) + "\": (\\d+)"))) {
        ports_[name] = std::stoi(match[1]);
      }
    }
    for (const char* name : {"ca", "other_ca"}) {
      std::smatch match;
      // The value runs up to the next double quote. The opening quote before the name keeps "ca"
      // from matching inside "other_ca".
      if (std::regex_search(text, match,
                            std::regex("\"" + std::string(name) + "\": \"([^\"]+)\""))) {
        files_[name] = match[1];
      }
    }
  }

  // The order matters: pclose waits for the child to exit, so the server must be told to shut down
  // first, or this would wait for a process that goes on serving.
  ~LoopbackServers() {
    if (pipe_ == nullptr) return;
    if (ready()) {
      // This runs when the suite is torn down, after the last fixture has restored the user's own
      // proxy variables. They are cleared again here so that the shutdown request goes straight to
      // the loopback server.
      ScopedEnv direct("http_proxy", std::nullopt);
      ScopedEnv direct_all("all_proxy", std::nullopt);
      ScopedEnv direct_upper_all("ALL_PROXY", std::nullopt);
      (void)http_get({}, request(http("/shutdown")));
    }
    pclose(pipe_);
  }

  // True only when all four ports and both certificate files were found. port() and tls() look
  // names up with at(), which throws for a missing one, so nothing may call them before this has
  // been checked.
  bool ready() const { return ports_.size() == 4 && files_.size() == 2; }
  int port(const std::string& name) const { return ports_.at(name); }
  std::string http(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port("http")) + path;
  }
  std::string https(const std::string& path, const std::string& server = "https") const {
    return "https://localhost:" + std::to_string(port(server)) + path;
  }
  std::string proxy() const { return "http://127.0.0.1:" + std::to_string(port("proxy")); }
  TlsSettings tls(const std::string& ca = "ca") const { return TlsSettings{files_.at(ca)}; }

 private:
  // Stays null when popen fails; the destructor then has nothing to shut down or close.
  FILE* pipe_ = nullptr;
  std::map<std::string, int> ports_;
  std::map<std::string, std::string> files_;
};

// One set of servers for the whole suite; they keep no state between requests.
class HttpsTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the Python process is started a single time.
  // A plain pointer lets TearDownTestSuite decide when the servers go, rather than leaving it to
  // the end of the program.
  static void SetUpTestSuite() { servers_ = new LoopbackServers(); }
  static void TearDownTestSuite() {
    delete servers_;
    servers_ = nullptr;
  }
  void SetUp() override {
#ifdef _WIN32
    if (!servers_->ready()) GTEST_SKIP() << "python3 with tests/e2e/servers.py is not available";
#else
    // A fatal failure in SetUp keeps the test body from running, so the tests can use port() and
    // tls() without checking ready() themselves.
    ASSERT_TRUE(servers_->ready()) << "the loopback servers of tests/e2e/servers.py did not start";
#endif
  }

  // No proxy unless a test sets one.
  ScopedEnv no_https_proxy_{"https_proxy", std::nullopt};
  // Windows ignores case in variable names, so there this is the same variable as the member
  // above. That still restores correctly: the first member saved the user's value, this one saved
  // "unset", and members are destroyed in reverse order, so the user's value is put back last.
  ScopedEnv no_upper_https_proxy_{"HTTPS_PROXY", std::nullopt};
  // There is no upper-case partner for this one: libcurl reads http_proxy in lower case only.
  ScopedEnv no_http_proxy_{"http_proxy", std::nullopt};
  ScopedEnv no_all_proxy_{"all_proxy", std::nullopt};
  ScopedEnv no_upper_all_proxy_{"ALL_PROXY", std::nullopt};
  // A no_proxy list from the user's environment could make libcurl bypass the proxy that
  // HonoursProxyVariablesAndChecksTheHostName sets.
  ScopedEnv no_no_proxy_{"no_proxy", std::nullopt};
  static LoopbackServers* servers_;
};

LoopbackServers* HttpsTest::servers_ = nullptr;

TEST_F(HttpsTest, FetchesBodiesOverHttpsAndHttp) {
  auto secure = http_get(servers_->tls(), request(servers_->https("/hello")));
  ASSERT_TRUE(secure.ok()) << secure.reason();
  EXPECT_EQ(*secure, "hello body");

  auto plain = http_get(servers_->tls(), request(servers_->http("/hello")));
  ASSERT_TRUE(plain.ok()) << plain.reason();
  EXPECT_EQ(*plain, "hello body");

  // A 204 answer has no body, and that is a success with an empty string, not a failure.
  auto empty = http_get(servers_->tls(), request(servers_->http("/empty")));
  ASSERT_TRUE(empty.ok()) << empty.reason();
  EXPECT_EQ(*empty, "");
}

TEST_F(HttpsTest, FinalStatusOutside2xxFailsNamingTheStatus) {
  struct Case {
    std::string url;
    std::string reason;
  };
  const Case cases[] = {
      {servers_->https("/missing"), "HTTP status 404 Not Found"},
      {servers_->http("/broken"), "HTTP status 500 Internal Server Error"},
      {servers_->http("/nowhere"), "HTTP status 404 Not Found"},
      // The status of the response at the end of the redirects is the one that counts.
      {servers_->https("/to-missing"), "HTTP status 404 Not Found"},
  };
  for (const auto& c : cases) {
    auto result = http_get(servers_->tls(), request(c.url));
    ASSERT_FALSE(result.ok()) << c.url;
    // Compared as a whole, so the reason phrase after the number is part of what callers are
    // promised. "/nowhere" is not in the routes, so its 404 comes from the server script's own
    // handling of unknown paths.
    EXPECT_EQ(result.reason(), c.reason) << c.url;
  }
}

TEST_F(HttpsTest, FollowsRedirectsUpToTheLimit) {
  // Covers a relative Location on both servers, which must stay on the scheme and port it came
  // from, and an absolute one that moves from http to https.
  for (const std::string& url :
       {servers_->https("/relative"), servers_->http("/to-https"), servers_->http("/relative")}) {
    auto result = http_get(servers_->tls(), request(url));
    ASSERT_TRUE(result.ok()) << url << ": " << result.reason();
    EXPECT_EQ(*result, "hello body") << url;
  }

  auto ten = http_get(servers_->tls(), request(servers_->https("/chain/1")));
  ASSERT_TRUE(ten.ok()) << ten.reason();
  EXPECT_EQ(*ten, "end of chain");

  // The eleventh redirect must end in a failure, not in the empty body of the last 302 answer.
  auto eleven = http_get(servers_->tls(), request(servers_->https("/chain/0")));
  ASSERT_FALSE(eleven.ok());
  EXPECT_NE(eleven.reason().find("redirects"), std::string::npos) << eleven.reason();
}

TEST_F(HttpsTest, RefusesEverySchemeButHttpAndHttps) {
  testing_support::TempFolder folder;
  // The file really exists, so a client that did read file links would return "local file" and
  // fail the test; a missing file would be refused for the wrong reason and prove nothing.
  const fs::path secret = folder.write("secret.txt", "local file");
  const std::string file_url = "file://" + secret.generic_string();

  struct Case {
    std::string url;
    std::string reason_part;
  };
  const Case cases[] = {
      {file_url, "file links are not fetched"},
      {"FILE://" + secret.generic_string(), "file links are not fetched"},
      {"ftp://127.0.0.1:1/x", "ftp links are not fetched"},
      {"localhost:" + std::to_string(servers_->port("http")) + "/hello", "localhost links"},
      {"127.0.0.1/hello", "the link has no scheme"},
      {"", "the link has no scheme"},
  };
  for (const auto& c : cases) {
    auto result = http_get(servers_->tls(), request(c.url));
    ASSERT_FALSE(result.ok()) << c.url << " gave " << *result;
    EXPECT_NE(result.reason().find(c.reason_part), std::string::npos)
        << c.url << ": " << result.reason();
  }

  // A server may not send us to a local file either.
  auto redirected = http_get(servers_->tls(), request(servers_->http("/to-file")));
  ASSERT_FALSE(redirected.ok()) << *redirected;
  // Only that there is a reason is checked here; RedirectsFromHttpsNeverGoToHttp compares the
  // exact text for this same route.
  EXPECT_FALSE(redirected.reason().empty());
}

TEST_F(HttpsTest, TrustsOnlyTheGivenBundle) {
  // The server of the other CA is refused with our bundle, and ours with the other's.
  auto other_server = http_get(servers_->tls(), request(servers_->https("/hello", "https_other")));
  ASSERT_FALSE(other_server.ok());
  EXPECT_NE(other_server.reason().find("certificate"), std::string::npos) << other_server.reason();

  auto other_bundle = http_get(servers_->tls("other_ca"), request(servers_->https("/hello")));
  ASSERT_FALSE(other_bundle.ok());
  EXPECT_NE(other_bundle.reason().find("certificate"), std::string::npos) << other_bundle.reason();

  // The control for the two refusals above: the other server works once its own CA is given, so it
  // was the choice of bundle that made them fail.
  auto right =
      http_get(servers_->tls("other_ca"), request(servers_->https("/hello", "https_other")));
  ASSERT_TRUE(right.ok()) << right.reason();

  // Without a readable bundle nothing is trusted.
  testing_support::TempFolder folder;
  auto missing =
      http_get(TlsSettings{folder.path() / "none.pem"}, request(servers_->https("/hello")));
  ASSERT_FALSE(missing.ok());
  EXPECT_FALSE(missing.reason().empty());
}

TEST_F(HttpsTest, HonoursProxyVariablesAndChecksTheHostName) {
  // These nest inside the fixture's members, which cleared the same variables: at the end of the
  // test they go back to unset, and then the fixture restores the user's values.
  ScopedEnv https_proxy("https_proxy", servers_->proxy());
  ScopedEnv http_proxy("http_proxy", servers_->proxy());

  // Host names that only the proxy can resolve: the tunnel reaches our server, whose
  // certificate names api.github.com but not unlisted.invalid.
  auto named = http_get(servers_->tls(), request("https://api.github.com/hello"));
  ASSERT_TRUE(named.ok()) << named.reason();
  EXPECT_EQ(*named, "hello body");

  // Plain http goes through the proxy too, and so does the second request that the redirect to
  // /hello causes, since mods.example.test cannot be resolved locally.
  auto plain = http_get(servers_->tls(), request("http://mods.example.test/relative"));
  ASSERT_TRUE(plain.ok()) << plain.reason();
  EXPECT_EQ(*plain, "hello body");

  // The tunnel itself succeeds here, so what must stop the request is the host name check; the
  // reason has to name the host that was refused.
  auto unlisted = http_get(servers_->tls(), request("https://unlisted.invalid/hello"));
  ASSERT_FALSE(unlisted.ok());
  EXPECT_NE(unlisted.reason().find("unlisted.invalid"), std::string::npos) << unlisted.reason();
}

TEST_F(HttpsTest, SendsTheDefaultOrGivenUserAgent) {
  EXPECT_TRUE(default_user_agent().starts_with("curl/"));
  EXPECT_GT(default_user_agent().size(), std::string("curl/").size());

  // The route sends the received User-Agent back as the body. An empty user_agent in the request
  // must arrive as the default one, not as a missing or empty header.
  auto standard = http_get(servers_->tls(), request(servers_->https("/echo/user-agent")));
  ASSERT_TRUE(standard.ok()) << standard.reason();
  EXPECT_EQ(*standard, default_user_agent());

  auto own =
      http_get(servers_->tls(), request(servers_->https("/echo/user-agent"), "Ferrowind-Updater"));
  ASSERT_TRUE(own.ok()) << own.reason();
  EXPECT_EQ(*own, "Ferrowind-Updater");
}

TEST_F(HttpsTest, ReportsProgressUpToTheWholeBody) {
  constexpr std::uint64_t SIZE = 3 * 1024 * 1024;
  std::uint64_t last = 0;
  std::optional<std::uint64_t> total;
  int calls = 0;
  auto result = http_get(servers_->tls(),
                         request(servers_->https("/bytes?" + std::to_string(SIZE)), "",
                                 [&](std::uint64_t received, std::optional<std::uint64_t> size) {
                                   // The count may repeat between calls but may not go down, hence
                                   // "greater or equal".
                                   EXPECT_GE(received, last);
                                   last = received;
                                   // The total may be absent in a call, for instance before the
                                   // headers have arrived, so the last one that was given is kept.
                                   if (size) total = size;
                                   ++calls;
                                 }));
  ASSERT_TRUE(result.ok()) << result.reason();
  EXPECT_EQ(result->size(), SIZE);
  // The final call must report the complete body, or a progress display would stop short of the
  // end. How many calls there are is left open.
  EXPECT_EQ(last, SIZE);
  EXPECT_EQ(total, SIZE);
  EXPECT_GE(calls, 1);
}

TEST_F(HttpsTest, UnreachableServerGivesAReadableReason) {
  // Port 1 is privileged and has no listener on a test machine.
  auto result = http_get(servers_->tls(), request("http://127.0.0.1:1/"));
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.reason().find("127.0.0.1"), std::string::npos) << result.reason();
}

TEST_F(HttpsTest, RedirectsFromHttpsNeverGoToHttp) {
  auto refused = http_get(servers_->tls(), request(servers_->https("/to-http")));
  ASSERT_FALSE(refused.ok()) << *refused;
  // The reason gives both links in full, with the target as the server sent it, its port already
  // filled in.
  EXPECT_EQ(refused.reason(), "refused redirect from " + servers_->https("/to-http") +
                                  " to http://localhost:" + std::to_string(servers_->port("http")) +
                                  "/hello");

  // A link that starts on plain http may go on to http or https.
  for (const char* path : {"/to-http", "/to-https"}) {
    auto allowed = http_get(servers_->tls(), request(servers_->http(path)));
    ASSERT_TRUE(allowed.ok()) << path << ": " << allowed.reason();
    EXPECT_EQ(*allowed, "hello body") << path;
  }

  // Nor may a plain http link be sent on to anything but the web.
  auto to_file = http_get(servers_->tls(), request(servers_->http("/to-file")));
  ASSERT_FALSE(to_file.ok()) << *to_file;
  EXPECT_EQ(to_file.reason(),
            "refused redirect from " + servers_->http("/to-file") + " to file:///etc/hostname");
}

// The outcome of one request both in memory and into a file: the body (or file content) and
// the failure reason.
struct Fetched {
  // Absent after a failure, which keeps a failed request apart from one that succeeded with an
  // empty body.
  std::optional<std::string> body;
  std::string reason;
  bool file_left = false;
  // The highest count that progress reported; 0 means that none of the body was taken.
  std::uint64_t most_received = 0;
};

// The limits and expectations that a body is held to, each case fetched into memory and into a
// file; a failed download leaves no file.
TEST_F(HttpsTest, BodiesAreHeldToTheirLimitAndExpectations) {
  const std::string hello_sha256 = sha256_hex("hello body");
  const std::string other_sha256 = sha256_hex("other body");
  struct Case {
    std::string path;
    std::uint64_t limit;
    std::optional<std::uint64_t> size;
    std::optional<std::string> sha256;
    std::string reason;  // empty: the body arrives
  };
  // A reason that ends in a space is compared as a prefix, because how far /endless gets before it
  // is cut off depends on the size of the pieces. The first two rows sit on the edge of the limit:
  // 1048576 bytes is exactly 1 MiB and passes, one byte more is refused. Sizes are worded by what
  // divides evenly: 5368709120 is 5 x 1024 x 1024 x 1024 and reads "5 GiB", while 1048577 stays in
  // bytes.
  const Case cases[] = {
      {"/bytes?1048576", MAX_RELEASE_DOCUMENT_BYTES, {}, {}, ""},
      {"/bytes?1048577",
       MAX_RELEASE_DOCUMENT_BYTES,
       {},
       {},
       "the server announced 1048577 bytes, more than the 1 MiB allowed"},
      {"/unannounced?1048577",
       MAX_RELEASE_DOCUMENT_BYTES,
       {},
       {},
       "the answer is larger than the 1 MiB allowed"},
      {"/endless",
       MAX_RELEASE_DOCUMENT_BYTES,
       {},
       {},
       "the answer is larger than the 1 MiB allowed"},
      {"/announce?5368709120",
       MAX_ARCHIVE_BYTES,
       {},
       {},
       "the server announced 5 GiB, more than the 4 GiB allowed"},
      {"/hello", MAX_ARCHIVE_BYTES, 10, hello_sha256, ""},
      {"/unannounced?10", MAX_ARCHIVE_BYTES, 10, sha256_hex("xxxxxxxxxx"), ""},
      {"/hello",
       MAX_ARCHIVE_BYTES,
       {},
       other_sha256,
       "SHA-256 mismatch: expected " + other_sha256 + ", got " + hello_sha256},
      {"/hello",
       MAX_ARCHIVE_BYTES,
       11,
       {},
       "size mismatch: expected 11 bytes, the server announced 10 bytes"},
      {"/unannounced?10",
       MAX_ARCHIVE_BYTES,
       11,
       {},
       "size mismatch: expected 11 bytes, got 10 bytes"},
      {"/unannounced?10",
       MAX_ARCHIVE_BYTES,
       4,
       {},
       "size mismatch: expected 4 bytes, got at least 10 bytes"},
      {"/endless",
       MAX_ARCHIVE_BYTES,
       100000,
       {},
       "size mismatch: expected 100000 bytes, got at least "},
      {"/hello",
       MAX_ARCHIVE_BYTES,
       {},
       "not a digest",
       "the expected SHA-256 is not 64 hex digits: not a digest"},
      {"/missing", MAX_ARCHIVE_BYTES, {}, {}, "HTTP status 404 Not Found"},
  };
  testing_support::TempFolder folder;
  int index = 0;
  for (const Case& c : cases) {
    // Both ways of fetching must give the same bodies and the same reasons, so one table serves
    // for both.
    for (const bool to_file : {false, true}) {
      SCOPED_TRACE(c.path + (to_file ? " into a file" : " into memory"));
      HttpRequest fetch = request(servers_->https(c.path));
      fetch.max_body_bytes = c.limit;
      fetch.expected_size = c.size;
      fetch.expected_sha256 = c.sha256;
      Fetched fetched;
      fetch.progress = [&](std::uint64_t received, std::optional<std::uint64_t>) {
        fetched.most_received = std::max(fetched.most_received, received);
      };
      // The index goes up for memory fetches as well, so each name is used once: the first case
      // writes body1, the second body3. http_download refuses a path that exists, so a reused name
      // would fail.
      const fs::path file = folder.path() / ("body" + std::to_string(index++));
      if (to_file) {
        auto result = http_download(servers_->tls(), fetch, file);
        if (result) {
          auto content = read_file(file);
          ASSERT_TRUE(content.ok()) << content.reason();
          fetched.body = *content;
          // The size and digest that were reported are compared with the file read back from disk,
          // not with what was sent.
          EXPECT_EQ(result->size, content->size());
          EXPECT_EQ(result->sha256, sha256_hex(*content));
        } else {
          fetched.reason = result.reason();
        }
        std::error_code error;
        // Only a file left after a failure counts; after a success it is supposed to be there. The
        // error-code form of exists keeps a file system error from throwing out of the test.
        fetched.file_left = fs::exists(file, error) && !result.ok();
      } else {
        auto result = http_get(servers_->tls(), fetch);
        if (result) {
          fetched.body = *result;
        } else {
          fetched.reason = result.reason();
        }
      }
      EXPECT_FALSE(fetched.file_left) << "a failed download left its file";
      if (c.reason.empty()) {
        ASSERT_TRUE(fetched.body) << fetched.reason;
        if (c.path == "/hello") {
          EXPECT_EQ(*fetched.body, "hello body");
        } else {
          // These routes send as many 'x' characters as the number after the question mark:
          // "/unannounced?10" must give "xxxxxxxxxx".
          EXPECT_EQ(*fetched.body,
                    std::string(std::stoul(c.path.substr(c.path.find('?') + 1)), 'x'));
        }
      } else if (c.reason.ends_with(' ')) {
        ASSERT_FALSE(fetched.body) << "a body of " << fetched.body->size() << " bytes";
        EXPECT_TRUE(fetched.reason.starts_with(c.reason)) << fetched.reason;
      } else {
        ASSERT_FALSE(fetched.body) << "a body of " << fetched.body->size() << " bytes";
        EXPECT_EQ(fetched.reason, c.reason);
      }
      // What the headers refuse is refused before any of the body is taken.
      if (c.reason.find("announced") != std::string::npos) {
        // A progress call with 0 bytes is still allowed. The search looks at the reason and not at
        // the path, so the /unannounced cases are held to this only when their reason says so, as
        // none does.
        EXPECT_EQ(fetched.most_received, 0u);
      }
    }
  }
}

TEST_F(HttpsTest, DownloadStreamsIntoANewFileWithProgress) {
  // 3145733 bytes: the extra 5 leave a short last piece, which must reach both the file and the
  // digest.
  constexpr std::uint64_t SIZE = 3 * 1024 * 1024 + 5;
  testing_support::TempFolder folder;
  const fs::path file = folder.path() / "archive.zip";
  std::uint64_t last = 0;
  std::optional<std::uint64_t> total;
  HttpRequest fetch = request(servers_->https("/bytes?" + std::to_string(SIZE)), "",
                              [&](std::uint64_t received, std::optional<std::uint64_t> size) {
                                EXPECT_GE(received, last);
                                last = received;
                                if (size) total = size;
                              });
  const std::string content(SIZE, 'x');
  fetch.expected_sha256 = sha256_hex(content);
  // Upper-case hex digits are the same digest.
  for (char& c : *fetch.expected_sha256) c = static_cast<char>(std::toupper(c));
  fetch.expected_size = SIZE;
  auto result = http_download(servers_->tls(), fetch, file);
  ASSERT_TRUE(result.ok()) << result.reason();
  EXPECT_EQ(result->size, SIZE);
  // The result is in lower case although the expected digest was given in upper case.
  EXPECT_EQ(result->sha256, sha256_hex(content));
  auto written = read_file(file);
  ASSERT_TRUE(written.ok()) << written.reason();
  // Compared inside EXPECT_TRUE so that a mismatch prints the size rather than two texts of 3 MiB
  // each.
  EXPECT_TRUE(*written == content) << "the file holds " << written->size() << " bytes";
  EXPECT_EQ(last, SIZE);
  EXPECT_EQ(total, SIZE);
}

TEST_F(HttpsTest, DownloadNeverWritesOverWhatIsAlreadyThere) {
  testing_support::TempFolder folder;
  const fs::path existing = folder.write("existing.zip", "keep me");
  fs::create_directory(folder.path() / "folder.zip");
  const fs::path missing_folder = folder.path() / "none" / "archive.zip";
  // An existing file, an existing folder, and a path whose parent folder does not exist: all three
  // must fail when the file is created, and the parent folder must not be made along the way.
  for (const fs::path& path : {existing, folder.path() / "folder.zip", missing_folder}) {
    SCOPED_TRACE(path.string());
    // Set by any progress call, so it stays false only if the download stopped before a transfer
    // reported anything.
    bool asked = false;
    HttpRequest fetch = request(servers_->https("/hello"), "",
                                [&](std::uint64_t, std::optional<std::uint64_t>) { asked = true; });
    auto result = http_download(servers_->tls(), fetch, path);
    ASSERT_FALSE(result.ok());
    // Only the start is compared, because the text after the colon differs between the three cases
    // and between systems.
    EXPECT_TRUE(result.reason().starts_with("cannot create " + to_utf8(path) + ": "))
        << result.reason();
    EXPECT_FALSE(asked) << "the request was made";
  }
  EXPECT_EQ(*read_file(existing), "keep me");
  EXPECT_TRUE(fs::is_directory(folder.path() / "folder.zip"));
  EXPECT_FALSE(fs::exists(folder.path() / "none"));

  // A bad link fails before any file is made.
  auto refused =
      http_download(servers_->tls(), request("ftp://localhost/x"), folder.path() / "new.zip");
  ASSERT_FALSE(refused.ok());
  EXPECT_FALSE(fs::exists(folder.path() / "new.zip"));
}

TEST_F(HttpsTest, DownloadNeverFollowsALinkAtItsPath) {
  testing_support::TempFolder folder;
  const fs::path target = folder.write("target.zip", "keep me");
  const fs::path link = folder.path() / "link.zip";
  const fs::path dangling = folder.path() / "dangling.zip";
  std::error_code error;
  fs::create_symlink(target, link, error);
  // Runs only if the first link was made, so that `error` still holds the first failure when it is
  // tested below. Making links can need a privilege that the user lacks, on Windows for one, and
  // the test is then skipped.
  if (!error) fs::create_symlink(folder.path() / "nowhere.zip", dangling, error);
  if (error) GTEST_SKIP() << "cannot make a symbolic link here: " << error.message();

  // The dangling link is the harder case: a check with exists() follows it and finds nothing, and
  // a plain open for writing would then create nowhere.zip. Creating the file exclusively refuses
  // both links.
  for (const fs::path& path : {link, dangling}) {
    auto result = http_download(servers_->tls(), request(servers_->https("/hello")), path);
    ASSERT_FALSE(result.ok()) << path.string();
    EXPECT_TRUE(result.reason().starts_with("cannot create " + to_utf8(path) + ": "))
        << result.reason();
    // symlink_status looks at the link itself; status would follow it and describe the target
    // instead.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path))) << path.string();
  }
  EXPECT_EQ(*read_file(target), "keep me");
  EXPECT_FALSE(fs::exists(folder.path() / "nowhere.zip"));
}

#ifndef _WIN32

// A plain-HTTP server in a thread of the test, for the answers a well-behaved server never
// gives: a body shorter than its Content-Length, a connection reset mid-body, a body that stops
// arriving, and one that trickles in slowly but steadily. Each connection gets one answer.
class MisbehavingServer {
 public:
  // The port in the zeroed address is 0, so the system picks a free one and getsockname reads it
  // back. If any step fails, port_ stays 0 and no thread is started, which ready() reports.
  MisbehavingServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    // Started last, once the socket is listening and port_ is set, because serve() uses the
    // listener at once.
    thread_ = std::thread([this] { serve(); });
  }

  ~MisbehavingServer() {
    // The order matters: the flag ends pauses and sending loops, the shutdown wakes accept(), and
    // the join waits for the thread to finish. The listener is closed only after that, so its
    // number cannot be given to another file while the thread still uses it.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);  // ends the blocked accept()
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }

  bool ready() const { return port_ != 0; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  // Answers one connection at a time; further ones wait in the listen queue. A client that has
  // gone away can therefore hold up the next request until its answer has run out.
  void serve() {
    for (;;) {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      // Whichever way answer() returns, the client is closed here, so none of its branches close
      // it. For /short and /reset this close is what the client notices.
      answer(client);
      ::close(client);
    }
  }

  // Clients here often leave before the answer is complete. MSG_NOSIGNAL turns that into an
  // ignored error; without it, SIGPIPE would end the whole test program.
  void send_text(int client, const std::string& text) {
    (void)::send(client, text.data(), text.size(), MSG_NOSIGNAL);
  }

  // Sleeps up to `time`, cut short when the server stops.
  void pause(std::chrono::milliseconds time) {
    // Sleeps in steps of 20 ms so that the destructor need not wait out the 20 seconds of /stall.
    // The steady clock is unaffected by changes to the system time.
    const auto end = std::chrono::steady_clock::now() + time;
    while (!stopping_ && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  void answer(int client) {
    std::string request;
    char buffer[4096];
    // The request may arrive in several pieces, so it is read until the blank line that ends the
    // headers. A client that closes or fails earlier gets no answer.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    // Takes the text between the first two spaces: in "GET /short HTTP/1.1" the path starts at 4
    // and the next space is at 10, which gives "/short".
    const std::size_t start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    // The announced length is a parameter of its own, independent of what is sent afterwards; that
    // is how a body can fall short of it.
    auto head = [](int length) {
      return "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: " +
             std::to_string(length) + "\r\nConnection: close\r\n\r\n";
    };
    if (path == "/whole") {
      send_text(client, head(10) + "0123456789");
    } else if (path == "/short") {  // announces 1000 bytes, sends 10 and closes
      send_text(client, head(1000) + "0123456789");
    } else if (path == "/reset") {  // sends 10 of 1000 bytes, then resets the connection
      send_text(client, head(1000) + "0123456789");
      // Gives the 10 bytes time to reach the client, since a reset may discard data that has not
      // been read yet.
      pause(std::chrono::milliseconds(100));
      // Lingering switched on with a time of 0 makes the later close() send a reset instead of an
      // orderly end of the connection.
      const linger abort_on_close{1, 0};
      ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
    } else if (path == "/stall") {  // sends 10 of 1000 bytes, then nothing for 20 seconds
      send_text(client, head(1000) + "0123456789");
      pause(std::chrono::seconds(20));
    } else if (path == "/trickle") {  // one byte every 200 ms, 2 seconds in all
      send_text(client, head(10));
      for (char c = '0'; c <= '9' && !stopping_; ++c) {
        pause(std::chrono::milliseconds(200));
        send_text(client, std::string(1, c));
      }
    } else if (path == "/slow") {  // 600 bytes every 250 ms, 6000 bytes in 2.5 seconds
      send_text(client, head(6000));
      // Ten parts of 600 bytes make up the 6000 announced. At four parts a second about 2400 bytes
      // arrive in each second, above the 1024 that the stall watch asks for.
      for (int part = 0; part < 10 && !stopping_; ++part) {
        pause(std::chrono::milliseconds(250));
        send_text(client, std::string(600, 'x'));
      }
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

class HttpFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.ready()) GTEST_SKIP() << "cannot listen on 127.0.0.1";
  }

  // One request with the given stall time-out (and the usual 1 KiB that must arrive in it);
  // `seconds` receives how long it took.
  Result<std::string> get(const std::string& path, std::chrono::seconds stall_timeout,
                          double& seconds, const std::atomic<bool>* cancel = nullptr) {
    // The empty TLS settings given to http_get below are enough because these links are plain
    // http. stall_bytes is left at its default of 1024.
    HttpRequest fetch = request(server_.url(path));
    fetch.stall_timeout = stall_timeout;
    fetch.cancel = cancel;
    const auto start = std::chrono::steady_clock::now();
    auto result = http_get({}, fetch);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
  }

  ScopedEnv no_http_proxy_{"http_proxy", std::nullopt};
  ScopedEnv no_all_proxy_{"all_proxy", std::nullopt};
  ScopedEnv no_upper_all_proxy_{"ALL_PROXY", std::nullopt};
  // Each test gets a server of its own. Declared last, it is stopped first, before the proxy
  // variables are restored.
  MisbehavingServer server_;
};

TEST_F(HttpFaultTest, BodyCutShortOrResetIsAFailureNotATruncatedBody) {
  double seconds = 0;
  // The control: the same server and headers with a complete body succeed, so the failures below
  // come from how the body ends.
  auto whole = get("/whole", std::chrono::seconds(60), seconds);
  ASSERT_TRUE(whole.ok()) << whole.reason();
  EXPECT_EQ(*whole, "0123456789");

  // /short announces 1000 bytes and sends 10, so 990 are missing when the connection closes.
  // Returning the 10 bytes as a body would pass a damaged download off as a whole one.
  const struct {
    const char* path;
    const char* reason_part;
  } cases[] = {
      {"/short", "990 bytes remaining"},
      {"/reset", "reset"},
  };
  for (const auto& fault : cases) {
    SCOPED_TRACE(fault.path);
    auto result = get(fault.path, std::chrono::seconds(60), seconds);
    ASSERT_FALSE(result.ok()) << "got a body of " << result->size() << " bytes";
    EXPECT_NE(result.reason().find(fault.reason_part), std::string::npos) << result.reason();
    // Far below the stall time-out of 60 s, so it is the broken connection that ends the transfer
    // and not the watch.
    EXPECT_LT(seconds, 10);
  }
}

TEST_F(HttpFaultTest, StalledBodyIsAbandonedAfterTheStallTimeout) {
  double seconds = 0;
  auto result = get("/stall", std::chrono::seconds(1), seconds);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.reason(), "the transfer stalled: less than 1 KiB arrived in 1 s");
  // The watch runs from the start; libcurl looks in at least once a second.
  EXPECT_GE(seconds, 0.9);
  EXPECT_LT(seconds, 3) << "the server itself only gives up after 20 seconds";
}

TEST_F(HttpFaultTest, ABodyTricklingInIsAStallButASlowSteadyOneGoesOn) {
  double seconds = 0;
  // 2.4 KiB a second is slow, but more than 1 KiB arrives in every second. (First: the server
  // answers one request at a time, and goes on trickling after the client has gone.)
  auto slow = get("/slow", std::chrono::seconds(1), seconds);
  ASSERT_TRUE(slow.ok()) << slow.reason();
  EXPECT_EQ(*slow, std::string(6000, 'x'));
  // The ten pauses of 250 ms add up to 2.5 s. The stall time-out of 1 s therefore does not limit
  // the whole transfer, only how little may arrive within it.
  EXPECT_GE(seconds, 2);  // the whole transfer took longer than the stall time-out

  // A byte every 200 ms never adds up to 1 KiB in a second: each byte does not restart the watch.
  auto trickle = get("/trickle", std::chrono::seconds(1), seconds);
  ASSERT_FALSE(trickle.ok());
  EXPECT_EQ(trickle.reason(), "the transfer stalled: less than 1 KiB arrived in 1 s");
  // About five bytes arrive per second. If each one restarted the watch, the body would be
  // complete after ten pauses of 200 ms and the request would succeed.
  EXPECT_LT(seconds, 1.9) << "the whole trickle takes 2 s";
}

TEST_F(HttpFaultTest, ACancelledTransferEndsSoonAfterTheFlagIsSet) {
  std::atomic<bool> cancel{false};
  std::thread canceller([&cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel = true;
  });
  double seconds = 0;
  // With a stall time-out of 60 s and a server that holds on for 20 s, the flag set after 300 ms
  // is the only thing that can end this within 3 s.
  auto result = get("/stall", std::chrono::seconds(60), seconds, &cancel);
  // Joined before any assertion: a failed ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the program. The thread also refers to `cancel`, which must
  // outlive it.
  canceller.join();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.reason(), "cancelled");
  EXPECT_LT(seconds, 3) << "the server itself only gives up after 20 seconds";
}

#endif  // _WIN32

}  // namespace
}  // namespace platform
