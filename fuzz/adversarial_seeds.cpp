// Writes every adversarial family of the benchmarks, small and large, as seed
// inputs for the converter's fuzzer: DIR/NAME-N for each family and size.
#include <cstdio>
#include <fstream>
#include <string>

#include "../bench/adversarial.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: adversarial_seeds DIR\n");
        return 1;
    }
    int count = 0;
    for (const adversarial::Family& family : adversarial::families()) {
        std::string name(family.name);
        for (char& c : name)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) c = '_';
        for (size_t n : {3, 40, 1000}) {
            std::ofstream(std::string(argv[1]) + "/" + name + "-" + std::to_string(n), std::ios::binary)
                << family.make(n);
            ++count;
        }
    }
    std::printf("%d seeds in %s\n", count, argv[1]);
    return 0;
}
