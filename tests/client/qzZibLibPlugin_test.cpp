#include "qzZibLibPlugin.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "log_lines.h"
#include "pl_elf.h"
#include "pl_fault.h"
#include "plugin_folder.h"
#include "qz_lib_log.h"
#include "qzZibChannelTable.h"
#include "qzZibDriverMsgMem.h"
#include "qzZibLibHeap.h"
#include "qzZibLibMain.h"

namespace {

const std::string kVersionA = "QELM40.01.121-a0.71-a0.10-a0.03";  // fake_a, fake_a2 and the real plug-in
const std::string kVersionB = "QELM41.00.000-b0.00";              // fake_b, which refuses operation 4


std::vector<std::string> files_of(void* const* modules, size_t count) {
  std::vector<std::string> out;
  for (size_t i = 0; i < count; ++i) out.push_back(qztest::module_file(modules[i]));
  return out;
}

// Trace lines that contain any of the words.
std::vector<std::string> trace_with(const qztest::PluginFolder& folder, std::vector<std::string> words) {
  std::vector<std::string> out;
  for (const std::string& line : folder.trace())
    for (const std::string& w : words)
      if (line.find(w) != std::string::npos) {
        out.push_back(line);
        break;
      }
  return out;
}

// A folder that holds a copy of the client library, named as its own folder,
// with the heap up and the log marked.
class PluginHost : public ::testing::Test {
 protected:
  void SetUp() override {
    qztest::LibLog start;  // the log goes to its test folder before the copy loads
    qzZibHeapCreate();
    qzZibSetModuleHandle(folder.add_client_lib());
    folder.clear_trace();
  }
  void TearDown() override {
    qzZibSetModuleHandle(nullptr);
    qzZibHeapDestroy();
  }
  qztest::PluginFolder folder;
};

TEST_F(PluginHost, ListingLoadsOnlyFilesThatExportTheEntry) {
  folder.add_fake("fake_noexport", "ulk_0.so");
  folder.add_fake("fake_a", "ULK_x.so");
  folder.add_fake("fake_b", "ulk_b.so");
  folder.add_fake("fake_a2", "notulk.so");
  qztest::write_file(folder.file("ulk_bad.so"), "not a shared object");
  const std::string whole = qztest::read_file(qztest::fake_plugin("fake_slot9"));
  qztest::write_file(folder.file("ulk_cut.so"), whole.substr(0, whole.size() / 2));

  std::string own;
  ASSERT_TRUE(qzZibGetOwnDir(&own));
  EXPECT_EQ(own, folder.path());
  qzZibPluginList list;
  qzZibListPlugins(own, &list);
  EXPECT_EQ(files_of(list.data(), list.size()), (std::vector<std::string>{"ulk_b.so", "ULK_x.so"}));
  qzZibFreePlugins(&list);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(folder.trace(),
            (std::vector<std::string>{"fake_b load", "fake_a load", "fake_b unload", "fake_a unload"}));

  // A file that passes the probe but does not load is skipped.
  pl_fault_inject(PL_CALL_DLOPEN, 1, ENOMEM);
  qzZibListPlugins(own, &list);
  pl_fault_clear();
  EXPECT_EQ(files_of(list.data(), list.size()), (std::vector<std::string>{"ULK_x.so"}));
  qzZibFreePlugins(&list);

  // The file without the export does run code when it is loaded: the
  // absence of its line above is the probe's doing.
  void* direct = dlopen(folder.file("ulk_0.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(direct, nullptr);
  dlclose(direct);
  EXPECT_EQ(trace_with(folder, {"fake_noexport"}), (std::vector<std::string>{"fake_noexport load"}));
}

TEST_F(PluginHost, ModuleFolder) {
  EXPECT_FALSE(qzZibGetModuleDir(nullptr, nullptr));
  // A name far longer than the first buffer of 10 bytes.
  const std::string deep = folder.file(std::string(150, 'd'));
  std::filesystem::create_directory(deep);
  qztest::copy_file(qztest::fake_plugin("fake_a"), deep + "/ulk_deep.so");
  void* module = dlopen((deep + "/ulk_deep.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr);
  Dl_info info;
  ASSERT_TRUE(dladdr(dlsym(module, QZ_ZIB_PLUGIN_ENTRY), &info));
  std::string dir;
  EXPECT_TRUE(qzZibGetModuleDir(info.dli_fbase, &dir));
  EXPECT_EQ(dir, deep);
  dlclose(module);
}

TEST_F(PluginHost, VersionListJoinsAndMergesNeighbours) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // variant, file name
    std::string list;
  } rows[] = {
      {"same version in a row", {{"fake_a", "ulk_1.so"}, {"fake_a2", "ulk_2.so"}}, kVersionA},
      {"another between them",
       {{"fake_a", "ulk_1.so"}, {"fake_b", "ulk_2.so"}, {"fake_a2", "ulk_3.so"}},
       kVersionA + "," + kVersionB + "," + kVersionA},
      {"only a file without the export", {{"fake_noexport", "ulk_1.so"}}, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    folder.set_fakes(row.files);
    qztest::LibLog log;

    std::string text;
    EXPECT_EQ(qzZIBgetAllQelmVersion(&text), row.list.empty() ? 0 : 1);
    EXPECT_EQ(text, row.list);
    std::vector<std::string> loads = trace_with(folder, {" load"}), unloads = trace_with(folder, {" unload"});
    EXPECT_EQ(loads.size(), unloads.size()) << "every plug-in is unloaded again";
    if (row.list.empty()) {
      EXPECT_EQ(qztest::log_lines(log.text()),
                (std::vector<std::string>{"ERROR: qzZIBgetAllQelmVersion failed to get plugin list (path=" +
                                          folder.path() + "), missing ulk dll(s)?"}));
    }
  }
}

TEST(PluginLists, SplitAtCommas) {
  const struct {
    const char* text;
    qzZibTextList pieces;
  } rows[] = {
      {"A,,B", {"A", "", "B"}}, {"A,", {"A"}}, {",A", {"", "A"}}, {"", {}}, {nullptr, {}}, {"*", {"*"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text ? row.text : "(null)");
    qzZibTextList list{"left over"};
    qzZibSplitList(row.text, &list);
    EXPECT_EQ(list, row.pieces);
  }
}

TEST_F(PluginHost, SelectionByControllerVersions) {
  const struct {
    const char* name;
    uint32_t flags;
    std::vector<std::pair<std::string, std::string>> files;
    std::string controller;
    std::vector<std::string> selected;
    std::vector<std::string> asked;  // accept operations, in order
  } rows[] = {
      {"any version", 0, {{"fake_a", "ulk_1.so"}, {"fake_b", "ulk_2.so"}}, "*", {"ulk_1.so", "ulk_2.so"}, {}},
      {"own text equal, no asking", 0, {{"fake_b", "ulk_1.so"}}, "QELM9," + kVersionB, {"ulk_1.so"},
       {"fake_b op 4 QELM9"}},
      {"unknown text, then the own",
       0,
       {{"fake_a", "ulk_1.so"}, {"fake_b", "ulk_2.so"}},
       "QELM9,QELM8," + kVersionA,
       {"ulk_1.so"},
       {"fake_a op 4 QELM9", "fake_b op 4 QELM9", "fake_b op 4 QELM8", "fake_b op 4 " + kVersionA}},
      {"empty list", 0, {{"fake_a", "ulk_1.so"}, {"fake_b", "ulk_2.so"}}, "", {}, {}},
      {"none accepts", 0, {{"fake_b", "ulk_1.so"}}, "QELM9,QELM8", {}, {"fake_b op 4 QELM9", "fake_b op 4 QELM8"}},
      {"accept-ex flag", QZ_ZIB_CH_ACCEPT_VERSION_EX, {{"fake_a", "ulk_1.so"}}, "QELM9", {"ulk_1.so"},
       {"fake_a op 5 QELM9", "fake_a op 4 QELM9"}},
      {"every slot kept", 0, {{"fake_slot0", "ulk_1.so"}, {"fake_slot9", "ulk_2.so"}}, "*", {"ulk_1.so", "ulk_2.so"}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    folder.set_fakes(row.files);

    void** array = nullptr;
    int32_t count = qzZibSelectPluginsByVersion(row.flags, QZ_ZIB_ANY_SLOT, row.controller.c_str(), &array);
    ASSERT_NE(array, nullptr) << "handed out also when empty";
    EXPECT_EQ(files_of(array, static_cast<size_t>(count)), row.selected);
    EXPECT_EQ(trace_with(folder, {" op 4", " op 5"}), row.asked);
    // Only the dropped plug-ins are unloaded, each once.
    EXPECT_EQ(trace_with(folder, {" unload"}).size(), row.files.size() - row.selected.size());
    qzZibPluginList kept(array, array + count);
    qzZibFreePlugins(&kept);
    qzZibHeapFree(array);
  }
}

TEST_F(PluginHost, SelectionBySlot) {
  folder.add_fake("fake_slot0", "ulk_1.so");
  folder.add_fake("fake_a", "ulk_2.so");
  folder.add_fake("fake_slot9", "ulk_3.so");
  for (uint32_t wanted : {0u, 1u, 9u, 7u}) {
    SCOPED_TRACE(wanted);
    qzZibPluginList all, kept;
    qzZibListPlugins(folder.path(), &all);
    ASSERT_EQ(all.size(), 3u);
    qzZibFilterPluginsBySlot(wanted, all, &kept);
    std::vector<std::string> want;
    if (wanted != 7) want.push_back(wanted == 0 ? "ulk_1.so" : wanted == 1 ? "ulk_2.so" : "ulk_3.so");
    EXPECT_EQ(files_of(kept.data(), kept.size()), want);
    qzZibFreePlugins(&kept);
  }
  EXPECT_EQ(trace_with(folder, {" load"}).size(), trace_with(folder, {" unload"}).size());
}

TEST_F(PluginHost, RealPluginSelectedOnceAndUsable) {
  if (!pl_elf_exports(qztest::plugin_lib().c_str(), QZ_ZIB_PLUGIN_ENTRY)) GTEST_SKIP() << "ulk.so has no entry yet";
  folder.add_real("ulk.so");
  for (uint32_t flags : {0u, uint32_t{QZ_ZIB_CH_ACCEPT_VERSION_EX}}) {
    SCOPED_TRACE(flags);
    void** array = nullptr;
    ASSERT_EQ(qzZibSelectPluginsByVersion(flags, QZ_ZIB_ANY_SLOT, ("QELM9.99," + kVersionA).c_str(), &array), 1);
    const char* text = nullptr;
    EXPECT_EQ(qzZibPluginGetVersion(array[0], &text), UIU_OK);
    EXPECT_EQ(text, kVersionA);
    uint32_t slot = 0;
    EXPECT_EQ(qzZibPluginGetSlot(array[0], &slot), UIU_OK);
    EXPECT_EQ(slot, 1u);
    EXPECT_EQ(qzZibPluginGetContentType(array[0], &text), UIU_OK);
    EXPECT_STREQ(text, "application/binary");
    EXPECT_EQ(qzZibPluginAcceptsVersion(flags, array[0], "QELM9.99"), 1);
    qzZibPluginList kept(array, array + 1);
    qzZibFreePlugins(&kept);
    qzZibHeapFree(array);
  }
}

TEST_F(PluginHost, ConversionOutputsAndOwnership) {
  folder.add_fake("fake_a", "ulk_a.so");
  void* module = qzZibProbeLoadPlugin(folder.file("ulk_a.so").c_str());
  ASSERT_NE(module, nullptr);
  void* no_entry = dlopen(folder.file("libqzZibClientApi.so").c_str(), RTLD_NOW | RTLD_LOCAL);

  auto* message = static_cast<unsigned char*>(qzZibMsgAlloc(24));
  auto* failing = static_cast<unsigned char*>(qzZibMsgAlloc(20));
  for (int i = 0; i < 24; ++i) message[i] = static_cast<unsigned char>(i + 1);
  failing[0] = 0xEE;
  void* const untouched = reinterpret_cast<void*>(0x5A5A);

  const struct {
    const char* name;
    int32_t (*call)(void* module, const void* in, uint32_t size, const void* request, void** out, uint32_t* n);
    void* module;
    const unsigned char* input;
    uint32_t size;
    const void* request;
    int32_t result;
    uint32_t out_size;  // a buffer handed out when nonzero
  } rows[] = {
      {"command", [](void* m, const void* in, uint32_t n, const void*, void** o, uint32_t* on) {
         return qzZibConvertCommand(m, in, n, o, on);
       }, module, message, 24, nullptr, UIU_OK, 28},
      {"reply", qzZibConvertReply, module, message, 24, message, UIU_OK, 24},
      {"reply with a caught fault", qzZibConvertReply, module, failing, 20, message, UIU_ERR_CONVERSION, 20},
      {"reply without its request", qzZibConvertReply, module, message, 24, nullptr, UIU_ERR_ARGUMENT, 0},
      {"status", [](void* m, const void* in, uint32_t n, const void*, void** o, uint32_t* on) {
         return qzZibConvertStatus(m, in, n, o, on);
       }, module, message, 24, nullptr, UIU_OK, 24},
      {"empty slot", qzZibConvertReply, nullptr, message, 24, message, UIU_ERR_NO_MODULE, 0},
      {"module without the entry", qzZibConvertReply, no_entry, message, 24, message, UIU_ERR_OPERATION, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    void* out = untouched;
    uint32_t out_size = 0xABCD;
    EXPECT_EQ(row.call(row.module, row.input, row.size, row.request, &out, &out_size), row.result);
    if (row.result == UIU_ERR_NO_MODULE) {
      EXPECT_EQ(out, untouched);
      EXPECT_EQ(out_size, 0xABCDu);
    } else if (row.out_size) {
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(out_size, row.out_size);
      EXPECT_EQ(memcmp(out, row.input, row.size), 0);
      qzZibMsgFree(out);  // message memory from the library's allocator
    } else {
      EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(message[0], 1) << "the input stays as it was";
  }
  EXPECT_EQ(qzZibPluginCall(module, nullptr), UIU_ERR_ARGUMENT);
  qzZibMsgFree(message);
  qzZibMsgFree(failing);
  dlclose(no_entry);
  qzZibPluginList list{module};
  qzZibFreePlugins(&list);
}

// Two channels that hold the same plug-in file hold one module: the one
// that lets its load go leaves the other's conversions working.
TEST_F(PluginHost, AModuleHeldTwiceAnswersUntilItsLastRelease) {
  folder.add_fake("fake_a", "ulk_a.so");
  void* first = qzZibProbeLoadPlugin(folder.file("ulk_a.so").c_str());
  void* second = qzZibProbeLoadPlugin(folder.file("ulk_a.so").c_str());
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(second, first);
  qzZibPluginRelease(first);
  const char* text = nullptr;
  EXPECT_EQ(qzZibPluginGetVersion(second, &text), UIU_OK);
  EXPECT_EQ(text, kVersionA);
  EXPECT_EQ(trace_with(folder, {" unload"}), std::vector<std::string>{});
  qzZibPluginRelease(second);
  EXPECT_EQ(trace_with(folder, {" load", " unload"}), (std::vector<std::string>{"fake_a load", "fake_a unload"}));
}

TEST_F(PluginHost, QelmVersionOfChannel) {
  folder.add_fake("fake_a", "ulk_a.so");
  void* module = qzZibProbeLoadPlugin(folder.file("ulk_a.so").c_str());
  ASSERT_NE(module, nullptr);
  qzZibChannel& open_ch = qzZibChannelTable[5];
  open_ch.kind = QZ_ZIB_KIND_COMMAND;
  qzZibChannel& empty_ch = qzZibChannelTable[6];
  empty_ch.kind = QZ_ZIB_KIND_STATUS;
  open_ch.plugin[1] = module;
  auto* inside = reinterpret_cast<char*>(&open_ch) + 4;
  const char* const untouched = "untouched";

  const struct {
    const char* name;
    void* handle;
    bool with_output;
    int32_t result;
    const char* text;  // untouched: the output keeps what it held
    bool logged;
  } rows[] = {
      {"null handle", nullptr, true, 0, untouched, true},
      {"-1", reinterpret_cast<void*>(-1), true, 0, untouched, true},
      {"inside a slot", inside, true, 0, untouched, true},
      {"free slot", &qzZibChannelTable[7], true, 0, untouched, true},
      {"no text output", &open_ch, false, 0, untouched, false},
      {"empty slot 1", &empty_ch, true, 0, nullptr, false},
      {"plug-in in slot 1", &open_ch, true, 1, kVersionA.c_str(), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    qztest::LibLog log;
    const char* text = untouched;
    EXPECT_EQ(qzZIBgetQelmVersion(row.handle, row.with_output ? &text : nullptr), row.result);
    if (row.text == untouched || !row.text)
      EXPECT_EQ(text, row.text);
    else
      EXPECT_STREQ(text, row.text);
    char line[64];
    snprintf(line, sizeof line, "ERROR: Invalid handle (%p)", row.handle);
    EXPECT_EQ(qztest::log_lines(log.text()), row.logged ? std::vector<std::string>{line} : std::vector<std::string>{});
  }
  memset(&open_ch, 0, sizeof open_ch);
  memset(&empty_ch, 0, sizeof empty_ch);
  qzZibPluginList list{module};
  qzZibFreePlugins(&list);
}

}  // namespace
