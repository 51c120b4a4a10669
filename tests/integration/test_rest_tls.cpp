// HTTPS: port 443 selects it. The reference server runs on 127.0.0.1:443 with a server certificate
// from a throwaway CA that openssl makes here; the client trusts that CA only through SSL_CERT_FILE.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client/dictionary_request.h"
#include "client/query_request.h"
#include "common/response.h"
#include "plain_queries.h"
#include "refserver_access.h"

namespace {

namespace fs = std::filesystem;

// True when this process may listen on 127.0.0.1:443 (root, or the capability) and nothing else does.
bool CanBindPort443() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(443);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

bool RunShell(const std::string& command) { return std::system(command.c_str()) == 0; }

// Keeps one environment variable changed for its lifetime.
class EnvScope {
public:
    EnvScope(const char* name, const std::string& value) : name_(name) {
        const char* old = std::getenv(name);
        if (old != nullptr) old_ = old, hadOld_ = true;
        setenv(name, value.c_str(), 1);
    }
    ~EnvScope() {
        if (hadOld_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::string old_;
    bool hadOld_ = false;
};

class TlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!CanBindPort443()) {
            GTEST_SKIP() << "TLS test skipped: 127.0.0.1:443 cannot be bound here (not root, or the port is taken); "
                            "the client selects HTTPS for port 443 only";
        }
        if (!RunShell("openssl version >/dev/null 2>&1")) GTEST_SKIP() << "TLS test skipped: no openssl command";
        dir_ = fs::path(KV7_TEST_WORK_DIR) / "tls";
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        MakeCertificates();
        StartServer();
    }

    void TearDown() override { StopServer(); }

    void StopServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
            pid_ = 0;
        }
    }

    void MakeCertificates() {
        std::string d = dir_.string();
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        // The server certificate names 127.0.0.1 only (no DNS name).
        std::ofstream(dir_ / "server.ext") << "subjectAltName=IP:127.0.0.1\n"
                                              "basicConstraints=CA:FALSE\n"
                                              "keyUsage=digitalSignature\n"
                                              "extendedKeyUsage=serverAuth\n";
        std::string quiet = " >>" + d + "/openssl.log 2>&1";
        ASSERT_TRUE(RunShell("openssl req -x509" + ec + " -keyout " + d + "/ca.key -out " + d +
                        "/ca.pem -days 1 -subj '/CN=kv7 throwaway test CA'"
                        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign" +
                        quiet));
        ASSERT_TRUE(RunShell("openssl req" + ec + " -keyout " + d + "/server.key -out " + d +
                        "/server.csr -subj '/CN=127.0.0.1'" + quiet));
        ASSERT_TRUE(RunShell("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
                        "/ca.key -CAcreateserial -out " + d + "/server.pem -days 1 -extfile " + d + "/server.ext" +
                        quiet));
    }

    void StartServer(const std::vector<std::string>& extra = {}) {
        fs::path portFile = dir_ / "port";
        fs::remove(portFile);
        std::vector<std::string> args = {KV7_PYTHON,    KV7_REFSERVER,
                                         "--host",      "127.0.0.1",
                                         "--port",      "443",
                                         "--port-file", portFile.string(),
                                         "--cert",      (dir_ / "server.pem").string(),
                                         "--key",       (dir_ / "server.key").string(),
                                         "--verbose"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string log = (dir_ / "server.log").string();
        pid_t parent = getpid();
        pid_ = fork();
        ASSERT_GE(pid_, 0) << "fork failed";
        if (pid_ == 0) {
            // The server ends with this test process, also when the test process dies.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(1);
            int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
                close(fd);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        for (int i = 0; i < 300 && !fs::exists(portFile); ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                GTEST_SKIP() << "TLS test skipped: the reference server could not listen on 127.0.0.1:443";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(fs::exists(portFile)) << "the HTTPS reference server did not start";
    }

    std::string ServerLog() const {
        std::ifstream in(dir_ / "server.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The server writes its side of a failed handshake a moment after the client has given up.
    bool ServerLogShows(const std::string& text) const {
        for (int i = 0; i < 50; ++i) {
            if (ServerLog().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    fs::path dir_;
    pid_t pid_ = 0;
};

TEST_F(TlsTest, TrustedCertificateCarriesEveryRequest) {
    EnvScope trust("SSL_CERT_FILE", (dir_ / "ca.pem").string());
    std::unique_ptr<Metadata> meta = restGetMeta("127.0.0.1", 443, refserver::kUser, refserver::kPassword);
    ASSERT_TRUE(meta);
    EXPECT_FALSE(meta->metaTables.empty());
    int32_t ok = -1;
    std::u16string text =
        restQuery(u"SELECT id FROM all_types ORDER BY id", "127.0.0.1", 443, refserver::kUser, refserver::kPassword, ok);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(text, u"id\n1\n2\n3\n4\n");
    EXPECT_TRUE(restAuthenticate("127.0.0.1", 443, refserver::kUser, refserver::kPassword));
}

TEST_F(TlsTest, CertificateFromAnUntrustedCaIsRefused) {
    // The system store alone does not know the throwaway CA.
    EnvScope trust("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt");
    try {
        restGetMeta("127.0.0.1", 443, refserver::kUser, refserver::kPassword);
        ADD_FAILURE() << "the dictionary came through an untrusted certificate";
    } catch (const std::exception& e) {
        // The client refused the chain: the server saw the "unknown CA" alert.
        EXPECT_TRUE(ServerLogShows("ALERT_UNKNOWN_CA")) << e.what() << "\n" << ServerLog();
    }
    EXPECT_ANY_THROW(restAuthenticate("127.0.0.1", 443, refserver::kUser, refserver::kPassword));
    int32_t ok = -1;
    try {
        restQuery(u"SELECT 1", "127.0.0.1", 443, refserver::kUser, refserver::kPassword, ok);
        ADD_FAILURE() << "the query went through an untrusted certificate";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind("An exception is throw Error message: ", 0), 0u) << e.what();
    }
}

TEST_F(TlsTest, CertificateForAnotherNameIsRefused) {
    // Trusted CA, but the certificate names 127.0.0.1 only.
    EnvScope trust("SSL_CERT_FILE", (dir_ / "ca.pem").string());
    try {
        restGetMeta("localhost", 443, refserver::kUser, refserver::kPassword);
        ADD_FAILURE() << "the dictionary came from a certificate for another name";
    } catch (const std::exception& e) {
        EXPECT_TRUE(ServerLogShows("TLS handshake with 127.0.0.1 failed")) << e.what() << "\n" << ServerLog();
    }
}

// A refused handshake says why, in OpenSSL's words, at login and at query time alike.
TEST_F(TlsTest, RefusedHandshakesSayWhy) {
    const struct {
        std::string trust;
        const char* host;
        const char* reason;
    } cases[] = {
        {"/etc/ssl/certs/ca-certificates.crt", "127.0.0.1",
         "certificate verify failed (unable to get local issuer certificate)"},
        {(dir_ / "ca.pem").string(), "localhost", "certificate verify failed (hostname mismatch)"},
    };
    for (const auto& c : cases) {
        EnvScope trust("SSL_CERT_FILE", c.trust);
        const std::string failure = std::string("Error in SSL handshake: ") + c.reason;
        try {
            restGetMeta(c.host, 443, refserver::kUser, refserver::kPassword);
            ADD_FAILURE() << c.host << ": the handshake was not refused";
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), failure);
        }
        try {
            int32_t ok = -1;
            restQueryResult(u"SELECT 1", c.host, 443, refserver::kUser, refserver::kPassword, ok);
            ADD_FAILURE() << c.host << ": the handshake was not refused";
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), "An exception is throw Error message: " + failure);
        }
    }
}

// A server that offers only protocol versions older than TLS 1.2 is refused, and the failure says so.
TEST_F(TlsTest, ObsoleteProtocolVersionIsRefusedSayingSo) {
    StopServer();
    StartServer({"--tls-max", "1.1"});
    EnvScope trust("SSL_CERT_FILE", (dir_ / "ca.pem").string());
    try {
        restGetMeta("127.0.0.1", 443, refserver::kUser, refserver::kPassword);
        ADD_FAILURE() << "a TLS 1.1 server was accepted";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "Error in SSL handshake: tlsv1 alert protocol version");
    }
}

}  // namespace
