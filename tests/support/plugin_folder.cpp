#include "plugin_folder.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "log_fixture.h"

namespace qztest {

std::string fake_plugin(const std::string& variant) {
  return std::string(QZ_TEST_FAKE_PLUGIN_DIR) + "/" + variant + ".so";
}

void copy_file(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

std::string module_file(void* module) {
  Dl_info info;
  void* entry = dlsym(module, "cuUIU_DLL_Interface");
  if (!entry || !dladdr(entry, &info)) return "?";
  return std::filesystem::path(info.dli_fname).filename().string();
}

PluginFolder::PluginFolder() { setenv("QZ_FAKE_PLUGIN_TRACE", file("trace.txt").c_str(), 1); }

PluginFolder::~PluginFolder() {
  if (client_copy_) dlclose(client_copy_);
  unsetenv("QZ_FAKE_PLUGIN_TRACE");
}

void* PluginFolder::add_client_lib() {
  const std::string copy = file("libqzZibClientApi.so");
  copy_file(client_lib(), copy);
  client_copy_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!client_copy_) throw std::runtime_error("cannot load " + copy);
  Dl_info info;
  void* sym = dlsym(client_copy_, "qzZIBallocQelmMsg");
  if (!sym || !dladdr(sym, &info)) throw std::runtime_error("no load address for " + copy);
  return info.dli_fbase;
}

void PluginFolder::add_fake(const std::string& variant, const std::string& as) {
  copy_file(fake_plugin(variant), file(as));
}

void PluginFolder::set_fakes(const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& f : std::filesystem::directory_iterator(path()))
    if (f.path().filename().string().rfind("ulk", 0) == 0) std::filesystem::remove(f.path());
  for (const auto& [variant, as] : files) add_fake(variant, as);
  clear_trace();
}

void PluginFolder::add_real(const std::string& as) { copy_file(plugin_lib(), file(as)); }

std::vector<std::string> PluginFolder::trace() const {
  std::vector<std::string> out;
  for (std::string line : lines_of(read_file(file("trace.txt")))) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    out.push_back(line);
  }
  return out;
}

void PluginFolder::clear_trace() const { write_file(file("trace.txt"), ""); }

}  // namespace qztest
