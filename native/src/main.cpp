#include "lib.hpp"

int main() { velmora::run(); }
