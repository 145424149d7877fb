// An output file that appears whole or not at all: written under a
// temporary name in the target's folder, renamed into place on commit. A
// target that is a symbolic link is written through: the file it ends at
// is replaced, the link stays.
#pragma once

#include <string>

namespace ondule {

class AtomicOutput {
   public:
    // Creates the temporary file at once, so that an unwritable folder is
    // found before any work is done.
    AtomicOutput(std::string target, bool noClobber);
    ~AtomicOutput();  // removes the temporary file unless committed
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    const std::string& temporary_path() const { return temporary_; }
    const std::string& target() const { return target_; }
    // Flushes the file to disk, gives it the permissions of the file it
    // replaces (or the usual ones) and renames it to the target.
    void commit();

   private:
    std::string target_;   // as the user named it, for messages
    std::string written_;  // the file replaced: the target, links followed
    std::string temporary_;
    bool noClobber_;
    bool committed_ = false;
};

}  // namespace ondule
