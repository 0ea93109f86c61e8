/* qzZibClientApi: the client library through which an application drives a
   production print controller over the network.

   Every function is exported with C linkage. Handles are pointers to channel
   slots; the open functions return -1 (or NULL) on failure. QELM messages
   that cross this interface are allocated and freed with qzZIBallocQelmMsg
   and qzZIBdeallocQelmMsg. */
#ifndef QZ_ZIB_CLIENT_API_H
#define QZ_ZIB_CLIENT_API_H

#include <stdint.h>

#ifdef __cplusplus
#define QZ_ZIB_EXTERN_C extern "C"
#else
#define QZ_ZIB_EXTERN_C
#endif

#define QZ_ZIB_API QZ_ZIB_EXTERN_C __attribute__((visibility("default")))

/* ---- message memory ---------------------------------------------------- */

/* A zero-filled message of size bytes that ends exactly at the end of its
   last page; NULL when it cannot be had. */
QZ_ZIB_API void* qzZIBallocQelmMsg(uint32_t size);
/* Frees a message from qzZIBallocQelmMsg (NULL is ignored); returns NULL. */
QZ_ZIB_API void* qzZIBdeallocQelmMsg(void* message);

/* ---- result info and result codes -------------------------------------- */

/* A caller-sized result block. The channel and the result are written and
   read only when size is at least 12, the socket error only when it is at
   least 16. */
typedef struct qzZibResultInfo {
  uint32_t size;         /* bytes of the block that its owner provides */
  void* channel;         /* channel handle */
  uint32_t result;       /* qzZibResultFlags bits, or a result code */
  uint32_t socket_error; /* Winsock number of the last failing socket step */
} qzZibResultInfo;

/* Bits of qzZibResultInfo.result. */
typedef enum qzZibResultFlags {
  QZ_ZIB_FLAG_CONNECTION_BROKEN = 0x20000,
  QZ_ZIB_FLAG_TIMEOUT = 0x40000,
  QZ_ZIB_FLAG_SEQUENCE_GAP = 0x80000,
  QZ_ZIB_FLAG_HANDSHAKE_REFUSED = 0x100000,
  QZ_ZIB_FLAG_CONVERSION_FAILURE = 0x40000000
} qzZibResultFlags;

/* 16-bit results of the exports. */
typedef enum qzZibResultCode {
  QZ_ZIB_SUCCESS = 0,
  QZ_ZIB_FAILURE = 1, /* also: the command was handled before it left */
  QZ_ZIB_INVALID_HANDLE = 0xFFFC,
  QZ_ZIB_CONNECTION_BROKEN = 0xFFFD,
  QZ_ZIB_TIMEOUT = 0xFFFE,
  QZ_ZIB_SEQUENCE_GAP = 0xFFFF,
  QZ_ZIB_CONVERSION_FAILURE = 0xFF00
} qzZibResultCode;

/* Directions of the trace callback. */
#define QZ_ZIB_TRACE_SENT 1u     /* a whole request as sent */
#define QZ_ZIB_TRACE_RECEIVED 2u /* a reply or status line as received */

/* Called with each HTTP request sent and each reply received; the bytes are
   valid only during the call. */
typedef void (*qzZibTraceCallback)(void* user_data, uint32_t direction, const uint8_t* bytes,
                                   uint32_t length);

/* ---- engine model and speed -------------------------------------------- */

#define QZ_ZIB_ENGINE_NAME_SIZE 32
#define QZ_ZIB_ENGINE_SPEED_WORDS 4

/* Copies the engine's model name with its NUL into name, a buffer of
   QZ_ZIB_ENGINE_NAME_SIZE bytes; "" while the model is unknown. NULL is left
   alone. Returns 0. */
QZ_ZIB_API int qzZIBgetEngineName(char* name);
/* Writes the engine's speed (0 while unknown) into all QZ_ZIB_ENGINE_SPEED_WORDS
   words of speed. NULL is left alone. Returns 0. */
QZ_ZIB_API int qzZIBgetEngineSpeed(uint32_t* speed);

#endif
