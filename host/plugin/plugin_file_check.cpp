#include "plugin_file_check.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <vector>

namespace ondule {

namespace {

struct OpenFile {
    int fd;
    ~OpenFile() {
        if (fd >= 0) close(fd);
    }
};

bool read_at(int fd, void* into, size_t bytes, uint64_t offset) {
    return pread(fd, into, bytes, off_t(offset)) == ssize_t(bytes);
}

// The machine the running command was built for, from its own header.
uint16_t own_machine() {
    OpenFile self{open("/proc/self/exe", O_RDONLY | O_CLOEXEC)};
    Elf64_Ehdr header{};
    if (self.fd < 0 || !read_at(self.fd, &header, sizeof header, 0)) return EM_NONE;
    return header.e_machine;
}

bool inside(uint64_t offset, uint64_t bytes, uint64_t fileBytes) {
    return offset <= fileBytes && bytes <= fileBytes - offset;
}

std::string check_segments(int fd, const Elf64_Ehdr& header, uint64_t fileBytes) {
    if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 ||
        !inside(header.e_phoff, uint64_t(header.e_phnum) * sizeof(Elf64_Phdr), fileBytes))
        return "damaged file: its program headers lie outside it";
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    if (!read_at(fd, segments.data(), segments.size() * sizeof(Elf64_Phdr), header.e_phoff))
        return "cannot read its program headers";
    for (const Elf64_Phdr& segment : segments)
        if (segment.p_type == PT_LOAD && !inside(segment.p_offset, segment.p_filesz, fileBytes))
            return "damaged file: truncated (" + std::to_string(fileBytes) +
                   " bytes; a segment ends at byte " +
                   std::to_string(segment.p_offset + segment.p_filesz) + ")";
    if (header.e_shoff != 0 &&
        !inside(header.e_shoff, uint64_t(header.e_shnum) * header.e_shentsize, fileBytes))
        return "damaged file: truncated (" + std::to_string(fileBytes) +
               " bytes; its section table lies past the end)";
    return "";
}

}  // namespace

std::string why_not_loadable(const std::string& path) {
    OpenFile file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return std::strerror(errno);
    struct stat st;
    if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return "not a regular file";
    const uint64_t fileBytes = uint64_t(st.st_size);
    Elf64_Ehdr header{};
    if (!read_at(file.fd, &header, sizeof header, 0) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return "not an ELF shared object";
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_type != ET_DYN)
        return "not a 64-bit ELF shared object";
    if (header.e_machine != own_machine()) return "built for another processor";
    return check_segments(file.fd, header, fileBytes);
}

}  // namespace ondule
