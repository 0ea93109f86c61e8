/* qzZibClientApi: the client library through which an application drives a
   production print controller over the network.

   Every function is exported with C linkage. Handles are pointers to channel
   slots; the open functions return -1 (or NULL) on failure. QELM messages
   that cross this interface are allocated and freed with qzZIBallocQelmMsg
   and qzZIBdeallocQelmMsg. */
#ifndef QZ_ZIB_CLIENT_API_H
#define QZ_ZIB_CLIENT_API_H

#include <stddef.h>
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

/* ---- protocol version ------------------------------------------------ */

/* Stores in *version the protocol version text of the channel's conversion
   plug-in (NULL when it has none) and returns 1; 0 when the handle is not an
   open channel, version is NULL or the plug-in gave no text. The text belongs
   to the plug-in and stays valid while the channel is open. */
QZ_ZIB_API int32_t qzZIBgetQelmVersion(void* handle, const char** version);

/* ---- command channels ---------------------------------------------------- */

/* How a reply (or a status message) reaches the application. */
typedef enum qzZibCallbackMode {
  QZ_ZIB_CALLBACK_NONE = 0,         /* queued for the receive functions */
  QZ_ZIB_CALLBACK_MSG = 1,          /* callback(message); also 2 and 5 */
  QZ_ZIB_CALLBACK_MSG_CHANNEL = 3,  /* callback(message, channel); also 6 */
  QZ_ZIB_CALLBACK_MSG_INFO = 4      /* callback(message, result info); also 7 */
} qzZibCallbackMode;

/* The callback field holds one of the three forms below, by the mode. The
   message belongs to the callback, which frees it with qzZIBdeallocQelmMsg. */
typedef void (*qzZibCallback)(void);
typedef void (*qzZibCallbackMsg)(void* message);
typedef void (*qzZibCallbackMsgChannel)(void* message, void* channel);
typedef void (*qzZibCallbackMsgInfo)(void* message, qzZibResultInfo* info);

typedef struct qzZibOpenParam {
  const char* host;       /* host name or dotted IPv4 address */
  uint32_t address;       /* IPv4 address in host order, used when host yields none */
  uint32_t port;          /* low 16 bits */
  qzZibCallback callback; /* NULL: replies are queued for the receive functions */
  uint16_t registration;  /* status channels only */
} qzZibOpenParam;

typedef struct qzZibOpenParamEx {
  uint32_t size;          /* 44, or 52 with the trace fields */
  const char* host;       /* NULL: no resolution (address 0) */
  uint32_t port;          /* low 16 bits */
  qzZibCallback callback;
  uint32_t callback_mode; /* qzZibCallbackMode, low 16 bits */
  uint32_t flags;
  uint32_t recv_timeout;  /* ms per reply receive; 0xFFFFFFFF: no limit */
  qzZibResultInfo info;   /* written by the open: result flags, socket error */
  qzZibTraceCallback trace_callback;
  void* trace_data;
} qzZibOpenParamEx;

#ifdef __cplusplus
static_assert(sizeof(qzZibOpenParamEx) == 52, "qzZibOpenParamEx is 52 bytes");
static_assert(offsetof(qzZibOpenParamEx, trace_callback) == 44, "a 44-byte record ends with the result info");
#else
_Static_assert(sizeof(qzZibOpenParamEx) == 52, "qzZibOpenParamEx is 52 bytes");
_Static_assert(offsetof(qzZibOpenParamEx, trace_callback) == 44, "a 44-byte record ends with the result info");
#endif

/* Each returns the new channel, or (void*)-1 on failure. */
QZ_ZIB_API void* qzZIBopenCmdChannel(const qzZibOpenParam* param);
QZ_ZIB_API void* qzZIBopenCmdChannelEx(qzZibOpenParamEx* param);
QZ_ZIB_API void* qzZIBopenCmdChannelExDB(qzZibOpenParamEx* param);
QZ_ZIB_API void* qzZIBopenCmdChannelML(const qzZibOpenParam* param);

/* Sending and replies: 16-bit result codes. The reply buffer size is not
   used: a reply is handed out as a message of its own. */
QZ_ZIB_API uint32_t qzZIBsyncSendQelmMsg(void* channel, void* command, uint32_t length, void** reply,
                                         uint32_t reply_size, uint32_t* reply_length);
QZ_ZIB_API uint32_t qzZIBsyncSendQelmMsgEx(void* channel, void* command, uint32_t length, void** reply,
                                           uint32_t reply_size, uint32_t* reply_length, qzZibResultInfo* info);
QZ_ZIB_API uint32_t qzZIBsyncSendQelmMsgML(void* channel, void* command, uint32_t length, void** reply,
                                           uint32_t reply_size, uint32_t* reply_length);
QZ_ZIB_API uint32_t qzZIBsendQelmCmd(void* channel, void* command, uint32_t length);
QZ_ZIB_API uint32_t qzZIBsendQelmCmdEx(void* channel, void* command, uint32_t length, qzZibResultInfo* info);
QZ_ZIB_API uint32_t qzZIBrecvQelmRsp(void* channel, void** reply, uint32_t reply_size, uint32_t* reply_length);
QZ_ZIB_API uint32_t qzZIBrecvQelmRspEx(void* channel, void** reply, uint32_t reply_size, uint32_t* reply_length,
                                       qzZibResultInfo* info);

/* Closing a channel of either kind, and switching a channel's slot-1
   conversions off for good. */
QZ_ZIB_API uint32_t qzZIBcloseChannel(void* channel);
QZ_ZIB_API uint32_t qzZIBcloseChannelEx(void* channel);
QZ_ZIB_API int qzZIBdbgNotConvertExternal(void* channel);

/* ---- status filters ---------------------------------------------------- */

/* A filter tree built on a prepared status channel and sent by its start.
   Groups (types 1, 2, 3) open like brackets; leaves go into the open group:
   basic (8), applied (9), subunit id (10). Every function that takes a
   handle does nothing and fails when it is not a status channel. */
typedef struct qzZibFilterNode qzZibFilterNode;

/* Frees the channel's whole tree. */
QZ_ZIB_API void qzZIBfilterClear(void* handle);
/* Adds a group or an empty leaf of the type: to the open group, or as the
   root (replacing an earlier tree) when none is open. 1 done, 0 failure. */
QZ_ZIB_API int qzZIBfilterBegin(void* handle, uint32_t type);
/* Closes the open group and returns it; NULL when none is open. */
QZ_ZIB_API qzZibFilterNode* qzZIBfilterEnd(void* handle);
/* Adds a basic leaf with the first min(count, 4) values to the open group.
   1 done, 0 failure (also when no group is open). */
QZ_ZIB_API uint16_t qzZIBfilterBasic(void* handle, uint32_t count, const uint32_t* values);
/* Adds an applied leaf to the open group. 1 done, 0 failure. */
QZ_ZIB_API uint16_t qzZIBfilterApplied(void* handle, uint32_t value);
/* Adds a subunit-id leaf to the open group. 1 done, 0 failure. */
QZ_ZIB_API uint16_t qzZIBfilterSubunitId(void* handle, uint32_t value);
/* Returns p and does nothing else. */
QZ_ZIB_API void* qzZIBfilterInvalidate(void* p);

/* ---- status channels ------------------------------------------------- */

/* The controller pushes status messages on a status channel. Prepare
   connects it; filters may then be built on it; start runs the handshake,
   registers the filters and arms the channel. Open does both. Messages reach
   the channel's callback (called on the library's receive task; the message
   is the callback's) or its queue, read with qzZIBrecvQelmSts. */

/* The channel, or (void*)-1 when the prepare or the start failed. */
QZ_ZIB_API void* qzZIBopenStsChannel(const qzZibOpenParam* param);
QZ_ZIB_API void* qzZIBopenStsChannelEx(qzZibOpenParamEx* param);
/* As qzZIBopenStsChannelEx without log lines; NULL on failure. */
QZ_ZIB_API void* qzZIBopenStsChannelExDB(qzZibOpenParamEx* param);
/* A prepared channel that is not started yet, or NULL. */
QZ_ZIB_API void* qzZIBprepareStsChannel(const qzZibOpenParam* param);
QZ_ZIB_API void* qzZIBprepareStsChannelEx(qzZibOpenParamEx* param);
QZ_ZIB_API void* qzZIBprepareStsChannelExDB(qzZibOpenParamEx* param);
/* The channel when it started; NULL when the start failed, and the channel
   is then closed. A start of a channel that is already started is refused
   with NULL too, but that channel stays open and goes on delivering.
   (void*)-1 is given back as it is. */
QZ_ZIB_API void* qzZIBstartStsChannel(void* channel);
QZ_ZIB_API void* qzZIBstartStsChannelEx(void* channel);
/* Waits for the next queued status message: 0 a message, 0xFFFD a notice
   that the connection closed or failed (message NULL, length 0), 1 when the
   channel is not an open queue-mode status channel or was closed meanwhile. */
QZ_ZIB_API uint32_t qzZIBrecvQelmSts(void* channel, void** message, uint32_t* length);
/* The same; info (may be NULL) receives the channel, the code and the
   socket error word. */
QZ_ZIB_API uint32_t qzZIBrecvQelmStsEx(void* channel, void** message, uint32_t* length, qzZibResultInfo* info);
/* Stops the receive task for the rest of the process: nothing more is
   delivered on any status channel. */
QZ_ZIB_API void qzZIBasyncTaskTerminate(void);

#endif
