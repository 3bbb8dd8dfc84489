/*
 * Runs the simulated device as a child process whose standard input and output are pipes. A
 * ScenarioFile puts the text on disk first and must outlive the start of the Device that is given
 * its path. The Device then reads the child's output until it is ready and keeps the announced
 * ports; the open input pipe is what later tells the child to end.
 */
#include "benchDevice.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace bench {

ScenarioFile::ScenarioFile(const std::string& prefix, const std::string& text) {
    std::string dir = "/tmp/" + prefix + "-XXXXXX";
    // The name is completed in place, so the string's own buffer is passed.
    if (!mkdtemp(&dir[0]))
        throw std::runtime_error("mkdtemp");
    m_dir = dir;
    m_path = m_dir + "/scenario.txt";
    std::ofstream(m_path) << text;
}

ScenarioFile::~ScenarioFile() {
    std::remove(m_path.c_str());
    rmdir(m_dir.c_str());
}

Device::Device(const std::string& binary, const std::string& scenarioFile) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC))
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::string program = binary;
    std::string scenario = scenarioFile;
    char* argv[] = {&program[0], &scenario[0], nullptr};
    const int rc = posix_spawn(&m_pid, argv[0], &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    // With out[1] kept open here, a child that dies early would leave the read loop waiting
    // forever.
    close(in[0]);
    close(out[1]);
    m_stdin = in[1];
    if (rc != 0)
        throw std::runtime_error("cannot start " + binary);
    std::string text;
    char buf[256];
    while (text.find("ready\n") == std::string::npos) {
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0)
            throw std::runtime_error("devsim did not start: " + text);
        text.append(buf, n);
    }
    close(out[0]);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        // The line "ready" has no '=' and leaves no entry.
        if (eq != std::string::npos)
            m_ports[line.substr(0, eq)] = static_cast<unsigned short>(std::atoi(line.c_str() + eq + 1));
    }
}

Device::~Device() {
    close(m_stdin);
    int status;
    for (int i = 0; i < 500 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
        usleep(10000);
    kill(m_pid, SIGKILL);
    waitpid(m_pid, &status, 0);
}

} // namespace bench
