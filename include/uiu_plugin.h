/* uiu_plugin: the interface between the client library and a conversion
   plug-in. The plug-in exports one function, cuUIU_DLL_Interface, which the
   client library looks up by name and calls with a parameter block naming one
   operation, its inputs, the words for its outputs and the caller's allocator.
   Both deliverables include this header; nothing else is linked between them. */
#ifndef UIU_PLUGIN_H
#define UIU_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
#define UIU_EXTERN_C extern "C"
#else
#define UIU_EXTERN_C
#endif

#define UIU_API UIU_EXTERN_C __attribute__((visibility("default")))

/* A new buffer of size bytes (the client library's are zero-filled). */
typedef void* (*uiu_alloc_fn)(uint32_t size);
/* Frees a buffer from the matching uiu_alloc_fn. */
typedef void (*uiu_release_fn)(void* buffer);

/* Twelve 32-bit words, zero-filled by the caller before each call. The
   plug-in reads only operation, input, input_size, request and alloc, and
   writes only output and output_size. */
typedef struct uiu_param_block {
  void* module;           /* the plug-in's module as the caller loaded it */
  uint32_t size;          /* 48 */
  uint32_t operation;     /* a uiu_operation code */
  const void* input;      /* message to convert, or offered version text */
  uint32_t input_size;    /* size of the message in input, in bytes */
  const void* request;    /* reply conversion: the command answered, unconverted;
                             it must hold 16 + its header's length bytes: the
                             plug-in is not told its size and reads that far */
  uint32_t spare1;
  uintptr_t output;       /* slot number, 1/0, text pointer or new buffer */
  uint32_t output_size;   /* size of the message in output, in bytes */
  uiu_alloc_fn alloc;
  uiu_release_fn release; /* never called by the plug-in */
  uint32_t spare2;
} uiu_param_block;

typedef enum uiu_operation {
  UIU_OP_PLUGIN_SLOT = 0x01,
  UIU_OP_PROTOCOL_VERSION = 0x02,
  UIU_OP_BUILD_LABEL = 0x03,
  UIU_OP_ACCEPT_VERSION = 0x04,
  UIU_OP_ACCEPT_VERSION_EX = 0x05, /* unknown to this plug-in */
  UIU_OP_CONVERT_COMMAND = 0x81,   /* output may be 4 bytes longer than input */
  UIU_OP_CONVERT_REPLY = 0x101,
  UIU_OP_CONVERT_STATUS = 0x102,
  UIU_OP_CONTENT_TYPE = 0x103
} uiu_operation;

/* Results of cuUIU_DLL_Interface (signed 32-bit). */
typedef enum uiu_result {
  UIU_OK = 0,
  UIU_ERR_OPERATION = 1,  /* operation not in the plug-in's table */
  UIU_ERR_ARGUMENT = 2,   /* no block, or a word the operation needs is 0 */
  UIU_ERR_NO_MODULE = 3,  /* client library only: no plug-in in the slot */
  UIU_ERR_CONVERSION = -1 /* reply conversion hit a fault; outputs still set */
} uiu_result;

/* The 16 bytes that open every QELM message, in the host's byte order. */
typedef struct qz_msg_header {
  uint16_t funcID;     /* function group id */
  uint16_t cmdID;      /* command id */
  uint16_t reply_mode; /* 0xFFFF when no reply is expected */
  uint16_t reserved1;
  uint32_t reserved2;
  uint32_t length;     /* length of the body behind the header */
} qz_msg_header;

#ifdef __cplusplus
static_assert(sizeof(uiu_param_block) == 48, "uiu_param_block is twelve 32-bit words");
static_assert(sizeof(qz_msg_header) == 16, "qz_msg_header is 16 bytes");
#else
_Static_assert(sizeof(uiu_param_block) == 48, "uiu_param_block is twelve 32-bit words");
_Static_assert(sizeof(qz_msg_header) == 16, "qz_msg_header is 16 bytes");
#endif

typedef int32_t (*uiu_entry_fn)(uiu_param_block* block);

UIU_API int32_t cuUIU_DLL_Interface(uiu_param_block* block);

#endif
