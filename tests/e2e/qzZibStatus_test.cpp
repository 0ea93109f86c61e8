// Status channels through the built library and the real plug-in, as an
// application uses them: filters in the registration, messages by queue and
// by callback.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "plugin_folder.h"
#include "qzZibClientApi.h"
#include "qz_fake_peer.h"
#include "qz_status_peer.h"
#include "qz_status_recorder.h"

namespace {

using qztest::chunk;
using qztest::status_body;
using qztest::StsRecorder;

// dlsym knows no types, so the cast holds only as long as F matches the export. A missing export
// throws, which fails the test before any null pointer can be called.
template <typename F>
F sym(void* lib, const char* name) {
  void* p = dlsym(lib, name);
  if (!p) throw std::runtime_error(std::string("no export ") + name);
  return reinterpret_cast<F>(p);
}

// The exports this test uses, from a loaded copy of the library.
struct Api {
  // decltype only reads a member's declared type, so naming a member inside its own initialiser is
  // fine. Each signature thus comes from the public header and is written once.
  explicit Api(void* lib)
      : prepare(sym<decltype(prepare)>(lib, "qzZIBprepareStsChannel")),
        start(sym<decltype(start)>(lib, "qzZIBstartStsChannel")),
        open_ex(sym<decltype(open_ex)>(lib, "qzZIBopenStsChannelEx")),
        recv_ex(sym<decltype(recv_ex)>(lib, "qzZIBrecvQelmStsEx")),
        close(sym<decltype(close)>(lib, "qzZIBcloseChannel")),
        close_ex(sym<decltype(close_ex)>(lib, "qzZIBcloseChannelEx")),
        dealloc(sym<decltype(dealloc)>(lib, "qzZIBdeallocQelmMsg")),
        begin(sym<decltype(begin)>(lib, "qzZIBfilterBegin")),
        applied(sym<decltype(applied)>(lib, "qzZIBfilterApplied")),
        end(sym<decltype(end)>(lib, "qzZIBfilterEnd")) {}
  decltype(&qzZIBprepareStsChannel) prepare;
  decltype(&qzZIBstartStsChannel) start;
  decltype(&qzZIBopenStsChannelEx) open_ex;
  decltype(&qzZIBrecvQelmStsEx) recv_ex;
  decltype(&qzZIBcloseChannel) close;
  decltype(&qzZIBcloseChannelEx) close_ex;
  decltype(&qzZIBdeallocQelmMsg) dealloc;
  decltype(&qzZIBfilterBegin) begin;
  decltype(&qzZIBfilterApplied) applied;
  decltype(&qzZIBfilterEnd) end;
};

const std::string A = qztest::qelm(0x0100, 0x1000, "first status");
const std::string B = qztest::qelm(0x0100, 0x1000, "second");

// Joins the words in big-endian order, whatever the host's order: 0x00030002 becomes the bytes 00
// 03 00 02. Appending a braced list keeps the zero bytes, where a C string would end at the first.
std::string be_words(std::initializer_list<uint32_t> w) {
  std::string s;
  for (uint32_t v : w) s += {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  return s;
}

// The callback comes in untyped, so the compiler can't check that its signature fits the mode; the
// caller must pair them. Fields not set here stay zero.
qzZibOpenParamEx callback_record(uint16_t port, uint32_t mode, void* callback) {
  qzZibOpenParamEx p{};
  p.size = 44;
  p.host = "127.0.0.1";
  p.port = port;
  p.callback = reinterpret_cast<qzZibCallback>(callback);
  p.callback_mode = mode;
  p.recv_timeout = 0xFFFFFFFFu;
  p.info.size = sizeof p.info;
  return p;
}

class StatusLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.add_real("ulk.so");
    folder.add_client_lib();
    // RTLD_NOLOAD gives a handle only if this copy is already loaded, so the folder must be filled
    // first. The handle holds a reference of its own, which TearDown gives back.
    lib = dlopen(folder.file("libqzZibClientApi.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    api = new Api(lib);
    // The recorder is shared by the whole process: without the clear, messages from an earlier
    // test would count towards wait_for. The release function is set anew because its address
    // belongs to the copy loaded here.
    StsRecorder::get().clear();
    StsRecorder::get().release = api->dealloc;
  }
  // Also runs when SetUp failed half-way, so either pointer may still be null.
  void TearDown() override {
    delete api;
    if (lib) dlclose(lib);
  }
  qztest::PluginFolder folder;
  void* lib = nullptr;
  Api* api = nullptr;
};

TEST_F(StatusLibrary, QueueWithFiltersInTheRegistration) {
  qztest::FakePeer peer;
  qztest::PeerScript s;
  // The messages carry the numbers 1 and 3, so 2 is missing and the second arrives after a gap.
  qztest::status_start(s).send(chunk(status_body(A, 1)) + chunk(status_body(B, 3)));
  peer.script(s);

  qzZibOpenParam p{};
  p.host = "127.0.0.1";
  p.port = peer.port();
  p.registration = 3;
  // The filter is built on the prepared handle before the start, so that it can go out with the
  // registration.
  void* h = api->prepare(&p);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(api->begin(h, 2), 1);
  ASSERT_EQ(api->applied(h, 5), 1);
  ASSERT_NE(api->end(h), nullptr);
  ASSERT_EQ(api->start(h), h);

  for (const std::string& want : {A, B}) {
    void* m = nullptr;
    uint32_t len = 0;
    // The 99s can't pass for a result of 0, so the check below proves that the receive wrote the
    // field.
    qzZibResultInfo info{sizeof info, nullptr, 99, 99};
    ASSERT_EQ(api->recv_ex(h, &m, &len, &info), 0u) << "a gap is no error for the queue";
    EXPECT_EQ(std::string(static_cast<char*>(m), len), want);
    EXPECT_EQ(info.channel, h);
    EXPECT_EQ(info.result, 0u);
    api->dealloc(m);
  }
  EXPECT_EQ(qztest::request_body(peer.received(0), 2),
            be_words({0x00086601, 8, 0x00010001, 0x00030002, 0x00000203, 0x00050009, 0}));
  EXPECT_EQ(api->close(h), 0u);
  EXPECT_EQ(api->close(h), 1u) << "the slot is free now";
}

TEST_F(StatusLibrary, CallbackSeesTheGapFlag) {
  qztest::FakePeer peer;
  qztest::PeerScript s;
  qztest::status_start(s).send(chunk(status_body(A, 1)) + chunk(status_body(B, 3)));
  peer.script(s);
  qzZibOpenParamEx p = callback_record(peer.port(), 4, reinterpret_cast<void*>(&StsRecorder::on_message_info));
  void* h = api->open_ex(&p);
  ASSERT_NE(h, reinterpret_cast<void*>(-1));
  // Stops the test here if fewer than two messages came, as got[1] below would then be out of
  // range.
  ASSERT_TRUE(StsRecorder::get().wait_for(2));
  const auto got = StsRecorder::get().got();
  EXPECT_EQ(got[0].message, A);
  EXPECT_EQ(got[0].result, 0u);
  EXPECT_EQ(got[1].message, B);
  EXPECT_EQ(got[1].result, uint32_t{QZ_ZIB_FLAG_SEQUENCE_GAP});
  EXPECT_EQ(got[1].channel, nullptr) << "only the queue receive names the channel in the info";
  EXPECT_EQ(api->close_ex(h), 0u);
}

}  // namespace
