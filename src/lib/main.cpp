#include "lib/run.hpp"
#include "lib/shell_services.hpp"

int main(int argc, char** argv) { return pennova::finish_run(pennova::run(argc, argv)); }
