/* Stand-ins for conversion plug-ins, built in several variants (see
   support/CMakeLists.txt). Each appends what happens to it to the file named
   by QZ_FAKE_PLUGIN_TRACE, one line per event, starting with its name:
   "load" and "unload" from its constructor and destructor, "op <hex>" for
   every call, followed by the offered text for operations 4 and 5.

   FAKE_NO_EXPORT builds a file that defines no cuUIU_DLL_Interface but still
   names it (as an undefined weak reference): its "load" line appears only if
   something loads it. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "uiu_plugin.h"

#ifndef FAKE_CONTENT_TYPE
#define FAKE_CONTENT_TYPE "application/binary"
#endif

static void trace(const char* event, const char* text) {
  const char* path = getenv("QZ_FAKE_PLUGIN_TRACE");
  if (!path) return;
  char line[256];
  int n = snprintf(line, sizeof line, "%s %s%s%s\n", FAKE_NAME, event, text ? " " : "", text ? text : "");
  if (n < 0 || (size_t)n >= sizeof line) return;
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t w = write(fd, line, (size_t)n);
  (void)w; /* a lost line shows up as a failed expectation */
  close(fd);
}

#ifdef FAKE_NO_EXPORT

extern int32_t cuUIU_DLL_Interface(uiu_param_block* block) __attribute__((weak));
__attribute__((used)) static uiu_entry_fn const fake_reference = cuUIU_DLL_Interface;

__attribute__((constructor)) static void fake_load(void) { trace("load", NULL); }

#else

__attribute__((constructor)) static void fake_load(void) { trace("load", NULL); }
__attribute__((destructor)) static void fake_unload(void) { trace("unload", NULL); }

/* A copy of the input in a buffer from the caller's allocator, extra bytes
   longer; the caller's length comes from output_size. */
static int32_t copy_out(uiu_param_block* b, uint32_t extra, uint32_t size) {
  if (!b->input || !b->alloc) return UIU_ERR_ARGUMENT;
  unsigned char* out = (unsigned char*)b->alloc(b->input_size + extra);
  if (!out) return UIU_ERR_ARGUMENT;
  memcpy(out, b->input, b->input_size);
  b->output = (uintptr_t)out;
  b->output_size = size;
  return UIU_OK;
}

int32_t cuUIU_DLL_Interface(uiu_param_block* b) {
  if (!b) return UIU_ERR_ARGUMENT;
  char op[16];
  snprintf(op, sizeof op, "op %x", (unsigned)b->operation);
  int offered = b->operation == UIU_OP_ACCEPT_VERSION || b->operation == UIU_OP_ACCEPT_VERSION_EX;
  trace(op, offered ? (const char*)b->input : NULL);
  switch (b->operation) {
    case UIU_OP_PLUGIN_SLOT:
      b->output = FAKE_SLOT;
      return UIU_OK;
    case UIU_OP_PROTOCOL_VERSION:
      b->output = (uintptr_t)FAKE_VERSION;
      return UIU_OK;
    case UIU_OP_CONTENT_TYPE:
      b->output = (uintptr_t)FAKE_CONTENT_TYPE;
      return UIU_OK;
#ifndef FAKE_REFUSE_ACCEPT
    case UIU_OP_ACCEPT_VERSION:
      b->output = b->input != NULL;
      return UIU_OK;
#endif
    case UIU_OP_CONVERT_COMMAND:
      if (!b->input_size) return UIU_ERR_ARGUMENT;
      /* widened by 4 bytes, as an old-layout setting command is */
      return copy_out(b, 4, b->input_size + 4);
    case UIU_OP_CONVERT_REPLY: {
      if (!b->request) return UIU_ERR_ARGUMENT;
      int32_t r = copy_out(b, 0, b->input_size);
      /* a reply whose first byte is 0xEE stands for one whose conversion
         hit a fault: the partial copy is handed out all the same */
      if (r == UIU_OK && b->input_size && ((const unsigned char*)b->input)[0] == 0xEE) return UIU_ERR_CONVERSION;
      return r;
    }
    case UIU_OP_CONVERT_STATUS:
      return copy_out(b, 0, b->input_size);
    default:
      return UIU_ERR_OPERATION;
  }
}

#endif
