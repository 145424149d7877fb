#include "plugin_file_check.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "plugin_loader.h"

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

// Segments are checked against the copy, which must hold them; the section
// table, which nothing loads, against the file.
std::string check_segments(std::span<const uint8_t> bytes, uint64_t fileBytes,
                           const Elf64_Ehdr& header) {
    if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 ||
        !inside(header.e_phoff, uint64_t(header.e_phnum) * sizeof(Elf64_Phdr), bytes.size()))
        return "damaged file: its program headers lie outside it";
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        std::memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        if (segment.p_type == PT_LOAD && !inside(segment.p_offset, segment.p_filesz, bytes.size()))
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

// Where the last loadable segment of the file ends: all that the loader
// maps, and so all that is copied (the symbols and debugging sections of a
// build stay behind). The whole file when its headers cannot be read: the
// check on the copy then says what is wrong.
size_t loadable_bytes(int fd, size_t fileBytes) {
    Elf64_Ehdr header{};
    if (pread(fd, &header, sizeof header, 0) != ssize_t(sizeof header) ||
        header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0)
        return fileBytes;
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    const size_t tableBytes = segments.size() * sizeof(Elf64_Phdr);
    if (pread(fd, segments.data(), tableBytes, off_t(header.e_phoff)) != ssize_t(tableBytes))
        return fileBytes;
    uint64_t end = header.e_phoff + tableBytes;
    for (const Elf64_Phdr& segment : segments)
        if (segment.p_type == PT_LOAD) end = std::max(end, segment.p_offset + segment.p_filesz);
    return size_t(std::min<uint64_t>(end, fileBytes));
}

// Copies up to size bytes of from, from its start, into a new memory file,
// in the kernel (no page of it is touched here), and seals it so that the
// copy can no longer change; its length in copied. -1 with errno set when
// it cannot be made.
int sealed_memory_file(int from, size_t size, size_t* copied) {
    OpenFile copy{memfd_create(kPluginFileName, MFD_CLOEXEC | MFD_ALLOW_SEALING)};
    if (copy.fd < 0) return -1;
    off_t offset = 0;
    while (size_t(offset) < size) {
        const ssize_t n = sendfile(copy.fd, from, &offset, size - size_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;  // shorter than it was a moment ago: checked as it is
    }
    if (fcntl(copy.fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        return -1;
    *copied = size_t(offset);
    const int fd = copy.fd;
    copy.fd = -1;
    return fd;
}

}  // namespace

PluginBytes::~PluginBytes() {
    take_file();
    if (fd >= 0) close(fd);
}

int PluginBytes::take_file() {
    if (data) munmap(const_cast<uint8_t*>(data), size);
    data = nullptr;
    const int taken = fd;
    fd = -1;
    return taken;
}

std::string read_plugin_file(const std::string& path, PluginBytes* bytes) {
    OpenFile file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return std::strerror(errno);
    struct stat st;
    if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return "not a regular file";
    bytes->fileBytes = size_t(st.st_size);
    bytes->fd =
        sealed_memory_file(file.fd, loadable_bytes(file.fd, bytes->fileBytes), &bytes->size);
    bytes->sealedCopy = bytes->fd >= 0;
    if (!bytes->sealedCopy && errno != EFBIG) return std::strerror(errno);
    if (!bytes->sealedCopy) {
        bytes->fd = file.fd;  // the file itself, which a rename over its path leaves alone
        file.fd = -1;
        bytes->size = size_t(st.st_size);
    }
    if (bytes->size == 0) return "";
    void* view = mmap(nullptr, bytes->size, PROT_READ, MAP_PRIVATE, bytes->fd, 0);
    if (view == MAP_FAILED) return std::strerror(errno);
    bytes->data = static_cast<const uint8_t*>(view);
    return "";
}

int sealed_copy_of(int from, size_t size) {
    size_t copied = 0;
    const int fd = sealed_memory_file(from, size, &copied);
    if (fd >= 0 && copied != size) {
        close(fd);
        errno = EIO;
        return -1;
    }
    return fd;
}

std::string why_not_loadable(std::span<const uint8_t> bytes, uint64_t fileBytes) {
    Elf64_Ehdr header{};
    if (bytes.size() < sizeof header) return "not an ELF shared object";
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return "not an ELF shared object";
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_type != ET_DYN)
        return "not a 64-bit ELF shared object";
    if (header.e_machine != own_machine()) return "built for another processor";
    return check_segments(bytes, fileBytes, header);
}

}  // namespace ondule
