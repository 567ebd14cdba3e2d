// ZARVEL's entry point. The program reads no command-line arguments.
#include "zarvel.h"

int main() { return ZarvelMain(); }
