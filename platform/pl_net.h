// Network start-up and clean-up. POSIX sockets need neither; the calls stay
// where the library's start-up and shut-down make them.
#pragma once

int pl_net_startup(unsigned version);
void pl_net_cleanup();
