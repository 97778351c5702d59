#include <cstdio>

int main()
{
    std::fprintf(stderr, "PelkAgent: start-up is not built yet\n");
    return 1;
}
