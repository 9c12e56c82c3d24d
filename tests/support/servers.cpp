/*
 * Runs real PostgreSQL and Redis servers as child processes, each with its own temporary folder
 * and port. Both classes hand start_server a Launch holding two callbacks, one that spawns the
 * server and one that probes it, and start_server repeats them until the child is serving. The
 * chosen port, its reservation and the served flag are written back into the object, so a start
 * after a stop uses the same port. PostgreSQL also needs initdb before the first start and a
 * CREATE DATABASE after it. Folders are removed only once the server has been stopped.
 */
#include "tests/support/servers.hpp"

#include <hiredis/hiredis.h>
#include <libpq-fe.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tests::support {

namespace {

using namespace std::chrono_literals;
constexpr const char* pg_bin = "/usr/lib/postgresql/15/bin/";

// The user and group a child switches to. An empty optional means that it keeps the user of the
// test program.
struct RunAs {
    uid_t uid = 0;
    gid_t gid = 0;
};

// PostgreSQL refuses to run as root: then its programs run as the system user postgres.
std::optional<RunAs> postgres_user() {
    if (::geteuid() != 0) return std::nullopt;
    passwd* pw = ::getpwnam("postgres");
    if (!pw) throw std::runtime_error("running as root, but there is no system user postgres to run PostgreSQL");
    // The ids are copied out because getpwnam returns static storage that a later call may
    // overwrite.
    return RunAs{pw->pw_uid, pw->pw_gid};
}

// Folders left by test programs that died without cleaning up (their servers
// died with them) are removed by the next program that starts a server.
void sweep_orphans(const std::string& prefix) {
    // With an error code, a temporary folder that cannot be opened yields an empty range, so the
    // sweep is skipped instead of failing the test.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), ec)) {
        const std::string name = entry.path().filename().string();
        // The dot keeps longer prefixes apart: for "pgtest", "pgtest.Ab12Cd" matches but
        // "pgtest2.Ab12Cd" does not.
        if (name.rfind(prefix + ".", 0) != 0) continue;
        std::ifstream owner(entry.path() / "owner.pid");
        pid_t pid = 0;
        if (!(owner >> pid) || pid <= 0) continue;  // being set up, or not ours
        // Signal 0 delivers nothing and only checks that the process exists. EPERM would mean a
        // live process of another user, so ESRCH alone counts as dead.
        if (::kill(pid, 0) != 0 && errno == ESRCH) std::filesystem::remove_all(entry.path(), ec);
    }
}

std::string make_temp_dir(const char* prefix) {
    sweep_orphans(prefix);
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + ".XXXXXX")).string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name from here
    // on. The folder is open to its creator only.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    // This is the pid of the test program, not of the server: the folder must survive a sweep by
    // another program while its server is stopped between stop() and start().
    std::ofstream(pattern + "/owner.pid") << ::getpid() << "\n";
    return pattern;
}

// Returns the last 2000 bytes at most, for error messages: of a 5000-byte log, bytes 3000 to 4999.
// A file that cannot be opened gives an empty string.
std::string tail(const std::string& file) {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

// Starts a program with its output in `log`. The child asks for `death_signal`
// when the test program dies, so no server outlives a crashed test.
pid_t spawn(const std::vector<std::string>& args, const std::optional<RunAs>& as, const std::string& log,
            int death_signal) {
    // Built before the fork, because allocating memory in the child is not async-signal-safe. The
    // pointers refer to the strings in args.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Appending keeps the log of earlier starts in the same folder. Close-on-exec drops this
    // descriptor in the new program, while the dup2 copies on stdout and stderr stay open.
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0) throw std::runtime_error("cannot open " + log);
    if (as && ::fchown(out, as->uid, as->gid) != 0) {
        ::close(out);
        throw std::runtime_error("cannot hand " + log + " to the postgres user");
    }
    // Read before the fork so that the child can compare it with its parent later.
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(out);
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, STDIN_FILENO);
        if (as) {
            // The order matters: once setuid has given up root, the process may no longer change
            // its groups.
            if (::setgroups(0, nullptr) != 0 || ::setgid(as->gid) != 0 || ::setuid(as->uid) != 0) ::_exit(126);
        }
        // After the change of user, which clears it.
        ::prctl(PR_SET_PDEATHSIG, death_signal);
        // If the parent died before prctl took effect, no death signal would ever come. The child
        // then has a different parent and quits by itself.
        if (::getppid() != parent) ::_exit(125);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out);
    return pid;
}

// Reaps the child if it has ended, so it returns true just once per pid. A second call gets an
// error from waitpid and returns false, which would look like a running process.
bool exited(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

// Returns with the child reaped: it has 10 seconds to obey the signal, then gets SIGKILL. The
// guard matters because kill with pid -1 would signal every process the user may signal; it also
// lets stop() be repeated.
void terminate(pid_t pid, int signal) {
    if (pid <= 0) return;
    ::kill(pid, signal);
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
        if (exited(pid)) return;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// Waits without a time limit. A death by signal and the exit codes set in spawn count as failures
// too, for example 127 when the program does not exist.
void run_to_end(const std::vector<std::string>& args, const std::optional<RunAs>& as, const std::string& log) {
    pid_t pid = spawn(args, as, log, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed:\n" + tail(log));
}

void own(const std::string& path, const std::optional<RunAs>& as) {
    if (as && ::chown(path.c_str(), as->uid, as->gid) != 0) throw std::runtime_error("cannot chown " + path);
}

// The callbacks must read the port when called, not when built, since start_server may change it
// between attempts. They capture locals by reference, so they are valid only during the start.
struct Launch {
    std::string name;
    std::function<pid_t()> spawn;   // the server on the current port
    std::function<bool()> answers;  // on the current port
    std::chrono::seconds limit;
    int stop_signal;  // for one that does not answer in time
    std::string log;
};

// Starts the server until it answers on its port from a socket of its own (an
// answer alone may come from another program's server there). A port reserved
// here and never served on may have been taken by a program outside the tests
// since it was chosen: the server then moves to another, a few times.
pid_t start_server(const Launch& launch, unsigned short& port, std::optional<ReservedPort>& reserved, bool& served) {
    // Only port 0 makes a reservation. A port given in the options leaves reserved empty, and
    // later starts find a port already set and keep it.
    if (port == 0) port = reserved.emplace().number();
    for (int attempt = 1;; ++attempt) {
        const pid_t pid = launch.spawn();
        bool ended = false;
        for (auto until = std::chrono::steady_clock::now() + launch.limit;
             !ended && std::chrono::steady_clock::now() < until;) {
            if (launch.answers() && listens_on(pid, port)) {
                served = true;
                return pid;
            }
            // This reaps the child, so once ended is true there is no process left to terminate.
            ended = exited(pid);
            if (!ended) std::this_thread::sleep_for(10ms);
        }
        const std::string failure = launch.name + " did not start on port " + std::to_string(port) + ":\n";
        // A child still running at the limit is slow or stuck rather than refused, so another port
        // is not tried.
        if (!ended) {
            terminate(pid, launch.stop_signal);
            throw std::runtime_error(failure + tail(launch.log));
        }
        constexpr int attempts = 5;
        // Only a server that ended by itself gets another port. Failures 1 to 4 move on and the
        // fifth throws; with a port from the options, or one that has served before, the first
        // failure throws.
        if (!reserved || served || attempt == attempts) throw std::runtime_error(failure + tail(launch.log));
        port = reserved.emplace().number();
    }
}

}  // namespace

// ---- PostgreSQL ----

PostgresServer::PostgresServer(PostgresServerOptions options) : options_(std::move(options)) {
    const auto as = postgres_user();
    dir_ = make_temp_dir("pgtest");
    try {
        // When running as root the folder belongs to root, and the postgres user could not enter
        // it.
        own(dir_, as);
        // The -U user becomes the superuser of the new cluster, which is what lets it create the
        // database below.
        std::vector<std::string> initdb{std::string(pg_bin) + "initdb",
                                        "-D",
                                        dir_ + "/data",
                                        "-U",
                                        options_.user,
                                        "-E",
                                        "UTF8",
                                        "--locale=C",
                                        "-N",
                                        "--auth-local=trust"};
        if (options_.password) {
            // initdb reads the password from the first line of this file, which keeps it out of
            // the argument list.
            const std::string pwfile = dir_ + "/pw";
            std::ofstream(pwfile) << *options_.password << "\n";
            own(pwfile, as);
            initdb.push_back("--pwfile=" + pwfile);
            initdb.push_back("--auth-host=scram-sha-256");
        } else {
            initdb.push_back("--auth-host=trust");
        }
        run_to_end(initdb, as, dir_ + "/initdb.log");
        std::filesystem::remove(dir_ + "/pw");
        start();
        if (options_.database != "postgres") {
            // conninfo() cannot be used yet, as it names the database that is about to be created;
            // "postgres" exists after initdb.
            std::string info = "host=127.0.0.1 port=" + std::to_string(options_.port) +
                               " dbname=postgres user=" + options_.user +
                               (options_.password ? " password=" + *options_.password : "");
            PGconn* conn = PQconnectdb(info.c_str());
            // The double quotes keep the case of the name: unquoted, TestDb would become testdb.
            PGresult* res = PQexec(conn, ("CREATE DATABASE \"" + options_.database + "\"").c_str());
            // After a failed connection PQexec returns null, whose status is PGRES_FATAL_ERROR, so
            // that case is reported here as well.
            bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
            std::string error = PQerrorMessage(conn);
            PQclear(res);
            PQfinish(conn);
            if (!ok) throw std::runtime_error("CREATE DATABASE failed: " + error);
        }
    } catch (...) {
        // No destructor runs when a constructor throws, so the cleanup is repeated here. stop()
        // does nothing if the server was never started.
        stop();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        throw;
    }
}

PostgresServer::~PostgresServer() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string PostgresServer::jdbc_url() const {
    return "jdbc:postgresql://127.0.0.1:" + std::to_string(options_.port) + "/" + options_.database;
}

std::string PostgresServer::conninfo() const {
    std::string info = "host=127.0.0.1 port=" + std::to_string(options_.port) + " dbname=" + options_.database +
                       " user=" + options_.user;
    if (options_.password) info += " password=" + *options_.password;
    return info;
}

// Each call uses a connection of its own, so SET values, temporary tables and open transactions do
// not carry over to the next.
void PostgresServer::execute(const std::string& sql) const {
    PGconn* conn = PQconnectdb(conninfo().c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::string error = PQerrorMessage(conn);
        PQfinish(conn);
        throw std::runtime_error("cannot connect to the test database: " + error);
    }
    PGresult* res = PQexec(conn, sql.c_str());
    // For several statements PQexec returns the result of the last one run and stops at the first
    // error.
    auto status = PQresultStatus(res);
    std::string error = PQresultErrorMessage(res);
    PQclear(res);
    PQfinish(conn);
    // Rows of a SELECT are accepted but discarded. Text without any statement has a status of its
    // own and throws.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw std::runtime_error("SQL failed: " + error);
}

void PostgresServer::start() {
    if (pid_ > 0) return;
    const auto as = postgres_user();
    const std::string log = dir_ + "/server.log";
    // If this throws, pid_ keeps its value of -1 and running() stays false.
    pid_ = start_server(
        {.name = "PostgreSQL",
         .spawn =
             [&] {
                 // The Unix socket goes into the server's own folder, so parallel servers do not
                 // meet in a shared one. The settings that are off trade protection against a
                 // system crash for speed.
                 return spawn(
                     {std::string(pg_bin) + "postgres", "-D", dir_ + "/data", "-p", std::to_string(options_.port), "-k",
                      dir_, "-c", "listen_addresses=127.0.0.1", "-c", "fsync=off", "-c", "synchronous_commit=off", "-c",
                      "full_page_writes=off", "-c", "max_connections=60"},
                     as, log, SIGQUIT);
             },
         .answers =
             [&] {
                 // No password is needed, since PQping only asks whether the server accepts
                 // connections; one still starting up does not count. The timeout keeps a single
                 // probe from using up the whole limit.
                 const std::string ping = "host=127.0.0.1 port=" + std::to_string(options_.port) +
                                          " dbname=postgres connect_timeout=2 user=" + options_.user;
                 return PQping(ping.c_str()) == PQPING_OK;
             },
         .limit = 60s,
         .stop_signal = SIGQUIT,
         .log = log},
        options_.port, reserved_, served_);
}

void PostgresServer::stop() {
    // Port, reservation and data folder are kept for the next start().
    terminate(pid_, SIGINT);  // fast shutdown: open sessions are ended
    pid_ = -1;
}

// ---- Redis ----

RedisServer::RedisServer(RedisServerOptions options) : options_(std::move(options)) {
    dir_ = make_temp_dir("redistest");
    try {
        start();
    } catch (...) {
        // No stop() is needed: when start() throws, start_server has already reaped its child.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        throw;
    }
}

RedisServer::~RedisServer() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string RedisServer::url() const { return "redis://127.0.0.1:" + std::to_string(options_.port); }

void RedisServer::start() {
    if (pid_ > 0) return;
    const std::string log = dir_ + "/server.log";
    pid_ = start_server({.name = "Redis",
                         .spawn =
                             [&] {
                                 // Redis must stay in the foreground: as a daemon it would fork,
                                 // and the pid held here would not be the serving process.
                                 std::vector<std::string> args{"/usr/bin/redis-server",
                                                               "--port",
                                                               std::to_string(options_.port),
                                                               "--bind",
                                                               "127.0.0.1",
                                                               "--save",
                                                               "",
                                                               "--appendonly",
                                                               "no",
                                                               "--dir",
                                                               dir_,
                                                               "--daemonize",
                                                               "no",
                                                               "--protected-mode",
                                                               "no"};
                                 if (options_.password) {
                                     args.push_back("--requirepass");
                                     args.push_back(*options_.password);
                                 }
                                 return spawn(args, std::nullopt, log, SIGTERM);
                             },
                         .answers =
                             [&] {
                                 timeval tv{1, 0};
                                 // The one-second limit applies to connecting. A refused
                                 // connection still returns a context, with err set, which has to
                                 // be freed too.
                                 redisContext* c = redisConnectWithTimeout("127.0.0.1", options_.port, tv);
                                 bool up = false;
                                 if (c && !c->err) {
                                     // Any answer, even NOAUTH, means the server is ready.
                                     auto* reply = static_cast<redisReply*>(redisCommand(c, "PING"));
                                     up = reply != nullptr;
                                     if (reply) freeReplyObject(reply);
                                 }
                                 if (c) redisFree(c);
                                 return up;
                             },
                         .limit = 30s,
                         .stop_signal = SIGKILL,
                         .log = log},
                        options_.port, reserved_, served_);
}

void RedisServer::stop() {
    terminate(pid_, SIGTERM);
    pid_ = -1;
}

}  // namespace tests::support
