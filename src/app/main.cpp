#include <QCoreApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Tallowick %s\n", TALLOWICK_VERSION);
        return 0;
    }
    QCoreApplication app(argc, argv);
    return 0;
}
