// sw_vers: reports this platform's capture capability level as a product version, with the
// system tool's command line. Every capability the recorder asks about by version (screenshots,
// recording outputs, microphone capture in a capture stream) exists here, so the version is 15.
//
//   sw_vers -productVersion   → 15.0
//   sw_vers -productName      → Linux
//   sw_vers                   → both, one "Name:\tvalue" line each
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kProductName = "Linux";
constexpr const char* kProductVersion = "15.0";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        std::printf("ProductName:\t\t%s\nProductVersion:\t\t%s\n", kProductName, kProductVersion);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "-productVersion") == 0) {
        std::printf("%s\n", kProductVersion);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "-productName") == 0) {
        std::printf("%s\n", kProductName);
        return 0;
    }
    std::fprintf(stderr, "usage: sw_vers [-productName | -productVersion]\n");
    return 1;
}
