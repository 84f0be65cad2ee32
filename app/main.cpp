/*
 * Hands the command line to run_application and returns its exit code.
 */
#include "startup.h"

int main(int argc, char **argv)
{
    return tolvane::run_application(argc, argv);
}
