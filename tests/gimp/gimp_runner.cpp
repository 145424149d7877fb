#include "gimp_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace ondule_test {

namespace fs = std::filesystem;

namespace {

// The folders GIMP makes in its folder on a first start: made beforehand
// (the plug-ins folder has to hold the bridge before GIMP starts), they
// keep every run from complaining of a missing data folder.
const char* const kGimpDataFolders[] = {
    "CrashLog",    "backups",  "brushes",         "curves",    "dynamics", "environ",
    "filters",     "fonts",    "fractalexplorer", "gfig",      "gflare",   "gimpressionist",
    "gradients",   "icons",    "interpreters",    "levels",    "modules",  "palettes",
    "patterns",    "plug-ins", "scripts",         "templates", "themes",   "tmp",
    "tool-presets"};

const char* const kConsole = "/usr/bin/gimp-console-2.10";
const char* const kGui = "/usr/bin/gimp-2.10";

pid_t spawn_logged(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& logPath) {
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);  // so that a run past its bound ends with its plug-ins
        const int in = open("/dev/null", O_RDONLY);
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(in, STDIN_FILENO);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        std::vector<char*> argv, envp;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (pid < 0) throw std::runtime_error("fork");
    return pid;
}

// Waits for the process group led by pid up to `bound`, then kills it:
// its exit status, or nothing when it had to be killed. Whatever of the
// group outlives its leader goes with it.
std::optional<int> wait_bounded(pid_t pid, std::chrono::seconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            kill(-pid, SIGKILL);
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (done < 0 && errno != EINTR) return -1;
        usleep(50 * 1000);
    }
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    return std::nullopt;
}

}  // namespace

bool gimp_installed() { return fs::exists(kConsole); }

std::string GimpRun::why() const {
    return std::string(finished ? "" : "GIMP did not finish in time; ") + "its log:\n" + log;
}

bool GimpRun::reported_error() const {
    return !finished || log.find("execution error") != std::string::npos ||
           log.find("Error") != std::string::npos ||
           log.find("ERROR: AddressSanitizer") != std::string::npos ||
           log.find("runtime error:") != std::string::npos;
}

GimpFolder::GimpFolder(bool linkBridge)
    : gimpDirectory_(root_.file("gimp")), home_(root_.file("home")) {
    fs::create_directories(home_);
    for (const char* folder : kGimpDataFolders)
        fs::create_directories(gimpDirectory_ + "/" + folder);
    fs::create_directories(plugin_folder());
    // A link, as a developer installs a plug-in: the bridge finds the
    // plug-in library beside the file the link points to.
    if (linkBridge) fs::create_symlink(ONDULE_RIPPLE, plugin_folder() + "/ondule-ripple");
}

std::vector<std::string> GimpFolder::environment(const std::string& display) const {
    std::vector<std::string> env = {"HOME=" + home_, "GIMP2_DIRECTORY=" + gimpDirectory_, "LANG=C",
                                    "SDL_AUDIODRIVER=dummy",
                                    "TMPDIR=" + fs::temp_directory_path().string()};
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    // A sanitizer build of the bridge: GEGL and its modules keep blocks
    // until exit, which would be counted against it; our own code is
    // leak-checked in the host's tests.
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        env.push_back(std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0");
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    return env;
}

GimpRun GimpFolder::run_batch(const std::vector<std::string>& expressions, bool withFonts,
                              std::chrono::seconds bound) const {
    std::vector<std::string> args = {
        kConsole, "-i", "-d", "-n", "--batch-interpreter", "plug-in-script-fu-eval"};
    if (!withFonts) args.push_back("-f");
    for (const std::string& e : expressions) {
        args.push_back("-b");
        args.push_back(e);
    }
    args.push_back("-b");
    args.push_back("(gimp-quit 0)");
    const std::string logPath = root_.file("batch-log.txt");
    fs::remove(logPath);
    GimpRun run;
    run.finished = wait_bounded(spawn_logged(args, environment(""), logPath), bound).has_value();
    run.log = read_file(logPath);
    return run;
}

GimpRun GimpFolder::run_gui_and_drive(const std::string& expression, const std::string& display,
                                      const std::string& driver, bool* driverSucceeded,
                                      std::chrono::seconds bound) const {
    const std::vector<std::string> args = {kGui,
                                           "-n",
                                           "-d",
                                           "-f",
                                           "--no-splash",
                                           "--batch-interpreter",
                                           "plug-in-script-fu-eval",
                                           "-b",
                                           expression,
                                           "-b",
                                           "(gimp-quit 0)"};
    const std::string logPath = root_.file("gui-log.txt");
    const std::vector<std::string> env = environment(display);
    const pid_t gimp = spawn_logged(args, env, logPath);
    const pid_t drive = spawn_logged({"/bin/sh", "-c", driver}, env, root_.file("driver-log.txt"));
    GimpRun run;
    run.finished = wait_bounded(gimp, bound).has_value();
    // The driver waits for the window itself, with a bound of its own.
    *driverSucceeded = wait_bounded(drive, std::chrono::seconds(5)) == 0;
    run.log = read_file(logPath) + "\nxdotool:\n" + read_file(root_.file("driver-log.txt"));
    return run;
}

std::string scheme_string(const std::string& text) {
    std::string s = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') s += '\\';
        s += c;
    }
    return s + "\"";
}

}  // namespace ondule_test
