/*
 * Runs the devsim program as a child process and lets a test steer and question it. The
 * constructor makes a temporary directory for the scenario, certificates and standard error, then
 * start() spawns the child and reads its port list until "ready". After that, inject(), the stream
 * calls, reset() and the log calls go through control(), one HTTP request per connection. Closing
 * the child's standard input asks it to end; halt() does so, waits, and resorts to signals if it
 * must. The directory has to outlast the child, because a failure report quotes the standard error
 * file in it.
 */
#include "support/DevSim.h"

#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace orvane {
namespace fakehost {
namespace {

using Clock = std::chrono::steady_clock;

std::string devsimPath() {
    // The environment variable overrides the binary of the build tree.
    if (const char* p = std::getenv("DEVSIM_BIN")) return p;
    return std::string(TEST_BUILD_DIR) + "/bin/devsim";
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("devsim: cannot write " + path);
}

// Percent-encodes a query value (route paths carry '/').
std::string encode(const std::string& s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        // The cast to unsigned char in the loop matters: isalnum is undefined for negative values,
        // and the shift below needs 0 to 255.
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High half first, then low half: a space is 0x20, giving "%20", and '&' is 0x26,
            // giving "%26", so it cannot split the query.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Waits for the child for at most timeout; true with its status when it ended.
bool waitChild(pid_t pid, Clock::duration timeout, int& status) {
    auto deadline = Clock::now() + timeout;
    while (true) {
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return true;
        // An error such as "no such child" counts as ended, as further waiting could not help.
        // status then keeps the caller's value, which is 0 in halt().
        if (r < 0 && errno != EINTR) return true;
        // Checked after waitpid, so even a timeout of 0 looks at the child once.
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A key that is absent or not a number gives 0.
long number(const boost::property_tree::ptree& t, const char* key) {
    return t.get<long>(key, 0);
}

} // namespace

DevSim::DevSim(const std::string& scenario) : DevSim(scenario, Options()) {}

DevSim::DevSim(const std::string& scenario, const Options& options) {
    // A local array, because mkdtemp writes the final name into it.
    char tmpl[] = "/tmp/devsim-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("devsim: mkdtemp failed");
    m_dir = tmpl;
    try {
        start(scenario, options);
    } catch (...) {
        // The destructor does not run when this constructor throws, so the child and the directory
        // are cleaned up here. Nothing is reported to the test, since the exception already tells
        // it.
        halt(false);
        std::string cmd = "rm -rf '" + m_dir + "'";
        (void)std::system(cmd.c_str());
        throw;
    }
}

DevSim::~DevSim() {
    // Has to come before the removal: a failure report reads stderr.txt from the directory.
    stop();
    std::string cmd = "rm -rf '" + m_dir + "'";
    (void)std::system(cmd.c_str());
}

void DevSim::start(const std::string& scenario, const Options& options) {
    std::string scenarioFile = m_dir + "/scenario.txt";
    writeFile(scenarioFile, scenario);
    std::vector<std::string> args = {devsimPath(), scenarioFile};
    if (options.https) {
        makeCertificates();
        // httpsUrl() and wrongHostUrl() look up their ports under these same names, and
        // makeCertificates() names its files after them.
        for (const char* name : {"https", "https-wronghost"}) {
            args.push_back("--tls");
            args.push_back(name);
            args.push_back(m_dir + "/" + name + ".crt");
            args.push_back(m_dir + "/" + name + ".key");
        }
    }

    int in[2], out[2];
    // Close-on-exec keeps the pipe ends out of other programs the test starts. A stray copy of the
    // write end would hold the child's standard input open after halt() closes it. The dup2
    // actions below give the child descriptors 0 and 1 without that flag.
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("devsim: pipe failed");
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        throw std::runtime_error("devsim: pipe failed");
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::string errFile = m_dir + "/stderr.txt";
    // A file needs nobody to drain it, so the child cannot block on a full pipe, and it can still
    // be read after the child has ended.
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Descriptors the test holds (its own sockets) must not live on in the device.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    // The pointers lead into the strings of args, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Returns the error number itself instead of setting errno, hence strerror(rc) below.
    int rc = ::posix_spawn(&m_pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    // Held open for as long as the child should run. The parent's copies of the child's ends are
    // closed just above; without that, the read loop would not see end of file if the child died
    // before "ready".
    m_stdin = in[1];
    if (rc != 0) {
        // Keeps halt() from waiting for, or signalling, a process that was not started.
        m_pid = -1;
        ::close(out[0]);
        throw std::runtime_error("devsim: cannot start " + args[0] + ": " + std::strerror(rc));
    }

    // NAME=PORT lines, then "ready".
    std::string text;
    bool ready = false;
    auto deadline = Clock::now() + options.startTimeout;
    while (!ready) {
        // Worked out anew on each pass, so startTimeout bounds the whole start and not each read.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{out[0], POLLIN, 0};
        int n = ::poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        char buf[512];
        ssize_t got = ::read(out[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buf, static_cast<size_t>(got));
        // The search covers all text so far because a read may end in the middle of a line, as
        // with "rea" and then "dy\n".
        ready = text.find("ready\n") != std::string::npos;
    }
    ::close(out[0]);
    if (!ready) {
        // Ends the child first, so that the standard error quoted in the message is as complete as
        // it can be.
        halt(false);
        throw std::runtime_error("devsim did not start: " + text + readStderr());
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // "http=8080" has eq = 4 and gives m_ports["http"] = 8080; "ready" has no '=' and is
        // passed over.
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            m_ports[line.substr(0, eq)] = static_cast<unsigned short>(std::atoi(line.c_str() + eq + 1));
    }
}

void DevSim::makeCertificates() {
    // A CA, and two server certificates it signs: one for 127.0.0.1, one for another host name.
    // EC keys: made in milliseconds where RSA keys take a good part of a second each.
    std::string d = m_dir;
    std::string script =
        "set -e; cd '" + d + "'\n"
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj '/CN=devsim test CA' "
        "-keyout ca.key -out ca.crt -addext basicConstraints=critical,CA:TRUE "
        "-addext keyUsage=critical,keyCertSign,cRLSign\n"
        "mk() { openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj \"/CN=$2\" -keyout $1.key -out $1.csr;"
        " printf 'subjectAltName=%s\\nbasicConstraints=CA:FALSE\\nextendedKeyUsage=serverAuth\\n' \"$3\" > $1.ext;"
        " openssl x509 -req -in $1.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile $1.ext"
        " -out $1.crt; }\n"
        "mk https 127.0.0.1 IP:127.0.0.1\n"
        "mk https-wronghost wrong.devsim.invalid DNS:wrong.devsim.invalid\n";
    writeFile(d + "/certs.sh", script);
    std::string cmd = "sh '" + d + "/certs.sh' >'" + d + "/certs.log' 2>&1";
    if (std::system(cmd.c_str()) != 0) {
        std::ifstream log(d + "/certs.log");
        std::stringstream all;
        all << log.rdbuf();
        throw std::runtime_error("devsim: making the test certificates failed: " + all.str());
    }
}

void DevSim::stop() { halt(true); }

std::string DevSim::readStderr() const {
    std::ifstream in(m_dir + "/stderr.txt");
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// May be called repeatedly: the descriptor and the process id are cleared as they are used, so a
// stop() by the test leaves nothing for the destructor to do.
void DevSim::halt(bool report) {
    if (m_stdin >= 0) {
        ::close(m_stdin);
        m_stdin = -1;
    }
    if (m_pid <= 0) return;
    pid_t pid = m_pid;
    // Cleared before waiting, because once the child is reaped its id may be given to another
    // process.
    m_pid = -1;
    int status = 0;
    // The child gets 20 seconds to end by itself, 5 more after SIGTERM and 5 after SIGKILL, so
    // about 30 seconds at the longest.
    if (!waitChild(pid, std::chrono::seconds(20), status)) {
        ::kill(pid, SIGTERM);
        if (!waitChild(pid, std::chrono::seconds(5), status)) {
            ::kill(pid, SIGKILL);
            waitChild(pid, std::chrono::seconds(5), status);
        }
        if (report) ADD_FAILURE() << "devsim did not stop when its standard input closed";
        return;
    }
    // Both death by a signal and a non-zero exit code fail the test, even if all its own checks
    // passed.
    if (report && (!WIFEXITED(status) || WEXITSTATUS(status) != 0))
        ADD_FAILURE() << "devsim ended with status " << status << "; its standard error:\n" << readStderr();
}

unsigned short DevSim::port(const std::string& name) const {
    auto it = m_ports.find(name);
    if (it == m_ports.end()) throw std::runtime_error("devsim has no listener " + name);
    return it->second;
}

std::string DevSim::httpUrl(const std::string& p) const { return "http://127.0.0.1:" + std::to_string(port("http")) + p; }

std::string DevSim::httpsUrl(const std::string& p) const {
    return "https://127.0.0.1:" + std::to_string(port("https")) + p;
}

std::string DevSim::wrongHostUrl(const std::string& p) const {
    return "https://127.0.0.1:" + std::to_string(port("https-wronghost")) + p;
}

std::string DevSim::rtspUrl(const std::string& mount) const {
    return "rtsp://127.0.0.1:" + std::to_string(port("rtsp")) + mount;
}

std::string DevSim::caFile() const { return m_dir + "/ca.crt"; }

// One request on its own connection, HTTP/1.0 so the answer ends with the connection.
std::string DevSim::control(const std::string& method, const std::string& target, const std::string& body,
                            int* status) const {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("devsim control: socket failed");
    // Ten seconds for each single send or receive, so a silent device cannot hang the test for
    // good.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port("control"));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        throw std::runtime_error("devsim control: connect failed");
    }
    std::string req = method + " " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body;
    size_t sent = 0;
    while (sent < req.size()) {
        // send() may take just part of the request, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error return; a SIGPIPE would by default kill the test program.
        ssize_t n = ::send(fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    std::string answer;
    char buf[4096];
    while (true) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        // 0 is the normal end of the answer. Errors and time-outs also leave the loop, and the
        // checks below then judge what has arrived.
        if (n <= 0) break;
        answer.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    size_t head = answer.find("\r\n\r\n");
    if (answer.compare(0, 5, "HTTP/") != 0 || head == std::string::npos)
        throw std::runtime_error("devsim control: no answer to " + target);
    // In "HTTP/1.0 200 OK" the first space is at 8, so parsing starts at 9 and stops after 200.
    int code = std::atoi(answer.c_str() + answer.find(' ') + 1);
    // A caller that passes status judges the code itself; without it, anything but 200 throws with
    // the answer's body as the reason.
    if (status) *status = code;
    else if (code != 200) throw std::runtime_error("devsim control: " + target + ": " + answer.substr(head + 4));
    return answer.substr(head + 4);
}

int DevSim::inject(const std::string& route, const std::string& body, const std::string& type) {
    std::string target = "/inject?route=" + encode(route);
    if (!type.empty()) target += "&type=" + encode(type);
    std::string a = control("POST", target, body);
    // Reads the number after the first '='. Without one, find() gives npos, and npos + 1 wraps to
    // 0, so parsing starts at the beginning of the text.
    return std::atoi(a.c_str() + a.find('=') + 1);
}

size_t DevSim::openStreams(const std::string& route) const {
    std::string a = control("GET", "/streams?route=" + encode(route));
    return static_cast<size_t>(std::atol(a.c_str() + a.find('=') + 1));
}

bool DevSim::waitForStreams(const std::string& route, size_t n, std::chrono::milliseconds timeout) const {
    auto deadline = Clock::now() + timeout;
    // Satisfied by n or more streams. The count is asked for before the clock is looked at, so a
    // timeout of 0 still checks once.
    while (openStreams(route) < n) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int DevSim::closeStreams(const std::string& route) {
    std::string a = control("POST", "/close?route=" + encode(route));
    return std::atoi(a.c_str() + a.find('=') + 1);
}

void DevSim::reset() { control("POST", "/reset"); }

std::string DevSim::logText() const { return control("GET", "/log"); }

std::vector<DevSimLogEntry> DevSim::log() const {
    std::vector<DevSimLogEntry> out;
    std::istringstream lines(logText());
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        boost::property_tree::ptree t;
        std::istringstream in(line);
        // Each line is a JSON document of its own; a malformed one throws out of log().
        boost::property_tree::read_json(in, t);
        DevSimLogEntry e;
        e.seq = number(t, "seq");
        e.ms = number(t, "ms");
        e.event = t.get<std::string>("event", "");
        e.conn = number(t, "conn");
        e.listener = t.get<std::string>("listener", "");
        e.method = t.get<std::string>("method", "");
        e.path = t.get<std::string>("path", "");
        e.query = t.get<std::string>("query", "");
        e.auth = t.get<std::string>("auth", "");
        e.user = t.get<std::string>("user", "");
        // The property tree keeps JSON values as text, so both true and "true" arrive here as
        // "true".
        e.authorized = t.get<std::string>("authorized", "false") == "true";
        e.status = static_cast<int>(number(t, "status"));
        e.count = number(t, "count");
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<DevSimLogEntry> DevSim::requests(const std::string& path) const {
    std::vector<DevSimLogEntry> out;
    // The entries belong to the temporary that log() returned, which lives until the loop ends, so
    // matching ones can be moved out. An empty path matches every request.
    for (auto& e : log())
        if (e.event == "request" && (path.empty() || e.path == path)) out.push_back(std::move(e));
    return out;
}

bool DevSim::waitForRequests(const std::string& path, size_t n, std::chrono::milliseconds timeout) const {
    auto deadline = Clock::now() + timeout;
    // Each round fetches and parses the device's log again, so requests already in it when the
    // wait begins count towards n; reset() or a larger n has to allow for that.
    while (requests(path).size() < n) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace fakehost
} // namespace orvane
