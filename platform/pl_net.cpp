/*
 * Does nothing: start-up reports 0 for any version, clean-up is empty.
 */
#include "pl_net.h"

int pl_net_startup(unsigned) { return 0; }
void pl_net_cleanup() {}
