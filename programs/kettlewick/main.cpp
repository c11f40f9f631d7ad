/*
 * Passes the command line on and returns the resulting exit status.
 */
#include "kettlewick/kettlewick_main.h"

int main(int argc, char** argv) {
    return kw::Kettlewick_Main(argc, argv);
}
