// The sanitizer build's leak check runs at every process's exit. A forked
// child that ends while the library's threads (the parent's, which the child
// does not have) still hold memory would report that memory as leaked, so a
// test's child turns the check off for itself.
#pragma once

namespace qztest {

// Called in a forked child: its exit runs no leak check.
void skip_leak_check_in_this_child();

}  // namespace qztest
