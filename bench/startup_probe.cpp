// Starts a program and reports the milliseconds from exec to an accepting listener.
// usage: bench_startup_probe <port> <program> [args...]; the program is left running,
// its pid printed on the second line.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <port> <program> [args...]\n", argv[0]);
        return 2;
    }
    int port = std::atoi(argv[1]);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        // Keep the program's console away from the figures printed here.
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        execv(argv[2], argv + 2);
        std::perror("execv");
        _exit(127);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 20000; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
            close(fd);
            auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            std::printf("%.1f\n%d\n", ms, pid);
            return 0;
        }
        close(fd);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::printf("timeout\n%d\n", pid);
    return 1;
}
