/*
 * Hands the command line to the start-up and returns its status.
 */
#include "lib/run.hpp"

int main(int argc, char** argv) { return pennova::run(argc, argv); }
