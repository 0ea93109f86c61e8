// A temporary folder to put fake or real plug-in files in, with the trace
// that the fake plug-ins write (see fake_plugin.c).
#pragma once
#include <string>
#include <vector>

#include "test_paths.h"

namespace qztest {

// The built fake plug-in of that variant (fake_a, fake_noexport, ...).
std::string fake_plugin(const std::string& variant);
void copy_file(const std::string& from, const std::string& to);
// The file name (without its folder) of the plug-in that module was loaded
// from, found through its entry; "?" when it has none.
std::string module_file(void* module);

class PluginFolder {
 public:
  // Points QZ_FAKE_PLUGIN_TRACE of this process at the folder's trace file.
  PluginFolder();
  ~PluginFolder();
  const std::string& path() const { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_.file(name); }
  // Copies the fake variant into the folder under the file name as.
  void add_fake(const std::string& variant, const std::string& as);
  // Replaces every "ulk*" file of the folder by the fakes given as (variant,
  // file name) and clears the trace.
  void set_fakes(const std::vector<std::pair<std::string, std::string>>& files);
  // Copies the real plug-in into the folder under the file name as.
  void add_real(const std::string& as);
  // Copies the client library into the folder and loads the copy; gives the
  // copy's load address, which names the folder as the library's own.
  void* add_client_lib();
  // The trace lines so far, without their line ends.
  std::vector<std::string> trace() const;
  void clear_trace() const;

 private:
  TempDir dir_;
  void* client_copy_ = nullptr;
};

}  // namespace qztest
