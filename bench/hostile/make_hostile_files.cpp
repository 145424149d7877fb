// Writes the tiny memory-bomb files the tests make into a folder, for
// measuring the command on them: make_hostile_files DIR.
#include <cstdio>
#include <fstream>
#include <string>

#include "hostile_images.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_hostile_files DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::pair<const char*, std::string> files[] = {
        {"bomb.png", ondule_test::png_memory_bomb()},
        {"bomb.jpg", ondule_test::jpeg_memory_bomb()},
        {"bomb.tif", ondule_test::tiff_memory_bomb()},
    };
    for (const auto& [name, bytes] : files)
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    return 0;
}
