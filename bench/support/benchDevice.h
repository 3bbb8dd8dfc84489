// The simulated device as a child process of a benchmark, and the scenario file it reads.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

namespace bench {

// A scenario text in a fresh directory under /tmp; both are removed with the object.
class ScenarioFile {
public:
    ScenarioFile(const std::string& prefix, const std::string& text);
    ~ScenarioFile();
    ScenarioFile(const ScenarioFile&) = delete;
    ScenarioFile& operator=(const ScenarioFile&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_dir;
    std::string m_path;
};

// Starts `binary scenarioFile`, waits for its "ready" line and keeps the ports it announced
// ("name=port" lines). The destructor closes its standard input, gives it five seconds to end and
// then kills it.
class Device {
public:
    Device(const std::string& binary, const std::string& scenarioFile);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    unsigned short port(const std::string& name) const { return m_ports.at(name); }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    std::map<std::string, unsigned short> m_ports;
};

} // namespace bench
