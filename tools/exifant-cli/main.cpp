// exifant-cli: the metadata library on the command line.
#include <cstdio>
#include <string>

namespace {

int Usage()
{
    std::fputs("usage: exifant-cli <command> ...\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) return Usage();
    const std::string Command = argv[1];
    return Usage();
}
