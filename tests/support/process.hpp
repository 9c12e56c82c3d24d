#pragma once
// Runs a service program as a child process with its own environment and
// captures its console output, for tests that need the real program.
#include "tests/support/ports.hpp"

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
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tests::support {

struct HttpAnswer {
    int status = 0;
    std::string headers;
    std::string body;
};

// One request on a fresh connection ("Connection: close"); status 0 when nothing answered.
inline HttpAnswer http_get(unsigned short port, const std::string& target, const std::string& extra_headers = "") {
    HttpAnswer answer;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{.tv_sec = 10, .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return answer;
    }
    std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n" + extra_headers + "\r\n";
    if (::write(fd, request.data(), request.size()) < 0) {
        ::close(fd);
        return answer;
    }
    std::string raw;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) raw.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    auto end = raw.find("\r\n\r\n");
    if (raw.rfind("HTTP/1.", 0) != 0 || end == std::string::npos) return answer;
    answer.status = std::atoi(raw.c_str() + 9);
    answer.headers = raw.substr(0, end);
    answer.body = raw.substr(end + 4);
    return answer;
}

class Process {
public:
    Process(const std::string& program, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env, const std::string& working_dir) {
        char tmpl[] = "/tmp/service-out-XXXXXX";
        int out = ::mkstemp(tmpl);
        if (out < 0) throw std::runtime_error("mkstemp");
        output_path_ = tmpl;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::dup2(out, 1);
            ::dup2(out, 2);
            // None of the test program's sockets: whatever it listens on is its own.
            ::close_range(3, ~0U, 0);
            if (!working_dir.empty() && ::chdir(working_dir.c_str()) != 0) _exit(126);
            std::vector<std::string> envs;
            for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
            std::vector<char*> envp;
            for (auto& e : envs) envp.push_back(e.data());
            envp.push_back(nullptr);
            std::vector<std::string> argv_s{program};
            argv_s.insert(argv_s.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (auto& a : argv_s) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        ::close(out);
    }
    ~Process() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::unlink(output_path_.c_str());
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int sig) const { ::kill(pid_, sig); }

    // Exit status once it ends within the time, else nothing.
    std::optional<int> wait_exit(std::chrono::milliseconds limit) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

    std::string output() const {
        std::ifstream in(output_path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Waits until the output holds `text`.
    bool wait_output(const std::string& text, std::chrono::milliseconds limit) const {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (output().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Waits until the program listens on a socket of its own and answers HTTP
    // there, whatever port it was told (0: one the kernel chose); port() is then
    // that port. False once it ended, or when the time is up.
    bool wait_listening(std::chrono::milliseconds limit) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until && !ended()) {
            if (auto port = own_listening_port(pid_); port && http_get(*port, "/actuator/health/live").status != 0) {
                port_ = *port;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // The port found by wait_listening.
    unsigned short port() const { return port_; }

private:
    // Ended, still to be reaped by wait_exit.
    bool ended() const {
        siginfo_t info{};
        return pid_ <= 0 || (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                             info.si_pid == pid_);
    }

    pid_t pid_ = -1;
    unsigned short port_ = 0;
    std::string output_path_;
};

}  // namespace tests::support
