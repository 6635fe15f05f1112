/*
 * Entry point: passes State() and the arguments to UpdaterMain and returns its status.
 */
#include "run_sequence.h"

int main(int argc, char **argv) { return updt::UpdaterMain(updt::State(), argc, argv); }
