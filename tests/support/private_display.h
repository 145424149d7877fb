// A private X server (Xvfb) for the length of a test, and what drives it.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

inline bool installed(const char* program) {
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
        if (std::filesystem::exists(std::string(dir) + program)) return true;
    return false;
}

inline pid_t spawn(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        // The cast only fits execvp's signature; the pointers stay valid because args outlives the
        // exec.
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only if execvp fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which could otherwise print its pending output twice.
        _exit(127);
    }
    return pid;
}

class PrivateDisplay {
   public:
    explicit PrivateDisplay(const std::string& geometry = "800x600x24") {
        // The first number tried is 90 to 139, from the process id, so tests running at once tend
        // to start apart: pid 1234 gives 90 + 34 = 124.
        for (int n = 90 + getpid() % 50; n < 190 && !ready_; ++n) {
            std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            if (std::filesystem::exists(socket)) continue;
            name_ = ":" + std::to_string(n);
            pid_ = spawn({"Xvfb", name_, "-screen", "0", geometry, "-nolisten", "tcp"});
            // Waits up to 100 x 50 ms, five seconds, for the socket to appear; after that the
            // server is stopped and the next number tried.
            for (int i = 0; i < 100 && !ready_; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                ready_ = std::filesystem::exists(socket);
            }
            if (!ready_) stop();
        }
    }
    ~PrivateDisplay() { stop(); }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;
    bool ready() const { return ready_; }
    const std::string& name() const { return name_; }

   private:
    void stop() {
        // The guard keeps a failed fork's -1 away from kill, where it would mean every process
        // this user may signal.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    std::string name_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

}  // namespace test_support
