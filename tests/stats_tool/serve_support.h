// What the tests of `kettlewick-stats serve` share: a free loopback port, the server
// started and stopped as a process, names percent-encoded for a path.

#ifndef KETTLEWICK_TESTS_STATS_TOOL_SERVE_SUPPORT_H_
#define KETTLEWICK_TESTS_STATS_TOOL_SERVE_SUPPORT_H_

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kwstats::test {

namespace serve_fs = std::filesystem;

inline int FreePort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

// A socket connected to `port` on loopback, for a client that talks by hand; -1 when the
// connection fails.
inline int ConnectLoopback(int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return socket;
    ::close(socket);
    return -1;
}

inline std::string Encoded(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        }
    }
    return encoded;
}

// Starts `kettlewick-stats serve` with these arguments, its standard error into `log`.
inline pid_t StartServe(const std::vector<std::string>& arguments, const serve_fs::path& log) {
    const pid_t server = fork();
    if (server == 0) {
        if (!freopen(log.c_str(), "w", stderr)) _exit(126);
        std::vector<char*> argv = {const_cast<char*>("kettlewick-stats"), const_cast<char*>("serve")};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(KW_STATS_PATH, argv.data());
        _exit(127);
    }
    return server;
}

inline bool WaitUp(httplib::Client& client) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (client.Get("/api/openapi.json")) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A server's exit status once it exits by itself within 15 seconds; else it is killed and
// the answer is -1.
inline int ExitStatus(pid_t server) {
    int status = 0;
    for (int attempt = 0; attempt < 300; ++attempt) {
        if (waitpid(server, &status, WNOHANG) == server)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(server, SIGKILL);
    waitpid(server, &status, 0);
    return -1;
}

inline int StopServe(pid_t server) {
    kill(server, SIGTERM);
    return ExitStatus(server);
}

// Stops the server however a test ends, unless the test stopped it already and set its
// pid to 0 (std::exchange(server, 0)).
struct ServeStopper {
    pid_t& server;
    ~ServeStopper() {
        if (server > 0) StopServe(server);
    }
};

}  // namespace kwstats::test

#endif  // KETTLEWICK_TESTS_STATS_TOOL_SERVE_SUPPORT_H_
