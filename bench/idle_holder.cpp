// Opens N keep-alive connections, sends one request on each, reads the answer and
// then holds them idle for the given seconds. usage: bench_idle_holder <port> <n> <seconds> <path>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s <port> <n> <seconds> <path>\n", argv[0]);
        return 2;
    }
    int port = std::atoi(argv[1]);
    int n = std::atoi(argv[2]);
    int seconds = std::atoi(argv[3]);
    // HTTP/1.1 keeps a connection open unless one side says otherwise, so sending no Connection
    // header is what lets the server leave it idle.
    std::string request = std::string("GET ") + argv[4] + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<int> fds;
    int ok = 0;
    char buf[4096];
    for (int i = 0; i < n; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            close(fd);
            continue;
        }
        // An answer counts as soon as some bytes of it arrive: one read takes at most 4096 of them
        // and the status is not looked at. A connection without an answer is still held, so n=100
        // with 3 refused and 2 unanswered prints held=97 answered=95.
        if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size()) &&
            read(fd, buf, sizeof buf) > 0)
            ++ok;
        fds.push_back(fd);
    }
    std::printf("held=%d answered=%d\n", static_cast<int>(fds.size()), ok);
    // Flushed before the sleep, because a piped stdout is buffered and would show the line only at
    // exit.
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    for (int fd : fds) close(fd);
    return 0;
}
