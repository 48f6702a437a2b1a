#include <cstdio>

int main() { std::puts("nza32"); return 0; }
