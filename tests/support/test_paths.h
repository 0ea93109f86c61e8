// Where the tests find the built deliverables, and scratch folders of their own.
#pragma once
#include <string>

namespace qztest {

std::string binary_dir();   // the build tree
std::string client_lib();   // libqzZibClientApi.so
// A module that links libqzZibClientApi.so and whose unload takes 20 ms
// inside the loader's lock before the library's own (fake_client_user.c).
std::string client_user_module();
std::string plugin_lib();   // ulk.so

// A fresh empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);
bool file_exists(const std::string& path);

// Runs fn in a forked child (fresh copy of the process state) and returns its
// exit status; a child that does not exit by itself within the time is killed.
int run_in_child(void (*fn)(void*), void* arg, int timeout_s = 60);
// True once the child ended within ms (its wait status through status);
// false, with the child still running, when the time passed first.
bool child_ended(int pid, int ms, int* status);
// The same, and a child still running when the time passed is killed and
// reaped (its wait status through status either way).
bool end_child(int pid, int ms, int* status);

}  // namespace qztest
