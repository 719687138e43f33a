#pragma once

// Runs the built generator in a temporary site folder and reads back what it
// printed and wrote.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace site_test {

namespace fs = std::filesystem;

struct RunResult {
    std::string out;  // with a terminal: standard output and standard error as they met there
    std::string err;
    int exitStatus = -1;
};

struct RunOptions {
    std::optional<std::string> term{};       // TERM, unset when empty
    std::optional<std::string> path{};       // PATH, inherited when empty
    bool terminal = false;                   // standard output and error on a pseudo-terminal
    std::optional<rlim_t> memory{};          // the child's address-space limit in bytes
    std::optional<rlim_t> fileSize{};        // the child's limit on the size of a file it writes
    std::vector<std::string> command{};      // the program and its arguments; the generator when empty
    std::vector<std::string> args{};         // more arguments, after those of command
    std::vector<std::string> environment{};  // more variables, NAME=value
    std::optional<std::string> output{};     // a file for standard output, in place of the pipe
};

// False when the generator printed nothing for 10 s: it hangs.
inline bool readUntilClosed(std::vector<int> fds, std::vector<std::string*> sinks) {
    std::vector<pollfd> polled;
    for (int fd : fds) polled.push_back({fd, POLLIN, 0});
    size_t open = fds.size();
    while (open > 0) {
        if (poll(polled.data(), polled.size(), 10000) <= 0) {
            ADD_FAILURE() << "the generator printed nothing for 10 s";
            for (const pollfd& p : polled)
                if (p.fd >= 0) close(p.fd);
            return false;
        }
        for (size_t i = 0; i < polled.size(); ++i) {
            if (polled[i].fd < 0 || polled[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = read(polled[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {  // a terminal ends with EIO
                close(polled[i].fd);
                polled[i].fd = -1;
                --open;
            }
        }
    }
    return true;
}

class SiteDir {
  public:
    SiteDir() {
        std::string pattern = (fs::temp_directory_path() / "sitro-test-XXXXXX").string();
        root = mkdtemp(pattern.data());
    }
    ~SiteDir() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    SiteDir(const SiteDir&) = delete;
    SiteDir& operator=(const SiteDir&) = delete;

    // Writes a file below the site folder, creating its directories.
    void write(const std::string& relative, const std::string& content) const {
        const fs::path file = root / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }

    void writeInput(const std::string& relative, const std::string& content) const {
        write("sitro-input/" + relative, content);
    }

    bool exists(const std::string& relative) const { return fs::exists(root / relative); }

    std::string read(const std::string& relative) const {
        std::ifstream in(root / relative, std::ios::binary);
        EXPECT_TRUE(in.good()) << relative << " is missing";
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }

    unsigned mode(const std::string& relative) const {
        struct stat info {};
        EXPECT_EQ(stat((root / relative).c_str(), &info), 0) << relative;
        return info.st_mode & 07777;
    }

    RunResult run(const RunOptions& options = {}) const {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            const std::string_view variable(*entry);
            if (!variable.starts_with("TERM=") && !(options.path && variable.starts_with("PATH=")))
                environment.emplace_back(variable);
        }
        if (options.term) environment.push_back("TERM=" + *options.term);
        if (options.path) environment.push_back("PATH=" + *options.path);
        environment.insert(environment.end(), options.environment.begin(), options.environment.end());
        std::vector<char*> envp;
        for (std::string& variable : environment) envp.push_back(variable.data());
        envp.push_back(nullptr);
        std::vector<std::string> command = options.command;
        if (command.empty()) command.push_back(SITRO_EXE);
        std::vector<char*> argv;
        for (std::string& word : command) argv.push_back(word.data());
        for (const std::string& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        const std::string folder = root.string();

        int outRead = -1, outWrite = -1, errRead = -1, errWrite = -1;
        if (options.terminal) {
            termios raw{};
            cfmakeraw(&raw);
            if (openpty(&outRead, &outWrite, nullptr, &raw, nullptr) != 0) {
                ADD_FAILURE() << "no pseudo-terminal";
                return {};
            }
        } else {
            int outPipe[2], errPipe[2];
            if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return {};
            outRead = outPipe[0], outWrite = outPipe[1], errRead = errPipe[0], errWrite = errPipe[1];
        }

        const pid_t child = fork();
        if (child == 0) {
            dup2(outWrite, STDOUT_FILENO);
            dup2(options.terminal ? outWrite : errWrite, STDERR_FILENO);
            const int devNull = open("/dev/null", O_RDONLY);
            dup2(devNull, STDIN_FILENO);
            if (options.output) dup2(open(options.output->c_str(), O_WRONLY), STDOUT_FILENO);
            umask(022);
            if (options.memory) {
                const rlimit limit{*options.memory, *options.memory};
                setrlimit(RLIMIT_AS, &limit);
            }
            if (options.fileSize) {
                const rlimit limit{*options.fileSize, *options.fileSize};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            if (chdir(folder.c_str()) == 0) execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(outWrite);
        RunResult result;
        bool ended = false;
        if (options.terminal) {
            ended = readUntilClosed({outRead}, {&result.out});
        } else {
            close(errWrite);
            ended = readUntilClosed({outRead, errRead}, {&result.out, &result.err});
        }
        if (!ended) kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return result;
    }

    fs::path root;
};

// Whether line starts with a failure record's time stamp and its blank.
inline bool startsWithStamp(std::string_view line) {
    constexpr std::string_view form = "0000/00/00 00:00:00 ";  // 0: any digit
    if (line.size() < form.size()) return false;
    for (size_t i = 0; i < form.size(); ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (form[i] == '0' ? !digit : line[i] != form[i]) return false;
    }
    return true;
}

// The text with every failure record, three stamped lines, replaced by one
// line "[record] " and its message, after checking the record's form.
inline std::string collapseRecords(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::string collapsed;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!startsWithStamp(lines[i])) {
            collapsed += lines[i] + "\n";
            continue;
        }
        const bool complete = i + 2 < lines.size() && startsWithStamp(lines[i + 1]) && startsWithStamp(lines[i + 2]);
        EXPECT_TRUE(complete) << "a failure record cut short: " << lines[i];
        if (!complete) continue;
        const std::string number = lines[i].substr(20), file = lines[i + 1].substr(20);
        EXPECT_TRUE(!number.empty() && number.find_first_not_of("0123456789") == std::string::npos) << number;
        // Named as in the source tree, wherever it was built.
        EXPECT_TRUE(file.starts_with("src/") && file.ends_with(".cpp")) << file;
        collapsed += "[record] " + lines[i + 2].substr(20) + "\n";
        i += 2;
    }
    EXPECT_TRUE(text.empty() || text.ends_with('\n'));
    return collapsed;
}

// The messages of the failure records that make up err.
inline std::vector<std::string> failureMessages(const std::string& err) {
    std::vector<std::string> messages;
    std::istringstream in(collapseRecords(err));
    for (std::string line; std::getline(in, line);) {
        EXPECT_TRUE(line.starts_with("[record] ")) << "not part of a failure record: " << line;
        messages.push_back(line.substr(9));
    }
    return messages;
}

inline const std::string banner = "Sitro version: v0_20210717\n";

}  // namespace site_test
