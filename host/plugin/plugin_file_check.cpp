#include "plugin_file_check.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace ondule {

namespace {

struct OpenFile {
    int fd;
    ~OpenFile() {
        if (fd >= 0) close(fd);
    }
};

// The machine the running command was built for, from its own header.
uint16_t own_machine() {
    OpenFile self{open("/proc/self/exe", O_RDONLY | O_CLOEXEC)};
    Elf64_Ehdr header{};
    if (self.fd < 0 || pread(self.fd, &header, sizeof header, 0) != ssize_t(sizeof header))
        return EM_NONE;
    return header.e_machine;
}

bool inside(uint64_t offset, uint64_t bytes, uint64_t fileBytes) {
    return offset <= fileBytes && bytes <= fileBytes - offset;
}

std::string check_segments(const std::vector<uint8_t>& bytes, const Elf64_Ehdr& header) {
    const uint64_t fileBytes = bytes.size();
    if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 ||
        !inside(header.e_phoff, uint64_t(header.e_phnum) * sizeof(Elf64_Phdr), fileBytes))
        return "damaged file: its program headers lie outside it";
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        std::memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        if (segment.p_type == PT_LOAD && !inside(segment.p_offset, segment.p_filesz, fileBytes))
            return "damaged file: truncated (" + std::to_string(fileBytes) +
                   " bytes; a segment ends at byte " +
                   std::to_string(segment.p_offset + segment.p_filesz) + ")";
    }
    if (header.e_shoff != 0 &&
        !inside(header.e_shoff, uint64_t(header.e_shnum) * header.e_shentsize, fileBytes))
        return "damaged file: truncated (" + std::to_string(fileBytes) +
               " bytes; its section table lies past the end)";
    return "";
}

}  // namespace

std::string read_plugin_file(const std::string& path, std::vector<uint8_t>* bytes, int* fd) {
    OpenFile file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return std::strerror(errno);
    struct stat st;
    if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return "not a regular file";
    bytes->resize(size_t(st.st_size));
    size_t done = 0;
    while (done < bytes->size()) {
        const ssize_t n = read(file.fd, bytes->data() + done, bytes->size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::strerror(errno);
        if (n == 0) break;  // shorter than it was a moment ago: checked as it is
        done += size_t(n);
    }
    bytes->resize(done);
    *fd = file.fd;
    file.fd = -1;
    return "";
}

std::string why_not_loadable(const std::vector<uint8_t>& bytes) {
    Elf64_Ehdr header{};
    if (bytes.size() < sizeof header) return "not an ELF shared object";
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return "not an ELF shared object";
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_type != ET_DYN)
        return "not a 64-bit ELF shared object";
    if (header.e_machine != own_machine()) return "built for another processor";
    return check_segments(bytes, header);
}

}  // namespace ondule
