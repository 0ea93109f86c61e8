#include "child_leak_check.h"

namespace {

bool skip_leak_check = false;

}  // namespace

void qztest::skip_leak_check_in_this_child() { skip_leak_check = true; }

// Asked by the leak check before it runs. It lives beside the call that sets
// its flag, so it is linked into exactly the test programs that call it.
extern "C" __attribute__((visibility("default"))) int __lsan_is_turned_off() { return skip_leak_check ? 1 : 0; }
